// Whole runs of the cut-point tables at 10^5 records: the VESK table (proportions above
// 4 cut points) and the TIRN table (5 levels) over a composite of three subtests, with a
// stratified, clustered, weighted design and four cells. Each run is the composite
// (three component MML tables, three residual correlations), the composite posterior of
// every record, the per-record grid integration and the inner descriptive run. The
// per-record arithmetic alone is timed as well. The records are set up once, outside the
// timing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "data/language/ParseLog.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Random.h"
#include "platform/ParallelChunks.h"
#include "platform/TempFolder.h"
#include "procedures/composite/CutTableAlgebra.h"
#include "procedures/composite/TirnTableModel.h"
#include "procedures/composite/VeskTableModel.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kSubtests = 3;
constexpr int kPoints = 34;
constexpr int kItems = 20;
constexpr double kRho = 0.5;

qv::CEADDatabase& Database() {
  static const std::unique_ptr<qv::CEADDatabase> db =
      qv::bench::MakeSubtestDatabase("qv_bench_cuts", kRecords, kSubtests, kItems, kRho, 2029, true);
  return *db;
}

std::unique_ptr<qv::ModelSpec> MakeSpec(qv::CEADDatabase& db) {
  auto spec = std::make_unique<qv::ModelSpec>(&db);
  spec->ModelVariables.Add(db.FindVariable("G"));
  for (int s = 1; s <= kSubtests; ++s) {
    qv::CQuadrecord q;
    q.SetGrid(kPoints, -4.0, 8.0);
    q.SetTestId(1);
    q.SetSubtestId(s);
    spec->Quadrecords.push_back(q);
  }
  spec->StrataVariable = db.FindVariable("STR");
  spec->ClusterVariable = db.FindVariable("PSU");
  spec->WeightVariable = db.FindVariable("W");
  spec->DesignFlags = qv::ModelSpec::kDesignStrata | qv::ModelSpec::kDesignCluster | qv::ModelSpec::kDesignWeight;
  spec->CutPoints = {-1.0, -0.3, 0.3, 1.0};
  spec->Convergence = 1e-8;
  spec->MaxIterations = 500;
  return spec;
}

// range(0): threads (the engine's setting, which every inner run takes).
template <typename Table>
void RunTable(benchmark::State& state) {
  qv::CEADDatabase& db = Database();
  qv::SetDefaultThreadCount(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Table model(MakeSpec(db));
    if (model.Run() != 0) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(model.GetResultTable());
  }
  qv::SetDefaultThreadCount(0);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The separate-variances composite with its component posteriors, which every table run
// starts with: what the tables add is the difference.
struct CompositeOnly : qv::MmlCompositeMeansSepVarModel {
  explicit CompositeOnly(std::unique_ptr<qv::ModelSpec> spec) : MmlCompositeMeansSepVarModel(std::move(spec), true) {}
};

void BM_CompositeSepVarRun(benchmark::State& state) { RunTable<CompositeOnly>(state); }
void BM_VeskTableRun(benchmark::State& state) { RunTable<qv::VeskTableModel>(state); }
void BM_TirnTableRun(benchmark::State& state) { RunTable<qv::TirnTableModel>(state); }
BENCHMARK(BM_CompositeSepVarRun)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_VeskTableRun)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_TirnTableRun)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The per-record grid of the level table (34 points, 4 cuts).
void BM_LevelProportionsPerRecord(benchmark::State& state) {
  const double cuts[4] = {-1.0, -0.3, 0.3, 1.0};
  double p[5], q[5];
  double m = -2.0;
  for (auto _ : state) {
    qv::cuttable::LevelProportions(m, 0.2, 0.03, kPoints, cuts, 4, p, q);
    benchmark::DoNotOptimize(p);
    m += 1e-6;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LevelProportionsPerRecord);

}  // namespace
