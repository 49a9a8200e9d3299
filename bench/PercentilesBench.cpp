// The percentile procedure, each a whole run (marking the valid records, the group
// coding, gathering, the percentiles, the shares, the score pass, the Taylor-series
// variance and the bounds), on 10^6 records in 500 strata of 2 PSUs, weighted: 99
// percentiles (0.01 .. 0.99) with their 95% bounds, of all records and within the six
// groups of G. bench/percentiles_svyquantile.R builds the same data for R's svyquantile
// (the median alone), so the two can be timed side by side; the median, its bounds and
// the standard error of the share at or below it are counters to set beside R's.
//
// The thread count is the hardware's (the runs use the default). Counters besides the
// whole run: setup_ms, from the start to the first pass (marking, group coding and
// gathering); passes_ms, the percentiles, shares and score filing; variance_ms, the meat,
// the variance and the bounds.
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
#include "procedures/design/RobustPercentilesModel.h"

namespace {

constexpr std::int64_t kRecords = 1'000'000;
constexpr int kY = 0;
constexpr int kG = 1;
constexpr int kStratum = 2;

// A uniform number in [0, 1) from record i, the same in R.
double Hash(std::int64_t i, double a, double b) {
  const double s = std::sin(static_cast<double>(i) * a + b) * 43758.5453;
  return s - std::floor(s);
}

// Columns: Y, G, STRATUM, PSU, W. Y = 100 u + 20 x1 with u the hash and x1 the first
// regression predictor; G = 1 + (i mod 6).
qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    auto d = qv::bench::MakeDatabase({{"Y"}, {"G"}, {"STRATUM"}, {"PSU"}, {"W"}}, kRecords);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      d->SetValue(i, kY, 100.0 * Hash(i, 12.9898, 0.5) + 20.0 * qv::bench::Predictor(i, 0));
      d->SetValue(i, kG, 1.0 + static_cast<double>(i % 6));
    }
    qv::bench::FillDesign(*d, kStratum, kStratum + 1, kStratum + 2);
    return d;
  }();
  return *db;
}

std::unique_ptr<qv::ModelSpec> MakeSpec(bool grouped) {
  auto spec = std::make_unique<qv::ModelSpec>(&Database());
  spec->ModelVariables.Add(kY);
  if (grouped) spec->ModelVariables.Add(kG);
  spec->DependentCount = 1;
  spec->StrataVariable = kStratum;
  spec->ClusterVariable = kStratum + 1;
  spec->WeightVariable = kStratum + 2;
  spec->DesignFlags = 0x0E;
  for (int j = 1; j <= 99; ++j) spec->CutPoints.push_back(j / 100.0);
  return spec;
}

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The procedure with the moments of its run taken down.
class Timed : public qv::RobustPercentilesModel {
 public:
  using RobustPercentilesModel::RobustPercentilesModel;
  std::int16_t RunIterationPass() override {
    if (firstPass == Clock::time_point()) firstPass = Clock::now();
    const std::int16_t rc = RobustPercentilesModel::RunIterationPass();
    lastPassEnd = Clock::now();
    return rc;
  }
  std::int16_t RobustVariance() override {
    varianceStart = Clock::now();
    return RobustPercentilesModel::RobustVariance();
  }
  Clock::time_point firstPass, lastPassEnd, varianceStart;
};

void RunWhole(benchmark::State& state, bool grouped) {
  Database();
  double median = 0.0, lower = 0.0, upper = 0.0, se = 0.0;
  double setup = 0.0, passes = 0.0, variance = 0.0;
  for (auto _ : state) {
    Timed model(MakeSpec(grouped));
    const Clock::time_point start = Clock::now();
    if (model.Run() != 0) state.SkipWithError("run failed");
    const Clock::time_point end = Clock::now();
    setup += Milliseconds(start, model.firstPass);
    passes += Milliseconds(model.firstPass, model.lastPassEnd);
    variance += Milliseconds(model.varianceStart, end);
    qv::Matrix v;
    model.GetVarianceMatrix(v);
    median = model.GetPercentile(0, 49);
    lower = model.GetLowerBound(0, 49);
    upper = model.GetUpperBound(0, 49);
    se = std::sqrt(v.At(49, 49));
    benchmark::DoNotOptimize(v.Data());
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["median"] = median;
  state.counters["lower"] = lower;
  state.counters["upper"] = upper;
  state.counters["se_share"] = se;
  state.counters["setup_ms"] = setup / runs;
  state.counters["passes_ms"] = passes / runs;
  state.counters["variance_ms"] = variance / runs;
}

void BM_Percentiles99Run(benchmark::State& state) { RunWhole(state, false); }
void BM_Percentiles99By6Run(benchmark::State& state) { RunWhole(state, true); }

}  // namespace

BENCHMARK(BM_Percentiles99Run)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Percentiles99By6Run)->Unit(benchmark::kMillisecond)->UseRealTime();
