#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/StatModel.h"
#include "numerics/Matrix.h"
#include "procedures/common/RegressionRow.h"

namespace qv {

class Varcoder;

// Texts of the ordered probit, kept byte for byte.
namespace ordered_probit_texts {
// A code of the ordered probit's own, of this system's choosing: with the probit's code 9,
// which it once recorded, a copied or saved specification of an ordered probit would be
// rebuilt as a plain probit.
inline constexpr std::int16_t kTypeCode = 52;
inline constexpr std::string_view kLongName = "OrderedProbit";
inline constexpr std::string_view kShortName = "OPBT";
inline constexpr char kThresholdLabel[] = "mu %d";  // int, 1-based
// One free threshold needs three categories.
inline constexpr std::string_view kTooFewCategories = "The dependent variable must take at least three values";
// printf form with J, J - 1 and the first missing category.
inline constexpr char kCategoryGap[] =
    "The dependent variable takes on %d distinct values, these should be 0 through %d, but it never takes on value %d";
inline constexpr std::string_view kStartValuesOutOfOrder =
    "The starting values of the thresholds are out of order: the first must be at least 0 and each at least "
    "the one before";
}  // namespace ordered_probit_texts

// What one record of category j adds at the current estimates, with a = tau_j - x'beta
// and b = tau_(j-1) - x'beta (tau_0 = 0, tau_-1 = -inf, tau_(J-1) = +inf): ln L of
// L = Phi(a) - Phi(b), and the ratios ru = phi(a) / L and rl = phi(b) / L (0 where the
// bound is infinite). ln L and the ratios come from tail forms, so a record far out in
// either tail still has a finite ln L and finite ratios: no logarithm of a rounded zero,
// no 0/0.
struct OrderedRecordTerms {
  double logLikelihood;
  double upperRatio;  // ru
  double lowerRatio;  // rl
  double upper;       // a (0 when j = J - 1)
  double lower;       // b (0 when j = 0)
};
// j in 0 .. categories - 1; upperBound tau_j - eta (read when j < categories - 1),
// lowerBound tau_(j-1) - eta (read when j > 0).
OrderedRecordTerms EvaluateOrderedRecord(int j, int categories, double upperBound, double lowerBound);

// The design-based ordered probit: a dependent with J ordered categories coded
// 0 .. J-1 through a latent y* = x'beta + e, e standard normal, and thresholds
// 0 = tau_0 < mu_1 .. mu_m (m = J - 2). The parameters are mu_1 .. mu_m, then the k
// regression coefficients (constant first when estimated). Estimates come from the
// statistical base's loop with the observed information (Newton), starting from an
// auxiliary least-squares fit; standard errors from the Taylor-series sandwich.
//
// A step that puts the thresholds out of order (mu_1 < 0, or mu_(i-1) > mu_i) is halved
// toward the previous estimates until they are in order again.
//
// The per-record slots (ReadRecord, RecordLogLikelihood, Gradient, Hessian) and the
// chunk slot compute each record alike, so the run gives the same numbers either way.
class OrderedProbitModel : public StatModel {
 public:
  // Halvings of one step before the step is given up and the previous estimates kept.
  static constexpr int kMaxHalvings = 60;

  explicit OrderedProbitModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~OrderedProbitModel() override;

  Table& GetResultTable() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  std::string NewParameterLabel(int i) override;
  std::int16_t BeginIteration() override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  // The thresholds and the coefficients of the specification when every one is given
  // (thresholds out of order are refused), else mu_i = i and the least-squares
  // coefficients of an unweighted fit of y on x over the run's records (0 when that fit
  // has no solution: collinear predictors).
  void SetStartValues() override;
  std::int16_t ReadRecord() override;
  std::int16_t RecordLogLikelihood(double& logLikelihood) override;
  std::int16_t Likelihood(double& likelihood) override;
  // The score d ln L / d theta.
  std::int16_t Gradient(Matrix& g) override;
  // The observed information, minus the second derivatives of ln L.
  std::int16_t Hessian(Matrix& h, const Matrix& g) override;
  void PrepareSpecification() override;
  bool HasRecordEvaluation() const override { return true; }
  bool HasOutcomeProbabilities() const override { return true; }
  // A record of category j lies between its bounds tau_j - x'beta and tau_(j-1) - x'beta:
  // the step runs away when it moves some record's bounds apart and none's together.
  bool StepRunsAway() const override;
  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const override;
  // The adjusted Wald test that the slopes are zero: neither the thresholds nor the
  // constant are tested. No slope, no test.
  void AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) override;

  // J, the number of categories of the last run's dependent.
  int GetCategoryCount() const { return categories_; }
  int GetThresholdCount() const { return thresholds_; }
  // The indexes of the slopes among the parameters.
  std::vector<int> SlopeIndexes() const;

 private:
  // The record's terms; fills x with the regressors of the gathered row.
  OrderedRecordTerms EvaluateRow(const double* row, double* x) const;
  // Writes the record's score (n) when g is not null and the upper triangle of its
  // information (n x n, row-major) when h is not null, for category j.
  void FillDerivatives(int j, const OrderedRecordTerms& t, const double* x, double* g, double* h) const;
  bool ThresholdsInOrder(const Matrix& theta) const;

  std::unique_ptr<Varcoder> tally_;
  std::int16_t codingResult_ = 0;
  int categories_ = 0;
  int thresholds_ = 0;  // m
  RegressionLayout layout_;
  Matrix previous_;
  Matrix x_;
  // The current record of the per-record slots.
  int category_ = 0;
  OrderedRecordTerms terms_{};
};

}  // namespace qv
