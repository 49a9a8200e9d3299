#include "numerics/GammaDistribution.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "numerics/Exceptions.h"
#include "numerics/NormalDistribution.h"
#include "numerics/SpecialFunctions.h"

namespace qv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr const char* kNegativeParameters =
    "Gamma Distribution: Attempt to set negative parameters";
constexpr const char* kCdfUnset = "Gamma CDF called without first setting parameters";
constexpr const char* kNotPositive = "Gamma Distribution: parameters not positive";
constexpr const char* kInvCdfError = "Error calculating Gamma InvCDF";
constexpr const char* kInvCdfGeneralized =
    "Gamma InvCDF not implemented for generalized distribution. Third parameter must=1";
constexpr const char* kVarianceGeneralized =
    "Gamma Variance not implemented for generalized distribution. Third parameter must=1";

// ln P(a, u), also where P underflows.
double LogLowerRegularized(double a, double u) {
  const double lower = detail::RegularizedGamma(a, u).lower;
  if (lower >= DBL_MIN) return std::log(lower);
  return LogLowerIncompleteGamma(a, u) - LogGamma(a);
}

// u^a e^(-u) / γ(a, u), the factor shared by the scale and power derivatives of ln CDF.
double DensityOverLowerGamma(double a, double u) {
  const double lower = detail::RegularizedGamma(a, u).lower;
  if (lower >= DBL_MIN) return a * detail::GammaPowerTerm(a, u) / lower;
  return std::exp(a * std::log(u) - u - LogLowerIncompleteGamma(a, u));
}

}  // namespace

CGammaDistribution::CGammaDistribution(double shape, double scale) {
  SetParameters(shape, scale);
}

CGammaDistribution::CGammaDistribution(double shape, double scale, double power) {
  SetParameters(shape, scale, power);
}

void CGammaDistribution::SetParameters(double shape, double scale, double power) {
  if (!(shape >= 0.0 && scale >= 0.0)) throw QvException(kNegativeParameters);
  this->shape = shape;
  this->scale = scale;
  this->power = power;
  parametersSet = true;
}

void CGammaDistribution::SetMeanVariance(double mean, double variance) {
  SetParameters(mean * mean / variance, variance / mean, 1.0);
}

void CGammaDistribution::RequirePositive() const {
  if (!parametersSet) throw QvException(kCdfUnset);
  if (!(shape > 0.0 && scale > 0.0)) throw QvException(kNotPositive);
}

double CGammaDistribution::Standardised(double x) const {
  const double ratio = x / scale;
  return power == 1.0 ? ratio : std::pow(ratio, power);
}

double CGammaDistribution::CDF(double x) const {
  RequirePositive();
  if (std::isnan(x)) return x;
  if (x <= 0.0) return 0.0;
  return detail::RegularizedGamma(shape, Standardised(x)).lower;
}

double CGammaDistribution::UpperTail(double x) const {
  RequirePositive();
  if (std::isnan(x)) return x;
  if (x <= 0.0) return 1.0;
  return detail::RegularizedGamma(shape, Standardised(x)).upper;
}

double CGammaDistribution::InvCDF(double p) const {
  if (!parametersSet) throw QvException(kCdfUnset);
  if (!(scale > 0.0)) throw QvException(kNotPositive);
  if (!(shape > 0.0)) return 0.0;
  if (!(p > 0.0 && p < 1.0)) throw QvException(kInvCdfError);
  if (power != 1.0) throw QvException(kInvCdfGeneralized);

  // Newton's method on the logarithm of the tail that p lies in, safeguarded by a
  // bracket: below the median on ln P as a function of ln u, above it on ln Q as a
  // function of u. Both are close to straight lines in their tails, so a few steps
  // reach full precision there too.
  const double a = shape;
  const bool upper = p > 0.5;
  const double logTarget = std::log(upper ? 1.0 - p : p);

  // Start: Wilson and Hilferty's cube, or the small-u form P ≈ u^a / Γ(a + 1).
  const double t = 1.0 - 1.0 / (9.0 * a) + InverseNormal(p) / (3.0 * std::sqrt(a));
  double u = (a >= 1.0 && t > 0.0) ? a * t * t * t
                                     : std::exp((std::log(p) + LogGamma(a + 1.0)) / a);
  if (!(u > 0.0) || !std::isfinite(u)) u = a;

  double w = upper ? u : std::log(u);
  double lo = upper ? 0.0 : -kInf;
  double hi = kInf;
  for (int iteration = 0; iteration < 400; ++iteration) {
    const double uu = upper ? w : std::exp(w);
    const detail::TailPair tails = detail::RegularizedGamma(a, uu);
    const double density = a * detail::GammaPowerTerm(a, uu) / uu;  // u^(a-1) e^-u / Γ(a)
    double h;
    double slope;
    if (upper) {
      h = std::log(tails.upper) - logTarget;  // falls as u grows
      slope = -density / tails.upper;
    } else {
      h = std::log(tails.lower) - logTarget;  // rises as ln u grows
      slope = uu * density / tails.lower;
    }
    if (h == 0.0) break;
    const bool rootAbove = upper ? h > 0.0 : h < 0.0;
    (rootAbove ? lo : hi) = w;
    double next = w - h / slope;
    if (!(next > lo && next < hi)) {
      if (std::isfinite(lo) && std::isfinite(hi)) next = 0.5 * (lo + hi);
      else if (upper) next = 2.0 * w + 1.0;
      else next = rootAbove ? w + 2.0 : w - 2.0;
    }
    const double step = next - w;
    w = next;
    if (std::fabs(step) <= 4.0 * DBL_EPSILON * std::fmax(1.0, std::fabs(w))) break;
    if (std::isfinite(lo) && std::isfinite(hi) &&
        hi - lo <= 2.0 * DBL_EPSILON * std::fmax(1.0, std::fabs(w))) {
      break;
    }
  }
  return (upper ? w : std::exp(w)) * scale;
}

double CGammaDistribution::PDF(double x) const {
  if (std::isnan(x)) return x;
  if (x < 0.0) return 0.0;
  if (x == 0.0) {
    const double exponent = shape * power - 1.0;
    if (exponent > 0.0) return 0.0;
    if (exponent < 0.0) return kInf;
    return power / (std::pow(scale, shape * power) * GammaFunction(shape));
  }
  // power u^a e^(-u) / (Γ(a) x), through the power term that keeps large shapes exact.
  const double u = Standardised(x);
  return power * shape * detail::GammaPowerTerm(shape, u) / x;
}

double CGammaDistribution::Mean() const {
  if (power == 1.0) return shape * scale;
  return scale * std::exp(detail::LogGammaRatio(shape, 1.0 / power));
}

double CGammaDistribution::Variance() const {
  if (power != 1.0) throw QvException(kVarianceGeneralized);
  return shape * scale * scale;
}

double CGammaDistribution::ScalePerUnitMean() const {
  if (power == 1.0) return 1.0 / shape;
  return std::exp(-detail::LogGammaRatio(shape, 1.0 / power));
}

double CGammaDistribution::LogLowerIncompleteGamma(double x) const {
  return qv::LogLowerIncompleteGamma(shape, x);
}

double CGammaDistribution::CDFShapeDerivative(double x) const {
  RequirePositive();
  if (std::isnan(x)) return x;
  if (x <= 0.0) return kNaN;  // ln CDF is -infinity at every shape
  // A central difference with a step relative to the shape: about 1e-10 relative,
  // where a one-sided step of 1e-10 would leave only six digits.
  const double u = Standardised(x);
  const double step = 1e-5 * shape;
  return (LogLowerRegularized(shape + step, u) - LogLowerRegularized(shape - step, u)) /
         (2.0 * step);
}

double CGammaDistribution::CDFScaleDerivative(double x) const {
  const double u = Standardised(x);
  return -power * DensityOverLowerGamma(shape, u) / scale;
}

double CGammaDistribution::CDFPowerDerivative(double x) const {
  const double u = Standardised(x);
  return DensityOverLowerGamma(shape, u) * std::log(x / scale);
}

double CGammaDistribution::LogPdfShapeDerivative(double x) const {
  return power * std::log(x / scale) - Digamma(shape);
}

double CGammaDistribution::LogPdfScaleDerivative(double x) const {
  return (Standardised(x) - shape) * power / scale;
}

double CGammaDistribution::LogPdfPowerDerivative(double x) const {
  return 1.0 / power + shape * std::log(x) - shape * std::log(scale) -
         Standardised(x) * std::log(x / scale);
}

}  // namespace qv
