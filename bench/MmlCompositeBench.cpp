// A whole run of the MML composite means of three subtests at 10^5 records: the three
// component MML means, the three grouped residual correlations over the product grids
// and the combination, threads 1 and 8. Four cells, 20 items per subtest, 34 points per
// grid, abilities correlated 0.5 pairwise. The records are set up once, outside the
// timing.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "data/language/ParseLog.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Random.h"
#include "platform/ParallelChunks.h"
#include "platform/TempFolder.h"
#include "procedures/composite/MmlCompositeMeansModel.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kSubtests = 3;
constexpr int kPoints = 34;
constexpr double kMinimum = -4.0;
constexpr double kRange = 8.0;
constexpr int kItems = 20;
constexpr double kRho = 0.5;
constexpr int kGroup = 0;  // G, the first variable

qv::CQuadrecord Grid(int subtest) {
  qv::CQuadrecord q;
  q.SetGrid(kPoints, kMinimum, kRange);
  q.SetTestId(1);
  q.SetSubtestId(subtest);
  return q;
}

std::unique_ptr<qv::ModelSpec> MakeSpec(qv::CEADDatabase& db) {
  auto spec = std::make_unique<qv::ModelSpec>(&db);
  spec->ModelVariables.Add(kGroup);
  for (int d = 1; d <= kSubtests; ++d) spec->Quadrecords.push_back(Grid(d));
  spec->Convergence = 1e-8;
  spec->MaxIterations = 500;
  return spec;
}

// The items are real (Rasch items in a dictionary), because computing the grids from the
// items is part of the run: the database caches two grids, and a composite of three
// subtests pins its grids, so each is computed at most once per run (after the first
// iteration, only the one the cache did not keep).
qv::CEADDatabase& Database() {
  static const std::unique_ptr<qv::CEADDatabase> db =
      qv::bench::MakeSubtestDatabase("qv_bench_composite", kRecords, kSubtests, kItems, kRho, 2027, false);
  return *db;
}

// range(0): threads (the engine's setting, which every inner run takes).
void BM_MmlCompositeMeansRun(benchmark::State& state) {
  qv::CEADDatabase& db = Database();
  double rho = 0.0;
  qv::SetDefaultThreadCount(static_cast<int>(state.range(0)));
  const std::int64_t builds = db.GetQuadratureBuildCount();
  for (auto _ : state) {
    qv::MmlCompositeMeansModel model(MakeSpec(db), false);
    if (model.Run() != 0) state.SkipWithError("run failed");
    rho = model.GetResidualMatrix().At(0, 1);
    benchmark::DoNotOptimize(model.GetTheta().Data());
  }
  qv::SetDefaultThreadCount(0);
  state.counters["rho01"] = rho;
  // Grids computed from the items, per run.
  state.counters["builds"] = static_cast<double>(db.GetQuadratureBuildCount() - builds) /
                             static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MmlCompositeMeansRun)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
