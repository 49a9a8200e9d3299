// A whole MML regression run: 2·10^5 records, point likelihoods of 60 logistic items on
// 34 quadrature points, a constant and four regressors, 50 strata of 4 PSUs with
// weights; marking, gathering, least-squares start, the iterations and the Taylor-series
// variance. Threads 1 and 8. The records are set up once, outside the timing.
// bench/mml_regression_optim.R times R's optim on the same objective for comparison.
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Random.h"
#include "procedures/mml/MmlRegressionModel.h"

namespace {

// Times whole regression runs against one synthetic database that both thread settings share. The
// first call to Database() simulates the records and keeps them in a static, so later calls only
// return it. Grid() describes the quadrature both when the point columns are filled and when a run
// is specified, so the two agree. Every timed iteration then builds its own spec and model over
// those columns.
constexpr int kRecords = 200000;
constexpr int kPoints = 34;
constexpr double kMinimum = -4.0;
constexpr double kRange = 8.0;
constexpr int kItems = 60;
constexpr int kRegressors = 4;
// Variables: STRATUM, PSU, W, X1 .. X4.
constexpr int kStratum = 0, kPsu = 1, kWeight = 2, kFirstX = 3;

qv::CQuadrecord Grid() {
  qv::CQuadrecord q;
  q.SetGrid(kPoints, kMinimum, kRange);
  q.SetTestId(1);
  q.SetSubtestId(1);
  return q;
}

// Takes the database as an argument because Database() calls this while its static is still being
// initialised, and calling Database() from here would re-enter that initialisation.
std::unique_ptr<qv::ModelSpec> MakeSpec(qv::CEADDatabase& db) {
  auto spec = std::make_unique<qv::ModelSpec>(&db);
  for (int j = 0; j < kRegressors; ++j) spec->ModelVariables.Add(kFirstX + j);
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
    for (const char* name : {"STRATUM", "PSU", "W", "X1", "X2", "X3", "X4"}) {
      auto v = std::make_unique<qv::CVariable>();
      v->SetName(name);
      v->SetType('D');
      d->InsertVariable(v, true);
    }
    d->AllocateRecords(d->SetNewVariableReserve(8 * (kPoints + 16)), kRecords);
    auto spec = MakeSpec(*d);
    d->SetUpQuadrature(*spec);
    const qv::CQuadrecord* slot = d->GetQuadratureSlot(d->GetCurrentSlot(0));
    const int latent = spec->FindLatentVariable();
    qv::RandomSource random(2026);
    // Items and records draw from one generator in sequence, so adding or reordering a draw
    // changes all the data after it.
    qv::bench::SimulatedItems items(*slot, kItems, random);
    const double beta[kRegressors + 1] = {0.1, 0.3, -0.2, 0.15, 0.05};
    for (int r = 0; r < kRecords; ++r) {
      // Strata are blocks of 4000 records, and PSU numbers do not repeat across strata: record
      // 4001 gets stratum 2 and PSU 1 * 4 + 1 + 1 = 6.
      const int stratum = r / (kRecords / 50);
      d->SetValue(r, kStratum, stratum + 1);
      d->SetValue(r, kPsu, stratum * 4 + (r % 4) + 1);
      d->SetValue(r, kWeight, 0.5 + random.Unit());
      // beta[0] is the constant and beta[j + 1] the slope of regressor j; the residual variance is
      // 0.8² = 0.64.
      double theta = beta[0] + 0.8 * random.Normal();
      for (int j = 0; j < kRegressors; ++j) {
        const double x = random.Normal();
        d->SetValue(r, kFirstX + j, x);
        theta += beta[j + 1] * x;
      }
      items.Answer(*d, r, theta, latent, random);
    }
    return d;
  }();
  return *db;
}

void BM_MmlRegressionRun(benchmark::State& state) {
  qv::CEADDatabase& db = Database();
  int iterations = 0;
  for (auto _ : state) {
    qv::MmlRegressionModel model(MakeSpec(db));
    model.SetThreadCount(static_cast<int>(state.range(0)));
    const auto rc = model.Run();
    if (rc != 0) state.SkipWithError("run failed");
    iterations = model.GetIteration();
    benchmark::DoNotOptimize(model.GetTheta().Data());
  }
  state.counters["iterations"] = iterations;
  state.SetItemsProcessed(state.iterations() * kRecords);
}
// Wall-clock time is used because the main thread's CPU time would leave out work done on other
// threads.
BENCHMARK(BM_MmlRegressionRun)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
