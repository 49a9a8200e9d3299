#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "procedures/mml/MmlCategoryTableModel.h"

namespace qv {

// Names and texts of the ordinal MML table, kept byte for byte.
namespace mmlordinal_texts {
using namespace mmlcategory_texts;
inline constexpr std::int16_t kTypeCode = 2;
inline constexpr std::string_view kLongName = "MML Tab (Ordinal)";
inline constexpr std::string_view kShortName = "MML TABO";
inline constexpr std::string_view kTableTitle = "MML Ordinal Table";
inline constexpr std::string_view kRho = "Rho";
inline constexpr char kCut[] = "Cut %-2d";  // parameter index minus 2
// Failures reported instead of computing with values that mean nothing.
inline constexpr std::string_view kRhoAtBound = "The correlation of the ability and the ordinal variable reached 1 or -1";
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
class MmlOrdinalTableModel : public MmlCategoryTableModel {
 public:
  // The upper bound of the top category on the scale of Y*.
  static constexpr double kTopBound = 6.0;

  explicit MmlOrdinalTableModel(std::unique_ptr<ModelSpec> spec);
  ~MmlOrdinalTableModel() override;

  void SetStartValues() override;

  // --- For the result tables, callers and tests ---------------------------------------
  // The table name of parameter i ("Mu", "Sigma", "Rho", "Cut 1 ", ...).
  static std::string ParameterName(int i);
  // Tabulates the weights and derivatives at the given parameters (m + 2 values) as they
  // stand, without moving them; 0 or kParameterCode (status set).
  std::int16_t Tabulate(const double* theta) override;
  // The mean of θ in every category at the current estimates, on the internal scale.
  std::vector<double> CategoryMeans() const;
  // The same at the given parameters (m + 2 values): μ + σρ E[Z | τ_(j-1) < Z <= τ_j].
  static std::vector<double> CategoryMeans(const double* theta, int categories);
  // The thresholds τ_0 .. τ_(m-2) of the parameters.
  static std::vector<double> Thresholds(const double* theta, int categories);
  std::string ParameterLabel(int i) const override { return ParameterName(i); }

 protected:
  int ParameterCountOf(int categories) const override { return categories + 2; }
  void MoveToLikelihoodPoint(Matrix& theta) override;
  std::vector<std::vector<double>> CategoryEstimates(double scale, double location) override;
};

}  // namespace qv
