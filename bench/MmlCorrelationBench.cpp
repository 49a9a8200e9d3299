// One pass of the MML correlation over the product of two 34-point grids at 10^5
// records (ln L and the score of every record), threads 1 and 8: at ρ = 0.5, where the
// pass uses the factored form (q1 + q2 exponentials and three table products per record),
// and at ρ = 0.995, where the cross table would overflow and every record is summed pair
// by pair in logarithms (q1·q2 exponentials), which shows what the factoring saves. A
// whole run (gathering, the passes, the sandwich variance) is timed too. The records are
// set up once, outside the timing.
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Random.h"
#include "procedures/mml/MmlCorrelationModel.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kPoints = 34;
constexpr double kMinimum = -4.0;
constexpr double kRange = 8.0;
constexpr int kItems = 30;
constexpr double kTau1 = 0.8;
constexpr double kTau2 = 0.7;
// Variables: X1, X2 (the centres).
constexpr int kX1 = 0, kX2 = 1;

std::unique_ptr<qv::ModelSpec> MakeSpec(qv::CEADDatabase& db) {
  auto spec = std::make_unique<qv::ModelSpec>(&db);
  spec->ModelVariables.Add(kX1);
  spec->ModelVariables.Add(kX2);
  for (int d = 1; d <= 2; ++d) {
    qv::CQuadrecord q;
    q.SetGrid(kPoints, kMinimum, kRange);
    q.SetTestId(1);
    q.SetSubtestId(d);
    spec->Quadrecords.push_back(q);
  }
  spec->Convergence = 1e-8;
  return spec;
}

qv::CEADDatabase& Database() {
  static const std::unique_ptr<qv::CEADDatabase> db = [] {
    auto d = std::make_unique<qv::CEADDatabase>(64, "Bench");
    for (const char* name : {"X1", "X2"}) {
      auto v = std::make_unique<qv::CVariable>();
      v->SetName(name);
      v->SetType('D');
      d->InsertVariable(v, true);
    }
    d->AllocateRecords(d->SetNewVariableReserve(8 * (2 * kPoints + 16)), kRecords);
    auto spec = MakeSpec(*d);
    d->SetUpQuadrature(*spec);
    const qv::CQuadrecord* slots[2] = {d->GetQuadratureSlot(d->GetCurrentSlot(0)),
                                       d->GetQuadratureSlot(d->GetCurrentSlot(1))};
    qv::RandomSource random(2026);
    std::vector<double> b(kItems), t(kPoints), logP(kPoints);
    for (int j = 0; j < kItems; ++j) b[j] = 4.0 * random.Unit() - 2.0;
    for (int q = 0; q < kPoints; ++q) t[q] = kMinimum + kRange * q / (kPoints - 1);
    const double rho = 0.5;
    for (int r = 0; r < kRecords; ++r) {
      const double c = random.Normal();
      const double x[2] = {0.5 * c, -0.3 * c};
      d->SetValue(r, kX1, x[0]);
      d->SetValue(r, kX2, x[1]);
      const double e1 = random.Normal();
      const double e2 = rho * e1 + std::sqrt(1.0 - rho * rho) * random.Normal();
      const double theta[2] = {x[0] + std::sqrt(kTau1) * e1, x[1] + std::sqrt(kTau2) * e2};
      for (int s = 0; s < 2; ++s) {
        std::fill(logP.begin(), logP.end(), 0.0);
        for (int j = 0; j < kItems; ++j) {
          const bool right = random.Unit() < 1.0 / (1.0 + std::exp(-(theta[s] - b[j])));
          for (int q = 0; q < kPoints; ++q) {
            const double z = t[q] - b[j];
            logP[q] -= std::log1p(std::exp(right ? -z : z));
          }
        }
        for (int q = 0; q < kPoints; ++q) d->SetValue(r, slots[s]->GetColumns()[q], std::exp(logP[q]));
      }
    }
    return d;
  }();
  return *db;
}

// range(0): threads; range(1): ρ in thousandths.
void BM_MmlCorrelationPass(benchmark::State& state) {
  qv::CEADDatabase& db = Database();
  auto spec = MakeSpec(db);
  spec->MaxIterations = 1;
  qv::MmlCorrelationModel model(std::move(spec), kTau1, kTau2);
  model.SetThreadCount(static_cast<int>(state.range(0)));
  if (model.Run() != 0 && model.IsFailed()) state.SkipWithError("set-up run failed");
  const double rho = static_cast<double>(state.range(1)) / 1000.0;
  for (auto _ : state) {
    const_cast<qv::Matrix&>(model.GetTheta()).At(0, 0) = rho;
    if (model.RunIterationPass() != 0) state.SkipWithError("pass failed");
    benchmark::DoNotOptimize(model.GetLogLikelihood());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MmlCorrelationPass)
    ->Args({1, 500})
    ->Args({8, 500})
    ->Args({1, 995})
    ->Args({8, 995})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MmlCorrelationRun(benchmark::State& state) {
  qv::CEADDatabase& db = Database();
  int iterations = 0;
  for (auto _ : state) {
    qv::MmlCorrelationModel model(MakeSpec(db), kTau1, kTau2);
    model.SetThreadCount(static_cast<int>(state.range(0)));
    if (model.Run() != 0) state.SkipWithError("run failed");
    iterations = model.GetIteration();
    benchmark::DoNotOptimize(model.GetTheta().Data());
  }
  state.counters["iterations"] = iterations;
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MmlCorrelationRun)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
