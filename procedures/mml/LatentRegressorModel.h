#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/StatModel.h"
#include "numerics/Matrix.h"

namespace qv {

// Names and texts of the models with the latent ability as a regressor, kept byte for
// byte.
namespace latentregressor_texts {
inline constexpr std::int16_t kRegressionTypeCode = 46;
inline constexpr std::string_view kRegressionLongName = "MML Reg Indep";
inline constexpr std::string_view kRegressionShortName = "MMLRegI";
inline constexpr std::int16_t kProbitTypeCode = 47;
inline constexpr std::string_view kProbitLongName = "MML Probit (Latent indep)";
inline constexpr std::string_view kProbitShortName = "MMLProbitI";

inline constexpr int kTTestsCommand = 708;
inline constexpr std::string_view kTTests = "&T-Tests";
inline constexpr int kWaldTestCommand = 725;
inline constexpr std::string_view kWaldTest = "&Wald test for multiple parameters";
inline constexpr std::string_view kByCaption = "Independent Subtest";

inline constexpr std::string_view kConstant = "Constant";
inline constexpr std::string_view kLatentTrait = "Latent trait";
inline constexpr std::string_view kSdLatentTrait = "SD latent trait";
inline constexpr std::string_view kSdResidual = "SD residual";

inline constexpr char kDependentVariable[] = "Dependent Variable: %s";             // outcome
inline constexpr char kSubtestName[] = "%s, %s";                                    // test, subtest
inline constexpr char kAbilityEquation[] = "Latent trait against other regressors: %s, %s";
inline constexpr std::string_view kParameterName = "Parameter Name";
inline constexpr std::string_view kEstimate = "Estimate";
inline constexpr std::string_view kStandardError = "Standard Error";
inline constexpr std::string_view kTStatistic = "t-statistic";
inline constexpr std::string_view kPValue = "p > |t|";
inline constexpr std::string_view kRootMse = "Root MSE";

// Failures the run reports instead of going on with numbers that mean nothing.
inline constexpr std::string_view kNeedsSubtest =
    "The model needs an outcome variable and one subtest with likelihood columns";
inline constexpr std::string_view kSdNotPositive = "A standard deviation of the model is not a positive number";
inline constexpr std::string_view kCoefficientNotFinite = "A coefficient of the model is not a finite number";
inline constexpr std::string_view kRecordNotUsable = "A record's likelihood cannot be computed";
}  // namespace latentregressor_texts

// The common part of the two models in which a latent ability, measured by the items of
// one subtest, is a regressor of an observed outcome y beside observed covariates x:
//   outcome equation  y given θ and x (normal for the regression, probit for the 0/1
//                     outcome), with coefficients b on x and λ on θ;
//   ability equation  θ = c'x + u, u normal with standard deviation s_t.
// Both are fitted jointly by marginal maximum likelihood over the subtest's quadrature
// points t_i, with l_i the record's likelihood of its item responses at t_i:
//   L = (1 / s_t) Σ_i l_i f(y | t_i, x) exp(-(t_i - c'x)² / (2 s_t²)),
// where f is the outcome's density without its constant factors.
//
// The parameter vector is (b, c, λ, s_t[, s_e]) with b and c of the length of the model
// row x (1.0 first with a constant, then the covariates). The listed variables of the
// specification are y, then the covariates.
//
// The run gathers once per run, in record order, each record's outcome, model row and the
// logarithms of its point likelihoods as contiguous arrays; passes evaluate them in fixed
// chunks on all cores and add the chunks in chunk order, so the results do not depend on
// the thread count. Each record gives ln L and its analytic score g; its information is
// the base's, the outer product g g', so the run loop's own steps, convergence test and
// Taylor-series variance (with the summed outer products as the bread) apply unchanged.
//
// Failures end the run with a status and a code: a subtest without likelihood columns,
// a standard deviation of 0 or not a number, a coefficient that is not finite, a record
// whose likelihood cannot be computed (every point likelihood 0, a missing value).
class LatentRegressorModel : public StatModel {
 public:
  static constexpr std::int16_t kSetUpFailedCode = 34;
  static constexpr std::int16_t kSdNotPositiveCode = 31;
  static constexpr std::int16_t kRecordNotUsableCode = 32;
  static constexpr std::int16_t kCoefficientNotFiniteCode = 33;

  // Scratch of one thread for the per-record evaluation.
  struct Scratch {
    std::vector<double> terms;
  };

  LatentRegressorModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status);
  ~LatentRegressorModel() override;

  // --- Slots of the statistical base ------------------------------------------------
  Table& GetResultTable() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  std::string NewParameterLabel(int i) override;
  std::int16_t BeginIteration() override;
  std::int16_t InitEstimation() override;
  // The estimation arrays stay until the procedure is destroyed or runs again.
  void FreeEstimation() override {}
  void PrepareSpecification() override;
  void SetStartValues() override;
  void GatherColumns(std::vector<int>& columns) const override;
  bool HasRecordEvaluation() const override { return true; }
  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const override;
  std::int16_t RecordLogLikelihood(double& logLikelihood) override;
  std::int16_t Gradient(Matrix& g) override;

  // --- The model ------------------------------------------------------------------------
  // Whether the outcome equation has a residual standard deviation (the regression).
  virtual bool HasResidualSd() const = 0;
  // The value kept for a record's outcome.
  virtual double OutcomeValue(double y) const { return y; }
  // ln L of one record and its score g (ParameterCount values). x has `xLength` values,
  // logPoints and points `pointCount`. 0, or kRecordNotUsableCode.
  virtual std::int16_t EvaluateRecord(double outcome, const double* x, int xLength, const double* logPoints,
                                      const double* points, int pointCount, const double* theta, double& logL,
                                      double* g, Scratch& scratch) const = 0;

  // The model row's length: the covariates, plus one with a constant.
  int XLength() const;
  bool HasConstant() const;
  // The gathered arrays of the run (after the first pass).
  const std::vector<double>& PassOutcomes() const { return outcomes_; }
  const std::vector<double>& PassX() const { return passX_; }
  const std::vector<double>& PassLogPoints() const { return logPoints_; }
  const std::vector<double>& Points() const { return points_; }
  // "test, subtest" of the latent ability.
  std::string FormatSubtestName() const;

 private:
  void BuildPassArrays();
  // Row r through EvaluateRecord at the current estimates.
  std::int16_t EvaluateRow(std::int64_t r, double& logL, double* g, Scratch& scratch) const;
  void LeastSquaresStart();

  RunStatusBlock* statusBlock_;
  std::vector<double> points_;
  std::vector<double> outcomes_;
  std::vector<double> passX_;
  std::vector<double> logPoints_;
  bool passArraysBuilt_ = false;
  Scratch scratch_;
  std::vector<double> rowGradient_;
};

}  // namespace qv
