#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/StatModel.h"
#include "numerics/Matrix.h"

namespace qv {

// Names and texts of the plausible-value regression, kept byte for byte.
namespace pv_regression_texts {
inline constexpr std::int16_t kTypeCode = 19;
inline constexpr std::string_view kLongName = "Plausible Value Regression";
inline constexpr std::string_view kShortName = "PV Reg";
inline constexpr char kProcessing[] = "Processing plausible value %d";                     // int
inline constexpr char kDescription[] = "Dependent Variable: %s \nR-Square  =  %6.3f";      // text, double
inline constexpr std::string_view kZScore = "z Score";
inline constexpr std::string_view kPValue = "p > |z|";
inline constexpr std::string_view kRootMeanSquareError = "Root Mean Square Error";
}  // namespace pv_regression_texts

// The regression of a latent ability given as M plausible values (the dependent
// variables, M >= 2) on observed independent variables. One design-based regression per
// plausible value, on this run's status block; the first computes its sandwich
// variance, the others only their coefficients. The M coefficient vectors are combined
// into their mean Q̄ with V = U_1 + (1 + 1/M) B (CombinePlausibleValues); R-square and
// the mean square error are averaged over the plausible values.
//
// Parameters: the constant first when there is one, then one coefficient per
// independent variable in list order. A failed or cancelled inner run ends this run with
// its code and leaves its message as this run's status.
class PvRegressionModel : public StatModel {
 public:
  explicit PvRegressionModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~PvRegressionModel() override;

  std::int16_t Run() override;
  Table& GetResultTable() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  std::string NewParameterLabel(int i) override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  std::int16_t Gradient(Matrix&) override { return 0; }
  void SetStartValues() override {}
  std::int16_t ReadRecord() override { return 0; }
  std::int16_t Likelihood(double& likelihood) override {
    likelihood = 0.0;
    return 0;
  }
  void PrepareSpecification() override;

  // Context command 701: a new double user variable `name` (labelled `label`, or the
  // name when the label is empty) holding Q̄'x for every valid record whose independent
  // variables are all present; other records keep the missing value. 0, or -1 when the
  // name is taken, the variable cannot be added or the run has no estimates.
  using StatModel::CreateResultVariable;
  int CreateResultVariable(std::string_view name, std::string_view label);

  double GetAverageMeanSquareError() const { return meanSquareError_; }
  double GetAverageRSquare() const { return rSquare_; }
  int GetPlausibleValueCount() const { return plausibleValueCount_; }
  const std::vector<Matrix>& GetPlausibleValueEstimates() const { return pvEstimates_; }
  const Matrix& GetFirstVariance() const { return firstVariance_; }
  const Matrix& GetBetweenVariance() const { return between_; }

 private:
  bool HasConstant() const;
  int RegressorCount() const;

  int plausibleValueCount_ = 0;
  std::vector<Matrix> pvEstimates_;
  Matrix firstVariance_;
  Matrix between_;
  double rSquare_ = 0.0;
  double meanSquareError_ = 0.0;
};

}  // namespace qv
