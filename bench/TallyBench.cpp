// Cost of classifying records with the value tally: every procedure tallies its valid
// records by their classification values, and survey files run to a million records.
//
//   BM_TallyAdd/k       10^6 keys of k values into about 1,000 cells (k = 1: 1,000
//                       levels; k = 2: 40 x 25; k = 3: 10 x 10 x 10), keys read from a
//                       gathered column array, weight 1.0; a fresh tally per pass, so
//                       the thousand insertions of new cells are included
//   BM_TallyFindCell/k  the same keys looked up in the frozen tally (the per-record cell
//                       index a procedure asks for after freezing)
//
// items_per_second is records per second; the per-record cost is its inverse.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "data/database/Varcoder.h"

namespace {

constexpr int kRecords = 1'000'000;

// Row-major keys of k values per record, uniformly over the levels of each position.
std::vector<double> MakeKeys(int k) {
  const int levels[4][3] = {{0, 0, 0}, {1000, 0, 0}, {40, 25, 0}, {10, 10, 10}};
  std::mt19937 gen(12345);
  std::vector<double> keys(static_cast<std::size_t>(kRecords) * static_cast<std::size_t>(k));
  for (int r = 0; r < kRecords; ++r) {
    for (int j = 0; j < k; ++j) {
      std::uniform_int_distribution<int> level(0, levels[k][j] - 1);
      keys[static_cast<std::size_t>(r) * static_cast<std::size_t>(k) + static_cast<std::size_t>(j)] = level(gen);
    }
  }
  return keys;
}

void BM_TallyAdd(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const std::vector<double> keys = MakeKeys(k);
  int cells = 0;
  for (auto _ : state) {
    qv::Varcoder tally(100, k);
    const double* key = keys.data();
    for (int r = 0; r < kRecords; ++r, key += k) tally.Add(key, 1.0);
    tally.MakeVector();
    cells = tally.CellCount();
    benchmark::DoNotOptimize(cells);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["cells"] = cells;
}
BENCHMARK(BM_TallyAdd)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_TallyFindCell(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const std::vector<double> keys = MakeKeys(k);
  qv::Varcoder tally(100, k);
  for (int r = 0; r < kRecords; ++r) tally.Add(keys.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(k), 1.0);
  tally.MakeVector();
  for (auto _ : state) {
    std::int64_t sum = 0;
    const double* key = keys.data();
    for (int r = 0; r < kRecords; ++r, key += k) sum += tally.FindCell(key);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_TallyFindCell)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
