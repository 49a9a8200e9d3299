// Evaluations per second of the functions behind every p value: the normal
// distribution function, Student's t tail and the F distribution function, each over a
// spread of arguments from the body into the far tails (items_per_second is the rate).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "numerics/BetaDistribution.h"
#include "numerics/NormalDistribution.h"

namespace {

constexpr int kPoints = 1024;

void BM_NormalCdf(benchmark::State& state) {
  std::vector<double> x(kPoints);
  for (int i = 0; i < kPoints; ++i) x[i] = -38.0 + 46.0 * i / (kPoints - 1);
  for (auto _ : state) {
    for (double v : x) benchmark::DoNotOptimize(qv::NormalCdf(v));
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_NormalCdf);

// t from 0 to 40 at the degrees of freedom of state.range(0) (1e4 given as 10000).
void BM_TailT(benchmark::State& state) {
  const double df = static_cast<double>(state.range(0));
  std::vector<double> t(kPoints);
  for (int i = 0; i < kPoints; ++i) t[i] = 40.0 * i / (kPoints - 1);
  for (auto _ : state) {
    for (double v : t) benchmark::DoNotOptimize(qv::TailT(v, df));
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_TailT)->Arg(1)->Arg(5)->Arg(30)->Arg(10000)->Arg(1000000);

// Wald statistics from 0 to 50 with 3 numerator degrees of freedom and the denominator
// degrees of freedom of state.range(0).
void BM_FDistCdf(benchmark::State& state) {
  const double d2 = static_cast<double>(state.range(0));
  std::vector<double> f(kPoints);
  for (int i = 0; i < kPoints; ++i) f[i] = 50.0 * i / (kPoints - 1);
  for (auto _ : state) {
    for (double v : f) benchmark::DoNotOptimize(qv::FDistCdf(3.0, d2, v));
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_FDistCdf)->Arg(10)->Arg(100)->Arg(10000)->Arg(1000000);

void BM_FDistUpperTail(benchmark::State& state) {
  const double d2 = static_cast<double>(state.range(0));
  std::vector<double> f(kPoints);
  for (int i = 0; i < kPoints; ++i) f[i] = 50.0 * i / (kPoints - 1);
  for (auto _ : state) {
    for (double v : f) benchmark::DoNotOptimize(qv::FDistUpperTail(3.0, d2, v));
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_FDistUpperTail)->Arg(100)->Arg(1000000);

}  // namespace
