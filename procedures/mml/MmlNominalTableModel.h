#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "procedures/mml/MmlCategoryTableModel.h"

namespace qv {

// Names and texts of the nominal MML table, kept byte for byte.
namespace mmlnominal_texts {
using namespace mmlcategory_texts;
inline constexpr std::int16_t kTypeCode = 3;
inline constexpr std::string_view kLongName = "MML Table (Nominal)";
inline constexpr std::string_view kShortName = "MML TABN";
inline constexpr int kInnerPoints = 21;  // what every caller passes
inline constexpr std::string_view kTableTitle = "MML Nominal Table";
inline constexpr std::string_view kStandardDeviation = "Standard Deviation";
inline constexpr char kBeta[] = "Beta %-2d";    // category 1 .. K-1
inline constexpr char kAlpha[] = "Alpha %-2d";  // category 1 .. K-1
// Failures reported instead of computing with values that mean nothing.
inline constexpr std::string_view kInnerPointsTooFew = "The nominal table needs at least 2 inner integration points";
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
class MmlNominalTableModel : public MmlCategoryTableModel {
 public:
  // innerPoints >= 2 (throws QvException otherwise); every caller passes 21.
  MmlNominalTableModel(std::unique_ptr<ModelSpec> spec, int innerPoints);
  ~MmlNominalTableModel() override;

  void SetStartValues() override;

  // --- For the result tables, callers and tests ---------------------------------------
  int InnerGridSize() const { return innerGridSize_; }
  const std::vector<double>& InnerGrid() const { return innerGrid_; }
  // The table name of parameter i of a model of K categories.
  static std::string ParameterName(int i, int categories);
  // Tabulates the weights and derivatives at the given parameters (2K values) as they
  // stand; 0 or kParameterCode (status set).
  std::int16_t Tabulate(const double* theta) override;
  // The category summaries at the current estimates and variance (empty when there is
  // no estimate).
  std::vector<NominalCategorySummary> CategorySummaries();
  std::string ParameterLabel(int i) const override { return ParameterName(i, CategoryCount()); }

 protected:
  int ParameterCountOf(int categories) const override { return 2 * categories; }
  void MoveToLikelihoodPoint(Matrix& theta) override;
  void AddEstimateHeadings(TableRow& header) const override;
  std::vector<std::vector<double>> CategoryEstimates(double scale, double location) override;
  std::string_view RecordFailureText(std::int16_t code) const override;

 private:
  // The tables of `rows` at the parameters.
  std::int16_t TabulateInto(const double* theta, MmlCategoryRows& rows) const;

  int innerGridSize_;
  std::vector<double> innerGrid_;
};

}  // namespace qv
