// Reads arbitrary bytes as a flat form-description file, against a small database and
// against none. A file is either accepted, every form then holding at least two items
// of distinct ids, or rejected with its error table and no forms. No input may crash,
// hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/xml/FlatFormReader.h"
#include "data/database/EADDatabase.h"
#include "data/store/Variable.h"

namespace {

// ITEM1 to ITEM4 (bytes) over two records.
std::unique_ptr<qv::CEADDatabase> MakeDatabase() {
  auto db = std::make_unique<qv::CEADDatabase>(64, "Fuzz");
  for (const char* name : {"ITEM1", "ITEM2", "ITEM3", "ITEM4"}) {
    auto v = std::make_unique<qv::CVariable>();
    v->SetName(name);
    v->SetType('B');
    db->InsertVariable(v, true);
  }
  db->AllocateRecords(db->SetNewVariableReserve(64), 2);
  return db;
}

void Check(qv::CEADDatabase* db, const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> input(std::tmpfile(), &std::fclose);
  if (input == nullptr) return;
  std::fwrite(data, 1, size, input.get());
  std::rewind(input.get());
  qv::FlatFormReader reader;
  qv::FormList forms;
  if (reader.ReadInput(db, forms, input.get()) != 0) {
    if (forms.GetCount() != 0) std::abort();
    return;
  }
  for (int f = 0; f < forms.GetCount(); ++f) {
    const qv::AnalysisForm& form = forms.GetForm(f);
    if (form.GetItemCount() < 2) std::abort();
    std::set<std::string> ids;
    for (int i = 0; i < form.GetItemCount(); ++i) {
      if (!ids.insert(form.GetItem(i).GetItemId()).second) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<qv::CEADDatabase> db = MakeDatabase();
  Check(db.get(), data, size);
  Check(nullptr, data, size);
  return 0;
}
