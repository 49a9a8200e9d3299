// Costs of the dataset's value access and of loading fixed-column text: every pass of
// every estimation reads its columns through CDataset::GetValue, and survey files run to
// a million records and more.
//
//   BM_ReadTenOfHundred/0   10 of 100 variables (B, F and D mixed) of 10^6 records, read
//                           record by record, variable by variable, all in memory
//   BM_ReadTenOfHundred/1   the same with the records paged (block budget of 48 MB, so
//                           the 430 MB of records make 9 blocks in a temporary file)
//   BM_LoadFixedColumns     a 10^6-line text file of 50 fixed-column fields loaded
//
// items_per_second is values read per second for the first two and lines loaded per
// second for the third, all by the wall clock: the paging thread and the loader's
// parsing helpers work beside the measured thread.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "data/store/Dataset.h"
#include "data/formats/FileStream.h"

namespace {

constexpr std::int64_t kRecords = 1'000'000;
constexpr int kVariables = 100;
constexpr std::uint64_t kPagingBudget = 48ull << 20;

char TypeOf(int i) { return "BFD"[i % 3]; }

// 10^6 records of 100 variables of types B, F, D in turn, every value set.
std::unique_ptr<qv::CDataset> MakeDataset(bool paged) {
  auto d = std::make_unique<qv::CDataset>(0);
  for (int i = 0; i < kVariables; ++i) {
    auto v = std::make_unique<qv::CVariable>();
    v->SetName("V" + std::to_string(i));
    v->SetType(TypeOf(i));
    d->InsertVariable(v, true);
  }
  if (paged) d->SetBlockBudget(kPagingBudget);
  d->AllocateRecords(d->SetNewVariableReserve(0), kRecords);
  for (std::int64_t r = 0; r < kRecords; ++r) {
    for (int i = 0; i < kVariables; ++i) d->SetValue(r, i, static_cast<double>((r + i) % 97) - 40.0);
  }
  return d;
}

qv::CDataset& Dataset(bool paged) {
  static std::unique_ptr<qv::CDataset> inMemory;
  static std::unique_ptr<qv::CDataset> pagedData;
  std::unique_ptr<qv::CDataset>& slot = paged ? pagedData : inMemory;
  if (!slot) slot = MakeDataset(paged);
  return *slot;
}

void BM_ReadTenOfHundred(benchmark::State& state) {
  qv::CDataset& d = Dataset(state.range(0) != 0);
  // Ten columns spread over the record, of all three types.
  const int columns[10] = {3, 11, 22, 34, 45, 50, 61, 77, 88, 98};
  for (auto _ : state) {
    double sum = 0;
    for (std::int64_t r = 0; r < kRecords; ++r) {
      for (int c : columns) {
        const double x = d.GetValue(r, c);
        if (x != qv::kMissingValue) sum += x;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords * 10);
  state.counters["blocks"] = static_cast<double>(d.GetRecordStore()->GetBlockCount());
}
BENCHMARK(BM_ReadTenOfHundred)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 30 byte fields of 2 columns, 10 float fields of 7, 10 double fields of 10: 230
// characters a line.
struct FixedColumnFile {
  std::filesystem::path path;
  FixedColumnFile() {
    path = std::filesystem::temp_directory_path() /
           ("qv-bench-fixed-" + std::to_string(::getpid()) + ".txt");
    std::FILE* out = std::fopen(path.c_str(), "w");
    for (std::int64_t r = 0; r < kRecords; ++r) {
      for (int f = 0; f < 30; ++f) std::fprintf(out, "%2d", static_cast<int>((r + f) % 99) - 9);
      for (int f = 0; f < 10; ++f) std::fprintf(out, "%7.2f", static_cast<double>((r * 7 + f) % 10000) / 4.0);
      for (int f = 0; f < 10; ++f) std::fprintf(out, "%10.4f", static_cast<double>((r * 13 + f) % 100000) / 8.0);
      std::fputc('\n', out);
    }
    std::fclose(out);
  }
  ~FixedColumnFile() { std::filesystem::remove(path); }
};

void DefineFixedColumns(qv::CDataset& d) {
  int column = 0;
  const auto add = [&](int n, char type, int width) {
    for (int k = 0; k < n; ++k) {
      auto v = std::make_unique<qv::CVariable>();
      v->SetName(std::string(1, type) + std::to_string(d.GetVariableCount()));
      v->SetType(type);
      v->SetStartColumn(column);
      v->SetEndColumn(column + width - 1);
      column += width;
      d.InsertVariable(v, true);
    }
  };
  add(30, 'B', 2);
  add(10, 'F', 7);
  add(10, 'D', 10);
  d.SetRecordWidth(-1);
}

void BM_LoadFixedColumns(benchmark::State& state) {
  static const FixedColumnFile file;
  for (auto _ : state) {
    state.PauseTiming();
    auto d = std::make_unique<qv::CDataset>(0);
    DefineFixedColumns(*d);
    qv::FileStream stream(file.path, "r");
    state.ResumeTiming();
    if (d->LoadFixedColumnRecords(stream) != 0 || d->GetRecordCount() != kRecords) {
      state.SkipWithError("the file did not load");
      break;
    }
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LoadFixedColumns)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
