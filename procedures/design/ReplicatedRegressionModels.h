#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "procedures/design/ReplicationModel.h"

namespace qv {

class Varcoder;

// Names and texts of the replicated regression-type models, kept byte for byte.
namespace replicated_models_texts {
inline constexpr std::int16_t kRegressionTypeCode = 15;
inline constexpr std::int16_t kLogitTypeCode = 44;
inline constexpr std::int16_t kProbitTypeCode = 17;
inline constexpr std::int16_t kRegressionInnerType = 12;
inline constexpr std::int16_t kLogitInnerType = 21;
inline constexpr std::int16_t kProbitInnerType = 9;
inline constexpr std::int16_t kMultinomialTypeCode = 45;
inline constexpr std::int16_t kMultinomialInnerType = 27;
inline constexpr std::string_view kRegressionLongName = "Replicated Regression";
inline constexpr std::string_view kRegressionShortName = "Repl. Reg";
inline constexpr std::string_view kLogitLongName = "Replicated Logit";
inline constexpr std::string_view kLogitShortName = "Repl. Logit";
inline constexpr std::string_view kProbitLongName = "Replicated Probit";
inline constexpr std::string_view kProbitShortName = "Repl. Probit";
inline constexpr std::string_view kMultinomialLongName = "Replicated Gen. Multinomial Logit";
inline constexpr std::string_view kMultinomialShortName = "Repl. MNLogit";
inline constexpr std::string_view kTStatistic = "t Statistic";
// A replicate that leaves a category of the multinomial dependent without weight.
inline constexpr char kCategoryAbsent[] =
    "%s has no positive weight in replicate(s) %s: the model cannot be fitted there";  // category, names
inline constexpr std::string_view kRootMeanSquareError = "Root Mean Square Error";
inline constexpr double kNotComputed = -99.0;
}  // namespace replicated_models_texts

// A regression-type model with replicate-weight standard errors. The logit, probit and
// generalized multinomial logit fit the ordinary design-based procedure of the inner
// type, built through the procedure factory, once on the overall weight (when the
// specification names one) and once per replicate weight. Every replicate fit starts
// from the full-sample estimates (without an overall weight, from the first
// replicate's), so an iterative model needs few steps per replicate. The fits run one
// after another, each with the engine's threads over its records in fixed chunks, so the
// results do not depend on the thread count.
//
// Parameters are the inner model's: the constant (unless the specification has none),
// then the independent variables in list order. The variance uses R degrees of freedom
// and the replication factor of R; the run description ends with the adjusted Wald test.
class ReplicatedModelFit : public ReplicationModel {
 public:
  ReplicatedModelFit(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status, std::int16_t typeCode,
                     std::int16_t innerType, std::string_view longName, std::string_view shortName);
  ~ReplicatedModelFit() override;

  Table& GetResultTable() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  // The label the first fitted inner procedure gives (the full sample's, else the first
  // replicate's).
  std::string NewParameterLabel(int i) override;
  void PrepareSpecification() override;
  void FreeEstimation() override;

 protected:
  std::int16_t FormGroups() override;
  std::size_t SumsSize(int) const override { return 0; }
  void AddRows(std::int64_t, std::int64_t, const double*, int, double*) const override {}
  std::int16_t EstimateColumns(const double* sums) override;
  void ColumnEstimates(int set, const double* sums, int column, double* theta,
                       std::uint8_t* present) const override;
  std::string GroupName(int g) const override;
  bool ScalesByPresence() const override { return false; }
  // The description row of the table (row 2).
  virtual std::string Description() const;
  // Rows after the estimates (the regression's root mean square error).
  virtual void WriteClosingRows(Table& table, int row) { (void)table; (void)row; }
  std::vector<std::vector<double>> estimates_;  // per weight column (empty: not fitted)

 private:
  // Builds and fits the inner procedure of weight column c, starting from `start` when
  // given. Null with the status set when it cannot be built or fitted.
  std::unique_ptr<StatModel> Fit(int column, const Matrix* start, std::int16_t& code);

  std::unique_ptr<StatModel> reference_;
};

// Linear regression with replicate standard errors; the R-square and mean square error
// are the full sample's, else their means over the replicates.
//
// The least-squares fit of every weight column is a linear statistic of the records, so
// no inner procedure is fitted per replicate: the one pass sums, for every weight column
// at once, the weighted cross-products of (1, the data row, the dependent), and each
// column's coefficients, R-square and mean square error are solved from its sums. The
// numbers are those of the ordinary regression on that weight (coefficients
// (X'WX)^-1 X'Wy, mean square error Σw e^2 / Σw, R-square 1 - Σw e^2 / Σw (y - ȳ)^2).
class ReplicatedRegressionModel : public ReplicatedModelFit {
 public:
  explicit ReplicatedRegressionModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  double GetRSquare();
  double GetMeanSquareError();
  void FreeEstimation() override;

 protected:
  std::size_t SumsSize(int columns) const override;
  void AddRows(std::int64_t first, std::int64_t last, const double* weights, int columns,
               double* sums) const override;
  std::int16_t EstimateColumns(const double* sums) override;
  std::string Description() const override;
  void WriteClosingRows(Table& table, int row) override;

 private:
  void CombineFitStatistics();
  // The length of the augmented row (1, the regressors, the dependent) and its
  // upper-triangle slot count.
  int AugmentedLength() const { return GetParameterCount() + 2; }
  std::size_t Slots() const {
    const auto a = static_cast<std::size_t>(AugmentedLength());
    return a * (a + 1) / 2;
  }
  std::vector<double> rSquares_;
  std::vector<double> meanSquareErrors_;
  double rSquare_ = replicated_models_texts::kNotComputed;
  double meanSquareError_ = replicated_models_texts::kNotComputed;
};

class ReplicatedLogitModel : public ReplicatedModelFit {
 public:
  explicit ReplicatedLogitModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
};

class ReplicatedProbitModel : public ReplicatedModelFit {
 public:
  explicit ReplicatedProbitModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
};

// The generalized multinomial logit with replicate standard errors. The categories of
// the dependent (coded over the valid records, weighted by the overall weight) fix the
// parameter layout: K - 1 blocks of q coefficients, then one variance parameter per
// variance predictor (the specification's By list). The one pass over the records sums
// each category's weight in every replicate: a replicate that leaves a category without
// weight cannot fit the model, and the run stops before any fit, with a warning that
// names the category and the replicates. The adjusted Wald
// test leaves out the category constants, as the ordinary model's does, with R degrees
// of freedom.
class ReplicatedMNLogitModel : public ReplicatedModelFit {
 public:
  explicit ReplicatedMNLogitModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~ReplicatedMNLogitModel() override;

  Table& GetResultTable() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  void AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) override;
  void FreeEstimation() override;
  int GetCategoryCount() const { return static_cast<int>(categoryValues_.size()); }

 protected:
  std::int16_t FormGroups() override;
  // Per weight column, the weight of each category: K x columns.
  std::size_t SumsSize(int columns) const override;
  void AddRows(std::int64_t first, std::int64_t last, const double* weights, int columns,
               double* sums) const override;
  std::int16_t EstimateColumns(const double* sums) override;

 private:
  std::unique_ptr<Varcoder> tally_;
  std::vector<double> categoryValues_;
};

}  // namespace qv
