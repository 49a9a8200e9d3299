// Cost of the general import and export through the bridge and its kit: a database of
// 10^6 records and 50 variables (bytes, floats and doubles, with missing values) written
// to each format the kit writes and read back from it.
//
//   BM_Export/<format>   the database written through the kit
//   BM_Import/<format>   the file read back into a new database (both passes)
//
// items_per_second is records per second. The files stay in the folder printed at the
// start (QV_BENCH_DIR, else the temporary folder), so that bench/dataferry_haven.R can
// time R's haven on the very same files.

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "data/database/EADDatabase.h"
#include "data/store/Variable.h"
#include "dataferry/DataFerry.h"
#include "dataferry/DataFerryMessages.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kRecords = 1'000'000;
constexpr int kVariables = 50;
const char* const kFormats[] = {"sav", "por", "dta", "xpt", "csv"};

fs::path Folder() {
  const char* chosen = std::getenv("QV_BENCH_DIR");
  fs::path folder = chosen != nullptr ? fs::path(chosen) : fs::temp_directory_path() / "qv-bench-dataferry";
  fs::create_directories(folder);
  return folder;
}

std::string KitFolder() { return std::string(QV_KIT_DIR) + "/"; }

// Column k holds, by k mod 3, codes 0..99 (byte), quarters (float) or identifiers past
// 2^24 (double); every 97th value is missing.
std::unique_ptr<qv::CEADDatabase> MakeDatabase() {
  auto db = std::make_unique<qv::CEADDatabase>();
  for (int k = 0; k < kVariables; ++k) {
    const char type = k % 3 == 0 ? 'B' : (k % 3 == 1 ? 'F' : 'D');
    db->AddNewVariable("V" + std::to_string(k), "variable " + std::to_string(k), type, qv::kKindUser, false);
  }
  db->AllocateRecords(db->SetNewVariableReserve(0), kRecords);
  for (std::int64_t r = 0; r < kRecords; ++r) {
    for (int k = 0; k < kVariables; ++k) {
      const std::int64_t code = (r * 31 + k * 17) % 997;
      double x = DBL_MAX;
      if (code % 97 != 0) {
        x = k % 3 == 0 ? static_cast<double>(code % 100)
                       : (k % 3 == 1 ? static_cast<double>(code) / 4 : 16777217.0 + static_cast<double>(r));
      }
      db->SetValue(r, k, x);
    }
  }
  return db;
}

qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = MakeDatabase();
  return *db;
}

fs::path FileOf(const char* format) { return Folder() / (std::string("bench.") + format); }

void Answer(const fs::path& path, const char* format) {
  ::setenv(qv::dataferry_messages::kAnswerVariable, (path.string() + ";" + format).c_str(), 1);
}

void BM_Export(benchmark::State& state) {
  const char* format = kFormats[state.range(0)];
  qv::CEADDatabase& db = Database();
  Answer(FileOf(format), format);
  for (auto _ : state) {
    if (DFFileExport(&db, nullptr, KitFolder().c_str()) != 0) state.SkipWithError(DFGetLastErrorMessage());
  }
  state.SetLabel(format);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Import(benchmark::State& state) {
  const char* format = kFormats[state.range(0)];
  if (!fs::exists(FileOf(format))) {
    Answer(FileOf(format), format);
    DFFileExport(&Database(), nullptr, KitFolder().c_str());
  }
  Answer(FileOf(format), format);
  for (auto _ : state) {
    qv::CEADDatabase* db = nullptr;
    if (DFFileImport(&db, nullptr, KitFolder().c_str()) != 0) state.SkipWithError(DFGetLastErrorMessage());
    delete db;
  }
  state.SetLabel(format);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_Export)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Import)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
