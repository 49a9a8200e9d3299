// Parses arbitrary bytes as a dictionary and runs the statement actions on whatever
// sequences come out: no input may crash, hang or read out of bounds, whatever its
// syntax errors, and the actions must cope with every tree the parser yields.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "data/database/DictionaryBuilder.h"
#include "data/language/DictionaryParser.h"
#include "data/language/Keywords.h"
#include "data/store/Metadata.h"

namespace {

class Target : public qv::DictionaryTarget {
 public:
  qv::CMetadata& GetMetadata() override { return metadata; }
  qv::CTest* FindTest(int id) override { return tests.Find(id); }
  int AddTest(std::unique_ptr<qv::CTest>& test, bool replace) override {
    const int id = test->GetId();
    if (tests.Find(id) != nullptr && !replace) return 0;
    tests.SetAt(static_cast<std::uint32_t>(id), std::move(test));
    return id;
  }
  qv::CMetadata metadata;
  qv::CTestMap tests;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* input = std::tmpfile();
  if (input == nullptr) return 0;
  std::fwrite(data, 1, size, input);
  std::rewind(input);

  qv::CDictionaryParser parser;
  parser.SetBaseFolder(std::filesystem::temp_directory_path());
  parser.Parse(input, nullptr);
  std::fclose(input);
  auto list = parser.DetachSequenceList();

  std::ostringstream dump;
  list->Dump(dump, qv::DictionaryKeywordText);

  Target target;
  qv::ParseLog log;
  qv::DictionaryBuilder reader(&target, &log);
  reader.ReadSequences(*list);
  qv::DictionaryBuilder updater(&target, &log);
  updater.UpdateSequences(*list);
  return 0;
}
