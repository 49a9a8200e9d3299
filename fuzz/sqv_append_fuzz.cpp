// Appends a specification to an existing saved-specification file made of arbitrary
// bytes (an empty input: no file at all). Appending either refuses the file and leaves
// it as it was, or writes a file that reads back as the specifications it held followed
// by the new one. A file that does not read whole (damaged, cut short, or with a count
// its contents contradict) must be refused, or the specifications it held would be lost
// or the new one hidden.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "data/database/EADDatabase.h"
#include "estimation/spec/SpecificationFile.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/Archive.h"

namespace {

using Bytes = std::vector<std::uint8_t>;



qv::CEADDatabase& Database() {
  static qv::CEADDatabase* db = [] {
    auto* d = new qv::CEADDatabase(0, "Fuzz");
    for (const char* name : {"Y", "X", "W"}) {
      auto v = std::make_unique<qv::CVariable>();
      v->SetName(name);
      v->SetType('D');
      d->InsertVariable(v, true);
    }
    return d;
  }();
  return *db;
}

Bytes Stored(qv::ModelSpec& spec) {
  Bytes bytes;
  qv::ArchiveWriter out(bytes);
  spec.Write(out);
  out.Flush();
  return bytes;
}

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qv::fuzz::Folder folder{"qv-sqv-append-fuzz"};
  if (folder.Path().empty()) return 0;
  const std::filesystem::path path = folder.Path() / "runs.sQV";
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  const Bytes old(data, data + size);
  if (size > 0) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) return 0;
  }

  qv::ModelSpec spec(&Database());
  spec.TypeCode = 12;
  spec.RunTitle = "appended";
  spec.ModelVariables.Add(0);
  spec.ModelVariables.Add(1);
  spec.DependentCount = 1;
  spec.WeightVariable = 2;
  const Bytes added = Stored(spec);

  const qv::SpecFileContents before = qv::ReadSpecifications(old, &Database());
  const qv::SpecFileStatus status = qv::AppendSpecification(path, spec);
  if (status != qv::SpecFileStatus::kOk) {
    CHECK(size > 0 && ReadBytes(path) == old);  // refused: left as it was
    return 0;
  }
  // A file that is not whole may not take a new specification.
  CHECK(size == 0 || before.status == qv::SpecFileStatus::kOk);
  const qv::SpecFileContents after = qv::ReadSpecificationFile(path, &Database());
  CHECK(after.status == qv::SpecFileStatus::kOk);
  if (size > 0 && before.stopped) return 0;  // the rest of such a file cannot be known
  CHECK(!after.stopped);
  CHECK(after.specs.size() == (size == 0 ? 0 : before.specs.size()) + 1);
  for (std::size_t i = 0; i + 1 < after.specs.size(); ++i) {
    CHECK(Stored(*after.specs[i]) == Stored(*before.specs[i]));
  }
  CHECK(Stored(*after.specs.back()) == added);
  return 0;
}
