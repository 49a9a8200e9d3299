/*
 * Evaluates a record's log likelihood, its two derivatives and its posterior moments for a normal
 * ability on an evenly spaced grid. SetParameters fills the per-cell tables and marks the kernel
 * ready; until it has succeeded, RecordTerms and Posterior refuse to work. RecordTerms takes the
 * quick route of three sums over the tables and hands over to RecordInLogs when the first sum is
 * too small or too large. Posterior works with logarithms from the start and uses only the means
 * and σ, not the tables.
 */
#include "procedures/mml/MmlCellKernel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>

#include "numerics/Exceptions.h"

namespace qv {

namespace {

// Sums outside this range are redone in logarithms: below it the sum has lost digits to
// underflow, above it the moments could overflow.
constexpr double kTinySum = 1e-280;
constexpr double kHugeSum = 1e280;

// NaN and infinity fail these comparisons too, so one test covers negative, missing and non-finite
// values.
inline bool IsPoint(double p) { return p >= 0.0 && p < MmlKernel::kMissing; }

}  // namespace

MmlCellKernel::MmlCellKernel(int pointCount, double minimum, double range, int cellCount, bool separateSigmas)
    : cellCount_(cellCount), separate_(separateSigmas) {
  // Written as !(range > 0.0) so that a NaN range is refused as well. The test also keeps the
  // division by pointCount - 1 below from dividing by zero.
  if (pointCount < 2 || !(range > 0.0) || !std::isfinite(minimum) || !std::isfinite(range) || cellCount < 1)
    throw QvException("MML cell kernel: needs at least two points over a positive range and one cell.");
  step_ = range / (pointCount - 1);
  points_.resize(static_cast<std::size_t>(pointCount));
  // Five points from -2 over a range of 4 have step 1 and lie at -2, -1, 0, 1 and 2. Multiplying
  // by q, rather than adding the step repeatedly, keeps rounding errors from building up along the
  // grid.
  for (int q = 0; q < pointCount; ++q) points_[static_cast<std::size_t>(q)] = minimum + step_ * q;
  const auto n = static_cast<std::size_t>(cellCount);
  means_.assign(n, 0.0);
  sigmas_.assign(n, 1.0);
  logConstant_.assign(n, 0.0);
  logPriorMass_.assign(n, 0.0);
  rows_.assign(n * 3 * static_cast<std::size_t>(pointCount), 0.0);
}

MmlStatus MmlCellKernel::SetParameters(const double* theta) {
  // Cleared before anything is overwritten: a return at a bad cell leaves the tables partly new
  // and partly old, and the flag keeps them from being used.
  ready_ = false;
  const int count = PointCount();
  const auto uq = static_cast<std::size_t>(count);
  for (int c = 0; c < cellCount_; ++c) {
    const double mu = theta[c];
    const double sigma = theta[SigmaIndex(c)];
    if (!(sigma > 0.0)) return MmlStatus::kNonPositiveSigma;
    // σ² is a divisor below, so it must be a normal double. A σ of 1e-155 is positive, yet its
    // square of about 1e-310 lies below DBL_MIN.
    if (!std::isfinite(mu) || !std::isfinite(sigma) || !(sigma * sigma >= DBL_MIN) ||
        !std::isfinite(sigma * sigma))
      return MmlStatus::kInvalidParameter;
    const auto uc = static_cast<std::size_t>(c);
    means_[uc] = mu;
    sigmas_[uc] = sigma;
    logConstant_[uc] = std::log(step_) - std::log(sigma) - 0.5 * std::log(2.0 * std::numbers::pi);
    const double inverseTwoSigma2 = 0.5 / (sigma * sigma);
    double* a = rows_.data() + uc * 3 * uq;
    double* b = a + uq;
    double* s = b + uq;
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t q = 0; q < uq; ++q) {
      const double d = points_[q] - mu;
      const double phi = std::exp(-d * d * inverseTwoSigma2);
      a[q] = phi;
      b[q] = phi * d;
      s[q] = phi * d * d;
      nearest = std::min(nearest, d * d);
    }
    // Σ_q φ_q relative to the largest φ_q, which is 1 there.
    double relative = 0.0;
    // A second loop is needed because the smallest squared distance is known only after the first.
    // With μ = 100, σ = 1 and a last point at 4, each φ underflows to 0 (the largest is
    // exp(-4608)), but this sum is at least 1 and its logarithm finite; the term in nearest puts
    // the scale back.
    for (std::size_t q = 0; q < uq; ++q) {
      const double d = points_[q] - mu;
      relative += std::exp(-(d * d - nearest) * inverseTwoSigma2);
    }
    logPriorMass_[uc] = logConstant_[uc] - nearest * inverseTwoSigma2 + std::log(relative);
  }
  ready_ = true;
  return MmlStatus::kOk;
}

// Repeats the sums with each weight divided by the largest. Two terms of 1e-300 add up to 2e-300,
// below kTinySum; here largest is about -690.8, both weights are 1, and adding ln 2 gives about
// -690.1. The moments need no correction, since the common factor cancels in their ratios.
MmlStatus MmlCellKernel::RecordInLogs(int cell, const double* p, double& logL, double& m1, double& m2) const {
  const auto uc = static_cast<std::size_t>(cell);
  const double mu = means_[uc];
  const double sigma = sigmas_[uc];
  const double inverseTwoSigma2 = 0.5 / (sigma * sigma);
  const int count = PointCount();
  double largest = -std::numeric_limits<double>::infinity();
  std::vector<double> v(static_cast<std::size_t>(count));
  for (int q = 0; q < count; ++q) {
    const auto uq = static_cast<std::size_t>(q);
    if (p[q] > 0.0) {
      const double d = points_[uq] - mu;
      v[uq] = -d * d * inverseTwoSigma2 + std::log(p[q]);
      largest = std::max(largest, v[uq]);
    } else {
      v[uq] = -std::numeric_limits<double>::infinity();
    }
  }
  // This must come before the next loop, where subtracting -infinity from -infinity would give
  // NaN. Past it, one weight is exp(0) = 1, so s0 is at least 1 and can be divided by.
  if (largest == -std::numeric_limits<double>::infinity()) return MmlStatus::kZeroLikelihood;
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;
  for (int q = 0; q < count; ++q) {
    const auto uq = static_cast<std::size_t>(q);
    const double w = std::exp(v[uq] - largest);
    const double d = points_[uq] - mu;
    s0 += w;
    s1 += w * d;
    s2 += w * d * d;
  }
  logL = logConstant_[uc] + largest + std::log(s0);
  m1 = s1 / s0;
  m2 = s2 / s0;
  return std::isfinite(logL) ? MmlStatus::kOk : MmlStatus::kOverflow;
}

bool MmlCellKernel::CheckPoints(const double* p) const {
  const int count = PointCount();
  for (int q = 0; q < count; ++q)
    if (!IsPoint(p[q])) return false;
  return true;
}

// The check is a template parameter, so the version for records already checked carries no test of
// the points.
template <bool check>
MmlStatus MmlCellKernel::RecordTerms(int cell, const double* p, double& logL, double& dMu, double& dSigma) const {
  if (!ready_) return MmlStatus::kInvalidParameter;
  if (cell < 0 || cell >= cellCount_) return MmlStatus::kMissingInput;
  const int count = PointCount();
  const auto uq = static_cast<std::size_t>(count);
  const double* a = rows_.data() + static_cast<std::size_t>(cell) * 3 * uq;
  const double* b = a + uq;
  const double* s = b + uq;
  if (check && !CheckPoints(p)) return MmlStatus::kMissingInput;
  // The reduction lets the sums be added in parallel lanes, so the order of addition, and with it
  // the last digits, may differ from a plain loop.
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;
#pragma omp simd reduction(+ : s0, s1, s2)
  for (int q = 0; q < count; ++q) {
    const double pq = p[q];
    s0 += a[q] * pq;
    s1 += b[q] * pq;
    s2 += s[q] * pq;
  }
  const auto uc = static_cast<std::size_t>(cell);
  double value = 0.0, m1 = 0.0, m2 = 0.0;
  // A NaN sum fails both comparisons and so also takes the logarithmic route.
  if (s0 >= kTinySum && s0 <= kHugeSum) {
    value = logConstant_[uc] + std::log(s0);
    m1 = s1 / s0;
    m2 = s2 / s0;
  } else {
    const MmlStatus status = RecordInLogs(cell, p, value, m1, m2);
    if (status != MmlStatus::kOk) return status;
  }
  const double sigma = sigmas_[uc];
  const double inverseSigma2 = 1.0 / (sigma * sigma);
  // From here mu and sd are derivatives, not parameters. With σ = 2 and m2 = 12, sd is (12/4 -
  // 1)/2 = 1, the same as 12/8 - 1/2.
  const double mu = m1 * inverseSigma2;
  const double sd = (m2 * inverseSigma2 - 1.0) / sigma;
  if (!std::isfinite(value) || !std::isfinite(mu) || !std::isfinite(sd)) return MmlStatus::kOverflow;
  // The results are stored only after all three have proved finite, so a failed call leaves the
  // caller's variables as they were.
  logL = value;
  dMu = mu;
  dSigma = sd;
  return MmlStatus::kOk;
}

// The template body is in this source file while the header's inline Record and RecordChecked call
// it from elsewhere, so both versions must be instantiated here.
template MmlStatus MmlCellKernel::RecordTerms<true>(int, const double*, double&, double&, double&) const;
template MmlStatus MmlCellKernel::RecordTerms<false>(int, const double*, double&, double&, double&) const;

MmlPosterior MmlCellKernel::Posterior(int cell, const double* p) const {
  const MmlPosterior missing{MmlKernel::kMissing, MmlKernel::kMissing};
  if (!ready_ || cell < 0 || cell >= cellCount_) return missing;
  if (!CheckPoints(p)) return missing;
  const int count = PointCount();
  const auto uc = static_cast<std::size_t>(cell);
  const double mu = means_[uc];
  const double inverseTwoSigma2 = 0.5 / (sigmas_[uc] * sigmas_[uc]);
  // Weights relative to the largest log weight, so that neither a far mean nor tiny
  // point likelihoods lose the posterior.
  std::vector<double> v(static_cast<std::size_t>(count));
  double largest = -std::numeric_limits<double>::infinity();
  for (int q = 0; q < count; ++q) {
    const auto uq = static_cast<std::size_t>(q);
    const double d = points_[uq] - mu;
    v[uq] = p[q] > 0.0 ? -d * d * inverseTwoSigma2 + std::log(p[q]) : -std::numeric_limits<double>::infinity();
    largest = std::max(largest, v[uq]);
  }
  // No point has a positive likelihood in this case, so there is no weight to average over.
  if (!std::isfinite(largest)) return missing;
  double total = 0.0, first = 0.0;
  for (int q = 0; q < count; ++q) {
    const auto uq = static_cast<std::size_t>(q);
    v[uq] = std::exp(v[uq] - largest);
    total += v[uq];
    first += v[uq] * points_[uq];
  }
  // The normal constant is left out of the weights because it cancels in this ratio. Weights 0.5,
  // 1 and 0.5 at -1, 0 and 1 give total 2, mean 0 and variance 1/2.
  const double mean = first / total;
  double second = 0.0;
  // The spread is summed about the mean just found, which avoids the loss of digits from
  // subtracting two large squares.
  for (int q = 0; q < count; ++q) {
    const auto uq = static_cast<std::size_t>(q);
    const double d = points_[uq] - mean;
    second += v[uq] * d * d;
  }
  const double variance = second / total;
  if (!std::isfinite(mean) || !std::isfinite(variance)) return missing;
  return {mean, variance};
}

}  // namespace qv
