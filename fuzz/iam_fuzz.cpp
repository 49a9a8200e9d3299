// Reads arbitrary bytes as an IRT specification file on a small dataset that holds the
// variables the seed files name. A file is either refused (-1, the specification reset)
// or read into a specification that writes again and reads back the same. No input may
// read outside its buffer, allocate beyond what the file can hold, hang or crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/store/Variable.h"
#include "latentcal/model/IRTTestSpec.h"
#include "platform/Archive.h"

namespace {

// Q1, Q2, Q3 (bytes) and W over six records, as in the calibration plug-in's tests.
std::unique_ptr<qv::CEADDatabase> MakeDatabase() {
  auto db = std::make_unique<qv::CEADDatabase>(64, "Fuzz");
  const char* names[] = {"Q1", "Q2", "Q3", "W"};
  for (int j = 0; j < 4; ++j) {
    auto v = std::make_unique<qv::CVariable>();
    v->SetName(names[j]);
    v->SetType(j < 3 ? 'B' : 'D');
    db->InsertVariable(v, true);
  }
  db->AllocateRecords(db->SetNewVariableReserve(64), 6);
  const double rows[6][4] = {{0, 0, 0, 1}, {1, 1, 9, 2}, {8, 2, 0, 0.5}, {9, 9, 0, 1}, {1, 2, 9, 1.5}, {1, 1, 0, 1}};
  for (int r = 0; r < 6; ++r) {
    for (int j = 0; j < 4; ++j) db->SetValue(r, j, rows[r][j]);
  }
  return db;
}

std::vector<std::uint8_t> Write(qv::IRTTestSpec& spec) {
  std::vector<std::uint8_t> bytes;
  qv::ArchiveWriter out(bytes);
  spec.Write(out);
  out.Flush();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<qv::CEADDatabase> db = MakeDatabase();
  qv::IRTTestSpec spec(db.get());
  qv::ArchiveReader in(std::span<const std::uint8_t>(data, size));
  if (spec.Read(in) < 0) {
    if (spec.GetItemCount() != 0) std::abort();
    return 0;
  }
  const std::vector<std::uint8_t> written = Write(spec);
  qv::IRTTestSpec back(db.get());
  qv::ArchiveReader again(written);
  if (back.Read(again) < 0) std::abort();
  if (Write(back) != written) std::abort();
  return 0;
}
