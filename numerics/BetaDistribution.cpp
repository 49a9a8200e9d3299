#include "numerics/BetaDistribution.h"

#include <cmath>
#include <limits>

#include "numerics/Exceptions.h"
#include "numerics/SpecialFunctions.h"

namespace qv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr const char* kBadBetaArgument = "Bad x in routine betai";
constexpr const char* kPdfUnset = "Beta PDF called without first setting parameters";
constexpr const char* kMeanUnset = "Beta Mean called without first setting parameters";
constexpr const char* kVarianceUnset = "Beta Variance called without first setting parameters";

bool ValidDegrees(double d) { return d > 0.0 && std::isfinite(d); }

// Both tails of F(d1, d2) at x.
detail::TailPair FTails(double d1, double d2, double x) {
  if (!(x >= 0.0)) throw QvException(kBadBetaArgument);
  if (!ValidDegrees(d1) || !ValidDegrees(d2)) return {kNaN, kNaN};
  if (x == 0.0) return {0.0, 1.0};
  if (std::isinf(x)) return {1.0, 0.0};
  // The beta argument y = d1 x/(d2 + d1 x) goes in as the odds d2/(d1 x) of its
  // complement, which keeps both parts exact when y is close to 0 or to 1.
  const double spread = d1 * x;
  const double odds = d2 / spread;
  const double logOdds = std::log(d2) - std::log(d1) - std::log(x);
  return detail::RegularizedBeta(0.5 * d1, 0.5 * d2, detail::BetaArgumentFromOdds(odds, logOdds));
}

}  // namespace

double FDistCdf(double d1, double d2, double x) { return FTails(d1, d2, x).lower; }

double FDistUpperTail(double d1, double d2, double x) { return FTails(d1, d2, x).upper; }

void CBetaDistribution::SetParameters(double alpha, double beta) {
  this->alpha = alpha;
  this->beta = beta;
  logBeta = LnBeta(alpha, beta);
  parametersSet = true;
}

void CBetaDistribution::SetMeanVariance(double m, double v) {
  SetParameters(m * m * (1.0 - m) / v - m, m * (1.0 - m) * (1.0 - m) / v - (1.0 - m));
}

void CBetaDistribution::SetMeanAndCount(double m, double n) {
  SetMeanVariance(m, m * (1.0 - m) / (n - 1.0));
}

void CBetaDistribution::SetModeAndSpread(double c, double d) {
  SetParameters((1.0 - 4.0 * c + 2.0 * c * c + c * d * (1.0 - c)) / (1.0 - c),
                (d - 2.0) * (1.0 - c));
}

void CBetaDistribution::Require(const char* message) const {
  if (!parametersSet) throw QvException(message);
}

double CBetaDistribution::PDF(double x) const {
  Require(kPdfUnset);
  return std::exp((beta - 1.0) * std::log1p(-x) + (alpha - 1.0) * std::log(x) - logBeta);
}

double CBetaDistribution::Mean() const {
  Require(kMeanUnset);
  return alpha / (alpha + beta);
}

double CBetaDistribution::Variance() const {
  Require(kVarianceUnset);
  const double sum = alpha + beta;
  return alpha * beta / (sum * sum * (sum + 1.0));
}

double CBetaDistribution::PdfDerivative(double x) const {
  const double factor = (alpha - 1.0) - (alpha + beta - 2.0) * x;
  return factor *
         std::exp((alpha - 2.0) * std::log(x) + (beta - 2.0) * std::log1p(-x) - logBeta);
}

double CBetaDistribution::LogPdfDerivative(double x) const {
  return (beta - 1.0) / (x - 1.0) + (alpha - 1.0) / x;
}

double CBetaDistribution::LogPdfSecondDerivative(double x) const {
  const double below = x - 1.0;
  return (1.0 - beta) / (below * below) + (1.0 - alpha) / (x * x);
}

}  // namespace qv
