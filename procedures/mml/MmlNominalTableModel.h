#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/StatModel.h"
#include "procedures/mml/MmlCategoryRows.h"

namespace qv {

class Varcoder;

// Names and texts of the nominal MML table, kept byte for byte.
namespace mmlnominal_texts {
inline constexpr std::int16_t kTypeCode = 3;
inline constexpr std::string_view kLongName = "MML Table (Nominal)";
inline constexpr std::string_view kShortName = "MML TABN";
inline constexpr int kInnerPoints = 21;  // what every caller passes
inline constexpr int kUnderlyingCommand = 709;
inline constexpr int kVarianceCommand = 710;
inline constexpr std::string_view kUnderlying = "&Underlying Table";
inline constexpr std::string_view kVariance = "&Variance Covariance Matrix";
inline constexpr std::string_view kTableTitle = "MML Nominal Table";
inline constexpr std::string_view kVarianceTitle = "Variance/Covariance matrix";
inline constexpr char kDependentIds[] = "Dependent Variable: \tTest: %-2d, Subtest: %-2d";  // test id, subtest id
inline constexpr std::string_view kParameter = "Parameter";
inline constexpr std::string_view kWeightedN = "Weighted N";
inline constexpr std::string_view kN = "N";
inline constexpr std::string_view kEstimate = "Estimate";
inline constexpr std::string_view kStandardError = "Standard Error";
inline constexpr std::string_view kStandardDeviation = "Standard Deviation";
inline constexpr std::string_view kCountFormat = "%12.0f";
inline constexpr std::string_view kMatrixFormat = "%12.6f";
inline constexpr std::string_view kMu = "Mu";
inline constexpr std::string_view kSigma = "Sigma";
inline constexpr char kBeta[] = "Beta %-2d";    // category 1 .. K-1
inline constexpr char kAlpha[] = "Alpha %-2d";  // category 1 .. K-1
inline constexpr std::string_view kFewerThanTwoLevels = "There are fewer than 2 levels!";
// Failures reported instead of computing with values that mean nothing.
inline constexpr std::string_view kInnerPointsTooFew = "The nominal table needs at least 2 inner integration points";
inline constexpr std::string_view kNoQuadrature =
    "The model needs one quadrature grid with likelihood columns and one listed variable";
inline constexpr std::string_view kSigmaNotPositive = "The standard deviation of the latent ability reached zero";
inline constexpr std::string_view kParameterNotFinite = "A parameter of the model is not a finite number";
inline constexpr std::string_view kRecordNotUsable = "A record's likelihood cannot be computed";
// A record whose value is not a category of the tally (it cannot happen in a run, whose
// tally is made from the same records).
inline constexpr std::string_view kIndexOutOfRange = "Index is greater than levels or less than zero";
}  // namespace mmlnominal_texts

// Category summaries of the nominal table at the final estimates (internal scale).
struct NominalCategorySummary {
  double mean = 0.0;            // M_k
  double variance = 0.0;        // S_k, within the category
  double meanVariance = 0.0;    // d_k' V d_k, the sampling variance of M_k
};

// The nominal MML table: θ ~ N(μ, σ²) in the population, and a record's category is the
// one of largest utility m_k(θ) + ε_k with m_0 = 0, m_k = β_k θ + α_k and independent
// standard normal ε (a multinomial probit). θ of the run loop is
// (μ, σ, β_1 .. β_(K-1), α_1 .. α_(K-1)).
//
// Once per pass, for every quadrature point θ_i and category k, the joint weight
//   W_ik = p_i Σ_j e(z_j - m_k(θ_i)) Π_(l≠k) Φ(z_j - m_l(θ_i)),  p_i = e((θ_i - μ)/σ) / σ,
// (e(u) = exp(-u²/2); the inner points z_j evenly spaced from -4 to 4 with equal weights)
// is tabulated with its exact derivatives in every parameter; a record is then
// L = Σ_i W_ic l_i (MmlCategoryRows), the second-derivative slot is the base's outer
// product, and the reported log likelihood is Σ w ln L without constant factors.
//
// A σ that a step leaves negative is moved to |σ| before the next pass (the same |L|).
// The category means, within-category standard deviations and the delta-method
// standard errors of the means are read off the fitted joint model.
//
// Failures (fewer than two categories, σ reaching 0, a record whose likelihood cannot
// be formed or whose value is not a category) end the run with a status and its
// message.
class MmlNominalTableModel : public StatModel {
 public:
  static constexpr std::int16_t kRecordNotUsableCode = MmlCategoryRows::kRecordNotUsableCode;
  static constexpr std::int16_t kCategoryNotFoundCode = MmlCategoryRows::kCategoryNotFoundCode;
  static constexpr std::int16_t kParameterCode = 33;
  static constexpr std::int16_t kSetUpFailedCode = 34;
  static constexpr std::int16_t kFewerThanTwoLevelsCode = 35;

  // innerPoints >= 2 (throws QvException otherwise); every caller passes 21.
  MmlNominalTableModel(std::unique_ptr<ModelSpec> spec, int innerPoints);
  ~MmlNominalTableModel() override;

  Table& GetResultTable() override;
  Table& GetCommandResult(int id) override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  void PrepareSpecification() override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  std::int16_t BeginIteration() override;
  void SetStartValues() override;
  void GatherColumns(std::vector<int>& columns) const override;
  bool HasRecordEvaluation() const override { return true; }
  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const override;
  std::int16_t RecordLogLikelihood(double& logLikelihood) override;
  std::int16_t Gradient(Matrix& g) override;

  // --- For the result tables, callers and tests ---------------------------------------
  int CategoryCount() const { return levelCount_; }
  int InnerGridSize() const { return innerGridSize_; }
  const std::vector<double>& InnerGrid() const { return innerGrid_; }
  const Varcoder* GetCategoryTally() const { return categories_.get(); }
  // The table name of parameter i of a model of K categories.
  static std::string ParameterName(int i, int categories);
  // Tabulates the weights and derivatives at the given parameters (2K values) as they
  // stand; 0 or kParameterCode (status set).
  std::int16_t Tabulate(const double* theta);
  // ln L of gathered row r and its score at the last tabulation. 0 or
  // kRecordNotUsableCode.
  std::int16_t EvaluateRow(std::int64_t r, double& logL, std::vector<double>& score);
  // The category summaries at the current estimates and variance (empty when there is
  // no estimate).
  std::vector<NominalCategorySummary> CategorySummaries();

 private:
  void BuildRecordArrays();
  void SetStatusFromConst(std::string_view text) const;
  // The status text of a record's failure code.
  static std::string_view RecordFailureText(std::int16_t code);
  std::string FormatDependentIds() const;
  // The tables of `rows` at the parameters.
  std::int16_t TabulateInto(const double* theta, MmlCategoryRows& rows) const;

  RunStatusBlock* statusBlock_;
  int innerGridSize_;
  std::vector<double> innerGrid_;
  std::unique_ptr<Varcoder> categories_;
  int levelCount_ = 0;
  std::vector<double> points_;
  MmlCategoryRows rows_;
  std::vector<double> recordScore_;
};

}  // namespace qv
