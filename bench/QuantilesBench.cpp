// Cost of weighted quantiles per tally cell at survey size: the percentile procedures
// file every valid record's (value, weight) pair under its cell, then sort and
// interpolate.
//
//   BM_QuantilesAddSort/cells  10^6 records into 1, 10 or 1,000 cells, values rounded to
//                              0.1 (many ties, as with scale scores), survey-like
//                              weights; Init, every Add and Sort (which also computes
//                              the 99 percentiles of every cell) per pass
//   BM_QuantileAt              one interpolated quantile of any p in a cell of 10^6
//                              pairs after sorting (the look-up that confidence limits
//                              make twice per cell and probability)
//
// items_per_second is records (or look-ups) per second; the per-record cost is its
// inverse.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "data/database/Varcoder.h"
#include "estimation/run/WeightedQuantiles.h"

namespace {

constexpr int kRecords = 1'000'000;

struct Records {
  std::vector<double> value, weight;
  std::vector<int> cell;
};

Records MakeRecords(int cells) {
  std::mt19937 gen(20261217);
  std::normal_distribution<double> score(250.0, 50.0);
  std::uniform_real_distribution<double> w(0.5, 40.0);
  std::uniform_int_distribution<int> c(0, cells - 1);
  Records r;
  for (int i = 0; i < kRecords; ++i) {
    r.value.push_back(static_cast<double>(static_cast<long long>(score(gen) * 10.0)) / 10.0);
    r.weight.push_back(w(gen));
    r.cell.push_back(c(gen));
  }
  return r;
}

void MakeTally(qv::Varcoder& tally, const Records& r) {
  tally.Init(1, -1);
  for (int c : r.cell) tally.Add(static_cast<double>(c), 1.0);
  tally.MakeVector();
}

std::vector<double> Percentiles() {
  std::vector<double> p;
  for (int k = 1; k < 100; ++k) p.push_back(k / 100.0);
  return p;
}

void BM_QuantilesAddSort(benchmark::State& state) {
  const Records r = MakeRecords(static_cast<int>(state.range(0)));
  qv::Varcoder tally;
  MakeTally(tally, r);
  const std::vector<double> p = Percentiles();
  for (auto _ : state) {
    qv::CWeightedQuantiles q;
    q.Init(tally, p.data(), static_cast<int>(p.size()));
    for (int i = 0; i < kRecords; ++i) {
      const auto k = static_cast<std::size_t>(i);
      q.Add(r.value[k], r.cell[k], r.weight[k]);
    }
    benchmark::DoNotOptimize(q.Sort());
    benchmark::DoNotOptimize(q.GetQuantile(0, 49));
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_QuantilesAddSort)->Arg(1)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_QuantileAt(benchmark::State& state) {
  const Records r = MakeRecords(1);
  qv::Varcoder tally;
  MakeTally(tally, r);
  qv::CWeightedQuantiles q;
  const double half = 0.5;
  q.Init(tally, &half, 1);
  for (int i = 0; i < kRecords; ++i) {
    const auto k = static_cast<std::size_t>(i);
    q.Add(r.value[k], 0, r.weight[k]);
  }
  q.Sort();
  double p = 0.0;
  for (auto _ : state) {
    p += 0.000123;
    if (p >= 1.0) p -= 1.0;
    benchmark::DoNotOptimize(q.GetQuantileAt(p, 0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuantileAt);

}  // namespace
