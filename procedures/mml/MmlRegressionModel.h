#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "estimation/run/MmlModel.h"
#include "numerics/Matrix.h"

namespace qv {

class TestStatistic;

// Names and texts of the MML regression, kept byte for byte.
namespace mmlregression_texts {
inline constexpr std::int16_t kTypeCode = 1;
inline constexpr std::string_view kLongName = "MML Regression";
inline constexpr std::string_view kShortName = "MML REG";
inline constexpr int kWaldTestCommand = 725;
inline constexpr std::string_view kWaldTest = "&Wald test for multiple parameters";
inline constexpr std::string_view kPosteriorMeanBase = "postM";
inline constexpr std::string_view kPosteriorVarianceBase = "postV";
inline constexpr std::string_view kPosteriorErrorBase = "postSE2";
inline constexpr std::string_view kPosteriorsLabel = "Posteriors";
inline constexpr std::string_view kPredictionBase = "Pred";
inline constexpr std::string_view kPredictionLabel = "Regression Prediction";
inline constexpr std::string_view kSigmaLabel = "MSE";
inline constexpr std::string_view kConstantLabel = "Constant";
inline constexpr std::string_view kNotAvailable = "This Service Not Yet Available.";
}  // namespace mmlregression_texts

// The linear regression of a latent ability on observed independent variables, fitted
// by marginal maximum likelihood straight from the item responses of one subtest: the
// ability of a record with regressors x is normal with mean x'β and standard deviation
// σ, and the record's likelihood sums, over the subtest's quadrature points, the prior
// weight of the point times the likelihood of the record's responses there (the MML
// base). θ = (β', σ)'; the variance is the base's stratum/PSU sandwich.
//
// The result table, the t-tests and the Wald test's estimates show the subtest's
// reporting scale (s, l): the constant as s·β_0 + l, every other estimate and every
// standard error times s. Estimates written for simulations, predicted values and
// posterior variables stay on the ability metric of the quadrature points.
//
// Starting values: the specification's own when every parameter's is given, else an
// unweighted least-squares fit of the records' latent point estimate on x (σ half its
// root mean square residual).
//
// Posterior variables: per record that passes the selection with no independent
// variable and no point likelihood missing, the posterior mean and variance of the
// ability over the grid and SE2, the error variance of the posterior mean that the
// uncertainty of β adds (3·(v/(v + σ²))²·x'V_β x). A record without item responses (every
// point likelihood 1) has its prior as posterior: x'β, σ², x'V_β x. A record whose
// posterior cannot be formed (every point likelihood 0) keeps missing values, and so do
// its plausible values; the draws of later records do not shift.
class MmlRegressionModel : public MmlModel {
 public:
  explicit MmlRegressionModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~MmlRegressionModel() override;

  void GetParamInputSpec(ParamInputSpec& launch) override;
  void PrepareSpecification() override;
  std::int16_t InitEstimation() override;
  void SetStartValues() override;
  // "MSE" for σ; "Constant" for β_0 with a constant; else the independent variable's
  // display name.
  std::string NewParameterLabel(int i) override;
  // The slopes (every coefficient without a constant); with the constant alone, the
  // constant's squared t on 1 and d degrees of freedom. Ability metric.
  void AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) override;
  // Both on the reporting scale.
  void TestAgainstValue(TestStatistic& test, double value, double valueStdErr, double valueDf, int kind) override;
  void TestDifference(TestStatistic& test) override;

  // Command 701: a new double user variable holding x'β for every record that passes the
  // selection with no independent variable missing. 0, or -1 when the name is taken,
  // the variable cannot be added or the run has no estimates.
  using StatModel::CreateResultVariable;
  int CreateResultVariable(std::string_view name, std::string_view label);
  // The same with the type and kind given.
  int CreatePredictionVariable(std::string_view name, std::string_view label, char type, int kind);
  void CreatePredictedValues() override;

  // Command 703: posterior variables from the bases "postM", "postV" and "postSE2",
  // labelled "Posteriors". A failure with a database error text sets the status with
  // the abort flag.
  int AddPosteriorVariables();
  void ComputePosteriors() override { AddPosteriorVariables(); }
  // Adds the posterior mean, variance and SE2 variables (the last two when named) and
  // fills them. -1, -2, -3 when the mean, SE2 or variance name is taken (nothing is
  // written then), -1 when a variable cannot be added, 2 when the grid cannot be set up
  // again, 0 on success.
  int WritePosteriors(const std::string& meanName, std::string_view label, char type, int kind,
                      const std::string& se2Name, const std::string& varianceName);
  // The plausible-value generation's writer: WritePosteriors with an empty label and the
  // flag as the variables' kind.
  int CreatePosteriorVariables(const std::string& meanName, const std::string& varianceName,
                               const std::string& errorName, char type, int flag) override;

 private:
  int CoefficientCount() const;
  // The estimate of coefficient j on the reporting scale.
  double ReportedEstimate(int j) const;
  void ReportingScale(double& scale, double& location) const;
  // Whether the record passes the run's selection.
  bool PassesSelection(std::int64_t record) const;
  // The coefficients from the least-squares fit of the latent point estimate on x.
  void LeastSquaresStart();
};

}  // namespace qv
