// Loads arbitrary bytes into a dataset the three ways outside bytes reach one: as a
// fixed-column text file under a fixed dictionary, as a SAS transport file through the
// variable definitions and the record load, and as the saved form of value-label
// formats. The first byte chooses the way (and, by its bit 2, whether text records are
// paged through a temporary file). No input may read or write outside its
// buffers, allocate beyond what the input can hold, or crash; every value read back
// must be a number or the missing value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "data/store/Dataset.h"
#include "data/formats/FileStream.h"
#include "data/formats/SasTransportReader.h"
#include "platform/Archive.h"

namespace {

void CheckValues(qv::CDataset& d) {
  for (std::int64_t r = 0; r < d.GetRecordCount(); ++r) {
    for (int i = 0; i < d.GetVariableCount(); ++i) {
      if (std::isnan(d.GetValue(r, i)) || std::isinf(d.GetValue(r, i))) std::abort();
    }
  }
}

void LoadText(std::span<const std::uint8_t> bytes, bool fixedRecords, bool paged) {
  qv::CDataset d(8);
  // Narrow and wide fields of every type, one reaching past most lines.
  const struct {
    const char* name;
    char type;
    int start;
    int end;
  } columns[] = {{"B1", 'B', 0, 1}, {"F1", 'F', 2, 8}, {"D1", 'D', 9, 16},
                 {"B2", 'B', 3, 3}, {"DW", 'D', 0, 99}, {"FW", 'F', 17, 120}};
  for (const auto& c : columns) {
    auto v = std::make_unique<qv::CVariable>();
    v->SetName(c.name);
    v->SetType(c.type);
    v->SetStartColumn(c.start);
    v->SetEndColumn(c.end);
    d.InsertVariable(v, true);
  }
  d.SetRecordWidth(fixedRecords ? 24 : -1);
  if (paged) d.SetBlockBudget(4096);  // page even small inputs
  qv::FileStream stream;
  if (stream.OpenMemory(bytes) != 0) return;
  d.LoadFixedColumnRecords(stream);
  CheckValues(d);
}

void LoadTransport(std::span<const std::uint8_t> bytes) {
  qv::CDataset d(8);
  qv::SasTransportReader reader;
  if (reader.OpenMemory(bytes) != 0) return;
  if (d.DefineTransportVariables(reader) != 0) return;
  d.LoadFixedColumnRecords(reader);
  CheckValues(d);
}

void LoadFormats(std::span<const std::uint8_t> bytes) {
  qv::CMetadata m;
  try {
    qv::ArchiveReader in(bytes);
    m.LoadFormats(in);
  } catch (const qv::ArchiveError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: LoadText(rest, false, (data[0] & 4) != 0); break;
    case 1: LoadText(rest, true, (data[0] & 4) != 0); break;
    case 2: LoadTransport(rest); break;
    default: LoadFormats(rest); break;
  }
  return 0;
}
