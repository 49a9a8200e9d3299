// One MML pass over gathered arrays: 2·10^5 records × 34 quadrature points, five model
// values per record, on one core and spread over threads, with the prior's sum Φ (the
// normalised objective) and without it (the density objective, as the run loop asks);
// with reference points for the arithmetic alone (records held in cache), the memory
// traffic alone (reading the arrays once) and the formulas taken literally (one
// exponential per point). bench/mml_regression_optim.R times one evaluation of the same
// objective and gradient in R.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "estimation/run/MmlKernel.h"
#include "numerics/Random.h"

namespace {

constexpr int kRecords = 200000;
constexpr int kPoints = 34;
constexpr int kX = 5;

struct Data {
  std::vector<double> x, p, w, beta;
  double sigma = 0.9;
};

const Data& Records() {
  static const Data data = [] {
    Data d;
    qv::RandomSource random(12345);
    std::vector<double> t(kPoints);
    for (int q = 0; q < kPoints; ++q) t[q] = -4.0 + 8.0 / (kPoints - 1) * q;
    d.x.reserve(std::size_t{kRecords} * kX);
    d.p.reserve(std::size_t{kRecords} * kPoints);
    for (int i = 0; i < kRecords; ++i) {
      d.x.push_back(1.0);
      for (int j = 1; j < kX; ++j) d.x.push_back(random.Normal());
      // Likelihood of twenty logistic items at each point, as the quadrature set-up stores it.
      std::vector<double> p(kPoints, 1.0);
      for (int item = 0; item < 20; ++item) {
        const double a = 0.6 + random.Unit();
        const double b = 4.0 * random.Unit() - 2.0;
        const bool right = random.Unit() < 0.5;
        for (int q = 0; q < kPoints; ++q) {
          const double prob = 1.0 / (1.0 + std::exp(-1.7 * a * (t[q] - b)));
          p[q] *= right ? prob : 1.0 - prob;
        }
      }
      d.p.insert(d.p.end(), p.begin(), p.end());
      d.w.push_back(0.5 + random.Unit());
    }
    d.beta = {0.1, 0.3, -0.2, 0.15, 0.05};
    return d;
  }();
  return data;
}

// ln L and gradient sums over every record with `kernel`, the per-pass work of the run
// loop.
void TimePasses(benchmark::State& state, const qv::MmlKernel& kernel) {
  const Data& d = Records();
  qv::MmlWorkspace workspace(kernel);
  std::vector<double> g(kX + 1);
  const qv::MmlBlock block{kRecords, d.x.data(), d.p.data(), d.w.data()};
  for (auto _ : state) {
    double logL = 0.0;
    std::fill(g.begin(), g.end(), 0.0);
    const auto r = kernel.Accumulate(block, d.beta.data(), d.sigma, logL, g, {}, {}, workspace);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(logL);
    benchmark::DoNotOptimize(g.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_MmlPass(benchmark::State& state) { TimePasses(state, qv::MmlKernel(kPoints, -4.0, 8.0, kX)); }
BENCHMARK(BM_MmlPass)->Unit(benchmark::kMillisecond);

// The pass as the run loop makes it: the density objective, which needs no Φ.
void BM_MmlPassDensityObjective(benchmark::State& state) {
  qv::MmlKernel kernel(kPoints, -4.0, 8.0, kX);
  kernel.SetDensityObjective(true);
  TimePasses(state, kernel);
}
BENCHMARK(BM_MmlPassDensityObjective)->Unit(benchmark::kMillisecond);

// The same pass with the loops in their baseline-instruction-set form, as on a
// processor without 256-bit vectors (same results to the bit).
void BM_MmlPassBaselineLoops(benchmark::State& state) {
  TimePasses(state, qv::MmlKernel(kPoints, -4.0, 8.0, kX, qv::MmlLoops::kBaseline));
}
BENCHMARK(BM_MmlPassBaselineLoops)->Unit(benchmark::kMillisecond);

// The pass spread over state.range(0) threads: fixed chunks of kChunkRecords records,
// each summed from zero, the chunk sums added in chunk order.
void BM_MmlPassThreads(benchmark::State& state) {
  const Data& d = Records();
  const qv::MmlKernel kernel(kPoints, -4.0, 8.0, kX);
  const int threads = static_cast<int>(state.range(0));
  std::vector<double> g(kX + 1);
  const qv::MmlBlock block{kRecords, d.x.data(), d.p.data(), d.w.data()};
  for (auto _ : state) {
    double logL = 0.0;
    std::fill(g.begin(), g.end(), 0.0);
    const auto r = kernel.AccumulateChunks(block, d.beta.data(), d.sigma, threads, logL, g, {}, {});
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(logL);
    benchmark::DoNotOptimize(g.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MmlPassThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same pass with the outer-product sum Σ w g g' and the per-record score rows
// that the Taylor-series variance needs.
void BM_MmlPassWithOuterAndScores(benchmark::State& state) {
  const Data& d = Records();
  const qv::MmlKernel kernel(kPoints, -4.0, 8.0, kX);
  qv::MmlWorkspace workspace(kernel);
  std::vector<double> g(kX + 1), h((kX + 1) * (kX + 1)), scores(std::size_t{kRecords} * (kX + 1));
  const qv::MmlBlock block{kRecords, d.x.data(), d.p.data(), d.w.data()};
  for (auto _ : state) {
    double logL = 0.0;
    std::fill(g.begin(), g.end(), 0.0);
    std::fill(h.begin(), h.end(), 0.0);
    const auto r = kernel.Accumulate(block, d.beta.data(), d.sigma, logL, g, h, scores, workspace);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(logL);
    benchmark::DoNotOptimize(h.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MmlPassWithOuterAndScores)->Unit(benchmark::kMillisecond);

// The pass's arithmetic alone: the first 1000 records (about 300 KB, held in cache)
// summed 200 times, the same record count as one pass.
void BM_MmlPassInCache(benchmark::State& state) {
  const Data& d = Records();
  const qv::MmlKernel kernel(kPoints, -4.0, 8.0, kX);
  qv::MmlWorkspace workspace(kernel);
  std::vector<double> g(kX + 1);
  constexpr int kCached = 1000;
  const qv::MmlBlock block{kCached, d.x.data(), d.p.data(), d.w.data()};
  for (auto _ : state) {
    double logL = 0.0;
    std::fill(g.begin(), g.end(), 0.0);
    for (int r = 0; r < kRecords / kCached; ++r)
      benchmark::DoNotOptimize(kernel.Accumulate(block, d.beta.data(), d.sigma, logL, g, {}, {}, workspace));
    benchmark::DoNotOptimize(logL);
    benchmark::DoNotOptimize(g.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MmlPassInCache)->Unit(benchmark::kMillisecond);

// Reference point: only reading the point likelihoods (and the model rows and weights)
// once, as a pass must; the floor under a pass's time on one core. Eight independent
// sums of two-lane vectors, so that the additions keep up with the memory.
typedef double Pair __attribute__((vector_size(2 * sizeof(double))));

double ReadAll(const std::vector<double>& v) {
  Pair sums[4] = {};
  std::size_t i = 0;
  for (; i + 8 <= v.size(); i += 8) {
    for (int k = 0; k < 4; ++k) {
      Pair a;
      std::memcpy(&a, v.data() + i + 2 * k, sizeof a);
      sums[k] += a;
    }
  }
  double total = 0.0;
  for (; i < v.size(); ++i) total += v[i];
  for (const Pair& s : sums) total += s[0] + s[1];
  return total;
}

void BM_MmlReadOnly(benchmark::State& state) {
  const Data& d = Records();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadAll(d.p));
    benchmark::DoNotOptimize(ReadAll(d.x));
    benchmark::DoNotOptimize(ReadAll(d.w));
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MmlReadOnly)->Unit(benchmark::kMillisecond);

// Reference point: the same sums with one exponential per point, as the formulas read.
void BM_MmlPassOneExpPerPoint(benchmark::State& state) {
  const Data& d = Records();
  std::vector<double> t(kPoints);
  for (int q = 0; q < kPoints; ++q) t[q] = -4.0 + 8.0 / (kPoints - 1) * q;
  for (auto _ : state) {
    double logL = 0.0;
    double g[kX + 1] = {};
    const double inv2s2 = 0.5 / (d.sigma * d.sigma);
    for (int i = 0; i < kRecords; ++i) {
      const double* x = &d.x[std::size_t(i) * kX];
      const double* p = &d.p[std::size_t(i) * kPoints];
      double mu = 0.0;
      for (int j = 0; j < kX; ++j) mu += d.beta[j] * x[j];
      double phi = 0.0, s0 = 0.0, s1 = 0.0, s2 = 0.0;
      for (int q = 0; q < kPoints; ++q) {
        const double dq = t[q] - mu;
        const double f = std::exp(-dq * dq * inv2s2);
        const double wq = f * p[q];
        phi += f;
        s0 += wq;
        s1 += wq * dq;
        s2 += wq * dq * dq;
      }
      const double w = d.w[i];
      logL += w * (std::log(s0 / phi) - std::log(d.sigma));
      for (int j = 0; j < kX; ++j) g[j] += w * x[j] * s1 / s0 / (d.sigma * d.sigma);
      g[kX] += w * (s2 / s0 / (d.sigma * d.sigma) - 1.0) / d.sigma;
    }
    benchmark::DoNotOptimize(logL);
    benchmark::DoNotOptimize(g);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MmlPassOneExpPerPoint)->Unit(benchmark::kMillisecond);

}  // namespace
