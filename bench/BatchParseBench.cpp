// Reading and preparing large batch command files: one PROC statement a line, at 10^4,
// 10^5 and 4·10^5 statements. The time per statement must stay flat as the file grows
// (the complexity fit reports O(N)): a file of half a million PROCs is read in seconds,
// not minutes.
//
//   build/bench/qv_bench_batch_parse
//
// - ParseOneStep: one USE and every PROC in that one step (the parser alone).
// - ParseManySteps: a USE and a PROC per step (the parser alone).
// - RunErrorOnLastLine: the whole batch run of one step whose last line does not parse:
//   the parse, then the log of the listed file with the parser's message.
// - PrepareOneStep: the whole batch run of one step whose PROCs all prepare except the
//   last, which names a variable the dataset lacks, so every PROC is prepared and none
//   runs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/BatchProcessor.h"
#include "app/ProcedureFactory.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "bench/support/BatchParsing.h"

namespace {

namespace fs = std::filesystem;

// A private folder per process, removed at exit with everything in it.
struct Folder {
  fs::path path;
  Folder() {
    path = fs::temp_directory_path() / ("qv-bench-batch-parse-" + std::to_string(::getpid()));
    fs::create_directories(path);
    fs::permissions(path, fs::perms::owner_all);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

Folder& BenchFolder() {
  static Folder folder;
  return folder;
}

// A dataset of two double variables Y and W over three records, saved once.
bool WriteDataset() {
  static bool written = false;
  if (written) return true;
  auto db = std::make_unique<qv::CEADDatabase>(256, "Bench");
  for (const char* name : {"Y", "W"}) {
    auto v = std::make_unique<qv::CVariable>();
    v->SetName(name);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  db->AllocateRecords(db->GetAllocatedRecordLength(), 3);
  for (int r = 0; r < 3; ++r) {
    db->SetValue(r, 0, r + 1.0);
    db->SetValue(r, 1, 1.0);
  }
  written = qv::SaveDatasetFile(*db, BenchFolder().path / "data.qv");
  return written;
}

enum class Shape { kOneStep, kManySteps, kErrorOnLastLine, kPrepareOneStep };

// The command file of a shape and size, made on first use.
const fs::path& CommandFile(Shape shape, int statements) {
  static std::map<std::pair<int, int>, fs::path> made;
  const auto key = std::make_pair(static_cast<int>(shape), statements);
  if (auto found = made.find(key); found != made.end()) return found->second;
  const fs::path path =
      BenchFolder().path / ("shape" + std::to_string(key.first) + "_" + std::to_string(statements) + ".txt");
  std::ofstream out(path, std::ios::binary);
  if (shape != Shape::kManySteps) out << "USE \"data.qv\"\n";
  for (int i = 0; i < statements; ++i) {
    if (shape == Shape::kManySteps) out << "USE \"data.qv\"\n";
    const bool last = i + 1 == statements;
    if (last && shape == Shape::kErrorOnLastLine) {
      out << "PROC NAME = NOSUCHPROC\n";
    } else if (last && shape == Shape::kPrepareOneStep) {
      out << "PROC NAME = DESCR DEPENDENT = NOSUCHVARIABLE OUTPUT \"out" << i << ".htm\"\n";
    } else {
      out << "PROC NAME = DESCR DEPENDENT = Y WEIGHTVAR = W OUTPUT \"out" << i << ".htm\" REPLACE\n";
    }
  }
  return made[key] = path;
}

void Parse(benchmark::State& state, Shape shape) {
  const int statements = static_cast<int>(state.range(0));
  if (!WriteDataset()) {
    state.SkipWithError("the dataset cannot be written");
    return;
  }
  const fs::path& path = CommandFile(shape, statements);
  const int steps = shape == Shape::kManySteps ? statements : 1;
  qv::bench::TimeBatchParse(state, path, steps);
  state.SetComplexityN(statements);
}

void Run(benchmark::State& state, Shape shape) {
  const int statements = static_cast<int>(state.range(0));
  if (!WriteDataset()) {
    state.SkipWithError("the dataset cannot be written");
    return;
  }
  const fs::path& path = CommandFile(shape, statements);
  qv::RegisterProcedureFactory();
  for (auto _ : state) {
    qv::BatchProcessor processor;
    // Both shapes fail on purpose at their last statement.
    if (processor.Run(path) != -1) {
      state.SkipWithError("the batch run did not stop at the last statement");
      break;
    }
  }
  state.SetComplexityN(statements);
}

void BM_ParseOneStep(benchmark::State& state) { Parse(state, Shape::kOneStep); }
void BM_ParseManySteps(benchmark::State& state) { Parse(state, Shape::kManySteps); }
void BM_RunErrorOnLastLine(benchmark::State& state) { Run(state, Shape::kErrorOnLastLine); }
void BM_PrepareOneStep(benchmark::State& state) { Run(state, Shape::kPrepareOneStep); }

#define QV_STATEMENT_SIZES ->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN)
BENCHMARK(BM_ParseOneStep) QV_STATEMENT_SIZES;
BENCHMARK(BM_ParseManySteps) QV_STATEMENT_SIZES;
BENCHMARK(BM_RunErrorOnLastLine) QV_STATEMENT_SIZES;
BENCHMARK(BM_PrepareOneStep) QV_STATEMENT_SIZES;
#undef QV_STATEMENT_SIZES

}  // namespace
