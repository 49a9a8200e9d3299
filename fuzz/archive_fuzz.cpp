// Reads arbitrary bytes as a sequence of archive fields chosen by the input itself: no
// input may read past the end, allocate without bound or crash.
#include <cstddef>
#include <cstdint>

#include "platform/Archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  qv::ArchiveReader reader(std::span<const std::uint8_t>(data + 1, size - 1));
  const std::uint8_t plan = data[0];
  try {
    for (int step = 0; step < 64 && !reader.AtEnd(); ++step) {
      switch ((plan + step) % 5) {
        case 0: reader.ReadString(); break;
        case 1: reader.ReadCount(); break;
        case 2: reader.ReadFloat64(); break;
        case 3: reader.RequireElements(reader.ReadUInt32(), 8, "values"); break;
        default: reader.ReadInt16(); break;
      }
    }
  } catch (const qv::ArchiveError&) {
  }
  return 0;
}
