#include "procedures/common/LinkFunctions.h"

#include <cmath>

#include "numerics/NormalDistribution.h"

namespace qv {

namespace {

// Below this point Φ(t) (about 5e-198 at -30) is still a normal double and the normal
// distribution function keeps its full relative accuracy; further out ln Φ comes from
// the density and the Mills ratio instead.
constexpr double kLowerTail = -30.0;
constexpr double kLogSqrtTwoPi = 0.91893853320467274178;

}  // namespace

double Sigmoid(double t) {
  if (t >= 0.0) return 1.0 / (1.0 + std::exp(-t));
  const double e = std::exp(t);
  return e / (1.0 + e);
}

double LogSigmoid(double t) {
  if (t >= 0.0) return -std::log1p(std::exp(-t));
  return t - std::log1p(std::exp(t));
}

double LogNormalCdf(double t) {
  if (t > 0.0) return std::log1p(-NormalCdf(-t));
  if (t >= kLowerTail) return std::log(NormalCdf(t));
  // ln Φ(t) = ln φ(t) - ln(φ(t) / Φ(t)).
  return -0.5 * t * t - kLogSqrtTwoPi - std::log(NormalMillsRatio(t));
}

double NormalMillsRatio(double t) { return NormalUpperMillsRatio(-t); }

}  // namespace qv
