// The replicated descriptive statistics, regression and generalized multinomial logit,
// whole runs.
// The descriptive statistics: a whole run (marking the valid records, gathering
// them, forming the groups, the one pass of every record through every replicate weight,
// the combination and the replicate variance), on 10^6 records: the mean of one variable
// by a group variable of 6 categories, with 80 and with 500 paired-jackknife replicate
// weights and the overall weight. The data are the ones bench/replicated_svyby.R builds
// for R's svyby on a svrepdesign, so the two can be timed side by side; the m0 and se0
// counters (the first group's mean and its standard error) are there to set beside R's.
//
// The design: PSUs of 1,000 consecutive records, two to a stratum (500 strata), weight
// 1 + (i mod 7) / 7. Replicate k of R doubles the weights of the first PSU and zeroes
// those of the second in every stratum s with (s - 1) mod R = k. The replicate weights
// are stored as floats (4 bytes: 500 columns of 10^6 records are 2 GB) and R reads the
// same float values, held in one block of memory. The thread count is the hardware's (the runs use the default).
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/design/GenMultinomialLogitModel.h"
#include "procedures/design/ReplicatedDescriptivesModel.h"
#include "procedures/design/ReplicatedRegressionModels.h"

namespace {

constexpr std::int64_t kRecords = 1'000'000;
constexpr int kMaxReplicates = 500;
constexpr int kX = 0;
constexpr int kGroup = 1;
constexpr int kStratum = 2;
constexpr int kWeight = 4;
constexpr int kFirstReplicate = 5;
constexpr int kPredictors = 8;
constexpr int kY = kFirstReplicate + kMaxReplicates;
constexpr int kFirstPredictor = kY + 1;

// Columns: X, GROUP, STRATUM, PSU, W, R1 .. R500. X is the first regression predictor
// plus the group's number, GROUP = (i * 7) mod 6.
qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    std::vector<qv::bench::VariableShape> shapes = {{"X"}, {"GROUP"}, {"STRATUM"}, {"PSU"}, {"W"}};
    for (int k = 1; k <= kMaxReplicates; ++k) shapes.push_back({"R" + std::to_string(k), 'F'});
    shapes.push_back({"Y"});
    for (const std::string& name : qv::bench::NumberedNames('X', kPredictors)) shapes.push_back({name});
    // The records are kept in one block of plain memory (the store's default budget of
    // 1,000 MB would page 2 GB of replicate weights through a temporary file, and a paged
    // store is read by one thread).
    auto d = std::make_unique<qv::CEADDatabase>(0, "Bench");
    for (const qv::bench::VariableShape& shape : shapes) {
      auto v = std::make_unique<qv::CVariable>();
      v->SetName(shape.name);
      v->SetType(shape.type);
      d->InsertVariable(v, true);
    }
    d->SetNewVariableReserve(0);
    d->SetBlockBudget(std::uint64_t{4} << 30);
    d->AllocateRecords(d->GetAllocatedRecordLength(), kRecords);
    qv::bench::FillDesign(*d, kStratum, kStratum + 1, kWeight);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      const double group = static_cast<double>((i * 7) % 6);
      d->SetValue(i, kX, qv::bench::Predictor(i, 0) + group);
      d->SetValue(i, kGroup, group);
      double y = 0.3 * std::sin(1.3 * static_cast<double>(i));
      for (int j = 0; j < kPredictors; ++j) {
        const double x = qv::bench::Predictor(i, j);
        d->SetValue(i, kFirstPredictor + j, x);
        y += 0.5 * (j + 1) * x;
      }
      d->SetValue(i, kY, y);
    }
    return d;
  }();
  return *db;
}

// The replicate weights for R replicates (rewritten when R changes).
void FillReplicates(int replicates) {
  static int filled = 0;
  if (filled == replicates) return;
  qv::CEADDatabase& d = Database();
  for (std::int64_t i = 0; i < kRecords; ++i) {
    const std::int64_t psu = i / 1000;
    const std::int64_t stratum = psu / 2;
    const bool first = psu % 2 == 0;
    const double w = 1.0 + static_cast<double>(i % 7) / 7.0;
    for (int k = 0; k < replicates; ++k) {
      const double f = stratum % replicates == k ? (first ? 2.0 : 0.0) : 1.0;
      d.SetValue(i, kFirstReplicate + k, f * w);
    }
  }
  filled = replicates;
}

std::unique_ptr<qv::ModelSpec> MakeSpec(int replicates) {
  auto spec = std::make_unique<qv::ModelSpec>(&Database());
  spec->ModelVariables.Add(kX);
  spec->ModelVariables.Add(kGroup);
  spec->DependentCount = 1;
  spec->WeightVariable = kWeight;
  spec->DesignFlags = qv::ModelSpec::kDesignWeight;
  for (int k = 0; k < replicates; ++k) spec->ReplicateWeights.Add(kFirstReplicate + k);
  spec->TypeCode = qv::replicated_descriptives_texts::kTypeCode;
  return spec;
}

// Runs a replicated procedure on a new specification per benchmark iteration; parameter
// `index`'s estimate and standard error go into the counters named.
template <class Model, class MakeSpecification>
void TimeRuns(benchmark::State& state, const MakeSpecification& makeSpec, int index, const char* estimateName,
              const char* errorName) {
  double estimate = 0.0;
  double error = 0.0;
  for (auto _ : state) {
    Model model(makeSpec());
    if (model.Run() != 0) state.SkipWithError("run failed");
    qv::Matrix v;
    model.GetVarianceMatrix(v);
    estimate = model.GetTheta().At(index, 0);
    error = std::sqrt(v.At(index, index));
    benchmark::DoNotOptimize(v.Data());
  }
  state.counters[estimateName] = estimate;
  state.counters[errorName] = error;
}

void BM_ReplicatedMeansByGroup(benchmark::State& state) {
  const int replicates = static_cast<int>(state.range(0));
  FillReplicates(replicates);
  TimeRuns<qv::ReplicatedDescriptivesModel>(state, [&] { return MakeSpec(replicates); }, 0, "m0", "se0");
}
BENCHMARK(BM_ReplicatedMeansByGroup)->Arg(80)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// The replicated regression of Y on X1 .. X8 and a constant: the one pass sums the
// weighted cross-products for every weight column at once, and each column's fit is
// solved from its sums. b1 and se1 are the first slope and its standard error.
void BM_ReplicatedRegression(benchmark::State& state) {
  const int replicates = static_cast<int>(state.range(0));
  FillReplicates(replicates);
  auto makeSpec = [&] {
    auto spec = MakeSpec(replicates);
    spec->ModelVariables.Clear();
    spec->ModelVariables.Add(kY);
    for (int j = 0; j < kPredictors; ++j) spec->ModelVariables.Add(kFirstPredictor + j);
    spec->TypeCode = qv::replicated_models_texts::kRegressionTypeCode;
    return spec;
  };
  TimeRuns<qv::ReplicatedRegressionModel>(state, makeSpec, 1, "b1", "se1");
}
BENCHMARK(BM_ReplicatedRegression)->Arg(80)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// The replicated generalized multinomial logit: a whole run (the full-sample fit, then
// one fit per replicate started from the full-sample estimates, each fit the ordinary
// model's passes over the gathered records on the engine's threads), on 10^5 records of
// a four-category outcome on X1 .. X3 and a constant (12 parameters), with 80
// paired-jackknife replicate weights and the overall weight. bench/replicated_multinom.R
// builds the same data and times survey's withReplicates over nnet::multinom fits.
//
// The design: PSUs of 500 consecutive records, two to a stratum (100 strata), weight
// 1 + (i mod 7) / 7; replicate k doubles the first PSU and zeroes the second in every
// stratum s with s mod 80 = k. The outcome: u = ((i 2654435761) mod 2^32) / 2^32 falls
// into category 1 .. 4 by the cumulative probabilities of a multinomial logit with
// eta_1 = 0 and the linear predictors below. b1 and se1 are the first category's first
// slope and its standard error.
namespace multinomial {

constexpr std::int64_t kRecords = 100'000;
constexpr int kReplicates = 80;
constexpr int kPredictors = 3;
constexpr int kOutcome = 0;
constexpr int kWeight = 1;
constexpr int kFirstPredictor = 2;
constexpr int kFirstReplicate = kFirstPredictor + kPredictors;
// Constant and slopes of categories 2 .. 4.
constexpr double kCoefficients[3][kPredictors + 1] = {
    {0.3, 0.8, -0.5, 0.2}, {-0.2, -0.6, 0.4, 0.7}, {0.1, 0.5, 0.9, -0.4}};

qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    std::vector<qv::bench::VariableShape> shapes = {{"M"}, {"W"}};
    for (const std::string& name : qv::bench::NumberedNames('X', kPredictors)) shapes.push_back({name});
    for (int k = 1; k <= kReplicates; ++k) shapes.push_back({"R" + std::to_string(k), 'F'});
    auto d = qv::bench::MakeDatabase(shapes, kRecords);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      double x[kPredictors];
      for (int j = 0; j < kPredictors; ++j) {
        x[j] = qv::bench::Predictor(i, j);
        d->SetValue(i, kFirstPredictor + j, x[j]);
      }
      double e[4] = {1.0, 0.0, 0.0, 0.0};
      double total = 1.0;
      for (int k = 0; k < 3; ++k) {
        double eta = kCoefficients[k][0];
        for (int j = 0; j < kPredictors; ++j) eta += kCoefficients[k][j + 1] * x[j];
        e[k + 1] = std::exp(eta);
        total += e[k + 1];
      }
      const double u =
          static_cast<double>((static_cast<std::uint64_t>(i) * 2654435761ULL) % 4294967296ULL) / 4294967296.0;
      int category = 0;
      double cumulative = e[0] / total;
      while (category < 3 && u >= cumulative) cumulative += e[++category] / total;
      d->SetValue(i, kOutcome, category + 1.0);
      const double w = 1.0 + static_cast<double>(i % 7) / 7.0;
      d->SetValue(i, kWeight, w);
      const std::int64_t psu = i / 500;
      const std::int64_t stratum = psu / 2;
      for (int k = 0; k < kReplicates; ++k) {
        const double f = stratum % kReplicates == k ? (psu % 2 == 0 ? 2.0 : 0.0) : 1.0;
        d->SetValue(i, kFirstReplicate + k, f * w);
      }
    }
    return d;
  }();
  return *db;
}

std::unique_ptr<qv::qvBaseModel> BuildInner(std::unique_ptr<qv::ModelSpec> spec, qv::RunStatusBlock* status) {
  if (spec->TypeCode != qv::multinomial_logit_texts::kTypeCode) return nullptr;
  return std::make_unique<qv::GenMultinomialLogitModel>(std::move(spec), status);
}

void BM_ReplicatedMultinomialLogit(benchmark::State& state) {
  // The shell registers the whole procedure table; this benchmark only the inner model.
  qv::ModelFactory::Register(&BuildInner);
  auto makeSpec = [] {
    auto spec = std::make_unique<qv::ModelSpec>(&Database());
    spec->ModelVariables.Add(kOutcome);
    for (int j = 0; j < kPredictors; ++j) spec->ModelVariables.Add(kFirstPredictor + j);
    spec->DependentCount = 1;
    spec->WeightVariable = kWeight;
    spec->DesignFlags = qv::ModelSpec::kDesignWeight;
    for (int k = 0; k < kReplicates; ++k) spec->ReplicateWeights.Add(kFirstReplicate + k);
    return spec;
  };
  TimeRuns<qv::ReplicatedMNLogitModel>(state, makeSpec, 1, "b1", "se1");
}
BENCHMARK(BM_ReplicatedMultinomialLogit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace multinomial

}  // namespace
