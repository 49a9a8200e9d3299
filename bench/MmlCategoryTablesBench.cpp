// The ordinal and the nominal MML tables at 10^5 records × 34 quadrature points, 50
// strata of 2 PSUs, unequal weights: one pass of the procedure's run loop (the
// once-per-pass tabulation of the joint weights and their derivatives, then likelihood,
// score and outer-product sums over the gathered records) and a whole run (marking,
// tally, gathering, the passes to convergence and the variance), on 1 and 8 threads.
// bench/mml_category_tables_optim.R times R's optim of the same objectives on data of the
// same design.
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/NormalDistribution.h"
#include "procedures/mml/MmlNominalTableModel.h"
#include "procedures/mml/MmlOrdinalTableModel.h"

namespace {

constexpr std::int64_t kRecords = 100000;
constexpr int kPoints = 34;
constexpr double kMinimum = -4.0;
constexpr double kRange = 8.0;
constexpr int kStratum = 0, kPsu = 1, kWeight = 2, kOrdinal = 3, kNominal = 4;

using qv::bench::GoldenUniform;

// Record i: ability θ = 0.2 + z, z the normal quantile of GoldenUniform(i, 0.7548...);
// the ordinal variable cuts Y* = 0.6 z + 0.8 e (e from GoldenUniform(i, 0.5698...)) at
// -0.8, 0, 0.9 into four categories; the nominal variable is the category of largest utility
// (0, 0.7θ + 0.1 + e1, -0.4θ - 0.2 + e2); the answers are those of GoldenPointLikelihoods.
struct Draw {
  double theta, ordinal, nominal;
};
Draw DrawRecord(std::int64_t i) {
  const double z = qv::InverseNormal(GoldenUniform(i, 0.7548776662466927));
  const double e = qv::InverseNormal(GoldenUniform(i, 0.5698402909980532));
  const double e1 = qv::InverseNormal(GoldenUniform(i, 0.3247179572447460));
  const double e2 = qv::InverseNormal(GoldenUniform(i, 0.2207440846057596));
  Draw d{};
  d.theta = 0.2 + z;
  const double y = 0.6 * z + 0.8 * e;
  d.ordinal = y <= -0.8 ? 1.0 : (y <= 0.0 ? 2.0 : (y <= 0.9 ? 3.0 : 4.0));
  const double u1 = 0.7 * d.theta + 0.1 + e1;
  const double u2 = -0.4 * d.theta - 0.2 + e2;
  const double e0 = qv::InverseNormal(GoldenUniform(i, 0.1715728752538099));
  d.nominal = e0 >= u1 && e0 >= u2 ? 1.0 : (u1 >= u2 ? 2.0 : 3.0);
  return d;
}

std::vector<double> PointLikelihoods(std::int64_t i, double theta) {
  return qv::bench::GoldenPointLikelihoods(i, theta, kPoints, kMinimum, kRange);
}

qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    auto d = std::make_unique<qv::CEADDatabase>(64, "MmlCategoryTablesBench");
    for (const char* name : {"STRATUM", "PSU", "W", "ORD", "NOM"}) {
      auto v = std::make_unique<qv::CVariable>();
      v->SetName(name);
      v->SetType('D');
      d->InsertVariable(v, true);
    }
    d->AllocateRecords(d->SetNewVariableReserve(8 * (kPoints + 8)), kRecords);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      const Draw draw = DrawRecord(i);
      d->SetValue(i, kStratum, static_cast<double>(i / 2000 + 1));
      d->SetValue(i, kPsu, static_cast<double>(i / 1000 + 1));
      d->SetValue(i, kWeight, 1.0 + static_cast<double>(i % 7) / 7.0);
      d->SetValue(i, kOrdinal, draw.ordinal);
      d->SetValue(i, kNominal, draw.nominal);
    }
    return d;
  }();
  return *db;
}

std::unique_ptr<qv::ModelSpec> MakeSpec(int variable) {
  qv::CEADDatabase& db = Database();
  auto spec = std::make_unique<qv::ModelSpec>(&db);
  spec->ModelVariables.Add(variable);
  spec->StrataVariable = kStratum;
  spec->ClusterVariable = kPsu;
  spec->WeightVariable = kWeight;
  spec->DesignFlags = qv::ModelSpec::kDesignWeight | qv::ModelSpec::kDesignStrata | qv::ModelSpec::kDesignCluster;
  spec->TooFewCasesAction = 1;
  spec->MaxIterations = 500;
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
      const auto p = PointLikelihoods(i, DrawRecord(i).theta);
      for (int k = 0; k < kPoints; ++k) db.SetValue(i, slot->GetColumns()[k], p[static_cast<std::size_t>(k)]);
    }
    filled = true;
  }
  return spec;
}

std::unique_ptr<qv::StatModel> MakeModel(bool nominal) {
  if (nominal)
    return std::make_unique<qv::MmlNominalTableModel>(MakeSpec(kNominal), qv::mmlnominal_texts::kInnerPoints);
  return std::make_unique<qv::MmlOrdinalTableModel>(MakeSpec(kOrdinal));
}

// Both tables (nominal 0: the ordinal, 1: the nominal) on one thread and on eight, in
// milliseconds of wall time.
void BothTablesOnOneAndEightThreads(benchmark::internal::Benchmark* b) {
  b->ArgNames({"nominal", "threads"})
      ->Args({0, 1})
      ->Args({0, 8})
      ->Args({1, 1})
      ->Args({1, 8})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// One iteration pass over the gathered records at the starting values; threads = the
// second argument.
void BM_MmlCategoryTablePass(benchmark::State& state) {
  auto model = MakeModel(state.range(0) != 0);
  model->SetThreadCount(static_cast<int>(state.range(1)));
  Database().MarkValidRecords(*model->GetModelSpec(), true);
  if (model->InitEstimation() != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  model->GatherRecords();
  model->SetStartValues();
  for (auto _ : state) {
    if (model->RunIterationPass() != 0) state.SkipWithError("pass failed");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MmlCategoryTablePass)->Apply(BothTablesOnOneAndEightThreads);

// A whole run.
void BM_MmlCategoryTableRun(benchmark::State& state) {
  MakeSpec(kOrdinal);
  int iterations = 0;
  double converged = 0, change = 0;
  for (auto _ : state) {
    auto model = MakeModel(state.range(0) != 0);
    model->SetThreadCount(static_cast<int>(state.range(1)));
    if (model->Run() != 0) state.SkipWithError("run failed");
    iterations = model->GetIteration();
    converged = model->IsConverged() ? 1 : 0;
    change = model->GetLogLikelihoodChange();
  }
  state.counters["passes"] = iterations;
  state.counters["converged"] = converged;
  state.counters["lnLchange"] = change;
}
BENCHMARK(BM_MmlCategoryTableRun)->Apply(BothTablesOnOneAndEightThreads);

}  // namespace
