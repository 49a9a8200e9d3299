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

class ModelSpec;
class Table;
class Varcoder;

// Texts of the generalized multinomial logit, kept byte for byte.
namespace multinomial_logit_texts {
inline constexpr std::int16_t kTypeCode = 27;
inline constexpr std::string_view kLongName = "Multinomial Logit (Generalized)";
inline constexpr std::string_view kShortName = "MNLogit";
inline constexpr std::string_view kVariancePredictors = "Variance predictors";
inline constexpr char kVarianceLabel[] = "var: %s";         // display name of the variance predictor
inline constexpr char kCategoryLabel[] = "%s: %s";          // category text, parameter name
inline constexpr char kCategoryRow[] = "Category %s";       // category text
inline constexpr std::string_view kVarianceRow = "Variance parameters";
inline constexpr char kExcludedRecords[] =
    "%d observations excluded because of extreme probabilities--a numerical necessity, and an indication that "
    "there may be a problem";  // int
// A multinomial model needs a category besides the reference.
inline constexpr std::string_view kTooFewCategories = "The dependent variable must take at least two values";
}  // namespace multinomial_logit_texts

// The bound on the linear predictors of one record: beyond it they are recentred, and a
// record that still has one below minus the bound is left out of the run.
inline constexpr double kLinearPredictorBound = 300.0;

// Recentres the K linear predictors of a record when the largest |eta_k| (k >= 1)
// exceeds the bound: all are shifted by their mean, then, when the largest is still
// above the bound, down so that it equals the bound. True when one is then below minus
// the bound: the record is to be excluded. The shifts change no probability.
bool RecentreLinearPredictors(int categories, double* eta);

// ln P_c of a record from its K linear predictors, by log-sum-exp (no overflow, and
// ln P_c finite however small P_c is), and the K probabilities into prob.
double MultinomialLogProbability(int categories, int c, const double* eta, double* prob);

// Codes the categories of the specification's dependent (the first listed variable) over
// its marked records into a fresh tally, weighted by the specification's weight, and
// their values in ascending order. 0; -1 when the coding fails (the database holds the
// reason); 1 with fewer than two categories (the status text is then kTooFewCategories).
int CodeMultinomialCategories(ModelSpec& spec, std::unique_ptr<Varcoder>& tally, std::vector<double>& values);

// The parameters the adjusted Wald test of a multinomial model covers, in parameter
// order: all but the K - 1 category constants, or all of them without a constant or in
// a model of constants only. K categories, q coefficients per category, v variance
// parameters.
std::vector<int> MultinomialWaldTestIndexes(int categories, int q, int v, bool constant);

// The estimates part of a multinomial result table from `row` on: the column headings,
// per category k = 1 .. K-1 a "Category %s" row and its q coefficients, then the
// "Variance parameters" row and one row per variance predictor. Each estimate row holds
// the estimate (marked with its index), sqrt(V_ii), t and p = 2 TailT(t, df). Returns
// the row after the last.
int WriteMultinomialEstimates(Table& table, int row, const ModelSpec& spec, const std::vector<double>& categoryValues,
                              int q, const Matrix& b, const Matrix& v, double df);

// The generalized multinomial logit: a categorical dependent with K categories (the
// tally's cells in ascending value order, cell 0 the reference) and, for categories
// k = 1 .. K-1, eta_k = s x'beta_k with s = exp(-gamma'z), z the record's values of the
// variance predictors (the specification's By list). Parameters: beta_1 .. beta_(K-1)
// (each q long: the constant first when used, then the independents), then gamma.
//
// Estimates come from the statistical base's loop with the outer product of the scores
// as information (BHHH), standard errors from the Taylor-series sandwich with that
// bread. A record whose linear predictors stay beyond the bound after recentring is
// excluded: it adds nothing to the pass that meets it, and later passes and the
// variance leave it out (its valid mark is cleared); the result table counts them.
//
// The per-record slots and the chunk slot compute each record alike.
class GenMultinomialLogitModel : public StatModel {
 public:
  explicit GenMultinomialLogitModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~GenMultinomialLogitModel() override;

  Table& GetResultTable() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  std::string NewParameterLabel(int i) override;
  // Tests every parameter but the K - 1 constants (all of them without a constant, or
  // in a model of constants only).
  void AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  std::int16_t BeginIteration() override;
  // Every estimate 0, except the constant of category k, which starts at ln(w_k / w_0)
  // with w the weighted category counts; the specification's start values instead when
  // it gives every one (a replicate fit starts from the full-sample estimates).
  void SetStartValues() override;
  std::int16_t ReadRecord() override;
  std::int16_t RecordLogLikelihood(double& logLikelihood) override;
  std::int16_t Likelihood(double& likelihood) override;
  std::int16_t Gradient(Matrix& g) override;
  void PrepareSpecification() override;
  void GatherColumns(std::vector<int>& columns) const override;
  bool HasRecordEvaluation() const override { return true; }
  bool HasOutcomeProbabilities() const override { return true; }
  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const override;
  std::int16_t RobustVariance() override;

  // The number of parameters the adjusted Wald test covers.
  int GetWaldTestSize() const;
  // The indexes of the parameters the adjusted Wald test covers, in parameter order.
  std::vector<int> WaldTestIndexes() const;
  int GetCategoryCount() const { return categories_; }
  int GetExcludedCount() const { return excludedCount_; }

 private:
  // ln P_c of gathered row r (the category its record falls in) into the score g (n),
  // using eta and prob (K each) and x (q) as work space; sets excluded when the record
  // is excluded (ln L 0, score 0).
  double EvaluateRow(std::int64_t r, double* x, double* eta, double* prob, double* g, bool& excluded) const;
  // Finds each gathered row's category; false when a row's value is not a category.
  bool AssignRowCategories();
  // Leaves the records excluded by the last pass out of the run: their marks cleared,
  // the records gathered again.
  void DropExcludedRecords(bool gatherAgain);

  std::unique_ptr<Varcoder> tally_;
  RegressionLayout layout_;
  int categories_ = 0;  // K
  int q_ = 0;           // coefficients per category
  int v_ = 0;           // variance predictors
  bool hasVariancePredictors_ = false;
  int excludedCount_ = 0;
  bool categoriesFound_ = true;
  std::vector<double> categoryValues_;
  std::vector<int> rowCategory_;
  // Rows excluded during the current pass, each written by the one thread that
  // evaluates that row.
  mutable std::vector<std::uint8_t> excludedRows_;
  // The current record of the per-record slots.
  std::vector<double> x_, eta_, prob_, g_;
  double logLikelihood_ = 0.0;
};

}  // namespace qv
