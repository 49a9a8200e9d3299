// The plausible-value procedures, whole runs, on 10^6 records with 5 plausible values in
// 500 strata of 2 PSUs, weighted: the means of the plausible values by a group variable
// of 6 categories, and their regression on 8 predictors with a constant. Each run makes
// one inner run per plausible value (the first with its Taylor-series variance) and
// combines them. The data are the ones bench/pv_survey.R builds for R's svyby and
// svyglm, so the two can be timed side by side; the counters (the first group's mean or
// the first slope, with its standard error) are there to set beside R's.
//
// The thread count is the hardware's (the runs use the default).
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/pv/PvMeansModel.h"
#include "procedures/pv/PvRegressionModel.h"

namespace {

constexpr std::int64_t kRecords = 1'000'000;
constexpr int kPlausibleValues = 5;
constexpr int kPredictors = 8;
constexpr int kFirstPv = 0;
constexpr int kGroup = kPlausibleValues;
constexpr int kFirstX = kGroup + 1;
constexpr int kStratum = kFirstX + kPredictors;

// Columns: PV1..PV5, GROUP, X1..X8, STRATUM, PSU, W. GROUP = (i * 7) mod 6; plausible
// value v (0-based) = sum_j 0.1 (j + 1) X_j + 0.5 GROUP + 0.3 sin(1.3 i + v).
qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    std::vector<qv::bench::VariableShape> shapes;
    for (const std::string& n : qv::bench::NumberedNames('P', kPlausibleValues)) shapes.push_back({n});
    shapes.push_back({"GROUP"});
    for (const std::string& n : qv::bench::NumberedNames('X', kPredictors)) shapes.push_back({n});
    for (const char* n : {"STRATUM", "PSU", "W"}) shapes.push_back({n});
    auto d = qv::bench::MakeDatabase(shapes, kRecords);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      const double group = static_cast<double>((i * 7) % 6);
      double linear = 0.5 * group;
      for (int j = 0; j < kPredictors; ++j) {
        const double x = qv::bench::Predictor(i, j);
        d->SetValue(i, kFirstX + j, x);
        linear += 0.1 * (j + 1) * x;
      }
      d->SetValue(i, kGroup, group);
      for (int v = 0; v < kPlausibleValues; ++v) {
        d->SetValue(i, kFirstPv + v, linear + 0.3 * std::sin(1.3 * static_cast<double>(i) + v));
      }
    }
    qv::bench::FillDesign(*d, kStratum, kStratum + 1, kStratum + 2);
    return d;
  }();
  return *db;
}

std::unique_ptr<qv::ModelSpec> MakeSpec(const std::vector<int>& independents) {
  auto spec = std::make_unique<qv::ModelSpec>(&Database());
  for (int v = 0; v < kPlausibleValues; ++v) spec->ModelVariables.Add(kFirstPv + v);
  for (int x : independents) spec->ModelVariables.Add(x);
  spec->DependentCount = kPlausibleValues;
  spec->StrataVariable = kStratum;
  spec->ClusterVariable = kStratum + 1;
  spec->WeightVariable = kStratum + 2;
  spec->DesignFlags = 0x0E;
  return spec;
}

void BM_PvMeansRun(benchmark::State& state) {
  Database();
  double m0 = 0.0;
  double se0 = 0.0;
  for (auto _ : state) {
    qv::PvMeansModel model(MakeSpec({kGroup}));
    if (model.Run() != 0) state.SkipWithError("run failed");
    qv::Matrix v;
    model.GetVarianceMatrix(v);
    m0 = model.GetTheta().At(0, 0);
    se0 = std::sqrt(v.At(0, 0));
  }
  state.counters["m0"] = m0;
  state.counters["se0"] = se0;
}
BENCHMARK(BM_PvMeansRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PvRegressionRun(benchmark::State& state) {
  Database();
  std::vector<int> predictors;
  for (int j = 0; j < kPredictors; ++j) predictors.push_back(kFirstX + j);
  double b1 = 0.0;
  double se1 = 0.0;
  for (auto _ : state) {
    qv::PvRegressionModel model(MakeSpec(predictors));
    if (model.Run() != 0) state.SkipWithError("run failed");
    qv::Matrix v;
    model.GetVarianceMatrix(v);
    b1 = model.GetTheta().At(1, 0);
    se1 = std::sqrt(v.At(1, 1));
  }
  state.counters["b1"] = b1;
  state.counters["se1"] = se1;
}
BENCHMARK(BM_PvRegressionRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
