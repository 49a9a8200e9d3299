// Cost of importing an SPSS .sav file: a survey file of 10^6 cases and 50 numeric
// variables, written once by ReadStat's writer, then read through the SPSS I/O layer
// into a new dataset: the dictionary, the type scan over every case, and the value read.
//
//   BM_ReadSav/0        uncompressed file
//   BM_ReadSav/1        bytecode-compressed file (as SPSS writes by default)
//   BM_ReadStatFloor/n  the same files parsed by ReadStat alone, every value handed to
//                       an empty handler: the least any import through ReadStat costs
//
// items_per_second is cases imported per second.

#include <benchmark/benchmark.h>
#include <readstat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/store/Dataset.h"
#include "data/store/SpssSavReader.h"

namespace {

constexpr long kCases = 1'000'000;
constexpr int kVariables = 50;

ssize_t WriteBytes(const void* data, size_t length, void* ctx) {
  return static_cast<ssize_t>(std::fwrite(data, 1, length, static_cast<std::FILE*>(ctx)));
}

// Column k holds, by k mod 3, small codes (byte), halves (float) or large
// identifiers (double), with every 97th value system-missing.
std::string WriteFixture(bool compressed) {
  char name[64];
  std::snprintf(name, sizeof name, "qv-bench-spss-%d-%c.sav", static_cast<int>(::getpid()), compressed ? 'c' : 'u');
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return {};
  readstat_writer_t* writer = readstat_writer_init();
  readstat_set_data_writer(writer, WriteBytes);
  readstat_writer_set_compression(writer, compressed ? READSTAT_COMPRESS_ROWS : READSTAT_COMPRESS_NONE);
  std::vector<readstat_variable_t*> variables;
  for (int k = 0; k < kVariables; ++k) {
    char variable[16];
    std::snprintf(variable, sizeof variable, "v%d", k);
    variables.push_back(readstat_add_variable(writer, variable, READSTAT_TYPE_DOUBLE, 0));
  }
  readstat_begin_writing_sav(writer, out, kCases);
  for (long r = 0; r < kCases; ++r) {
    readstat_begin_row(writer);
    for (int k = 0; k < kVariables; ++k) {
      if ((r + k) % 97 == 0) {
        readstat_insert_missing_value(writer, variables[static_cast<std::size_t>(k)]);
        continue;
      }
      double value = 0;
      switch (k % 3) {
        case 0: value = static_cast<double>((r + k) % 5); break;
        case 1: value = static_cast<double>((r + k) % 1000) / 2.0; break;
        default: value = 100000000.0 + static_cast<double>(r); break;
      }
      readstat_insert_double_value(writer, variables[static_cast<std::size_t>(k)], value);
    }
    readstat_end_row(writer);
  }
  readstat_end_writing(writer);
  readstat_writer_free(writer);
  std::fclose(out);
  return path;
}

// The two fixtures are written once for all the benchmarks and removed at exit.
class Fixtures {
 public:
  ~Fixtures() {
    std::error_code ignored;
    for (const std::string& path : paths_) {
      if (!path.empty()) std::filesystem::remove(path, ignored);
    }
  }
  const std::string& Path(bool compressed) {
    std::string& path = paths_[compressed ? 1 : 0];
    if (path.empty()) path = WriteFixture(compressed);
    return path;
  }

 private:
  std::string paths_[2];
};

const std::string& FixturePath(bool compressed) {
  static Fixtures fixtures;
  return fixtures.Path(compressed);
}

int IgnoreValue(int, readstat_variable_t*, readstat_value_t, void*) { return READSTAT_HANDLER_OK; }
int IgnoreVariable(int, readstat_variable_t*, const char*, void*) { return READSTAT_HANDLER_OK; }

void BM_ReadStatFloor(benchmark::State& state) {
  const std::string& path = FixturePath(state.range(0) != 0);
  if (path.empty()) {
    state.SkipWithError("cannot write the fixture");
    return;
  }
  for (auto _ : state) {
    readstat_parser_t* parser = readstat_parser_init();
    readstat_set_variable_handler(parser, IgnoreVariable);
    readstat_set_value_handler(parser, IgnoreValue);
    const readstat_error_t error = readstat_parse_sav(parser, path.c_str(), nullptr);
    readstat_parser_free(parser);
    if (error != READSTAT_OK) {
      state.SkipWithError("parse failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kCases);
}
BENCHMARK(BM_ReadStatFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ReadSav(benchmark::State& state) {
  const std::string& path = FixturePath(state.range(0) != 0);
  if (path.empty()) {
    state.SkipWithError("cannot write the fixture");
    return;
  }
  for (auto _ : state) {
    qv::CDataset dataset;
    qv::SpssSavReader reader;
    if (reader.Open(path, 0) != 0 || reader.Read(dataset) != 0 || dataset.GetRecordCount() != kCases) {
      state.SkipWithError("import failed");
      break;
    }
    benchmark::DoNotOptimize(dataset.GetValue(kCases - 1, kVariables - 1));
  }
  state.SetItemsProcessed(state.iterations() * kCases);
}
BENCHMARK(BM_ReadSav)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
