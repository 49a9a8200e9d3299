#pragma once

// Small procedures on the statistical base, for tests only: weighted least squares and
// a logit, each through the per-record slots or the chunk slot, plus hooks that make a
// run fail or wait at chosen points.

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "data/database/AnalysisDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "estimation/run/StatModel.h"
#include "platform/Events.h"
#include "tests/support/TestData.h"

namespace qv::test {

// The design sample of the reference script as an analysis database: STRATUM, PSU, W,
// X1, X2, Y, Z (double columns), each record `copies` times, and one record more with X1
// missing, which the valid-record marks leave out.
inline std::unique_ptr<CEADDatabase> MakeDesignDatabase(int copies = 1, bool withSinglePsuStratum = true) {
  const std::vector<std::vector<double>> rows = ReadReferenceTable(TestDataPath("statmodel/design.txt"));
  auto db = std::make_unique<CEADDatabase>(64, "Design");
  const char* names[] = {"STRATUM", "PSU", "W", "X1", "X2", "Y", "Z"};
  for (const char* name : names) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    if (std::string(name) == "W") v->SetLabel("Sampling weight");
    db->InsertVariable(v, true);
  }
  std::vector<const std::vector<double>*> kept;
  for (const auto& row : rows) {
    if (withSinglePsuStratum || row[0] != 6.0) kept.push_back(&row);
  }
  const std::int64_t count = static_cast<std::int64_t>(kept.size()) * copies + 1;
  db->AllocateRecords(db->SetNewVariableReserve(64), count);
  std::int64_t r = 0;
  for (int c = 0; c < copies; ++c) {
    for (const auto* row : kept) {
      for (int j = 0; j < 7; ++j) db->SetValue(r, j, (*row)[static_cast<std::size_t>(j)]);
      ++r;
    }
  }
  for (int j = 0; j < 7; ++j) db->SetValue(r, j, j == 3 ? kMissingValue : 1.0);
  return db;
}

// Variable indexes of MakeDesignDatabase.
inline constexpr int kStratum = 0, kPsu = 1, kWeight = 2, kX1 = 3, kX2 = 4, kY = 5, kZ = 6;

// A specification of a regression of `dependent` on X1 and X2 with a constant, on the
// full design (strata, clusters, weights).
inline std::unique_ptr<ModelSpec> MakeRegressionSpec(CEADDatabase& db, int dependent) {
  auto spec = std::make_unique<ModelSpec>(&db);
  spec->ModelVariables.Add(dependent);
  spec->ModelVariables.Add(kX1);
  spec->ModelVariables.Add(kX2);
  spec->DependentCount = 1;
  spec->StrataVariable = kStratum;
  spec->ClusterVariable = kPsu;
  spec->WeightVariable = kWeight;
  spec->DesignFlags = 0x02 | 0x04 | 0x08;
  spec->Convergence = 1e-12;
  spec->MaxIterations = 200;
  spec->SetLongName("Test Regression");
  spec->SetShortName("TREG");
  return spec;
}

// A regression whose gathered columns are the dependent, then the predictors; θ holds
// the constant first. Subclasses give the per-record model in EvaluateRow, which both
// the per-record slots and the chunk slot use, so both paths add the same numbers.
class TestRegression : public StatModel {
 public:
  TestRegression(std::unique_ptr<ModelSpec> spec, bool useChunks) : StatModel(std::move(spec)), useChunks_(useChunks) {}

  using StatModel::ChooseStep;
  using StatModel::SetDesignResults;
  using StatModel::SetIteration;
  using StatModel::SetLogLikelihoods;
  using StatModel::Theta;
  using StatModel::Variance;
  using StatModel::Step;
  using StatModel::HessianSum;
  using StatModel::GradientSum;

  void GetParamInputSpec(ParamInputSpec&) override {}
  double CurrentStratum() const { return stratumCode_; }
  double CurrentPsu() const { return psuCode_; }
  double CurrentWeight() const { return weight_; }
  void PrepareSpecification() override {
    ModelSpec& s = *GetModelSpec();
    s.TermCount = s.ModelVariables.GetCount() - 1 + (s.NoConstant == 0 ? 1 : 0);
    s.ParameterCount = static_cast<std::int16_t>(s.TermCount);
  }
  void SetStartValues() override { Theta().SetAll(0.0); }
  std::int16_t BeginIteration() override {
    ++passes;
    return 0;
  }
  std::int16_t ReadRecord() override {
    ++reads;
    if (failAtRead > 0 && reads == failAtRead) return 7;
    row_ = Gathered().Row(CurrentRow());
    return 0;
  }
  std::int16_t Likelihood(double& likelihood) override {
    Evaluate();
    likelihood = likelihood_;
    return 0;
  }
  std::int16_t Gradient(Matrix& g) override {
    for (int j = 0; j < GetParameterCount(); ++j) g.At(j, 0) = g_[static_cast<std::size_t>(j)];
    return 0;
  }
  std::int16_t Hessian(Matrix& h, const Matrix& g) override {
    if (!exactHessian) return StatModel::Hessian(h, g);
    const int n = GetParameterCount();
    for (int k = 0; k < n * n; ++k) h.Data()[k] = h_[static_cast<std::size_t>(k)];
    return 0;
  }
  bool HasRecordEvaluation() const override { return useChunks_; }
  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const override {
    const int n = GetParameterCount();
    std::vector<double> g(static_cast<std::size_t>(n));
    std::vector<double> h(static_cast<std::size_t>(n * n));
    for (std::int64_t r = first; r < last; ++r) {
      double likelihood = 0.0;
      EvaluateRow(Gathered().Row(r), likelihood, g.data(), h.data());
      if (!exactHessian) {
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) h[static_cast<std::size_t>(i * n + j)] = g[static_cast<std::size_t>(i)] * g[static_cast<std::size_t>(j)];
      }
      const std::int16_t rc = AccumulateRecord(sums, likelihood, Gathered().weight[static_cast<std::size_t>(r)], g.data(), h.data());
      if (rc != 0) return rc;
    }
    return 0;
  }

  bool exactHessian = true;
  int failAtRead = 0;
  int reads = 0;
  int passes = 0;

 protected:
  // The row's predictors: x_0 = 1 when the model has a constant.
  double Predictor(const double* row, int j) const {
    const bool constant = GetModelSpec()->NoConstant == 0;
    if (constant) return j == 0 ? 1.0 : row[j];
    return row[j + 1];
  }
  double LinearPredictor(const double* row) const {
    double eta = 0.0;
    for (int j = 0; j < GetParameterCount(); ++j) eta += GetTheta().At(j, 0) * Predictor(row, j);
    return eta;
  }
  virtual void EvaluateRow(const double* row, double& likelihood, double* g, double* h) const = 0;

 private:
  void Evaluate() {
    const int n = GetParameterCount();
    g_.resize(static_cast<std::size_t>(n));
    h_.resize(static_cast<std::size_t>(n * n));
    EvaluateRow(row_, likelihood_, g_.data(), h_.data());
  }

  bool useChunks_;
  const double* row_ = nullptr;
  double likelihood_ = 0.0;
  std::vector<double> g_;
  std::vector<double> h_;
};

// Weighted least squares as a Gaussian likelihood of unit variance: its Newton step is
// the exact solution, and its sandwich is the same whatever the variance.
class WeightedLeastSquares : public TestRegression {
 public:
  using TestRegression::TestRegression;

 protected:
  void EvaluateRow(const double* row, double& likelihood, double* g, double* h) const override {
    const int n = GetParameterCount();
    const double r = row[0] - LinearPredictor(row);
    likelihood = std::exp(-0.5 * r * r) / std::sqrt(2.0 * 3.14159265358979323846);
    for (int j = 0; j < n; ++j) g[j] = Predictor(row, j) * r;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) h[i * n + j] = Predictor(row, i) * Predictor(row, j);
  }
};

// A logit of a 0/1 dependent: minus the exact second derivative is p(1-p) x x'.
class Logit : public TestRegression {
 public:
  using TestRegression::TestRegression;

  // A likelihood to return for one row instead of the model's (0 for none).
  std::int64_t badRow = -1;
  double badLikelihood = 0.0;

 protected:
  void EvaluateRow(const double* row, double& likelihood, double* g, double* h) const override {
    const int n = GetParameterCount();
    const double p = 1.0 / (1.0 + std::exp(-LinearPredictor(row)));
    const double y = row[0];
    likelihood = y != 0.0 ? p : 1.0 - p;
    if (badRow >= 0 && row == Gathered().Row(badRow)) likelihood = badLikelihood;
    for (int j = 0; j < n; ++j) g[j] = Predictor(row, j) * (y - p);
    const double v = p * (1.0 - p);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) h[i * n + j] = v * Predictor(row, i) * Predictor(row, j);
  }
};

// A logit that stops at the start of a chosen pass until the test lets it go on.
class PausingLogit : public Logit {
 public:
  using Logit::Logit;
  std::int16_t BeginIteration() override {
    if (GetIteration() == pauseAt) {
      reached.Set();
      proceed.Wait();
    }
    return Logit::BeginIteration();
  }
  int pauseAt = 1;
  ManualResetEvent reached;
  ManualResetEvent proceed;
};

// A closed-form procedure: its estimates are final after the first pass.
class ClosedFormLogit : public Logit {
 public:
  using Logit::Logit;
  std::int16_t BeginIteration() override {
    SetStop(1);
    return Logit::BeginIteration();
  }
  using StatModel::SetStop;
};

}  // namespace qv::test
