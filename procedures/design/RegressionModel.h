#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "estimation/run/DesignRecords.h"
#include "estimation/run/RobustModel.h"
#include "numerics/Matrix.h"
#include "procedures/common/RegressionRow.h"
#include "procedures/common/WeightedMoments.h"

namespace qv {

// Names and texts of the design-based regression, kept byte for byte.
namespace regression_texts {
inline constexpr std::int16_t kTypeCode = 12;
inline constexpr std::string_view kLongName = "Regression";
inline constexpr std::string_view kShortName = "REG";
inline constexpr char kDescription[] = "Dependent Variable: %s \nR-Square  =  %6.3f";  // text, double
inline constexpr std::string_view kTStatistic = "t-Statistic";
inline constexpr std::string_view kMeanSquareError = "Mean Square Error";
}  // namespace regression_texts

// The design-based linear regression: the weighted least-squares fit of one dependent
// variable on the independents (with or without a constant), with the Taylor-series
// sandwich variance V = (X'WX)^-1 M (X'WX)^-1, M the stratum/PSU meat of the weighted
// scores w x (y - x'b).
//
// It runs on the robust base's loop. Its one iteration is two passes over the run's
// gathered records: the first sums the weighted moments and solves for b, the second
// sums the squared residuals and files each record's score under its stratum and PSU.
// A run that skips its variance skips the second pass and sums the residuals when
// R-square or the mean square error is first asked for. Both passes run in fixed chunks
// of rows on threads and combine in chunk order, so the numbers do not depend on the
// thread count.
//
// The mean square error is Σ w e² / Σ w and R-square 1 - Σ w e² / Σ w (y - ȳ)² (e the
// residual y - x'b, ȳ the weighted mean), with or without a constant, so that the mean
// square error is always (1 - R-square) times the weighted variance of y. Without a
// constant R-square may be negative: the fit can do worse than the mean it leaves out.
// Both come from the records of the run, without a correction for degrees of freedom.
class RegressionModel : public RobustModel {
 public:
  explicit RegressionModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~RegressionModel() override;

  Table& GetResultTable() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  std::string NewParameterLabel(int i) override;
  std::int16_t RobustVariance() override;
  std::int16_t BeginIteration() override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  void PrepareSpecification() override;
  // The procedure's pass: both passes of the estimation (see the class comment).
  std::int16_t RunIterationPass() override;
  // The data row of the current gathered record: y, then x.
  std::int16_t ReadRecord() override;
  // The regression has no likelihood: every record reports 1.0 (ln L 0).
  std::int16_t Likelihood(double& likelihood) override;
  std::int16_t RecordLogLikelihood(double& logLikelihood) override;
  // The record's score x (y - x'b), unweighted.
  std::int16_t Gradient(Matrix& g) override;
  // No slope, no adjusted Wald test (a test of the constant alone is no test of the model).
  void AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) override;

  // Context command 701: a new double user variable `name` (labelled `label`, or the
  // name when the label is empty) holding x'b for every record of the run; records
  // outside the run keep the missing value. 0, or -1 when the name is taken, the
  // variable cannot be added (the database's last error says why) or the run has no
  // estimates.
  using StatModel::CreateResultVariable;
  int CreateResultVariable(std::string_view name, std::string_view label);

  double GetRSquare();
  double GetMeanSquareError();

  // The moments of the last run (X'WX, X'Wy and the sums).
  const WeightedMoments& GetMoments() const { return moments_; }
  // The number of passes over the records made so far in this run (-1 before the first).
  int GetPassCounter() const { return pass_; }

 private:
  static constexpr double kNotComputed = -99.0;

  // The second pass: the residual sums behind R-square and the mean square error and,
  // when `fileScores`, each record's score w x (y - x'b) filed under its stratum and PSU.
  std::int16_t ScorePass(bool fileScores);
  void ComputeFitStatistics();

  RegressionLayout layout_;
  WeightedMoments moments_;
  Matrix inverse_;  // (X'WX)^-1
  Matrix dataRow_;
  CStrataSet strata_;
  double rSquare_ = kNotComputed;
  double meanSquareError_ = kNotComputed;
  int pass_ = -1;
};

}  // namespace qv
