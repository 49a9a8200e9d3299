// The models with the latent ability as a regressor (regression and probit) at 10^5
// records: point likelihoods of 30 logistic items on 41 quadrature points, an outcome,
// two covariates and a constant, 25 strata of 4 PSUs with weights. One pass (ln L, score
// and score outer product of every record) and a whole run (marking, gathering, least-squares
// start, the iterations and the Taylor-series variance), on 1 and 3 threads. The records
// are set up once, outside the timing. bench/latent_regressor_optim.R times R's optim of
// the same objectives on data of the same design.
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Random.h"
#include "procedures/mml/MmlProbitLatentIndepModel.h"
#include "procedures/mml/MmlRegLatentIndepModel.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kPoints = 41;
constexpr double kMinimum = -5.0;
constexpr double kRange = 10.0;
constexpr int kItems = 30;
// Variables: STRATUM, PSU, W, Y, YB, X1, X2.
constexpr int kStratum = 0, kPsu = 1, kWeight = 2, kY = 3, kYb = 4, kX1 = 5, kX2 = 6;

qv::CQuadrecord Grid() {
  qv::CQuadrecord q;
  q.SetGrid(kPoints, kMinimum, kRange);
  q.SetTestId(1);
  q.SetSubtestId(1);
  return q;
}

std::unique_ptr<qv::ModelSpec> MakeSpec(qv::CEADDatabase& db, int outcome) {
  auto spec = std::make_unique<qv::ModelSpec>(&db);
  spec->ModelVariables.Add(outcome);
  spec->ModelVariables.Add(kX1);
  spec->ModelVariables.Add(kX2);
  spec->DependentCount = 1;
  spec->StrataVariable = kStratum;
  spec->ClusterVariable = kPsu;
  spec->WeightVariable = kWeight;
  spec->DesignFlags = qv::ModelSpec::kDesignWeight | qv::ModelSpec::kDesignStrata | qv::ModelSpec::kDesignCluster;
  spec->Quadrecords.push_back(Grid());
  return spec;
}

qv::CEADDatabase& Database() {
  static const std::unique_ptr<qv::CEADDatabase> db = [] {
    auto d = std::make_unique<qv::CEADDatabase>(64, "Bench");
    for (const char* name : {"STRATUM", "PSU", "W", "Y", "YB", "X1", "X2"}) {
      auto v = std::make_unique<qv::CVariable>();
      v->SetName(name);
      v->SetType('D');
      d->InsertVariable(v, true);
    }
    d->AllocateRecords(d->SetNewVariableReserve(8 * (kPoints + 16)), kRecords);
    auto spec = MakeSpec(*d, kY);
    d->SetUpQuadrature(*spec);
    const qv::CQuadrecord* slot = d->GetQuadratureSlot(d->GetCurrentSlot(0));
    const int latent = spec->FindLatentVariable();
    qv::RandomSource random(2026);
    qv::bench::SimulatedItems items(*slot, kItems, random);
    for (int r = 0; r < kRecords; ++r) {
      const int stratum = r / (kRecords / 25);
      d->SetValue(r, kStratum, stratum + 1);
      d->SetValue(r, kPsu, stratum * 4 + (r % 4) + 1);
      d->SetValue(r, kWeight, 0.5 + random.Unit());
      const double x1 = random.Normal();
      const double x2 = random.Unit() < 0.4 ? 1.0 : 0.0;
      d->SetValue(r, kX1, x1);
      d->SetValue(r, kX2, x2);
      const double theta = 0.2 + 0.5 * x1 - 0.3 * x2 + 0.8 * random.Normal();
      d->SetValue(r, kY, 1.0 + 0.4 * x1 + 0.25 * x2 + 0.7 * theta + 0.6 * random.Normal());
      d->SetValue(r, kYb, -0.3 + 0.3 * x1 - 0.2 * x2 + 0.8 * theta + random.Normal() > 0.0 ? 1.0 : 0.0);
      items.Answer(*d, r, theta, latent, random);
    }
    return d;
  }();
  return *db;
}

// range(0): threads.
template <typename Model, int kOutcome>
void BM_LatentRegressorPass(benchmark::State& state) {
  qv::CEADDatabase& db = Database();
  auto spec = MakeSpec(db, kOutcome);
  spec->MaxIterations = 1;
  spec->SkipVariance = 1;
  Model model(std::move(spec));
  model.SetThreadCount(static_cast<int>(state.range(0)));
  if (model.Run() != 0) state.SkipWithError("set-up run failed");
  for (auto _ : state) {
    if (model.RunIterationPass() != 0) state.SkipWithError("pass failed");
    benchmark::DoNotOptimize(model.GetLogLikelihood());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

template <typename Model, int kOutcome>
void BM_LatentRegressorRun(benchmark::State& state) {
  qv::CEADDatabase& db = Database();
  int iterations = 0;
  for (auto _ : state) {
    Model model(MakeSpec(db, kOutcome));
    model.SetThreadCount(static_cast<int>(state.range(0)));
    if (model.Run() != 0) state.SkipWithError("run failed");
    iterations = model.GetIteration();
    benchmark::DoNotOptimize(model.GetTheta().Data());
  }
  state.counters["iterations"] = iterations;
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK_TEMPLATE(BM_LatentRegressorPass, qv::MmlRegLatentIndepModel, kY)
    ->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_LatentRegressorRun, qv::MmlRegLatentIndepModel, kY)
    ->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_LatentRegressorPass, qv::MmlProbitLatentIndepModel, kYb)
    ->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_LatentRegressorRun, qv::MmlProbitLatentIndepModel, kYb)
    ->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
