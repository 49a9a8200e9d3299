// MML means and the MML table with separate variances at 2·10^5 records × 34 quadrature
// points, ten cells (A: 2 values × B: 5 values), 100 strata of 2 PSUs, unequal weights:
// one pass of the cell kernel over contiguous rows, one pass of the procedure's run loop
// (likelihood, score and outer-product sums over the gathered records), and a whole run,
// on 1 and 8 threads. bench/mml_means_optim.R times R's optim of the same objective on the
// same data.
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/NormalDistribution.h"
#include "procedures/mml/MmlCellKernel.h"
#include "procedures/mml/MmlMeansModel.h"
#include "procedures/mml/MmlTableSepVarModel.h"

namespace {

constexpr std::int64_t kRecords = 200000;
constexpr int kPoints = 34;
constexpr double kMinimum = -4.0;
constexpr double kRange = 8.0;
constexpr int kStratum = 0, kPsu = 1, kWeight = 2, kA = 3, kB = 4;

// Record i: A = i mod 2 + 1, B = (i div 2) mod 5 + 1, cell c = 5 (A - 1) + B - 1; its
// ability θ = -0.5 + 0.1 c + 0.9 z with z the normal quantile of GoldenUniform(i,
// 0.75487...), its answers those of GoldenPointLikelihoods.
// Stratum i div 2000 + 1, PSU i div 1000 + 1, weight 1 + (i mod 7) / 7.
std::vector<double> PointLikelihoods(std::int64_t i) {
  const int c = static_cast<int>((i % 2) * 5 + (i / 2) % 5);
  const double theta = -0.5 + 0.1 * c + 0.9 * qv::InverseNormal(qv::bench::GoldenUniform(i, 0.7548776662466927));
  return qv::bench::GoldenPointLikelihoods(i, theta, kPoints, kMinimum, kRange);
}

qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    auto d = std::make_unique<qv::CEADDatabase>(64, "MmlMeansBench");
    for (const char* name : {"STRATUM", "PSU", "W", "A", "B"}) {
      auto v = std::make_unique<qv::CVariable>();
      v->SetName(name);
      v->SetType('D');
      d->InsertVariable(v, true);
    }
    d->AllocateRecords(d->SetNewVariableReserve(8 * (kPoints + 8)), kRecords);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      d->SetValue(i, kStratum, static_cast<double>(i / 2000 + 1));
      d->SetValue(i, kPsu, static_cast<double>(i / 1000 + 1));
      d->SetValue(i, kWeight, 1.0 + static_cast<double>(i % 7) / 7.0);
      d->SetValue(i, kA, static_cast<double>(i % 2 + 1));
      d->SetValue(i, kB, static_cast<double>((i / 2) % 5 + 1));
    }
    return d;
  }();
  return *db;
}

std::unique_ptr<qv::ModelSpec> MakeSpec() {
  qv::CEADDatabase& db = Database();
  auto spec = std::make_unique<qv::ModelSpec>(&db);
  spec->ModelVariables.Add(kA);
  spec->ModelVariables.Add(kB);
  spec->StrataVariable = kStratum;
  spec->ClusterVariable = kPsu;
  spec->WeightVariable = kWeight;
  spec->DesignFlags = qv::ModelSpec::kDesignWeight | qv::ModelSpec::kDesignStrata | qv::ModelSpec::kDesignCluster;
  spec->TooFewCasesAction = 1;
  qv::CQuadrecord q;
  q.SetGrid(kPoints, kMinimum, kRange);
  q.SetTestId(1);
  q.SetSubtestId(1);
  spec->Quadrecords.push_back(q);
  // The columns are set up once and filled with the synthetic point likelihoods; later
  // runs keep the matching grid.
  static bool filled = false;
  if (!filled) {
    db.SetUpQuadrature(*spec);
    const qv::CQuadrecord* slot = db.GetQuadratureSlot(db.GetCurrentSlot(0));
    for (std::int64_t i = 0; i < kRecords; ++i) {
      const auto p = PointLikelihoods(i);
      for (int k = 0; k < kPoints; ++k) db.SetValue(i, slot->GetColumns()[k], p[static_cast<std::size_t>(k)]);
    }
    filled = true;
  }
  return spec;
}

// The kernel alone over contiguous rows (ln L, both score entries), one core, as the
// procedure's pass calls it (point likelihoods checked once per run).
void BM_MmlCellKernelPass(benchmark::State& state) {
  const bool separate = state.range(0) != 0;
  std::vector<double> p;
  std::vector<int> cell;
  std::vector<double> w;
  p.reserve(static_cast<std::size_t>(kRecords) * kPoints);
  for (std::int64_t i = 0; i < kRecords; ++i) {
    const auto row = PointLikelihoods(i);
    p.insert(p.end(), row.begin(), row.end());
    cell.push_back(static_cast<int>((i % 2) * 5 + (i / 2) % 5));
    w.push_back(1.0 + static_cast<double>(i % 7) / 7.0);
  }
  qv::MmlCellKernel kernel(kPoints, kMinimum, kRange, 10, separate);
  std::vector<double> theta(static_cast<std::size_t>(kernel.ParameterCount()), 1.0);
  for (int c = 0; c < 10; ++c) theta[static_cast<std::size_t>(c)] = 0.1 * c - 0.5;
  kernel.SetParameters(theta.data());
  std::vector<double> g(theta.size());
  for (auto _ : state) {
    double logL = 0.0;
    std::fill(g.begin(), g.end(), 0.0);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      const auto ui = static_cast<std::size_t>(i);
      double l = 0, dm = 0, ds = 0;
      kernel.RecordChecked(cell[ui], p.data() + ui * kPoints, l, dm, ds);
      logL += w[ui] * l;
      g[static_cast<std::size_t>(cell[ui])] += w[ui] * dm;
      g[static_cast<std::size_t>(kernel.SigmaIndex(cell[ui]))] += w[ui] * ds;
    }
    benchmark::DoNotOptimize(logL);
    benchmark::DoNotOptimize(g.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MmlCellKernelPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One iteration pass of the procedure over its gathered records (ln L, score and
// outer-product sums), threads = the argument.
void BM_MmlMeansPass(benchmark::State& state) {
  qv::MmlMeansModel model(MakeSpec());
  model.SetThreadCount(static_cast<int>(state.range(0)));
  qv::ModelSpec& spec = *model.GetModelSpec();
  Database().MarkValidRecords(spec, true);
  if (model.InitEstimation() != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  model.GatherRecords();
  model.SetStartValues();
  for (auto _ : state) {
    if (model.RunIterationPass() != 0) state.SkipWithError("pass failed");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MmlMeansPass)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole run: marking, cells, gathering, the passes to convergence and the variance.
template <class Model>
void RunWhole(benchmark::State& state) {
  MakeSpec();
  int iterations = 0;
  double converged = 0, change = 0;
  for (auto _ : state) {
    Model model(MakeSpec());
    model.SetThreadCount(static_cast<int>(state.range(0)));
    if (model.Run() != 0) state.SkipWithError("run failed");
    iterations = model.GetIteration();
    converged = model.IsConverged() ? 1 : 0;
    change = model.GetLogLikelihoodChange();
  }
  state.counters["passes"] = iterations;
  state.counters["converged"] = converged;
  state.counters["lnLchange"] = change;
}
void BM_MmlMeansRun(benchmark::State& state) { RunWhole<qv::MmlMeansModel>(state); }
void BM_MmlTableSepVarRun(benchmark::State& state) { RunWhole<qv::MmlTableSepVarModel>(state); }
BENCHMARK(BM_MmlMeansRun)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MmlTableSepVarRun)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
