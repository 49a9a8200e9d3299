// The simulation loop over 100 simulated files of 10^4 records each (a dictionary and its
// fixed-column data per file), with a weighted regression and MML means by group of a
// ten-item subtest: the whole loop as the scheduler's worker runs it (import, the two
// procedures rebuilt and run on each file, one line of the ".out" per file), and the
// loop without procedures, which is the import's share. Counters: ms per file.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/ProcedureCommands.h"
#include "app/ProcedureFactory.h"
#include "app/SimLoopModel.h"
#include "app/SimulationSpec.h"
#include "data/database/EADDatabase.h"
#include "data/language/ParseLog.h"
#include "estimation/spec/ModelSpec.h"
#include "tests/support/SimulationFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100;
constexpr int kRecords = 10000;

// The files, written once into a folder of their own that goes when the program ends.
struct Files {
  fs::path folder;
  std::vector<fs::path> dictionaries;
  fs::path list;
  std::unique_ptr<qv::CEADDatabase> open;

  Files() {
    std::string pattern = (fs::temp_directory_path() / "qv-simloop-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    folder = pattern;
    for (int i = 0; i < kFiles; ++i) {
      dictionaries.push_back(qv::test::WriteSimulationFile(folder, "file" + std::to_string(i), kRecords, 500 + i));
    }
    list = qv::test::WriteSimulationList(folder / "files.lst", dictionaries, true);
    open = std::make_unique<qv::CEADDatabase>(1000, "Untitled");
    std::unique_ptr<qv::ParseLog> log;
    if (open->ReadDictionary(dictionaries[0], log) != 1 || !open->ReadDataFile()) throw std::runtime_error("no data");
  }
  ~Files() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

std::unique_ptr<qv::SimLoopModel> MakeLoop(bool withProcedures) {
  Files& files = TheFiles();
  qv::CEADDatabase& db = *files.open;
  auto spec = std::make_unique<qv::SimulationSpec>(&db);
  if (withProcedures) {
    std::unique_ptr<qv::qvBaseModel> regression = qv::BuildProcedureForCommand(32820, &db);
    auto& r = dynamic_cast<qv::ModelSpec&>(*regression->GetSpec());
    r.ModelVariables.Add(db.FindVariable("Y"));
    r.ModelVariables.Add(db.FindVariable("X"));
    r.DependentCount = 1;
    spec->AddProcedure(std::move(regression));
    std::unique_ptr<qv::qvBaseModel> means = qv::BuildProcedureForCommand(32873, &db);
    auto& m = dynamic_cast<qv::ModelSpec&>(*means->GetSpec());
    m.AddSubtestSettings(*db.FindSubtestByName("Rasch"));
    m.BuildQuadrecords();
    m.ModelVariables.Add(db.FindVariable("G"));
    spec->AddProcedure(std::move(means));
  }
  spec->InputPath = files.list;
  spec->OutputPath = files.folder / "estimates.out";
  std::unique_ptr<qv::ParseLog> log;
  if (!spec->LoadFileList(&db, log)) throw std::runtime_error("the file list does not parse");
  return std::make_unique<qv::SimLoopModel>(std::move(spec));
}

void Loop(benchmark::State& state, bool withProcedures) {
  qv::RegisterProcedureFactory();
  TheFiles();
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto loop = MakeLoop(withProcedures);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (loop->Run() != 0) state.SkipWithError("the loop failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const auto& outcome : loop->GetOutcomes()) {
      for (auto o : outcome.procedures) {
        if (o != qv::SimLoopModel::Outcome::kEstimates) state.SkipWithError("a procedure gave no estimates");
      }
    }
  }
  state.counters["ms_per_file"] = 1000.0 * seconds / (static_cast<double>(kFiles) * static_cast<double>(state.iterations()));
}

void BM_SimLoopRegressionAndMmlMeans(benchmark::State& state) { Loop(state, true); }
void BM_SimLoopImportOnly(benchmark::State& state) { Loop(state, false); }
BENCHMARK(BM_SimLoopRegressionAndMmlMeans)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SimLoopImportOnly)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
