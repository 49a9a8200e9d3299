// A logit with 10 predictors and a constant on 10^6 records in 500 strata of 2 PSUs
// (1,000 PSUs), weighted, through the statistical base's run loop. The data are the ones
// bench/statmodel_svyglm.R builds for R's svyglm, so the two can be timed side by side.
//
// Each benchmark iteration is a whole run to convergence with the variance. Counters:
// setup_ms, marking the valid records and gathering them (mark_ms, the marking alone);
// pass_ms, the mean time from the start of one pass to the start of the next (the pass
// and an 11 x 11 step); variance_ms, the variance pass with the 1,000-PSU stratum set and
// the sandwich. The argument is the thread count of the run; the database marks the
// valid records on the process-wide thread count (QV_THREADS, else the hardware's).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "estimation/run/StatModel.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"

namespace {

constexpr int kPredictors = 10;
constexpr std::int64_t kRecords = 1'000'000;

// Columns: Y, X1..X10, STRATUM, PSU, W.
qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    std::vector<qv::bench::VariableShape> shapes{{"Y"}};
    for (const std::string& n : qv::bench::NumberedNames('X', kPredictors)) shapes.push_back({n});
    for (const char* n : {"STRATUM", "PSU", "W"}) shapes.push_back({n});
    auto d = qv::bench::MakeDatabase(shapes, kRecords);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      double eta = 0.2;
      for (int j = 0; j < kPredictors; ++j) {
        const double x = qv::bench::Predictor(i, j);
        d->SetValue(i, 1 + j, x);
        eta += (j - 4.5) / 10.0 * x;
      }
      const double s = std::sin(static_cast<double>(i) * 12.9898 + 0.5) * 43758.5453;
      const double u = s - std::floor(s);
      d->SetValue(i, 0, u < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0);
    }
    qv::bench::FillDesign(*d, kPredictors + 1, kPredictors + 2, kPredictors + 3);
    return d;
  }();
  return *db;
}

// A logit with the exact second derivatives, evaluated in chunks on several threads.
class BenchLogit : public qv::StatModel {
 public:
  using StatModel::StatModel;
  void GetParamInputSpec(qv::ParamInputSpec&) override {}
  void PrepareSpecification() override {
    GetModelSpec()->TermCount = kPredictors + 1;
    GetModelSpec()->ParameterCount = kPredictors + 1;
  }
  void SetStartValues() override { Theta().SetAll(0.0); }
  // Called between marking the valid records and gathering them.
  std::int16_t InitEstimation() override {
    gatherStart = Clock::now();
    return StatModel::InitEstimation();
  }
  std::int16_t BeginIteration() override {
    passStarts.push_back(Clock::now());
    return 0;
  }
  std::int16_t RobustVariance() override {
    const auto start = Clock::now();
    const std::int16_t rc = StatModel::RobustVariance();
    varianceSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return rc;
  }
  double MeanPassSeconds() const {
    if (passStarts.size() < 2) return 0.0;
    return std::chrono::duration<double>(passStarts.back() - passStarts.front()).count() /
           static_cast<double>(passStarts.size() - 1);
  }

  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> passStarts;
  Clock::time_point gatherStart;
  double varianceSeconds = 0.0;

  // The record slots are not used: every pass goes through EvaluateRecords.
  std::int16_t ReadRecord() override { return 0; }
  std::int16_t Likelihood(double& l) override {
    l = 1.0;
    return 0;
  }
  std::int16_t Gradient(qv::Matrix&) override { return 0; }
  bool HasRecordEvaluation() const override { return true; }
  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, qv::ChunkSums& sums) const override {
    constexpr int n = kPredictors + 1;
    const double* theta = GetTheta().Data();
    double x[n];
    double g[n];
    double h[n * n];
    for (std::int64_t r = first; r < last; ++r) {
      const double* row = Gathered().Row(r);
      x[0] = 1.0;
      double eta = theta[0];
      for (int j = 1; j < n; ++j) {
        x[j] = row[j];
        eta += theta[j] * x[j];
      }
      const double p = 1.0 / (1.0 + std::exp(-eta));
      const double y = row[0];
      const double v = p * (1.0 - p);
      for (int j = 0; j < n; ++j) g[j] = x[j] * (y - p);
      if (sums.kind == qv::PassKind::kIteration) {
        for (int i = 0; i < n; ++i)
          for (int j = i; j < n; ++j) h[i * n + j] = v * x[i] * x[j];
      }
      const std::int16_t rc =
          AccumulateRecord(sums, y != 0.0 ? p : 1.0 - p, Gathered().weight[static_cast<std::size_t>(r)], g, h);
      if (rc != 0) return rc;
    }
    return 0;
  }
};

std::unique_ptr<qv::ModelSpec> MakeSpec(int maxIterations, bool variance) {
  auto spec = std::make_unique<qv::ModelSpec>(&Database());
  for (int j = 0; j <= kPredictors; ++j) spec->ModelVariables.Add(j);
  spec->DependentCount = 1;
  spec->StrataVariable = kPredictors + 1;
  spec->ClusterVariable = kPredictors + 2;
  spec->WeightVariable = kPredictors + 3;
  spec->DesignFlags = qv::ModelSpec::kDesignWeight | qv::ModelSpec::kDesignStrata | qv::ModelSpec::kDesignCluster;
  spec->Convergence = 0.0001;  // the default; svyglm stops on a looser relative deviance change
  spec->MaxIterations = maxIterations;
  spec->SkipVariance = variance ? 0 : 1;
  return spec;
}

void BM_LogitRun(benchmark::State& state) {
  Database();
  int passes = 0;
  double passSeconds = 0.0;
  double varianceSeconds = 0.0;
  double setupSeconds = 0.0;
  double markSeconds = 0.0;
  double b1 = 0.0;
  double se1 = 0.0;
  for (auto _ : state) {
    BenchLogit model(MakeSpec(50, true));
    model.SetThreadCount(static_cast<int>(state.range(0)));
    const auto start = BenchLogit::Clock::now();
    if (model.Run() != 0) state.SkipWithError("run failed");
    if (!model.passStarts.empty()) {
      setupSeconds += std::chrono::duration<double>(model.passStarts.front() - start).count();
      markSeconds += std::chrono::duration<double>(model.gatherStart - start).count();
    }
    passes = model.GetIteration();
    passSeconds += model.MeanPassSeconds();
    varianceSeconds += model.varianceSeconds;
    benchmark::DoNotOptimize(model.GetTheta().Data());
    qv::Matrix v;
    model.GetVarianceMatrix(v);
    b1 = model.GetTheta().At(1, 0);
    se1 = std::sqrt(v.At(1, 1));
  }
  // The first slope and its standard error, to set beside svyglm's.
  state.counters["b1"] = b1;
  state.counters["se1"] = se1;
  state.counters["passes"] = passes;
  state.counters["setup_ms"] = 1000.0 * setupSeconds / static_cast<double>(state.iterations());
  state.counters["mark_ms"] = 1000.0 * markSeconds / static_cast<double>(state.iterations());
  state.counters["pass_ms"] = 1000.0 * passSeconds / static_cast<double>(state.iterations());
  state.counters["variance_ms"] = 1000.0 * varianceSeconds / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_LogitRun)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
