// The design-based regression and logit procedures, each a whole run (marking the valid
// records, gathering them, the passes and the Taylor-series variance), on 10^6 records
// with 8 predictors and a constant in 500 strata of 2 PSUs, weighted. The data are the
// ones bench/regression_svyglm.R builds for R's svyglm, so the two can be timed side by
// side; the b1 and se1 counters (the first slope and its standard error) are there to
// set beside svyglm's.
//
// The thread count is the hardware's (the runs use the default). Counters besides the
// whole run: mark_ms, from the start to the procedure's set-up (marking the valid
// records); setup_ms, from the start to the first pass (marking, set-up and gathering);
// passes_ms, the passes; variance_ms, the variance (for the regression its score pass
// is one of the passes, and this is the meat and the sandwich).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/design/LogitModel.h"
#include "procedures/design/RegressionModel.h"

namespace {

constexpr int kPredictors = 8;
constexpr std::int64_t kRecords = 1'000'000;
constexpr int kY = 0;
constexpr int kB = 1;
constexpr int kFirstX = 2;
constexpr int kStratum = kFirstX + kPredictors;

// A uniform number in [0, 1) from record i, the same in R.
double Hash(std::int64_t i, double a, double b) {
  const double s = std::sin(static_cast<double>(i) * a + b) * 43758.5453;
  return s - std::floor(s);
}

// Columns: Y, B, X1..X8, STRATUM, PSU, W.
qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    std::vector<qv::bench::VariableShape> shapes{{"Y"}, {"B"}};
    for (const std::string& n : qv::bench::NumberedNames('X', kPredictors)) shapes.push_back({n});
    for (const char* n : {"STRATUM", "PSU", "W"}) shapes.push_back({n});
    auto d = qv::bench::MakeDatabase(shapes, kRecords);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      double eta = 0.2;
      double mean = 0.5;
      for (int j = 0; j < kPredictors; ++j) {
        const double x = qv::bench::Predictor(i, j);
        d->SetValue(i, kFirstX + j, x);
        eta += (j - 3.5) / 8.0 * x;
        mean += (j - 3.5) / 8.0 * x;
      }
      d->SetValue(i, kY, mean + Hash(i, 12.9898, 0.5) - 0.5);
      d->SetValue(i, kB, Hash(i, 78.233, 1.5) < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0);
    }
    qv::bench::FillDesign(*d, kStratum, kStratum + 1, kStratum + 2);
    return d;
  }();
  return *db;
}

std::unique_ptr<qv::ModelSpec> MakeSpec(int dependent) {
  auto spec = std::make_unique<qv::ModelSpec>(&Database());
  spec->ModelVariables.Add(dependent);
  for (int j = 0; j < kPredictors; ++j) spec->ModelVariables.Add(kFirstX + j);
  spec->DependentCount = 1;
  spec->StrataVariable = kStratum;
  spec->ClusterVariable = kStratum + 1;
  spec->WeightVariable = kStratum + 2;
  spec->DesignFlags = 0x0E;
  return spec;
}

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The procedure with the moments of its run taken down.
template <class Base>
class Timed : public Base {
 public:
  using Base::Base;
  std::int16_t InitEstimation() override {
    initStart = Clock::now();
    return Base::InitEstimation();
  }
  std::int16_t RunIterationPass() override {
    if (firstPass == Clock::time_point()) firstPass = Clock::now();
    const std::int16_t rc = Base::RunIterationPass();
    lastPassEnd = Clock::now();
    return rc;
  }
  std::int16_t RobustVariance() override {
    varianceStart = Clock::now();
    return Base::RobustVariance();
  }
  Clock::time_point initStart, firstPass, lastPassEnd, varianceStart;
};

template <class Model>
void RunWhole(benchmark::State& state, int dependent) {
  Database();
  double b1 = 0.0;
  double se1 = 0.0;
  int iterations = 0;
  double mark = 0.0, setup = 0.0, passes = 0.0, variance = 0.0;
  for (auto _ : state) {
    Timed<Model> model(MakeSpec(dependent));
    const Clock::time_point start = Clock::now();
    if (model.Run() != 0) state.SkipWithError("run failed");
    const Clock::time_point end = Clock::now();
    mark += Milliseconds(start, model.initStart);
    setup += Milliseconds(start, model.firstPass);
    passes += Milliseconds(model.firstPass, model.lastPassEnd);
    variance += Milliseconds(model.varianceStart, end);
    qv::Matrix v;
    model.GetVarianceMatrix(v);
    b1 = model.GetTheta().At(1, 0);
    se1 = std::sqrt(v.At(1, 1));
    iterations = model.GetIteration();
    benchmark::DoNotOptimize(v.Data());
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["b1"] = b1;
  state.counters["se1"] = se1;
  state.counters["passes"] = iterations;
  state.counters["mark_ms"] = mark / runs;
  state.counters["setup_ms"] = setup / runs;
  state.counters["passes_ms"] = passes / runs;
  state.counters["variance_ms"] = variance / runs;
}

void BM_RegressionRun(benchmark::State& state) { RunWhole<qv::RegressionModel>(state, kY); }
void BM_LogitRun(benchmark::State& state) { RunWhole<qv::LogitModel>(state, kB); }

}  // namespace

BENCHMARK(BM_RegressionRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LogitRun)->Unit(benchmark::kMillisecond)->UseRealTime();
