// The robust and design-based bases on 2 x 10^5 records in 100 strata of 2 PSUs,
// weighted. Each benchmark iteration is a whole run with its variance:
//  - BM_RobustTotals: weighted totals of a constant and 5 variables in one pass, each
//    record filed under its stratum and PSU;
//  - BM_GroupedLeastSquares: weighted least squares of Y on 5 predictors with its
//    sandwich, fitted in one group (argument 0, no By variable) or in each of 10 groups
//    (argument 1, a By variable that cuts across PSUs).
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "estimation/run/DesignModel.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/run/RobustModel.h"
#include "estimation/spec/ModelSpec.h"

namespace {

constexpr int kPredictors = 5;
constexpr std::int64_t kRecords = 200'000;
constexpr int kGroups = 10;
constexpr std::int16_t kGroupedCode = 5;

// Columns: Y, X1..X5, STRATUM, PSU, W, GROUP.
enum Column { kY = 0, kStratum = kPredictors + 1, kPsu, kWeight, kGroup };

qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    std::vector<qv::bench::VariableShape> shapes{{"Y"}};
    for (const std::string& n : qv::bench::NumberedNames('X', kPredictors)) shapes.push_back({n});
    for (const char* n : {"STRATUM", "PSU", "W", "GROUP"}) shapes.push_back({n});
    auto d = qv::bench::MakeDatabase(shapes, kRecords);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      double y = 0.3;
      for (int j = 0; j < kPredictors; ++j) {
        const double x = qv::bench::Predictor(i, j);
        d->SetValue(i, 1 + j, x);
        y += (j - 2.0) / 5.0 * x;
      }
      d->SetValue(i, kY, y + std::sin(static_cast<double>(i) * 12.9898));
      d->SetValue(i, kGroup, static_cast<double>(i % kGroups));
    }
    qv::bench::FillDesign(*d, kStratum, kPsu, kWeight);
    return d;
  }();
  return *db;
}

std::unique_ptr<qv::ModelSpec> MakeSpec(bool withDependent) {
  auto spec = std::make_unique<qv::ModelSpec>(&Database());
  for (int j = withDependent ? 0 : 1; j <= kPredictors; ++j) spec->ModelVariables.Add(j);
  spec->DependentCount = withDependent ? 1 : 0;
  spec->StrataVariable = kStratum;
  spec->ClusterVariable = kPsu;
  spec->WeightVariable = kWeight;
  spec->DesignFlags = qv::ModelSpec::kDesignWeight | qv::ModelSpec::kDesignStrata | qv::ModelSpec::kDesignCluster;
  spec->Convergence = 1e-10;
  return spec;
}

void BM_RobustTotals(benchmark::State& state) {
  Database();
  for (auto _ : state) {
    qv::RobustModel model(MakeSpec(false));
    if (model.Run() != 0) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(model.GetTheta().At(0, 0));
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_RobustTotals)->Unit(benchmark::kMillisecond);

// Weighted least squares as a Gaussian likelihood of unit variance, through the chunk
// slot: its Newton step is the exact solution.
class LeastSquares : public qv::StatModel {
 public:
  using StatModel::StatModel;
  void GetParamInputSpec(qv::ParamInputSpec&) override {}
  void PrepareSpecification() override {
    GetModelSpec()->TermCount = kPredictors + 1;
    GetModelSpec()->ParameterCount = kPredictors + 1;
  }
  void SetStartValues() override { Theta().SetAll(0.0); }
  std::int16_t ReadRecord() override { return 0; }
  std::int16_t Likelihood(double& likelihood) override {
    likelihood = 1.0;
    return 0;
  }
  std::int16_t Gradient(qv::Matrix&) override { return 0; }
  bool HasRecordEvaluation() const override { return true; }
  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, qv::ChunkSums& sums) const override {
    constexpr int n = kPredictors + 1;
    double x[n];
    double g[n];
    double h[n * n];
    const double* theta = GetTheta().Data();
    for (std::int64_t r = first; r < last; ++r) {
      const double* row = Gathered().Row(r);
      x[0] = 1.0;
      for (int j = 1; j < n; ++j) x[j] = row[j];
      double e = row[0];
      for (int j = 0; j < n; ++j) e -= theta[j] * x[j];
      for (int i = 0; i < n; ++i) {
        g[i] = x[i] * e;
        for (int j = i; j < n; ++j) h[i * n + j] = x[i] * x[j];
      }
      const std::int16_t rc = AccumulateRecord(sums, std::exp(-0.5 * e * e) * 0.3989422804014327,
                                               Gathered().weight[static_cast<std::size_t>(r)], g, h);
      if (rc != 0) return rc;
    }
    return 0;
  }
};

class GroupedLeastSquares : public qv::DesignModel {
 public:
  explicit GroupedLeastSquares(std::unique_ptr<qv::ModelSpec> spec) : DesignModel(std::move(spec)) {
    SetTypeCode(kGroupedCode);
  }
  qv::Table& GetResultTable() override { return OwnTable(); }
  void GetParamInputSpec(qv::ParamInputSpec&) override {}
  std::int16_t ExtensionHook7() override { return 0; }
};

void BM_GroupedLeastSquares(benchmark::State& state) {
  Database();
  qv::ModelFactory::Register([](std::unique_ptr<qv::ModelSpec> spec, qv::RunStatusBlock*) {
    return std::unique_ptr<qv::qvBaseModel>(std::make_unique<LeastSquares>(std::move(spec)));
  });
  for (auto _ : state) {
    auto spec = MakeSpec(true);
    if (state.range(0) != 0) spec->ByVariables.Add(kGroup);
    GroupedLeastSquares model(std::move(spec));
    if (model.Run() != 0 || model.GetGroupCount() != (state.range(0) != 0 ? kGroups : 1)) {
      state.SkipWithError("run failed");
    }
    benchmark::DoNotOptimize(model.GetGroupModel(0)->GetTheta().At(0, 0));
  }
  qv::ModelFactory::Register({});
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_GroupedLeastSquares)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
