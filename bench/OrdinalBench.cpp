// The design-based ordered probit (4 categories, 8 predictors and a constant) and the
// generalized multinomial logit (4 categories, the same predictors; without and with one
// variance predictor), each a whole run (marking the valid records, gathering them, the
// passes and the Taylor-series variance), on 10^6 records in 500 strata of 2 PSUs,
// weighted. The data are the ones bench/ordinal_svyolr.R builds for R's svyolr and
// multinom, so the two can be timed side by side; the b1 and se1 counters (the first
// slope and its standard error) are there to set beside R's.
//
// The thread count is the hardware's (the runs use the default). Counters besides the
// whole run: setup_ms, from the start to the first pass (marking, set-up, gathering and
// the starting values, which for the ordered probit are a least-squares fit); passes_ms,
// the passes; variance_ms, the variance pass and the sandwich.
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
#include "numerics/NormalDistribution.h"
#include "procedures/design/GenMultinomialLogitModel.h"
#include "procedures/design/OrderedProbitModel.h"

namespace {

constexpr int kPredictors = 8;
constexpr std::int64_t kRecords = 1'000'000;
constexpr int kCategories = 4;
constexpr int kOrdered = 0;
constexpr int kNominal = 1;
constexpr int kScale = 2;
constexpr int kFirstX = 3;
constexpr int kStratum = kFirstX + kPredictors;

// A uniform number in (0, 1) from record i, the same in R.
double Hash(std::int64_t i, double a, double b) {
  const double s = std::sin(static_cast<double>(i) * a + b) * 43758.5453;
  const double u = s - std::floor(s);
  return u > 0.0 ? u : 0.5;
}

// Columns: O (ordered 0..3), M (nominal 0..3), S (variance predictor), X1..X8,
// STRATUM, PSU, W.
qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    std::vector<qv::bench::VariableShape> shapes{{"O"}, {"M"}, {"S"}};
    for (const std::string& n : qv::bench::NumberedNames('X', kPredictors)) shapes.push_back({n});
    for (const char* n : {"STRATUM", "PSU", "W"}) shapes.push_back({n});
    auto d = qv::bench::MakeDatabase(shapes, kRecords);
    std::vector<double> x(kPredictors);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      double latent = 0.2;
      double eta[kCategories] = {0.0, 0.3, 0.6, 0.9};
      for (int j = 0; j < kPredictors; ++j) {
        x[static_cast<std::size_t>(j)] = qv::bench::Predictor(i, j);
        d->SetValue(i, kFirstX + j, x[static_cast<std::size_t>(j)]);
        latent += (j - 3.5) / 8.0 * x[static_cast<std::size_t>(j)];
        for (int k = 1; k < kCategories; ++k) eta[k] += ((j + k) % 5 - 2) / 8.0 * x[static_cast<std::size_t>(j)];
      }
      latent += qv::InverseNormal(Hash(i, 12.9898, 0.5));
      d->SetValue(i, kOrdered, (latent > -0.5 ? 1.0 : 0.0) + (latent > 0.3 ? 1.0 : 0.0) + (latent > 1.0 ? 1.0 : 0.0));
      double sum = 0.0;
      for (double e : eta) sum += std::exp(e);
      const double u = Hash(i, 78.233, 1.5) * sum;
      double cumulative = 0.0;
      int category = kCategories - 1;
      for (int k = 0; k < kCategories; ++k) {
        cumulative += std::exp(eta[k]);
        if (u < cumulative) {
          category = k;
          break;
        }
      }
      d->SetValue(i, kNominal, category);
      d->SetValue(i, kScale, static_cast<double>(i % 3) - 1.0);
    }
    qv::bench::FillDesign(*d, kStratum, kStratum + 1, kStratum + 2);
    return d;
  }();
  return *db;
}

std::unique_ptr<qv::ModelSpec> MakeSpec(int dependent, bool scale) {
  auto spec = std::make_unique<qv::ModelSpec>(&Database());
  spec->ModelVariables.Add(dependent);
  for (int j = 0; j < kPredictors; ++j) spec->ModelVariables.Add(kFirstX + j);
  if (scale) spec->ByVariables.Add(kScale);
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
  Clock::time_point firstPass, lastPassEnd, varianceStart;
};

template <class Model>
void RunWhole(benchmark::State& state, int dependent, bool scale, int slope) {
  Database();
  double b1 = 0.0;
  double se1 = 0.0;
  int iterations = 0;
  double setup = 0.0, passes = 0.0, variance = 0.0;
  for (auto _ : state) {
    Timed<Model> model(MakeSpec(dependent, scale));
    const Clock::time_point start = Clock::now();
    if (model.Run() != 0) state.SkipWithError("run failed");
    const Clock::time_point end = Clock::now();
    setup += Milliseconds(start, model.firstPass);
    passes += Milliseconds(model.firstPass, model.lastPassEnd);
    variance += Milliseconds(model.varianceStart, end);
    qv::Matrix v;
    model.GetVarianceMatrix(v);
    b1 = model.GetTheta().At(slope, 0);
    se1 = std::sqrt(v.At(slope, slope));
    iterations = model.GetIteration();
    benchmark::DoNotOptimize(v.Data());
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["b1"] = b1;
  state.counters["se1"] = se1;
  state.counters["passes"] = iterations;
  state.counters["setup_ms"] = setup / runs;
  state.counters["passes_ms"] = passes / runs;
  state.counters["variance_ms"] = variance / runs;
}

// Parameters of the ordered probit: mu_1, mu_2, the constant, then X1 (index 3).
void BM_OrderedProbitRun(benchmark::State& state) {
  RunWhole<qv::OrderedProbitModel>(state, kOrdered, false, 3);
}
// Parameters of the multinomial logit: category 1's constant, then its X1 (index 1).
void BM_MultinomialLogitRun(benchmark::State& state) {
  RunWhole<qv::GenMultinomialLogitModel>(state, kNominal, false, 1);
}
void BM_MultinomialLogitScaledRun(benchmark::State& state) {
  RunWhole<qv::GenMultinomialLogitModel>(state, kNominal, true, 1);
}

}  // namespace

BENCHMARK(BM_OrderedProbitRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MultinomialLogitRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MultinomialLogitScaledRun)->Unit(benchmark::kMillisecond)->UseRealTime();
