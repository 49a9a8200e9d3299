// The robust descriptive statistics, a whole run (marking the valid records, gathering
// them, forming the groups, the pass and the Taylor-series variance with the per-group
// design counter), on 10^6 records in 500 strata of 2 PSUs, weighted: the mean of one
// variable by a group variable of 6 categories. The data are the ones
// bench/descriptives_svyby.R builds for R's svyby, so the two can be timed side by side;
// the m0 and se0 counters (the first group's mean and its standard error) are there to
// set beside svyby's.
//
// The thread count is the hardware's (the runs use the default). Counters besides the
// whole run: setup_ms, from the start to the first pass (marking, set-up, gathering);
// pass_ms, the grouping and the accumulation pass; variance_ms, the score pass, the meat
// and the design counter.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "bench/support/RobustRunTimes.h"
#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/design/RobustDescriptivesModel.h"

namespace {

constexpr std::int64_t kRecords = 1'000'000;
constexpr int kX = 0;
constexpr int kGroup = 1;
constexpr int kStratum = 2;

// Columns: X, GROUP, STRATUM, PSU, W. X is the first regression predictor plus the
// group's number, GROUP = (i * 7) mod 6.
qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    auto d = qv::bench::MakeDatabase({{"X"}, {"GROUP"}, {"STRATUM"}, {"PSU"}, {"W"}}, kRecords);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      const double group = static_cast<double>((i * 7) % 6);
      d->SetValue(i, kX, qv::bench::Predictor(i, 0) + group);
      d->SetValue(i, kGroup, group);
    }
    qv::bench::FillDesign(*d, kStratum, kStratum + 1, kStratum + 2);
    return d;
  }();
  return *db;
}

std::unique_ptr<qv::ModelSpec> MakeSpec() {
  auto spec = std::make_unique<qv::ModelSpec>(&Database());
  spec->ModelVariables.Add(kX);
  spec->ModelVariables.Add(kGroup);
  spec->DependentCount = 1;
  spec->StrataVariable = kStratum;
  spec->ClusterVariable = kStratum + 1;
  spec->WeightVariable = kStratum + 2;
  spec->DesignFlags = 0x0E;
  return spec;
}

using Timed = qv::bench::TimedRobust<qv::RobustDescriptivesModel>;

void BM_DescriptivesRun(benchmark::State& state) {
  Database();
  double m0 = 0.0;
  double se0 = 0.0;
  qv::bench::PhaseTimes times;
  for (auto _ : state) {
    Timed model(MakeSpec());
    if (!times.Run(model)) state.SkipWithError("run failed");
    qv::Matrix v;
    model.GetVarianceMatrix(v);
    m0 = model.GetTheta().At(0, 0);
    se0 = std::sqrt(v.At(0, 0));
    benchmark::DoNotOptimize(v.Data());
  }
  state.counters["m0"] = m0;
  state.counters["se0"] = se0;
  times.Report(state);
}

}  // namespace

BENCHMARK(BM_DescriptivesRun)->Unit(benchmark::kMillisecond)->UseRealTime();
