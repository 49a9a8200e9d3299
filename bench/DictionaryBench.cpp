// Reading a dictionary of 5,000 variables (the most a dataset holds): the parse alone,
// and the parse followed by the statement actions that build the tests, formats,
// variables and items.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "data/database/DictionaryBuilder.h"
#include "data/language/DictionaryParser.h"
#include "data/store/Metadata.h"

namespace {

constexpr int kVariables = 5000;

// A realistic mix: one test with two subtests, a value-label format, and variables of
// every storage type with labels and formats, every tenth an item of one of the five
// models.
std::string MakeDictionary(const std::string& dataFile) {
  std::string text = "FILE \"" + dataFile + "\" LRECL = 12000\n";
  text += "TEST \"Mathematics\" ID = 1 SCALE = 50 LOCATION = 250 CUTSCORES = -1, 0, 1\n";
  text += "  SUBTEST \"Algebra\" ID = 1 SCALE = 10 LOCATION = 100\n";
  text += "  SUBTEST \"Geometry\" ID = 2\n";
  text += "FORMAT YESNO 0 = \"No\" 1 = \"Yes\" 9 = \"Missing\"\n";
  static const char* const kModels[] = {
      "IRM = 3PL IPA = 1.2 IPB = -0.5 IPC = 0.2",
      "IRM = 3PN IPA = 0.8 IPB = 0.1 IPC = 0.15",
      "IRM = PCL IPA = 1 IPB = 0.3 IPD1 = -0.4 IPD2 = 0.4",
      "IRM = GRN IPA = 1.1 IPB = 0 IPD1 = -1 IPD2 = 0 IPD3 = 1",
      "IRM = GRL IPA = 0.9 IPB = 0.2 IPD1 = 0.5",
  };
  static const char* const kTypes[] = {"B", "R", "D"};
  for (int i = 0; i < kVariables; ++i) {
    const int column = i * 2 + 1;
    text += "V" + std::to_string(i) + " " + std::to_string(column) + "-" + std::to_string(column + 1);
    if (i % 10 == 9) {
      text += " TYPE = B ONTEST = 1 ONSUBTEST = " + std::to_string(1 + i % 2) + " " + kModels[(i / 10) % 5];
    } else {
      text += std::string(" TYPE = ") + kTypes[i % 3] + " LABEL = \"Background question " + std::to_string(i) +
              "\"";
      if (i % 3 == 0) text += " FORMAT = YESNO";
    }
    text += "\n";
  }
  return text;
}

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

struct Fixture {
  Fixture() {
    const auto folder = std::filesystem::temp_directory_path();
    dataFile = folder / "qv-dictionary-bench.dat";
    std::ofstream(dataFile) << "0\n";
    const std::string text = MakeDictionary(dataFile.string());
    bytes = text.size();
    input = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), input);
  }
  ~Fixture() {
    std::fclose(input);
    std::error_code ignored;
    std::filesystem::remove(dataFile, ignored);
  }
  std::filesystem::path dataFile;
  std::FILE* input = nullptr;
  std::size_t bytes = 0;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_ParseDictionary(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    std::rewind(f.input);
    qv::CDictionaryParser parser;
    parser.Parse(f.input, nullptr);
    if (!parser.IsClean() || parser.GetSequenceList()->GetCount() != kVariables + 3) {
      state.SkipWithError("the dictionary did not parse cleanly");
    }
    benchmark::DoNotOptimize(parser.GetSequenceList());
  }
  state.SetItemsProcessed(state.iterations() * kVariables);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.bytes));
}
BENCHMARK(BM_ParseDictionary)->Unit(benchmark::kMillisecond);

void BM_ParseAndBuildDictionary(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    std::rewind(f.input);
    qv::CDictionaryParser parser;
    parser.Parse(f.input, nullptr);
    Target target;
    qv::ParseLog log;
    qv::DictionaryBuilder builder(&target, &log);
    if (!builder.ReadSequences(*parser.GetSequenceList()) ||
        target.metadata.GetVariableCount() != kVariables) {
      state.SkipWithError("the dictionary was not built");
    }
    benchmark::DoNotOptimize(target.metadata.GetVariableCount());
  }
  state.SetItemsProcessed(state.iterations() * kVariables);
}
BENCHMARK(BM_ParseAndBuildDictionary)->Unit(benchmark::kMillisecond);

}  // namespace
