// The batch program on the example assessment made large: descriptive statistics of SES
// by region and MML means of the reading subtest by region, each with Taylor-series
// standard errors over strata and schools, as `qv FILE` runs them (the whole batch run:
// opening the dataset file, preparing, running, writing HTML tables and the log).
//
// The datasets are made by the example generator (qv_make_example --strata N) once per
// size, in a private folder that is removed at exit: 1,667 strata make 100,020 records,
// 16,667 strata 1,000,020.
//
//   build/bench/qv_bench_batch
//
// For the wall time of the program itself, with the same files:
//   build/examples/qv_make_example --strata 16667 /tmp/big/assessment.qv
//   (write the batch file below as /tmp/big/analysis.txt)
//   farm-bench -- build/program/qv /tmp/big/analysis.txt
//
// Beside it, the parse of a command file alone, from 256 to 16,384 steps: every token's
// line and column are taken as the token is read, so the time per step stays flat as the
// file grows, and the complexity fit reports O(N).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/BatchProcessor.h"
#include "app/ProcedureFactory.h"
#include "bench/support/BatchParsing.h"

extern char** environ;

namespace {

constexpr const char* kBatch =
    "USE \"assessment.qv\"\n"
    "PROC NAME = DESCR DEPENDENT = SES INDEPENDENT = REGION WEIGHTVAR = WT STRATAVAR = STRATUM "
    "CLUSTERVAR = SCHOOL OUTPUT \"descriptives.htm\" REPLACE\n"
    "PROC NAME = MMLMEANS SUBTEST \"Literacy\" INDEPENDENT = REGION WEIGHTVAR = WT STRATAVAR = STRATUM "
    "CLUSTERVAR = SCHOOL OUTPUT \"mml_means.htm\" REPLACE\n";

// A private folder per process, removed at exit with everything in it.
struct Folder {
  std::filesystem::path path;
  Folder() {
    path = std::filesystem::temp_directory_path() / ("qv-bench-batch-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

bool RunGenerator(int strata, const std::filesystem::path& output) {
  const std::string program = QV_MAKE_EXAMPLE_PATH;
  const std::string count = std::to_string(strata);
  const std::string out = output.string();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--strata"),
                          const_cast<char*>(count.c_str()), const_cast<char*>(out.c_str()), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The command file of a size, made on first use.
const std::filesystem::path* CommandFile(int strata) {
  static Folder folder;
  static std::map<int, std::filesystem::path> made;
  if (auto found = made.find(strata); found != made.end()) return &found->second;
  const auto here = folder.path / std::to_string(strata);
  std::filesystem::create_directories(here);
  if (!RunGenerator(strata, here / "assessment.qv")) return nullptr;
  std::ofstream(here / "analysis.txt", std::ios::binary) << kBatch;
  return &(made[strata] = here / "analysis.txt");
}

void BM_BatchExample(benchmark::State& state) {
  const int strata = static_cast<int>(state.range(0));
  const std::filesystem::path* file = CommandFile(strata);
  if (file == nullptr) {
    state.SkipWithError("the example generator failed");
    return;
  }
  // The program registers its procedures at start-up; so does the benchmark.
  qv::RegisterProcedureFactory();
  for (auto _ : state) {
    qv::BatchProcessor processor;
    if (processor.Run(*file) != 0) {
      state.SkipWithError("the batch run failed: see its log");
      break;
    }
  }
  state.counters["records"] = static_cast<double>(strata) * 60.0;
}
BENCHMARK(BM_BatchExample)->Arg(1667)->Arg(16667)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A command file of the given number of steps, each a USE and a PROC over four lines
// with a blank line after it; the parser only checks that the data file is there.
const std::filesystem::path& ParseFile(int steps) {
  static Folder folder;
  static std::map<int, std::filesystem::path> made;
  if (auto found = made.find(steps); found != made.end()) return found->second;
  std::ofstream(folder.path / "data.qv", std::ios::binary) << "data";
  const auto path = folder.path / ("steps" + std::to_string(steps) + ".txt");
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < steps; ++i) {
    out << "USE \"data.qv\"\r\nPROC NAME = DESCR DEPENDENT = Y, X" << i
        << "\r\n  SUBTEST \"Reading\" CUTSCORES = -1, 0, 1 WEIGHTVAR = W\r\n  OUTPUT \"out" << i
        << ".htm\" REPLACE\r\n\r\n";
  }
  return made[steps] = path;
}

void BM_BatchParse(benchmark::State& state) {
  const int steps = static_cast<int>(state.range(0));
  const std::filesystem::path& path = ParseFile(steps);
  qv::bench::TimeBatchParse(state, path, steps);
  state.SetComplexityN(steps);
  state.counters["steps"] = steps;
}
BENCHMARK(BM_BatchParse)->RangeMultiplier(4)->Range(256, 16384)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
