// Cost of evaluating a selection over a whole file: a run's filter is compiled once and
// then evaluated for every record.
//
//   BM_FilterPerRecord   the five-operator filter (AGE >= 10) * (SEX = 1) * (SCORE > 250)
//                        over 10^6 records of a dataset of byte, float and double
//                        variables held in memory, one record at a time through
//                        IsTrueForRecord
//   BM_FilterBlocks      the same filter over the same records through EvaluateRecords,
//                        4,096 records a call (the path of a whole-file selection)
//   BM_ComputeColumn     ComputeIntoVariable of SCORE * W / 100 + AGE into a double
//                        variable over the same records (read three values, store one)
//
// items_per_second is records per second; the per-record cost is its inverse.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/store/Dataset.h"
#include "data/language/DatasetExpression.h"

namespace {

constexpr std::int64_t kRecords = 1'000'000;

qv::CDataset& Dataset() {
  static std::unique_ptr<qv::CDataset> data = [] {
    auto d = std::make_unique<qv::CDataset>(0);
    for (const auto& [name, type] : {std::pair{"ID", 'D'}, {"AGE", 'B'}, {"SEX", 'B'}, {"SCORE", 'F'},
                                     {"W", 'D'}, {"OUT", 'D'}}) {
      auto v = std::make_unique<qv::CVariable>();
      v->SetName(name);
      v->SetType(type);
      d->InsertVariable(v, true);
    }
    d->AllocateRecords(d->SetNewVariableReserve(0), kRecords);
    std::mt19937 gen(99);
    std::uniform_int_distribution<int> age(5, 20);
    std::uniform_int_distribution<int> sex(1, 2);
    std::normal_distribution<double> score(250, 50);
    std::uniform_real_distribution<double> weight(0.5, 3);
    for (std::int64_t r = 0; r < kRecords; ++r) {
      d->SetValue(r, 0, static_cast<double>(r));
      d->SetValue(r, 1, r % 50 == 0 ? qv::kMissingValue : age(gen));
      d->SetValue(r, 2, sex(gen));
      d->SetValue(r, 3, score(gen));
      d->SetValue(r, 4, weight(gen));
    }
    return d;
  }();
  return *data;
}

void BM_FilterPerRecord(benchmark::State& state) {
  qv::CDataset& d = Dataset();
  qv::DatasetExpression filter(&d);
  if (!filter.Parse("(AGE >= 10) * (SEX = 1) * (SCORE > 250)")) state.SkipWithError("filter does not parse");
  std::int64_t selected = 0;
  for (auto _ : state) {
    selected = 0;
    for (std::int64_t r = 0; r < kRecords; ++r) selected += filter.IsTrueForRecord(r) ? 1 : 0;
    benchmark::DoNotOptimize(selected);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["selected"] = static_cast<double>(selected);
}
BENCHMARK(BM_FilterPerRecord)->Unit(benchmark::kMillisecond);

void BM_FilterBlocks(benchmark::State& state) {
  qv::CDataset& d = Dataset();
  qv::DatasetExpression filter(&d);
  if (!filter.Parse("(AGE >= 10) * (SEX = 1) * (SCORE > 250)")) state.SkipWithError("filter does not parse");
  constexpr std::int64_t kChunk = 4096;
  std::vector<double> values(kChunk);
  std::int64_t selected = 0;
  for (auto _ : state) {
    selected = 0;
    for (std::int64_t first = 0; first < kRecords; first += kChunk) {
      const std::int64_t n = std::min(kChunk, kRecords - first);
      filter.EvaluateRecords(first, n, values.data());
      for (std::int64_t i = 0; i < n; ++i) selected += qv::DatasetExpression::IsTrue(values[static_cast<std::size_t>(i)]) ? 1 : 0;
    }
    benchmark::DoNotOptimize(selected);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["selected"] = static_cast<double>(selected);
}
BENCHMARK(BM_FilterBlocks)->Unit(benchmark::kMillisecond);

void BM_ComputeColumn(benchmark::State& state) {
  qv::CDataset& d = Dataset();
  qv::DatasetExpression e(&d);
  for (auto _ : state) {
    const int done = e.ComputeIntoVariable("OUT", "SCORE * W / 100 + AGE");
    benchmark::DoNotOptimize(done);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ComputeColumn)->Unit(benchmark::kMillisecond);

}  // namespace
