#pragma once

// Small procedures on the statistical base, for tests only: weighted least squares and
// a logit, each through the record slots (on one thread or, declared thread-safe, on
// several) or the chunk slot, plus hooks that make a run fail or wait at chosen points.
// The least-squares procedure is the worked example of estimation/README.md.

#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "estimation/run/StatModel.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "platform/Events.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/SpecTestSupport.h"
#include "tests/support/TestData.h"

namespace qv::test {

// The design sample of the reference script as an analysis database: STRATUM, PSU, W,
// X1, X2, Y, Z (double columns), each record `copies` times, and one record more with X1
// missing, which the valid-record marks leave out. A block budget (bytes) other than 0
// cuts the record store into blocks of that size, paged through a temporary file.
inline std::unique_ptr<CEADDatabase> MakeDesignDatabase(int copies = 1, bool withSinglePsuStratum = true,
                                                        std::uint64_t blockBudget = 0) {
  const std::vector<std::vector<double>> sample = ReadReferenceTable(TestDataPath("statmodel/design.txt"));
  std::vector<std::vector<double>> rows;
  for (int c = 0; c < copies; ++c) {
    for (const auto& row : sample) {
      if (withSinglePsuStratum || row[0] != 6.0) rows.push_back(row);
    }
  }
  rows.push_back({1.0, 1.0, 1.0, kMissingValue, 1.0, 1.0, 1.0});
  return MakeFixtureDatabase("Design",
                             {{"STRATUM"}, {"PSU"}, {"W", "Sampling weight"}, {"X1"}, {"X2"}, {"Y"}, {"Z"}}, rows,
                             64, {}, blockBudget);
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
  SetFullDesign(*spec, kStratum, kPsu, kWeight);
  spec->Convergence = 1e-12;
  spec->MaxIterations = 200;
  spec->SetLongName("Test Regression");
  spec->SetShortName("TREG");
  return spec;
}

// How a test procedure's passes reach its per-record model.
enum class RecordPath {
  kRecordSlots,            // the record slots, on the calling thread
  kThreadSafeRecordSlots,  // the same slots, declared safe: chunks on several threads
  kChunkSlot,              // EvaluateRecords
};

// A regression whose gathered columns are the dependent, then the predictors; θ holds
// the constant first. Subclasses give the per-record model in EvaluateRow (ln L, the
// score g and the information h = minus the second derivative of ln L), which the
// record slots and the chunk slot both use, so every path adds the same numbers.
//
// The record slots keep nothing of a record in members: each reads its row from
// Gathered().Row(CurrentRow()) and works it out again, which is what lets them run on
// several rows at once when the procedure says so.
class TestRegression : public StatModel {
 public:
  TestRegression(std::unique_ptr<ModelSpec> spec, RecordPath path) : StatModel(std::move(spec)), path_(path) {}
  // false: the record slots on the calling thread; true: the chunk slot.
  TestRegression(std::unique_ptr<ModelSpec> spec, bool useChunks)
      : TestRegression(std::move(spec), useChunks ? RecordPath::kChunkSlot : RecordPath::kRecordSlots) {}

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
  // The counts a procedure sets before its run: TermCount parameters in θ (the
  // predictors, and the constant unless NoConstant), and the length of the model row.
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
    const int read = reads.fetch_add(1) + 1;
    if (failAtRead > 0 && read == failAtRead) return 7;
    for (const RowFailure& f : rowFailures) {
      if (f.row != CurrentRow()) continue;
      if (f.code != 0) return f.code;
      throw std::runtime_error("Row " + std::to_string(f.row) + " cannot be read");
    }
    return 0;
  }
  std::int16_t RecordLogLikelihood(double& logLikelihood) override {
    std::vector<double> g(Size(1));
    std::vector<double> h(Size(2));
    EvaluateRow(CurrentRowValues(), logLikelihood, g.data(), h.data());
    return 0;
  }
  std::int16_t Gradient(Matrix& g) override {
    double logLikelihood = 0.0;
    std::vector<double> h(Size(2));
    EvaluateRow(CurrentRowValues(), logLikelihood, g.Data(), h.data());
    return 0;
  }
  std::int16_t Hessian(Matrix& h, const Matrix& g) override {
    if (!exactHessian) return StatModel::Hessian(h, g);
    double logLikelihood = 0.0;
    std::vector<double> gradient(Size(1));
    EvaluateRow(CurrentRowValues(), logLikelihood, gradient.data(), h.Data());
    return 0;
  }
  bool HasRecordEvaluation() const override { return path_ == RecordPath::kChunkSlot; }
  bool HasThreadSafeRecordSlots() const override { return path_ == RecordPath::kThreadSafeRecordSlots; }
  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const override {
    const int n = GetParameterCount();
    std::vector<double> g(Size(1));
    std::vector<double> h(Size(2));
    for (std::int64_t r = first; r < last; ++r) {
      double logLikelihood = 0.0;
      EvaluateRow(Gathered().Row(r), logLikelihood, g.data(), h.data());
      if (!exactHessian) {
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) h[static_cast<std::size_t>(i * n + j)] = g[static_cast<std::size_t>(i)] * g[static_cast<std::size_t>(j)];
      }
      const std::int16_t rc = AccumulateRecordLog(sums, logLikelihood, Gathered().weight[static_cast<std::size_t>(r)], g.data(), h.data());
      if (rc != 0) return rc;
    }
    return 0;
  }

  // A row whose reading fails: with the code, or with an exception when the code is 0.
  struct RowFailure {
    std::int64_t row;
    std::int16_t code;
  };

  bool exactHessian = true;
  int failAtRead = 0;  // the n-th read of the run fails with code 7
  std::vector<RowFailure> rowFailures;
  std::atomic<int> reads{0};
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
  virtual void EvaluateRow(const double* row, double& logLikelihood, double* g, double* h) const = 0;

 private:
  const double* CurrentRowValues() const { return Gathered().Row(CurrentRow()); }
  std::size_t Size(int power) const {
    const auto n = static_cast<std::size_t>(GetParameterCount());
    return power == 1 ? n : n * n;
  }

  RecordPath path_;
};

// Weighted least squares as a Gaussian likelihood of unit variance: its Newton step is
// the exact solution, and its sandwich is the same whatever the variance. ln L is given
// directly: L = exp(-r²/2)/sqrt(2π) is 0 in double precision once |r| passes about 38.
class WeightedLeastSquares : public TestRegression {
 public:
  using TestRegression::TestRegression;

 protected:
  void EvaluateRow(const double* row, double& logLikelihood, double* g, double* h) const override {
    const int n = GetParameterCount();
    const double r = row[0] - LinearPredictor(row);
    logLikelihood = -0.5 * r * r - 0.5 * std::log(2.0 * 3.14159265358979323846);
    for (int j = 0; j < n; ++j) g[j] = Predictor(row, j) * r;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) h[i * n + j] = Predictor(row, i) * Predictor(row, j);
  }
};

// A logit of a 0/1 dependent: minus the exact second derivative is p(1-p) x x'.
class Logit : public TestRegression {
 public:
  using TestRegression::TestRegression;

  // A likelihood to give for one row instead of the model's (its logarithm goes to the
  // base); none while badRow is negative.
  std::int64_t badRow = -1;
  double badLikelihood = 0.0;

 protected:
  void EvaluateRow(const double* row, double& logLikelihood, double* g, double* h) const override {
    const int n = GetParameterCount();
    const double eta = LinearPredictor(row);
    const double p = 1.0 / (1.0 + std::exp(-eta));
    const double y = row[0];
    // ln p = -ln(1 + e^-η) and ln(1 - p) = -ln(1 + e^η), without forming 1 - p.
    logLikelihood = y != 0.0 ? -std::log1p(std::exp(-eta)) : -std::log1p(std::exp(eta));
    if (badRow >= 0 && row == Gathered().Row(badRow)) logLikelihood = std::log(badLikelihood);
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
