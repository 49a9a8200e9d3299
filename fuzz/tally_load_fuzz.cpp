// Loads arbitrary bytes as the saved form of a value tally (either the versioned or the
// older untagged form). No input may read outside its buffer, allocate beyond what it
// can hold, or crash. A form that loads must give a sound tally: cells in strictly
// ascending key order, each found again at its own index, and storing it, loading the
// stored form and storing again must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "data/database/Varcoder.h"
#include "platform/Archive.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::uint8_t> Store(qv::Varcoder& t) {
  std::vector<std::uint8_t> bytes;
  qv::ArchiveWriter out(bytes);
  t.Serialize(out);
  out.Flush();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::Varcoder tally(100, 1);
  tally.Add(3.0, 1.0);
  try {
    qv::ArchiveReader in(std::span<const std::uint8_t>(data, size));
    if (tally.Serialize(in) != 0) {
      Check(tally.KeyLength() == 1 && tally.TotalFrequency() == 1);  // refused: unchanged
      return 0;
    }
  } catch (const qv::ArchiveError&) {
    Check(tally.KeyLength() == 1 && tally.TotalFrequency() == 1);  // refused: unchanged
    return 0;
  }

  const int k = tally.KeyLength();
  Check(tally.CellCount() >= 1);
  std::vector<double> key(static_cast<std::size_t>(k));
  std::vector<double> previous;
  const int cells = tally.GetCells().GetCount();
  for (int i = 0; i < cells && k > 0; ++i) {
    tally.GetCellKey(i, key.data());
    Check(tally.FindCell(key.data()) == i);
    if (i > 0) {
      bool less = false;
      for (int j = 0; j < k; ++j) {
        if (previous[static_cast<std::size_t>(j)] != key[static_cast<std::size_t>(j)]) {
          less = previous[static_cast<std::size_t>(j)] < key[static_cast<std::size_t>(j)];
          break;
        }
      }
      Check(less);
    }
    previous = key;
  }

  const std::vector<std::uint8_t> first = Store(tally);
  qv::Varcoder again;
  qv::ArchiveReader in(first);
  Check(again.Serialize(in) == 0);
  Check(Store(again) == first);
  return 0;
}
