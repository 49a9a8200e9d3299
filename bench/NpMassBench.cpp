// One iteration of the nonparametric MML means at 10^5 records × 41 quadrature points,
// one group with every point free (40 free masses, the largest score-product matrix the
// grid allows): the record pass (likelihood, scores, and the score-product matrix filled
// a block of records at a time as a rank-k update), then each group's Newton step and
// the guarded update of the masses. Beside it, the same pass with the score-product
// matrix filled one record at a time by outer products, which the rank-k update replaces.
// bench/np_masses_em.R times the same iteration in R on data of the same design, and whole
// fits of the masses in R (the same Newton loop, EM, optim) on the same point likelihoods.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "data/items/Subtest.h"
#include "numerics/Matrix.h"
#include "procedures/mml/NpMassEstimator.h"

namespace {

constexpr std::int64_t kRecords = 100000;
constexpr int kPoints = 41;
constexpr double kMinimum = -5.0;
constexpr double kRange = 10.0;

double Uniform(std::int64_t i, double alpha) {
  const double x = (static_cast<double>(i) + 0.5) * alpha;
  return x - std::floor(x);
}

// Record i's point likelihoods: the likelihood of a test of moderate information around
// an ability drawn from a mixture, exp(-(t - θ_i)² / (2 · 0.6²)) at each point t.
const qv::NpMassEstimator& Estimator() {
  static qv::NpMassEstimator* estimator = [] {
    auto* est = new qv::NpMassEstimator(kPoints);
    const int a = est->AddGroup();
    std::vector<double> o(kPoints);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      const double u = Uniform(i, 0.7548776662466927);
      const double theta = (u < 0.3 ? -1.0 : 0.6) + 1.2 * (Uniform(i, 0.5698402909980532) - 0.5);
      for (int j = 0; j < kPoints; ++j) {
        const double t = kMinimum + j * kRange / (kPoints - 1);
        o[static_cast<std::size_t>(j)] = std::exp(-(t - theta) * (t - theta) / 0.72);
      }
      est->AddRecord(a, o.data(), 0.5 + Uniform(i, 0.6180339887498949), i);
    }
    std::vector<double> grid(kPoints);
    for (int j = 0; j < kPoints; ++j) grid[static_cast<std::size_t>(j)] = kMinimum + j * kRange / (kPoints - 1);
    est->StartMasses(grid);
    est->ChooseReferences();
    return est;
  }();
  return *estimator;
}

void BM_NpIteration(benchmark::State& state) {
  qv::NpMassEstimator est = Estimator();
  qv::CNewtonStep steps;
  for (auto _ : state) {
    est.ChooseReferences();
    bool ok = true;
    benchmark::DoNotOptimize(est.Pass(ok));
    for (int a = 0; a < est.GroupCount(); ++a) {
      qv::NpMassEstimator::Group& g = est.GetGroup(a);
      qv::Matrix h(g.product), t(static_cast<int>(g.free.size()), 1);
      steps.NewtonStep(t, g.score, h, 0.0);
      est.Update(g, t, {});
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_NpIteration)->Unit(benchmark::kMillisecond);

void BM_NpRecordPassRankK(benchmark::State& state) {
  qv::NpMassEstimator est = Estimator();
  for (auto _ : state) {
    bool ok = true;
    benchmark::DoNotOptimize(est.PassGroup(est.GetGroup(0), ok));
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_NpRecordPassRankK)->Unit(benchmark::kMillisecond);

// The same sums with H += w s s' record by record (upper triangle, then mirrored).
void BM_NpRecordPassOuterProducts(benchmark::State& state) {
  const qv::NpMassEstimator::Group& g = Estimator().GetGroup(0);
  const auto q = static_cast<std::size_t>(kPoints);
  const std::size_t b = g.free.size();
  std::vector<double> s(b), h(b * b), score(b);
  for (auto _ : state) {
    std::fill(h.begin(), h.end(), 0.0);
    std::fill(score.begin(), score.end(), 0.0);
    double logL = 0.0;
    for (std::int64_t r = 0; r < g.rows; ++r) {
      const double* o = g.points.data() + static_cast<std::size_t>(r) * q;
      double l = 0.0;
      for (std::size_t j = 0; j < q; ++j) l += g.masses[j] * o[j];
      const double w = g.weights[static_cast<std::size_t>(r)];
      logL += w * std::log(l);
      const double oref = o[static_cast<std::size_t>(g.reference)];
      for (std::size_t i = 0; i < b; ++i) {
        s[i] = (o[static_cast<std::size_t>(g.free[i])] - oref) / l;
        score[i] += w * s[i];
      }
      for (std::size_t i = 0; i < b; ++i) {
        const double wi = w * s[i];
        for (std::size_t j = i; j < b; ++j) h[i * b + j] += wi * s[j];
      }
    }
    benchmark::DoNotOptimize(logL);
    benchmark::DoNotOptimize(h.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_NpRecordPassOuterProducts)->Unit(benchmark::kMillisecond);

}  // namespace
