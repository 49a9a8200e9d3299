#include "numerics/NormalDistribution.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/Exceptions.h"
#include "numerics/SpecialFunctions.h"

namespace qv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kInvSqrt2Pi = 0.3989422804014327;    // 1/sqrt(2π)
constexpr double kTwoOverSqrtPi = 1.1283791670955126;  // 2/sqrt(π)
// 1/sqrt(2) as the nearest double and the rest, for an argument of erfc that carries
// no rounding error into the far tails.
constexpr double kInvSqrt2 = 0.7071067811865476;
constexpr double kInvSqrt2Low = -4.8336466567264565e-17;

constexpr const char* kCdfUnset = "Normal CDF called without first setting parameters";
constexpr const char* kPdfUnset = "Normal PDF called without first setting parameters";
constexpr const char* kInvCdfUnset = "Normal InvCDF called without first setting parameters";

// Wichura's AS 241 (PPND16): the quantile of q, for 0 < q < 1.
double Ppnd16(double q) {
  const double d = q - 0.5;
  if (std::fabs(d) <= 0.425) {
    const double r = 0.180625 - d * d;
    return d *
           (((((((2.5090809287301226727e+3 * r + 3.3430575583588128105e+4) * r +
                 6.7265770927008700853e+4) * r + 4.5921953931549871457e+4) * r +
               1.3731693765509461125e+4) * r + 1.9715909503065514427e+3) * r +
             1.3314166789178437745e+2) * r + 3.3871328727963666080e0) /
           (((((((5.2264952788528545610e+3 * r + 2.8729085735721942674e+4) * r +
                 3.9307895800092710610e+4) * r + 2.1213794301586595867e+4) * r +
               5.3941960214247511077e+3) * r + 6.8718700749205790830e+2) * r +
             4.2313330701600911252e+1) * r + 1.0);
  }
  double r = std::sqrt(-std::log(d < 0.0 ? q : 1.0 - q));
  double x;
  if (r <= 5.0) {
    r -= 1.6;
    x = (((((((7.74545014278341407640e-4 * r + 2.27238449892691845833e-2) * r +
              2.41780725177450611770e-1) * r + 1.27045825245236838258e0) * r +
            3.64784832476320460504e0) * r + 5.76949722146069140550e0) * r +
          4.63033784615654529590e0) * r + 1.42343711074968357734e0) /
        (((((((1.05075007164441684324e-9 * r + 5.47593808499534494600e-4) * r +
              1.51986665636164571966e-2) * r + 1.48103976427480074590e-1) * r +
            6.89767334985100004550e-1) * r + 1.67638483018380384940e0) * r +
          2.05319162663775882187e0) * r + 1.0);
  } else {
    r -= 5.0;
    x = (((((((2.01033439929228813265e-7 * r + 2.71155556874348757815e-5) * r +
              1.24266094738807843860e-3) * r + 2.65321895265761230930e-2) * r +
            2.96560571828504891230e-1) * r + 1.78482653991729133580e0) * r +
          5.46378491116411436990e0) * r + 6.65790464350110377720e0) /
        (((((((2.04426310338993978564e-15 * r + 1.42151175831644588870e-7) * r +
              1.84631831751005468180e-5) * r + 7.86869131145613259100e-4) * r +
            1.48753612908506148525e-2) * r + 1.36929880922735805310e-1) * r +
          5.99832206555887937690e-1) * r + 1.0);
  }
  return d < 0.0 ? -x : x;
}

// The part of the standard normal law above w: its mean λ = φ(w)/Q(w) (the inverse
// Mills ratio, Q(w) = P(Z > w)) and its variance 1 - λ(λ - w).
struct UpperPart {
  double mean;
  double variance;
};

UpperPart StandardUpperPart(double w) {
  if (w < 5.0) {
    const double lambda = NormalPdf(w) / NormalCdf(-w);
    // A cut at -infinity keeps the whole law.
    if (lambda == 0.0) return {0.0, 1.0};
    return {lambda, 1.0 - lambda * (lambda - w)};
  }
  if (std::isinf(w)) return {kInf, 0.0};
  // Further out φ and Q head for the bottom of the double range and 1 - λ(λ - w) loses
  // digits as w² grows. The continued fraction λ = w + 1/D1, D_k = w + (k+1)/D_(k+1)
  // gives δ = λ - w = 1/D1 and ε = 1/D2 with δ = 1/(w + 2ε), so that
  // 1 - λδ = δ(2ε - δ), a product without cancellation.
  constexpr int kTerms = 80;
  double d = w;  // D_kTerms
  for (int k = kTerms - 1; k >= 2; --k) d = w + (k + 1) / d;
  const double epsilon = 1.0 / d;            // 1/D2
  const double delta = 1.0 / (w + 2.0 * epsilon);  // 1/D1
  return {w + delta, delta * (2.0 * epsilon - delta)};
}

}  // namespace

double NormalPdf(double x) {
  if (!(std::fabs(x) < 40.0)) return std::isnan(x) ? x : 0.0;
  // x² split into its rounded value and the rounding error, which would otherwise be
  // magnified by the exponential in the tails.
  const double square = x * x;
  const double error = std::fma(x, x, -square);
  return kInvSqrt2Pi * std::exp(-0.5 * square) * (1.0 - 0.5 * error);
}

double NormalCdf(double x) {
  if (std::isnan(x)) return x;
  // Φ(x) = erfc(-x/√2) / 2. The rounding error dz of the argument is put back through
  // erfc'(z) = -2/√π exp(-z²), which keeps full relative accuracy in the lower tail.
  const double z = -x * kInvSqrt2;
  const double dz = std::fma(-x, kInvSqrt2, -z) - x * kInvSqrt2Low;
  double result = std::erfc(z);
  if (dz != 0.0 && std::isfinite(z)) result -= kTwoOverSqrtPi * std::exp(-z * z) * dz;
  return std::clamp(0.5 * result, 0.0, 1.0);
}

double InverseNormal(double p) {
  if (!(p >= 0.0 && p <= 1.0)) return kNaN;
  if (p == 0.0) return -kInf;
  if (p == 1.0) return kInf;
  return Ppnd16(p);
}

double TailT(double t, double df) {
  if (std::isnan(t) || !(df > 0.0)) return kNaN;
  t = std::fabs(t);
  if (t == 0.0) return 0.5;
  if (std::isinf(df)) return NormalCdf(-t);
  if (std::isinf(t)) return 0.0;
  // P(T > t) = ½ I_x(df/2, ½) with x = df/(df + t²); the argument goes in as the odds
  // t²/df of 1 - x to x, so that neither part loses digits to 1 - x.
  const double odds = t * t / df;
  const double logOdds = 2.0 * std::log(t) - std::log(df);
  const detail::BetaArgument arg = detail::BetaArgumentFromOdds(odds, logOdds);
  const double tail = 0.5 * detail::RegularizedBeta(0.5 * df, 0.5, arg).lower;
  return std::clamp(tail, 0.0, 0.5);
}

double AbsValue(double x) { return x > 0 ? x : -x; }

NormalDistribution::NormalDistribution(double mean, double sd) { SetParameters(mean, sd); }

void NormalDistribution::SetParameters(double mean, double sd) {
  this->mean = mean;
  this->sd = sd;
  parametersSet = true;
}

void NormalDistribution::RequireParameters(const char* message) const {
  if (!parametersSet) throw QvException(message);
}

double NormalDistribution::CDF(double x) const {
  RequireParameters(kCdfUnset);
  return NormalCdf((x - mean) / sd);
}

double NormalDistribution::PDF(double x) const {
  RequireParameters(kPdfUnset);
  return NormalPdf((x - mean) / sd) / sd;
}

double NormalDistribution::InvCDF(double p) const {
  RequireParameters(kInvCdfUnset);
  return mean + sd * InverseNormal(p);
}

double NormalUpperMillsRatio(double w) { return StandardUpperPart(w).mean; }

double NormalDistribution::MillsLambda(double z, bool above) const {
  return above ? StandardUpperPart(z).mean : -StandardUpperPart(-z).mean;
}

double NormalDistribution::TruncatedMean(double x, bool above) const {
  RequireParameters(kCdfUnset);
  const double z = (x - mean) / sd;
  return mean + sd * MillsLambda(z, above);
}

double NormalDistribution::TruncatedVariance(double x, bool above) const {
  RequireParameters(kCdfUnset);
  const double z = (x - mean) / sd;
  // The part below z is the mirror image of the part above -z.
  return sd * sd * StandardUpperPart(above ? z : -z).variance;
}

double NormalDistribution::CensoredMean(double x, bool above) const {
  RequireParameters(kCdfUnset);
  const double z = (x - mean) / sd;
  // Both probabilities directly, so neither is 1 minus a rounded value.
  const double kept = NormalCdf(above ? -z : z);
  const double cut = NormalCdf(above ? z : -z);
  if (kept == 0.0) return x;
  const double truncated = TruncatedMean(x, above);
  if (cut == 0.0) return truncated;
  return kept * truncated + cut * x;
}

double NormalDistribution::CensoredVariance(double x, bool above) const {
  RequireParameters(kCdfUnset);
  const double z = (x - mean) / sd;
  const double kept = NormalCdf(above ? -z : z);
  const double cut = NormalCdf(above ? z : -z);
  if (kept == 0.0) return 0.0;
  const double truncatedVariance = TruncatedVariance(x, above);
  if (cut == 0.0) return truncatedVariance;
  // The law of total variance about the censored mean: the same value as
  // kept (V + M²) + cut x² - CM², without subtracting large squares.
  const double truncatedMean = TruncatedMean(x, above);
  const double censoredMean = kept * truncatedMean + cut * x;
  const double dm = truncatedMean - censoredMean;
  const double dx = x - censoredMean;
  return kept * (truncatedVariance + dm * dm) + cut * dx * dx;
}

double NormalDistribution::BoundedCDF(double x, double bound, bool above) const {
  RequireParameters(kCdfUnset);
  if (above ? x > bound : x < bound) return CDF(x);
  return -1.0;
}

double NormalDistribution::BoundedInvCDF(double p, double bound, bool above) const {
  RequireParameters(kCdfUnset);
  const double value = InvCDF(p);
  if (std::isnan(value)) return value;
  return above ? std::max(value, bound) : std::min(value, bound);
}

double NormalDistribution::PdfDerivative(double x) const {
  const double d = (mean - x) / sd;
  return d * NormalPdf(d) / (sd * sd);
}

double NormalDistribution::PdfSecondDerivative(double x) const {
  const double d = (mean - x) / sd;
  return -NormalPdf(d) * (1.0 - d * d) / (sd * sd * sd);
}

double NormalDistribution::LogPdfDerivative(double x) const { return (mean - x) / (sd * sd); }

double NormalDistribution::LogPdfSecondDerivative(double) const { return -1.0 / (sd * sd); }

}  // namespace qv
