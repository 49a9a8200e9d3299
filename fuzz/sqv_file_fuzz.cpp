// Reads arbitrary bytes as a saved-specification file against a small database. A file
// is refused whole or read into specifications that write again without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "data/database/EADDatabase.h"
#include "estimation/spec/SpecificationFile.h"
#include "platform/Archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
  qv::SpecFileContents read = qv::ReadSpecifications(std::span<const std::uint8_t>(data, size), db);
  if (read.status != qv::SpecFileStatus::kOk && !read.specs.empty()) std::abort();
  for (const auto& spec : read.specs) {
    std::vector<std::uint8_t> bytes;
    qv::ArchiveWriter out(bytes);
    spec->Write(out);
    out.Flush();
  }
  return 0;
}
