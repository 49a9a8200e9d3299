// The random-effects regression, each a whole run (marking, the tallies, the outer
// iterations of least squares and effect updates, the design-based regression for the
// standard errors), on 10^5 records with 2 predictors and a constant:
//   OneFactor: one grouping variable of 1,000 groups of 100 records;
//   Nested:    the same 1,000 groups (classes) within 100 schools, both grouping
//              variables.
// The default criterion (1e-4) and iteration limit (50) of the procedure are used.
//
// Counters: outer, the outer iterations; updates, the update passes over the records
// (each a pass over all 10^5); tau_class and tau_school, the estimated SDs of the effects
// (the data carry SDs of 0.29 for the classes and 0.58 for the schools, with a residual
// SD of 0.5; with one factor the class SD takes in the schools' too, about 0.65).
#include <cmath>
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/design/RandomEffectsRegression.h"

namespace {

constexpr std::int64_t kRecords = 100'000;
constexpr int kClasses = 1'000;
constexpr int kClassesPerSchool = 10;
enum Column { kY, kX1, kX2, kClass, kSchool };

// A uniform number in [0, 1) from i.
double Hash(std::int64_t i, double a, double b) {
  const double s = std::sin(static_cast<double>(i) * a + b) * 43758.5453;
  return s - std::floor(s);
}

qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    auto d = std::make_unique<qv::CEADDatabase>(64, "RandomEffects");
    for (const char* name : {"Y", "X1", "X2", "CLASS", "SCHOOL"}) {
      auto v = std::make_unique<qv::CVariable>();
      v->SetName(name);
      v->SetType('D');
      d->InsertVariable(v, true);
    }
    d->AllocateRecords(d->SetNewVariableReserve(64), kRecords);
    const std::int64_t perClass = kRecords / kClasses;
    for (std::int64_t i = 0; i < kRecords; ++i) {
      const std::int64_t c = i / perClass;
      const std::int64_t s = c / kClassesPerSchool;
      const double x1 = std::sin(0.37 * static_cast<double>(i));
      const double x2 = std::sin(0.74 * static_cast<double>(i) + 1.0);
      const double uClass = (Hash(c, 12.9898, 0.25) - 0.5);             // SD 0.29
      const double uSchool = 2.0 * (Hash(s, 39.3467, 0.75) - 0.5);      // SD 0.58
      const double e = std::sqrt(3.0) * (Hash(i, 78.233, 1.5) - 0.5);  // SD 0.5
      d->SetValue(i, kY, 1.0 + 0.5 * x1 - 0.3 * x2 + uClass + uSchool + e);
      d->SetValue(i, kX1, x1);
      d->SetValue(i, kX2, x2);
      d->SetValue(i, kClass, static_cast<double>(c));
      d->SetValue(i, kSchool, static_cast<double>(s));
    }
    return d;
  }();
  return *db;
}

void RunModel(benchmark::State& state, bool nested) {
  Database();
  int outer = 0;
  double updates = 0.0;
  double tauClass = 0.0;
  double tauSchool = 0.0;
  for (auto _ : state) {
    auto spec = std::make_unique<qv::ModelSpec>(&Database());
    for (int v : {kY, kX1, kX2}) spec->ModelVariables.Add(v);
    spec->DependentCount = 1;
    if (nested) spec->ByVariables.Add(kSchool);
    spec->ByVariables.Add(kClass);
    qv::RandomEffectsRegression model(std::move(spec));
    if (model.Run() != 0) state.SkipWithError("run failed");
    outer = model.GetOuterIterations();
    updates = static_cast<double>(model.GetUpdateCount());
    const int classes = model.GetEffectCount() - 1;
    tauClass = std::sqrt(model.GetEffect(classes).tau2);
    tauSchool = nested ? std::sqrt(model.GetEffect(0).tau2) : 0.0;
    benchmark::DoNotOptimize(model.GetTheta().Data());
  }
  state.counters["outer"] = outer;
  state.counters["updates"] = updates;
  state.counters["tau_class"] = tauClass;
  state.counters["tau_school"] = tauSchool;
}

void BM_RandomEffects_OneFactor(benchmark::State& state) { RunModel(state, false); }
void BM_RandomEffects_Nested(benchmark::State& state) { RunModel(state, true); }

BENCHMARK(BM_RandomEffects_OneFactor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomEffects_Nested)->Unit(benchmark::kMillisecond);

}  // namespace
