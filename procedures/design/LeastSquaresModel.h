#pragma once

#include <cstdint>
#include <memory>

#include "estimation/run/StatModel.h"
#include "numerics/Matrix.h"
#include "procedures/common/RegressionRow.h"
#include "procedures/common/WeightedMoments.h"

namespace qv {

// A weighted least-squares fit that other procedures run inside their own runs, for
// starting values and fixed parts: one pass over the records, b = (X'WX)^-1 X'Wy, no
// iterations and no variance. It is never queued and has no type code.
//
// The caller builds it on a specification of its own on the same database and fills:
// the variable list (dependent, then the regressors in coefficient order), the
// no-constant flag, the data-row length and parameter count (this model's own set-up
// leaves them as they are), the record marks (copied from the caller's run; the fit
// marks nothing itself: without marks every record is read) and the weight variable
// (strata and clusters are not used). A caller that runs the same object again calls
// FreeEstimation first.
//
// Failures: a singular X'WX (collinear regressors, or no records at all) throws the
// matrix library's CExceptionMatrix to the caller, whose run ends with its text.
class LeastSquaresModel : public StatModel {
 public:
  static constexpr double kNotComputed = -99.9;

  explicit LeastSquaresModel(std::unique_ptr<ModelSpec> spec);
  ~LeastSquaresModel() override;

  // The fit over the marked records; 0.
  std::int16_t Run() override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  // The data row of the current gathered record: y, then x.
  std::int16_t ReadRecord() override;
  void SetStartValues() override {}
  std::int16_t Gradient(Matrix&) override { return 0; }
  std::int16_t Likelihood(double&) override { return 0; }
  void PrepareSpecification() override {}
  // The table emptied: the fit shows no results of its own.
  Table& GetResultTable() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;

  // Σ w (x'b - y)² / Σ w over the marked records; computed again whenever the value is
  // not positive (unset, or a perfect fit).
  double GetMeanSquareError();
  // Computes the mean square error; 0.
  std::int16_t ComputeMeanSquareError();
  // Writes x'b into variable `variable` of every marked record; others are left alone. 0.
  std::int16_t WritePredictions(int variable);

 private:
  RegressionLayout layout_;
  WeightedMoments moments_;
  Matrix inverse_;
  Matrix b_;
  Matrix dataRow_;
  double meanSquareError_ = kNotComputed;
};

}  // namespace qv
