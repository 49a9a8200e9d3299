// The generalized Mantel-Haenszel DIF procedure, each a whole run (marking the valid
// records, coding the item and the groups, the weighted quantiles of the matching score,
// gathering, the counting pass, the sparse Taylor-series variance of the counts and the
// statistics), on 10^6 records: an item of 4 categories, 3 groups, 20 matching strata
// (P = 240 counts), weighted, in 500 design strata of 2 PSUs of 1,000 records; and the
// same without clusters (every record a PSU of its own). Counters: the first group's
// chi-square and common odds ratio, and the time of the set-up (to the first pass), the
// pass and the variance with the statistics.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/design/GenMantelHaenszelModel.h"

namespace {

constexpr std::int64_t kRecords = 1'000'000;
constexpr int kItem = 0;
constexpr int kGroup = 1;
constexpr int kScore = 2;
constexpr int kStratum = 3;

double Hash(std::int64_t i, double a, double b) {
  const double s = std::sin(static_cast<double>(i) * a + b) * 43758.5453;
  return s - std::floor(s);
}

// ITEM: 1 .. 4 from an ability-like score plus noise, a little easier in group 3;
// GROUP: 1 + (i mod 3); SCORE: the ability-like score on a 0 .. 40 scale, one decimal.
qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    auto d = qv::bench::MakeDatabase({{"ITEM"}, {"GROUP"}, {"SCORE"}, {"STRATUM"}, {"PSU"}, {"W"}}, kRecords);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      const double ability = 2.0 * Hash(i, 12.9898, 0.5) - 1.0 + qv::bench::Predictor(i, 0);
      const double group = 1.0 + static_cast<double>(i % 3);
      const double latent = ability + (group == 3.0 ? 0.2 : 0.0) + 0.8 * (Hash(i, 78.233, 1.5) - 0.5);
      d->SetValue(i, kItem, latent < -0.6 ? 1.0 : latent < 0.0 ? 2.0 : latent < 0.6 ? 3.0 : 4.0);
      d->SetValue(i, kGroup, group);
      d->SetValue(i, kScore, std::round(10.0 * (20.0 + 8.0 * ability + 4.0 * (Hash(i, 39.425, 2.5) - 0.5))) / 10.0);
    }
    qv::bench::FillDesign(*d, kStratum, kStratum + 1, kStratum + 2);
    return d;
  }();
  return *db;
}

std::unique_ptr<qv::ModelSpec> MakeSpec(bool clusters) {
  auto spec = std::make_unique<qv::ModelSpec>(&Database());
  spec->ModelVariables.Add(kItem);
  spec->ModelVariables.Add(kGroup);
  spec->DependentCount = 1;
  spec->ByVariables.Add(kScore);
  spec->StrataVariable = kStratum;
  spec->WeightVariable = kStratum + 2;
  spec->DesignFlags = 0x06;
  if (clusters) {
    spec->ClusterVariable = kStratum + 1;
    spec->DesignFlags |= 0x08;
  }
  return spec;
}

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

class Timed : public qv::GenMantelHaenszelModel {
 public:
  using GenMantelHaenszelModel::GenMantelHaenszelModel;
  std::int16_t RunIterationPass() override {
    firstPass = Clock::now();
    const std::int16_t rc = GenMantelHaenszelModel::RunIterationPass();
    passEnd = Clock::now();
    return rc;
  }
  Clock::time_point firstPass, passEnd;
};

void RunWhole(benchmark::State& state, bool clusters) {
  Database();
  double chi = 0.0, alpha = 0.0, setup = 0.0, pass = 0.0, variance = 0.0;
  for (auto _ : state) {
    Timed model(MakeSpec(clusters));
    model.GetModelSpec()->GetOption(0).SetInt(20);
    const Clock::time_point start = Clock::now();
    if (model.Run() != 0) state.SkipWithError("run failed");
    const Clock::time_point end = Clock::now();
    setup += Milliseconds(start, model.firstPass);
    pass += Milliseconds(model.firstPass, model.passEnd);
    variance += Milliseconds(model.passEnd, end);
    chi = model.GetChiSquare(0);
    alpha = model.GetCommonOddsRatio(0);
    benchmark::DoNotOptimize(chi);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["chi2_g1"] = chi;
  state.counters["alpha_g1"] = alpha;
  state.counters["setup_ms"] = setup / runs;
  state.counters["pass_ms"] = pass / runs;
  state.counters["variance_ms"] = variance / runs;
}

void BM_MhDif20StrataClustered(benchmark::State& state) { RunWhole(state, true); }
void BM_MhDif20StrataRecordsAsPsus(benchmark::State& state) { RunWhole(state, false); }

}  // namespace

BENCHMARK(BM_MhDif20StrataClustered)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MhDif20StrataRecordsAsPsus)->Unit(benchmark::kMillisecond)->UseRealTime();
