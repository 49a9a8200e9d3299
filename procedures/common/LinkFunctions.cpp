#include "procedures/common/LinkFunctions.h"

#include <cmath>

#include "numerics/NormalDistribution.h"

namespace qv {

namespace {

// Below this point Φ(t) (about 5e-198 at -30) is still a normal double and the normal
// distribution function keeps its full relative accuracy; further out the Mills ratio
// comes from its continued fraction instead.
constexpr double kLowerTail = -30.0;
constexpr double kLogSqrtTwoPi = 0.91893853320467274178;

// φ(t) / Φ(t) for t <= kLowerTail by the continued fraction of the Mills ratio,
// Φ(-u) / φ(u) = 1 / (u + 1 / (u + 2 / (u + 3 / (u + ...)))), u = -t >= 30, evaluated from
// the tail inwards; 40 levels are far more than double precision needs there.
double LowerTailMillsRatio(double t) {
  const double u = -t;
  double f = u;
  for (int n = 40; n >= 1; --n) f = u + n / f;
  return f;
}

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
  return -0.5 * t * t - kLogSqrtTwoPi - std::log(LowerTailMillsRatio(t));
}

double NormalMillsRatio(double t) {
  if (t >= kLowerTail) return NormalPdf(t) / NormalCdf(t);
  return LowerTailMillsRatio(t);
}

}  // namespace qv
