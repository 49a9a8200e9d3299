// The calibration engine on a national-sample-sized test: 30 3PL items answered by 10^5
// examinees, the default grid of 30 points from -4 to 4, one normal population (N(0, 1)
// fixed), the default priors. Timed: one EM iteration (the item expected counts, the
// item M-steps and the person E-step with the population M-step) on one core, the whole
// calibration (to convergence, then the default design-based standard errors) on all
// cores, and its parts on one core.
//
// The data are made with deterministic draws that bench/calibration_em.R makes to the
// same bits: examinee i has ability θ_i = 2 (u1 + u2 + u3 - 1.5) with u_k =
// GoldenUniform(i, frac(√2)), frac(√3), frac(√5); item j (0-based) has slope
// 0.7 + 0.03 j, location -2 + 4 j / 29, guessing 0.2 and scale 1.7, and is answered
// right when GoldenUniform(i, frac(√p_j)) < P_j(θ_i), p_j the (j + 4)-th prime.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "data/store/Variable.h"
#include "latentcal/engine/IRTModelEstimator.h"
#include "latentcal/model/IRTTestSpec.h"
#include "platform/ParallelChunks.h"

namespace {

using qv::IRTItemSpec;
using qv::IRTModelEstimator;
using qv::IRTTestSpec;

constexpr int kItems = 30;
constexpr std::int64_t kExaminees = 100000;

int Prime(int n) {
  int found = 0;
  for (int k = 2;; ++k) {
    bool prime = true;
    for (int d = 2; d * d <= k && prime; ++d) prime = k % d != 0;
    if (prime && found++ == n) return k;
  }
}

double Fraction(double x) { return x - std::floor(x); }

std::unique_ptr<qv::CEADDatabase> MakeTestDatabase() {
  auto db = std::make_unique<qv::CEADDatabase>(0, "Calibration");
  for (int j = 0; j < kItems; ++j) {
    auto v = std::make_unique<qv::CVariable>();
    v->SetName("I" + std::to_string(j + 1));
    v->SetType('B');
    db->InsertVariable(v, true);
  }
  // Room for the run's posterior variables.
  db->AllocateRecords(db->SetNewVariableReserve(8 * 64), kExaminees);
  std::vector<double> alpha(kItems);
  for (int j = 0; j < kItems; ++j) alpha[static_cast<std::size_t>(j)] = Fraction(std::sqrt(static_cast<double>(Prime(j + 3))));
  const double a1 = Fraction(std::sqrt(2.0)), a2 = Fraction(std::sqrt(3.0)), a3 = Fraction(std::sqrt(5.0));
  for (std::int64_t i = 0; i < kExaminees; ++i) {
    const double theta =
        2.0 * (qv::bench::GoldenUniform(i, a1) + qv::bench::GoldenUniform(i, a2) + qv::bench::GoldenUniform(i, a3) - 1.5);
    for (int j = 0; j < kItems; ++j) {
      const double a = 0.7 + 0.03 * j, b = -2.0 + 4.0 * j / 29.0, c = 0.2;
      const double P = c + (1.0 - c) / (1.0 + std::exp(-1.7 * a * (theta - b)));
      db->SetValue(i, j, qv::bench::GoldenUniform(i, alpha[static_cast<std::size_t>(j)]) < P ? 1.0 : 0.0);
    }
  }
  return db;
}

qv::CEADDatabase& TheDatabase() {
  static std::unique_ptr<qv::CEADDatabase> db = MakeTestDatabase();
  return *db;
}

std::unique_ptr<IRTModelEstimator> MakeEstimator() {
  qv::CEADDatabase& db = TheDatabase();
  auto spec = std::make_unique<IRTTestSpec>(&db);
  for (int j = 0; j < kItems; ++j) {
    auto item = std::make_unique<IRTItemSpec>();
    item->SetName("I" + std::to_string(j + 1));
    item->SetVariableIndex(j);
    spec->AddItem(std::move(item), false);
  }
  return std::make_unique<IRTModelEstimator>(std::move(spec));
}

// One EM iteration after the first: expected counts, item M-steps, person E-step and
// population M-step.
void BM_EmIteration(benchmark::State& state) {
  auto estimator = MakeEstimator();
  estimator->SetThreadCount(static_cast<int>(state.range(0)));
  estimator->Initialize();
  estimator->MaximizePopulation();
  for (auto _ : state) {
    estimator->EStep();
    estimator->MaximizeItems();
    estimator->MaximizePopulation();
  }
  benchmark::DoNotOptimize(estimator->GetLogLikelihood());
  state.SetItemsProcessed(state.iterations() * kExaminees);
  estimator->Reset();
}
BENCHMARK(BM_EmIteration)->Arg(1)->Arg(qv::HardwareThreadCount())->Unit(benchmark::kMillisecond);

// The parts of an iteration on one core.
void BM_PersonEStep(benchmark::State& state) {
  auto estimator = MakeEstimator();
  estimator->SetThreadCount(1);
  estimator->Initialize();
  for (auto _ : state) estimator->MaximizePopulation();
  state.SetItemsProcessed(state.iterations() * kExaminees);
  estimator->Reset();
}
BENCHMARK(BM_PersonEStep)->Unit(benchmark::kMillisecond);

void BM_ExpectedCounts(benchmark::State& state) {
  auto estimator = MakeEstimator();
  estimator->SetThreadCount(1);
  estimator->Initialize();
  estimator->MaximizePopulation();
  for (auto _ : state) estimator->EStep();
  state.SetItemsProcessed(state.iterations() * kExaminees);
  estimator->Reset();
}
BENCHMARK(BM_ExpectedCounts)->Unit(benchmark::kMillisecond);

// The item M-steps of an iteration of the running EM (the other steps not timed).
void BM_ItemMSteps(benchmark::State& state) {
  auto estimator = MakeEstimator();
  estimator->SetThreadCount(1);
  estimator->Initialize();
  estimator->MaximizePopulation();
  for (auto _ : state) {
    state.PauseTiming();
    estimator->EStep();
    state.ResumeTiming();
    estimator->MaximizeItems();
    state.PauseTiming();
    estimator->MaximizePopulation();
    state.ResumeTiming();
  }
  estimator->Reset();
}
BENCHMARK(BM_ItemMSteps)->Unit(benchmark::kMillisecond);

// The whole calibration as a user runs it: marking, posterior variables, EM to
// convergence, the design-based standard errors and the report.
void BM_Calibration(benchmark::State& state) {
  int iterations = 0;
  double logLikelihood = 0.0, a = 0.0, b = 0.0, c = 0.0;
  for (auto _ : state) {
    auto estimator = MakeEstimator();
    estimator->SetThreadCount(static_cast<int>(state.range(0)));
    estimator->Run();
    estimator->GetResultTable();
    iterations = estimator->GetIterations();
    logLikelihood = estimator->GetLogLikelihood();
    const qv::IRTParameterSet& first = estimator->GetTestSpec().GetItems().At(0)->GetParameters();
    a = first.GetValue(0);
    b = first.GetValue(1);
    c = first.GetValue(2);
  }
  state.counters["EM iterations"] = iterations;
  state.counters["log likelihood"] = logLikelihood;
  state.counters["a1"] = a;
  state.counters["b1"] = b;
  state.counters["c1"] = c;
}
BENCHMARK(BM_Calibration)->Arg(qv::HardwareThreadCount())->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The standard errors alone after a converged run (method 4: information, scores and
// the design meat).
void BM_StandardErrors(benchmark::State& state) {
  auto estimator = MakeEstimator();
  estimator->SetThreadCount(static_cast<int>(state.range(0)));
  estimator->GetTestSpec().seMethod = IRTModelEstimator::kNoErrors;
  estimator->Run();
  estimator->GetTestSpec().seMethod = IRTModelEstimator::kTaylorErrors;
  for (auto _ : state) estimator->ComputeStandardErrors();
  state.SetItemsProcessed(state.iterations() * kExaminees);
}
BENCHMARK(BM_StandardErrors)->Arg(1)->Arg(qv::HardwareThreadCount())->Unit(benchmark::kMillisecond);

}  // namespace
