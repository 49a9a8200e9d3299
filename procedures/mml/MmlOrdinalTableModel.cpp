/*
 * Models an ordered category as the interval between thresholds into which a standard normal
 * variable, correlated ρ with the ability, falls. Tabulate fills the model's rows with the weight
 * of each point and category and its derivatives, reading theta as μ, σ, ρ, the first threshold
 * and then increments. Thresholds is the one place that turns increments into cut points, so the
 * likelihood and the category means agree on them. Start values and MoveToLikelihoodPoint write
 * theta in that same increment form.
 */
#include "procedures/mml/MmlOrdinalTableModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "data/database/Varcoder.h"
#include "numerics/NormalDistribution.h"

namespace qv {

namespace texts = mmlordinal_texts;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRootTwoPi = 2.5066282746310004535;
constexpr double kInverseRootTwoPi = 0.3989422804014327;

// Φ(b) - Φ(a) for a <= b, from the upper tails when both lie above 0, so that the
// difference of two numbers near 1 keeps its digits.
double NormalInterval(double a, double b) {
  if (a > 0.0) return NormalCdf(-a) - NormalCdf(-b);
  return NormalCdf(b) - NormalCdf(a);
}

// ρ beyond ±1 folded back into [-1, 1].
double Fold(double rho) {
  // A reflection at the bound: 1.2 becomes 0.8 and -1.3 becomes -0.7.
  if (rho > 1.0) return 2.0 - rho;
  if (rho < -1.0) return -2.0 - rho;
  return rho;
}

}  // namespace

MmlOrdinalTableModel::MmlOrdinalTableModel(std::unique_ptr<ModelSpec> spec)
    : MmlCategoryTableModel(std::move(spec),
                            {texts::kTypeCode, texts::kLongName, texts::kShortName, texts::kTableTitle}) {}

MmlOrdinalTableModel::~MmlOrdinalTableModel() = default;

std::vector<double> MmlOrdinalTableModel::Thresholds(const double* theta, int categories) {
  std::vector<double> tau(static_cast<std::size_t>(std::max(categories - 1, 0)));
  // Absolute increments keep the thresholds in ascending order, which NormalInterval needs. For 4
  // categories with stored values -1, 0.5, -0.7 the thresholds are -1, -0.5 and 0.2.
  for (int j = 0; j + 1 < categories; ++j)
    tau[static_cast<std::size_t>(j)] =
        j == 0 ? theta[3] : tau[static_cast<std::size_t>(j - 1)] + std::abs(theta[3 + j]);
  return tau;
}

std::int16_t MmlOrdinalTableModel::Tabulate(const double* theta) {
  MmlCategoryRows& rows = Rows();
  if (const std::int16_t rc = CheckTabulation(theta, rows); rc != 0) return rc;
  const int m = CategoryCount();
  const std::vector<double>& points = Points();
  const int q = rows.PointCount();
  const double mu = theta[0];
  const double sigma = theta[1];
  // The fold is a reflection: the derivative in the stored ρ changes sign with it.
  const double rho = Fold(theta[2]);
  const double rhoSign = std::abs(theta[2]) > 1.0 ? -1.0 : 1.0;
  const double oneMinus = 1.0 - rho * rho;
  // Both factors below divide by √(1 - ρ²), so ρ = ±1 has to stop here. The negated test also
  // catches a ρ that is not a number.
  if (!(oneMinus > 0.0)) {
    SetStatusFromConst(texts::kRhoAtBound);
    return kParameterCode;
  }
  const double r = std::sqrt(oneMinus);
  const double densityFactor = 1.0 / std::sqrt(kTwoPi * oneMinus);             // ∂Φ(z)/∂τ per E
  // From ∂z/∂ρ = (ρτ - a) / (1 - ρ²)^{3/2}; the extra σ in the divisor is there because the row
  // below uses d = σa instead of a.
  const double rhoFactor = 1.0 / (sigma * kRootTwoPi * oneMinus * r);           // (1 - ρ²)^{3/2}
  std::vector<double> tau = Thresholds(theta, m);
  // The extra upper bound lets the last category go through the same loop as the others. It is not
  // a parameter, so the derivative loop skips it with j + 1 < m.
  tau.push_back(kTopBound);
  // d|δ_k|/dδ_k; the first threshold is δ_0 itself.
  std::vector<double> sign(static_cast<std::size_t>(m - 1), 1.0);
  for (int k = 1; k + 1 < m; ++k) sign[static_cast<std::size_t>(k)] = theta[3 + k] < 0.0 ? -1.0 : 1.0;

  std::vector<double> z(static_cast<std::size_t>(m)), e(static_cast<std::size_t>(m)), dTau(static_cast<std::size_t>(m));
  for (int i = 0; i < q; ++i) {
    const double d = points[static_cast<std::size_t>(i)] - mu;
    const double a = d / sigma;
    const double phi = std::exp(-0.5 * a * a) / sigma;
    for (int j = 0; j < m; ++j) {
      const auto uj = static_cast<std::size_t>(j);
      // Given the ability, the latent variable has mean ρa and standard deviation √(1 - ρ²), so z
      // is the threshold standardized within that conditional distribution.
      z[uj] = (tau[uj] - rho * a) / r;
      e[uj] = std::exp(-0.5 * z[uj] * z[uj]);
      dTau[uj] = phi * e[uj] * densityFactor;
    }
    for (int j = 0; j < m; ++j) {
      const auto uj = static_cast<std::size_t>(j);
      const double dC = j == 0 ? NormalCdf(z[0]) : NormalInterval(z[uj - 1], z[uj]);
      // The first category has no lower threshold; a zero here removes the lower-end terms from
      // its derivatives.
      const double ePrev = j == 0 ? 0.0 : e[uj - 1];
      const double dE = e[uj] - ePrev;
      const double tauPrev = j == 0 ? -kTopBound : tau[uj - 1];
      rows.Row(j, 0)[i] = phi * dC;
      // The first term comes from the prior density moving with μ, the second from the interval's
      // ends moving through a. The σ row below is built the same way.
      rows.Row(j, 1)[i] = phi * (d * dC + sigma * rho * dE * densityFactor) / (sigma * sigma);
      rows.Row(j, 2)[i] =
          phi * ((d * d - sigma * sigma) * dC + sigma * rho * d * dE * densityFactor) / (sigma * sigma * sigma);
      rows.Row(j, 3)[i] =
          -rhoSign * phi * ((d - rho * sigma * tau[uj]) * e[uj] - (d - rho * sigma * tauPrev) * ePrev) * rhoFactor;
      // W_j depends on τ_j (j < m - 1) with +dTau_j and on τ_(j-1) with -dTau_(j-1);
      // τ_t = δ_0 + |δ_1| + ... + |δ_t|.
      for (int k = 0; k + 1 < m; ++k) {
        // An increment moves its own threshold and all later ones. With m = 4 and j = 1, k = 0
        // shifts both ends of the interval and gives dTau_1 - dTau_0, k = 1 shifts only the upper
        // end, and k = 2 gives 0.
        double v = 0.0;
        if (j + 1 < m && k <= j) v += dTau[uj];
        if (j >= 1 && k <= j - 1) v -= dTau[uj - 1];
        rows.Row(j, 4 + k)[i] = sign[static_cast<std::size_t>(k)] * v;
      }
    }
  }
  return 0;
}

void MmlOrdinalTableModel::MoveToLikelihoodPoint(Matrix& theta) {
  // See the class: a negative σ with ρ's sign, ρ folded back, increments to |δ|.
  if (theta.At(1, 0) < 0.0) {
    // z depends on ρ and σ through ρ/σ and ρ², so flipping both signs leaves every interval
    // unchanged: (-0.8, 0.5) becomes (0.8, -0.5).
    theta.At(1, 0) = -theta.At(1, 0);
    theta.At(2, 0) = -theta.At(2, 0);
  }
  theta.At(2, 0) = Fold(theta.At(2, 0));
  // Starts at 1 because the first threshold may be negative; only the increments after it enter
  // the model by absolute value.
  for (int k = 1; k + 1 < CategoryCount(); ++k) theta.At(3 + k, 0) = std::abs(theta.At(3 + k, 0));
}

void MmlOrdinalTableModel::SetStartValues() {
  const ModelSpec& spec = *GetModelSpec();
  Matrix& theta = Theta();
  const int m = CategoryCount();
  double mu = 0.0, sd = 1.0;
  AbilityStart(mu, sd);
  const std::size_t supplied = spec.StartValues.size();
  bool given = supplied > 0 && spec.StartValueGiven.size() >= supplied;
  // One value not marked as given discards the whole supplied set. Even a complete set is used for
  // μ, σ and ρ only; the thresholds come from the tally.
  for (std::size_t k = 0; given && k < supplied; ++k) given = spec.StartValueGiven[k] != 0;
  theta.At(0, 0) = given && supplied > 0 ? spec.StartValues[0] : mu;
  theta.At(1, 0) = given && supplied > 1 ? spec.StartValues[1] : sd;
  theta.At(2, 0) = given && supplied > 2 ? spec.StartValues[2] : 0.6;
  double total = 0.0;
  for (int j = 0; j < m; ++j) total += Tally().CellWeight(j);
  double cumulative = 0.0, previous = 0.0;
  for (int j = 0; j + 1 < m; ++j) {
    cumulative += Tally().CellWeight(j);
    const double t = InverseNormalTable(cumulative / total);
    // Stored as differences to match Thresholds. Category weights 20, 30, 50 give cumulative
    // shares 0.2 and 0.5, quantiles of about -0.84 and 0, and stored values -0.84 and 0.84.
    theta.At(3 + j, 0) = t - previous;
    previous = t;
  }
}

std::vector<double> MmlOrdinalTableModel::CategoryMeans() const {
  const Matrix& theta = GetTheta();
  const int m = CategoryCount();
  if (m < 2 || theta.GetRowCount() < m + 2) return {};
  return CategoryMeans(theta.Data(), m);
}

std::vector<double> MmlOrdinalTableModel::CategoryMeans(const double* theta, int categories) {
  const int m = categories;
  std::vector<double> means;
  if (m < 2) return means;
  const double mu = theta[0], sigma = theta[1], rho = theta[2];
  // The thresholds of the likelihood, through |δ|.
  const std::vector<double> t = Thresholds(theta, m);
  double hPrev = 0.0, lPrev = 0.0;
  for (int j = 0; j + 1 < m; ++j) {
    const double tj = t[static_cast<std::size_t>(j)];
    const double h = NormalCdf(tj);
    const double l = kInverseRootTwoPi * std::exp(-0.5 * tj * tj);
    // Mean of a normal variable cut to an interval: the density at the lower end minus that at the
    // upper, over the interval's probability, scaled by σρ. With μ = 0, σ = 1, ρ = 0.6 and one
    // threshold at 0, the two means are about -0.479 and 0.479.
    means.push_back(mu + sigma * rho * (lPrev - l) / (h - hPrev));
    hPrev = h;
    lPrev = l;
  }
  // The last interval has no upper end, so its upper density is 0 and its probability is what
  // remains above the last threshold.
  means.push_back(mu + sigma * rho * lPrev / (1.0 - hPrev));
  return means;
}

std::string MmlOrdinalTableModel::ParameterName(int i) {
  if (i == 0) return std::string(texts::kMu);
  if (i == 1) return std::string(texts::kSigma);
  if (i == 2) return std::string(texts::kRho);
  return FormatIndex(texts::kCut, i - 2);
}

std::vector<std::vector<double>> MmlOrdinalTableModel::CategoryEstimates(double scale, double location) {
  std::vector<std::vector<double>> columns;
  // Each category gets a single value, the mean on the reporting scale. The list is empty when the
  // estimates are too few for the category count.
  for (const double mean : CategoryMeans()) columns.push_back({scale * mean + location});
  return columns;
}

}  // namespace qv
