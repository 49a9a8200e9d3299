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

// Names and texts of the ordinal MML table, kept byte for byte.
namespace mmlordinal_texts {
inline constexpr std::int16_t kTypeCode = 2;
inline constexpr std::string_view kLongName = "MML Tab (Ordinal)";
inline constexpr std::string_view kShortName = "MML TABO";
inline constexpr int kUnderlyingCommand = 709;
inline constexpr int kVarianceCommand = 710;
inline constexpr std::string_view kUnderlying = "&Underlying Table";
inline constexpr std::string_view kVariance = "&Variance Covariance Matrix";
inline constexpr std::string_view kTableTitle = "MML Ordinal Table";
inline constexpr std::string_view kVarianceTitle = "Variance/Covariance matrix";
inline constexpr char kDependentIds[] = "Dependent Variable: \tTest: %-2d, Subtest: %-2d";  // test id, subtest id
inline constexpr std::string_view kParameter = "Parameter";
inline constexpr std::string_view kStandardError = "Standard Error";
inline constexpr std::string_view kWeightedN = "Weighted N";
inline constexpr std::string_view kN = "N";
inline constexpr std::string_view kEstimate = "Estimate";
inline constexpr std::string_view kCountFormat = "%12.0f";
inline constexpr std::string_view kMatrixFormat = "%12.6f";
inline constexpr std::string_view kMu = "Mu";
inline constexpr std::string_view kSigma = "Sigma";
inline constexpr std::string_view kRho = "Rho";
inline constexpr char kCut[] = "Cut %-2d";  // parameter index minus 2
inline constexpr std::string_view kFewerThanTwoLevels = "There are fewer than 2 levels!";
// Failures reported instead of computing with values that mean nothing.
inline constexpr std::string_view kNoQuadrature =
    "The model needs one quadrature grid with likelihood columns and one listed variable";
inline constexpr std::string_view kSigmaNotPositive = "The standard deviation of the latent ability reached zero";
inline constexpr std::string_view kRhoAtBound = "The correlation of the ability and the ordinal variable reached 1 or -1";
inline constexpr std::string_view kParameterNotFinite = "A parameter of the model is not a finite number";
inline constexpr std::string_view kRecordNotUsable = "A record's likelihood cannot be computed";
}  // namespace mmlordinal_texts

// The ordinal MML table: the latent ability θ ~ N(μ, σ²) and a standard normal Y* under
// the ordinal variable are bivariate normal with correlation ρ; a record is in category
// j when Y* lies between the thresholds τ_(j-1) and τ_j. θ of the run loop is
// (μ, σ, ρ, δ_0 .. δ_(m-2)) with τ_0 = δ_0 and τ_j = τ_(j-1) + |δ_j|, so the thresholds
// stay ordered whatever step the loop takes; the top category's upper bound is 6.
//
// Per quadrature point θ_i and category j the pass tabulates, once, the joint weight
//   W_ij = φ_i (Φ(z_ij) - Φ(z_i,j-1)),  φ_i = exp(-(θ_i - μ)²/(2σ²)) / σ,
//   z_ij = (τ_j - ρ(θ_i - μ)/σ) / √(1 - ρ²),
// and its exact derivatives in every parameter: the one in ρ carries (1 - ρ²)^{3/2}, and
// those in the increments δ_k are the chain rule through |δ_k| of the threshold
// derivatives. A record is then L = Σ_i W_iy l_i (MmlCategoryRows); the second-derivative
// slot is the base's outer product. The log likelihood the run reports is Σ w ln L with
// L as written, without the constant factors.
//
// Between passes the stored parameters are moved to the equivalent point the likelihood
// uses: a negative σ to |σ| with ρ to -ρ (the same |L|), a ρ beyond ±1 folded back
// (2 - ρ, -2 - ρ), a negative increment to |δ|. So the reported parameters, the category
// means and the likelihood all describe one model. The category means use the same
// thresholds τ.
//
// Failures (fewer than two categories, σ reaching 0, ρ at ±1, a record whose likelihood
// cannot be formed) end the run with a status and its message.
class MmlOrdinalTableModel : public StatModel {
 public:
  static constexpr std::int16_t kRecordNotUsableCode = MmlCategoryRows::kRecordNotUsableCode;
  static constexpr std::int16_t kParameterCode = 33;
  static constexpr std::int16_t kSetUpFailedCode = 34;
  static constexpr std::int16_t kFewerThanTwoLevelsCode = 35;
  // The upper bound of the top category on the scale of Y*.
  static constexpr double kTopBound = 6.0;

  explicit MmlOrdinalTableModel(std::unique_ptr<ModelSpec> spec);
  ~MmlOrdinalTableModel() override;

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
  // m, the number of categories (0 before the set-up).
  int CategoryCount() const { return categoryCount_; }
  const Varcoder* GetCategoryTally() const { return categoryTally_.get(); }
  // The table name of parameter i ("Mu", "Sigma", "Rho", "Cut 1 ", ...).
  static std::string ParameterName(int i);
  // Tabulates the weights and derivatives at the given parameters (m + 2 values) as they
  // stand, without moving them; 0 or kParameterCode (status set).
  std::int16_t Tabulate(const double* theta);
  // ln L of gathered row r and its score at the last tabulation (after the first pass or
  // Tabulate; the record arrays are built on first use). 0 or kRecordNotUsableCode.
  std::int16_t EvaluateRow(std::int64_t r, double& logL, std::vector<double>& score);
  // The mean of θ in every category at the current estimates, on the internal scale.
  std::vector<double> CategoryMeans() const;
  // The same at the given parameters (m + 2 values): μ + σρ E[Z | τ_(j-1) < Z <= τ_j].
  static std::vector<double> CategoryMeans(const double* theta, int categories);
  // The thresholds τ_0 .. τ_(m-2) of the parameters.
  static std::vector<double> Thresholds(const double* theta, int categories);

 private:
  void BuildRecordArrays();
  void SetStatusFromConst(std::string_view text) const;
  std::string FormatDependentIds() const;

  RunStatusBlock* statusBlock_;
  std::unique_ptr<Varcoder> categoryTally_;
  int categoryCount_ = 0;
  std::vector<double> points_;
  MmlCategoryRows rows_;
  std::vector<double> recordScore_;
};

}  // namespace qv
