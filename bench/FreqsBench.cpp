// The robust frequencies and crosstabs, a whole run (marking the valid records,
// gathering them, forming the categories, the pass, the sparse Taylor-series
// variance of the cell totals and the row proportions' covariance), on 10^6
// records in 500 strata of 2 PSUs, weighted: a crosstab of 6 row categories by
// 5 or 8 column categories (the argument). The data are the ones
// bench/freqs_svyby.R builds for R's svyby and svytable, so the two can be
// timed side by side; the r0 and se0 counters (the first cell's row proportion
// and its standard error) are there to set beside svyby's.
//
// The thread count is the hardware's (the runs use the default). Counters
// besides the whole run: setup_ms, from the start to the first pass (marking,
// set-up, gathering); pass_ms, the categories and the totals; variance_ms, the
// meat and the proportions' covariance.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>

#include "bench/support/BenchData.h"
#include "bench/support/RobustRunTimes.h"
#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/design/RobustFreqsModel.h"

namespace {

constexpr std::int64_t kRecords = 1'000'000;
constexpr int kColumn5 = 0;
constexpr int kColumn8 = 1;
constexpr int kRow = 2;
constexpr int kStratum = 3;

// Columns: COL5, COL8, ROW, STRATUM, PSU, W. ROW = (i * 7) mod 6, with the
// scrambled number h = (2654435761 i) div 128: COL5 = h mod 5, COL8 = h mod 8
// (every cell occupied).
qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    auto d = qv::bench::MakeDatabase({{"COL5"}, {"COL8"}, {"ROW"}, {"STRATUM"}, {"PSU"}, {"W"}}, kRecords);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      const std::int64_t mix = (2654435761LL * i) / 128;
      d->SetValue(i, kColumn5, static_cast<double>(mix % 5));
      d->SetValue(i, kColumn8, static_cast<double>(mix % 8));
      d->SetValue(i, kRow, static_cast<double>((i * 7) % 6));
    }
    qv::bench::FillDesign(*d, kStratum, kStratum + 1, kStratum + 2);
    return d;
  }();
  return *db;
}

std::unique_ptr<qv::ModelSpec> MakeSpec(int columns) {
  auto spec = std::make_unique<qv::ModelSpec>(&Database());
  spec->ModelVariables.Add(columns == 5 ? kColumn5 : kColumn8);
  spec->ModelVariables.Add(kRow);
  spec->DependentCount = 1;
  spec->StrataVariable = kStratum;
  spec->ClusterVariable = kStratum + 1;
  spec->WeightVariable = kStratum + 2;
  spec->DesignFlags = 0x0E;
  return spec;
}

using Timed = qv::bench::TimedRobust<qv::RobustFreqsModel>;

void BM_FreqsRun(benchmark::State& state) {
  Database();
  const int columns = static_cast<int>(state.range(0));
  double r0 = 0.0;
  double se0 = 0.0;
  qv::bench::PhaseTimes times;
  for (auto _ : state) {
    Timed model(MakeSpec(columns));
    if (!times.Run(model)) state.SkipWithError("run failed");
    r0 = model.GetRowProportions().At(0, 0);
    se0 = std::sqrt(model.GetCellCovariance()->At(0, 0));
    benchmark::DoNotOptimize(model.GetCellCovariance()->Data());
  }
  state.counters["r0"] = r0;
  state.counters["se0"] = se0;
  times.Report(state);
}

}  // namespace

BENCHMARK(BM_FreqsRun)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
