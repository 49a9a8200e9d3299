#include "estimation/run/MmlKernel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "numerics/Exceptions.h"

namespace qv {

namespace {

// The shifted sum Σ ψ_q p_q is trusted between these bounds; outside them the record
// is redone in logarithms. ψ_q <= 1, so below the lower bound the terms that
// underflowed could matter, and above the upper one a sum could overflow.
constexpr double kTinySum = 1e-290;
constexpr double kHugeSum = 1e290;
// A mean beyond this cannot be differenced with the grid without overflow.
constexpr double kLargestMean = 1e300;

// True for a value that carries data: not missing (DBL_MAX), not an infinity, not NaN.
inline bool IsValue(double v) { return std::abs(v) < MmlKernel::kMissing; }

}  // namespace

const char* MmlStatusText(MmlStatus status) {
  switch (status) {
    case MmlStatus::kOk: return "ok";
    case MmlStatus::kNonPositiveSigma: return "residual standard deviation not positive";
    case MmlStatus::kInvalidParameter: return "parameter not finite or out of range";
    case MmlStatus::kMissingInput: return "missing or invalid record value";
    case MmlStatus::kZeroLikelihood: return "record likelihood zero at every point";
    case MmlStatus::kOverflow: return "record terms overflow";
  }
  return "unknown status";
}

// Per-σ constants, computed once per call.
struct MmlKernel::SigmaTerms {
  double sigma = 0.0;
  double sigma2 = 0.0;
  double logSigma = 0.0;
  double inverseSigma = 0.0;      // 1/σ
  double inverseSigma2 = 0.0;     // 1/σ²
  double inverseTwoSigma2 = 0.0;  // 1/(2σ²)
  double ratioStep = 0.0;         // c = exp(-h²/σ²): the factor between successive ratios ψ_{q+1}/ψ_q
  double ratioStep6 = 0.0;        // c⁶
  double ratioStep16 = 0.0;       // c¹⁶ (0 when it underflows: the points it reaches are 0 too)
};

// What the likelihood, the gradient and the posterior share for one record, filled in
// stages (Locate, then Reduce, then FinishLogarithm) so that a block can run each stage
// over several records in a row: their exponentials, point loops and logarithms are
// then independent of each other and overlap in the processor, where one record at a
// time would wait on each in turn.
struct MmlKernel::RecordSums {
  MmlStatus status = MmlStatus::kOk;
  double mu = 0.0;
  int nearest = 0;             // the point nearest μ
  double firstRatioUp = 0.0;   // ψ_{k+1}/ψ_k
  double firstRatioDown = 0.0; // ψ_{k-1}/ψ_k
  double ratio = 0.0;          // Σ φ_q p_q / Φ, while its logarithm is still to be taken
  bool logarithmPending = false;
  double logRatio = 0.0;       // ln(Σ φ_q p_q / Φ)
  double meanOffset = 0.0;     // Σ (t_q - μ) φ_q p_q / Σ φ_q p_q
  double meanSquare = 0.0;     // Σ (t_q - μ)² φ_q p_q / Σ φ_q p_q
  double weightSum = 0.0;      // Σ of the posterior weights as they stand in the workspace
  bool weightsInWorkspace = false;  // the workspace holds φ_q p_q (scaled), not φ_q
};

MmlWorkspace::MmlWorkspace(const MmlKernel& kernel)
    : psi_(static_cast<std::size_t>(kernel.PointCount() + 2 * MmlKernel::kLanes), 0.0),
      gradient_(static_cast<std::size_t>(kernel.ParameterCount()), 0.0) {}

MmlKernel::MmlKernel(int pointCount, double minimum, double range, int xLength)
    : minimum_(minimum), step_(0.0), xLength_(xLength) {
  if (pointCount < 1) throw QvException("MML kernel: the quadrature needs at least one point.");
  if (xLength < 0) throw QvException("MML kernel: negative model-row length.");
  if (!std::isfinite(minimum)) throw QvException("MML kernel: quadrature minimum not finite.");
  if (pointCount > 1 && !(range > 0.0 && std::isfinite(range)))
    throw QvException("MML kernel: quadrature range must be positive and finite.");
  if (pointCount > 1) {
    step_ = range / (pointCount - 1);
    inverseStep_ = 1.0 / step_;
  }
  points_.resize(static_cast<std::size_t>(pointCount));
  // The same expression as the run loop's grid, so both see identical points.
  for (int q = 0; q < pointCount; ++q)
    points_[static_cast<std::size_t>(q)] =
        pointCount > 1 ? minimum + range / (pointCount - 1) * q : minimum;
}

void MmlKernel::CheckWorkspace(const MmlWorkspace& workspace) const {
  if (workspace.psi_.size() < points_.size() + 2 * kLanes ||
      workspace.gradient_.size() < static_cast<std::size_t>(ParameterCount()))
    throw QvException("MML kernel: workspace made for a smaller kernel.");
}

MmlStatus MmlKernel::CheckParameters(const double* beta, double sigma, SigmaTerms& terms) const {
  if (!(sigma > 0.0)) return MmlStatus::kNonPositiveSigma;
  if (!std::isfinite(sigma)) return MmlStatus::kInvalidParameter;
  const double sigma2 = sigma * sigma;
  // Below this 1/(2σ²) overflows and every exponent becomes inf × 0.
  if (!(sigma2 >= DBL_MIN)) return MmlStatus::kInvalidParameter;
  for (int j = 0; j < xLength_; ++j)
    if (!std::isfinite(beta[j])) return MmlStatus::kInvalidParameter;
  terms.sigma = sigma;
  terms.sigma2 = sigma2;
  terms.logSigma = std::log(sigma);
  terms.inverseSigma = 1.0 / sigma;
  terms.inverseSigma2 = 1.0 / sigma2;
  terms.inverseTwoSigma2 = 0.5 / sigma2;
  terms.ratioStep = std::exp(-step_ * step_ * terms.inverseSigma2);
  const double c2 = terms.ratioStep * terms.ratioStep;
  const double c4 = c2 * c2;
  terms.ratioStep6 = c4 * c2;
  terms.ratioStep16 = (c4 * c4) * (c4 * c4);
  return MmlStatus::kOk;
}

int MmlKernel::NearestPoint(double mu) const {
  const int last = PointCount() - 1;
  if (last == 0) return 0;
  const double u = (mu - minimum_) * inverseStep_;
  if (!(u > 0.0)) return 0;
  if (u >= last) return last;
  return std::min(static_cast<int>(u + 0.5), last);
}

// Stage 1: μ, the point k nearest μ and the first ratios of ψ_q = φ_q / φ_k on each side.
//
// Moving one point away from k multiplies ψ by r = exp(-(d_{q±1}² - d_q²)/(2σ²)), and r
// itself shrinks by c = exp(-h²/σ²) each step, so products build the whole column from
// the first ratio on each side (Walk). Every factor is at most 1 walking outward from
// the peak, so nothing overflows, and a ψ that underflows is one whose true value is
// below the smallest double.
//
// The two first ratios multiply to c, so when k has neighbours on both sides one
// exponential gives both: r_up = exp(-h(2d_k + h)/(2σ²)) lies in [c, 1] because
// |d_k| <= h/2, and r_down = c / r_up.
MmlStatus MmlKernel::Locate(const double* x, const double* beta, const SigmaTerms& terms,
                            RecordSums& sums) const {
  double mu = 0.0;
  for (int j = 0; j < xLength_; ++j) {
    if (!IsValue(x[j])) return MmlStatus::kMissingInput;
    mu += beta[j] * x[j];
  }
  if (!(std::abs(mu) < kLargestMean)) return MmlStatus::kOverflow;
  sums.mu = mu;
  const int count = PointCount();
  const int nearest = NearestPoint(mu);
  sums.nearest = nearest;
  if (count == 1) return MmlStatus::kOk;
  const double h = step_;
  const double dk = points_[static_cast<std::size_t>(nearest)] - mu;
  const double c = terms.ratioStep;
  const bool up = nearest < count - 1;
  const bool down = nearest > 0;
  double rUp = 0.0;
  double rDown = 0.0;
  if (up) rUp = std::exp(-h * (2.0 * dk + h) * terms.inverseTwoSigma2);
  if (down) {
    if (up && c >= DBL_MIN && rUp >= c)
      rDown = c / rUp;
    else
      rDown = std::exp(-h * (h - 2.0 * dk) * terms.inverseTwoSigma2);
  }
  sums.firstRatioUp = rUp;
  sums.firstRatioDown = rDown;
  return MmlStatus::kOk;
}

// ψ at peak[direction × j] for j = 1 .. steps, from the first ratio r_0: ψ_j = ψ_{j-1} r_{j-1}
// with r_i = r_0 c^i. One chain of products would make every point wait for the one
// before it; instead four interleaved chains advance four points at a time:
// ψ_{j+4} = ψ_j × r_j⁴ c⁶, and that factor itself grows by c¹⁶ per round. The
// workspace has kLanes spare slots at each end, so the last round writes whole lanes.
template <int direction>
void MmlKernel::Walk(double* peak, int steps, double r0, const SigmaTerms& terms) {
  if (steps <= 0) return;
  const double c = terms.ratioStep;
  double value[kLanes];
  double factor[kLanes];
  double r = r0;
  double v = 1.0;
  for (int l = 0; l < kLanes; ++l) {
    v *= r;
    r *= c;
    value[l] = v;
    factor[l] = (r * r) * (r * r) * terms.ratioStep6;
    peak[direction * (l + 1)] = v;
  }
  for (int j = kLanes + 1; j <= steps; j += kLanes) {
    for (int l = 0; l < kLanes; ++l) {
      value[l] *= factor[l];
      factor[l] *= terms.ratioStep16;
      peak[direction * (j + l)] = value[l];
    }
  }
}

namespace {

struct PointSums {
  double phi = 0.0;
  double s0 = 0.0;
  double s1 = 0.0;
  double s2 = 0.0;
  double bad = 0.0;  // counts unusable p_q; a double so the loop stays one vector type
};

// Σ ψ_q, Σ ψ_q p_q, Σ ψ_q p_q d_q, Σ ψ_q p_q d_q² over points [begin, end).
inline PointSums SumPoints(const double* psi, const double* p, const double* t, double mu,
                           int begin, int end) {
  double phi = 0.0, s0 = 0.0, s1 = 0.0, s2 = 0.0, bad = 0.0;
#pragma omp simd reduction(+ : phi, s0, s1, s2, bad)
  for (int q = begin; q < end; ++q) {
    const double pq = p[q];
    bad += ((pq >= 0.0) & (pq < MmlKernel::kMissing)) ? 0.0 : 1.0;
    const double w = psi[q] * pq;
    const double d = t[q] - mu;
    phi += psi[q];
    s0 += w;
    s1 += w * d;
    s2 += w * d * d;
  }
  return {phi, s0, s1, s2, bad};
}

}  // namespace

// Stage 2: the column ψ and the per-point sums the likelihood and both derivatives
// share; a record whose shifted sum is too small (or large) to trust is redone here in
// logarithms.
MmlStatus MmlKernel::Reduce(const double* p, const SigmaTerms& terms, RecordSums& sums,
                            double* psi) const {
  const int count = PointCount();
  const int nearest = sums.nearest;
  const double mu = sums.mu;
  psi[nearest] = 1.0;
  Walk<+1>(psi + nearest, count - 1 - nearest, sums.firstRatioUp, terms);
  Walk<-1>(psi + nearest, nearest, sums.firstRatioDown, terms);

  // Two halves with their own sums, so that the additions form two independent chains.
  const double* t = points_.data();
  const int half = count / 2;
  const PointSums a = SumPoints(psi, p, t, mu, 0, half);
  const PointSums b = SumPoints(psi, p, t, mu, half, count);
  if (a.bad + b.bad != 0.0) return MmlStatus::kMissingInput;
  const double phi = a.phi + b.phi;
  double s0 = a.s0 + b.s0;
  double s1 = a.s1 + b.s1;
  double s2 = a.s2 + b.s2;

  // phi >= 1 (ψ at the nearest point is 1), so the ratio is representable.
  if (s0 >= kTinySum && s0 <= kHugeSum) {
    const double inverse = 1.0 / s0;
    sums.ratio = s0 / phi;
    sums.logarithmPending = true;
    sums.meanOffset = s1 * inverse;
    sums.meanSquare = s2 * inverse;
    sums.weightSum = s0;
    sums.weightsInWorkspace = false;
    return MmlStatus::kOk;
  }

  // Redo the record in logarithms: the log weight of point q relative to point k is
  // -(d_q² - d_k²)/(2σ²) + ln p_q, with d_q² - d_k² factored so that a far mean does
  // not square to infinity.
  const double tk = t[nearest];
  double largest = -std::numeric_limits<double>::infinity();
  for (int q = 0; q < count; ++q) {
    if (p[q] > 0.0) {
      const double v = -(t[q] - tk) * (t[q] + tk - 2.0 * mu) * terms.inverseTwoSigma2 +
                       std::log(p[q]);
      psi[q] = v;
      largest = std::max(largest, v);
    } else {
      psi[q] = -std::numeric_limits<double>::infinity();
    }
  }
  if (largest == -std::numeric_limits<double>::infinity()) return MmlStatus::kZeroLikelihood;
  s0 = s1 = s2 = 0.0;
  for (int q = 0; q < count; ++q) {
    const double w = std::exp(psi[q] - largest);
    psi[q] = w;
    const double d = t[q] - mu;
    s0 += w;
    s1 += w * d;
    s2 += w * d * d;
  }
  sums.logRatio = largest + std::log(s0) - std::log(phi);
  sums.logarithmPending = false;
  sums.meanOffset = s1 / s0;
  sums.meanSquare = s2 / s0;
  sums.weightSum = s0;
  sums.weightsInWorkspace = true;
  return MmlStatus::kOk;
}

// Stage 3.
void MmlKernel::FinishLogarithm(RecordSums& sums) {
  if (sums.logarithmPending) {
    sums.logRatio = std::log(sums.ratio);
    sums.logarithmPending = false;
  }
}

MmlStatus MmlKernel::RecordTerms(const double* x, const double* p, const double* beta,
                                 const SigmaTerms& terms, RecordSums& sums, double* psi) const {
  MmlStatus status = Locate(x, beta, terms, sums);
  if (status == MmlStatus::kOk) status = Reduce(p, terms, sums, psi);
  if (status == MmlStatus::kOk) FinishLogarithm(sums);
  return status;
}

namespace {

// ln L and the gradient from the shared sums; false when a result is not finite.
template <typename Sums, typename Terms>
bool RecordResults(const Sums& sums, const Terms& terms, const double* x, int xLength,
                   double& logL, double* gradient) {
  logL = sums.logRatio - terms.logSigma;
  // ∂lnL/∂β = x Σ(t-μ)φp / (σ³ L Φ) = x (S1/S0) / σ², since σ L Φ = S0.
  const double betaFactor = sums.meanOffset * terms.inverseSigma2;
  // ∂lnL/∂σ = Σ((t-μ)² - σ²)φp / (σ⁴ L Φ) = (S2/S0 - σ²) / σ³.
  const double sigmaDerivative = (sums.meanSquare * terms.inverseSigma2 - 1.0) * terms.inverseSigma;
  bool finite = std::isfinite(logL) && std::isfinite(betaFactor) && std::isfinite(sigmaDerivative);
  for (int j = 0; j < xLength; ++j) {
    gradient[j] = x[j] * betaFactor;
    finite = finite && std::isfinite(gradient[j]);
  }
  gradient[xLength] = sigmaDerivative;
  return finite;
}

}  // namespace

MmlStatus MmlKernel::LogLikelihood(const double* x, const double* p, const double* beta,
                                   double sigma, double& logL, std::span<double> gradient,
                                   MmlWorkspace& workspace) const {
  CheckWorkspace(workspace);
  SigmaTerms terms;
  MmlStatus status = CheckParameters(beta, sigma, terms);
  if (status != MmlStatus::kOk) return status;
  RecordSums sums;
  double* psi = workspace.psi_.data() + kLanes;
  status = RecordTerms(x, p, beta, terms, sums, psi);
  if (status != MmlStatus::kOk) return status;
  double* out = workspace.gradient_.data();
  double value = 0.0;
  if (!RecordResults(sums, terms, x, xLength_, value, out)) return MmlStatus::kOverflow;
  logL = value;
  if (!gradient.empty()) {
    const std::size_t n = std::min(gradient.size(), static_cast<std::size_t>(ParameterCount()));
    std::copy(out, out + n, gradient.begin());
  }
  return MmlStatus::kOk;
}

// Every record of a block, in record order, handed to sink(i, w, ln L_i, g_i) until the
// first record that fails. Records go through the stages a batch at a time; the sink
// still sees them one after the other, so sums come out as one record after another.
template <typename Sink>
MmlBlockResult MmlKernel::ForEachRecord(const MmlBlock& block, const double* beta, double sigma,
                                        MmlWorkspace& workspace, Sink&& sink) const {
  CheckWorkspace(workspace);
  SigmaTerms terms;
  const MmlStatus parameterStatus = CheckParameters(beta, sigma, terms);
  if (parameterStatus != MmlStatus::kOk) return {parameterStatus, 0};

  const std::size_t xStride = static_cast<std::size_t>(xLength_);
  const std::size_t pStride = static_cast<std::size_t>(PointCount());
  double* psi = workspace.psi_.data() + kLanes;
  double* g = workspace.gradient_.data();
  RecordSums batch[kBatch];
  for (std::size_t start = 0; start < block.count; start += kBatch) {
    const int size = static_cast<int>(std::min<std::size_t>(kBatch, block.count - start));
    for (int b = 0; b < size; ++b) {
      const std::size_t i = start + static_cast<std::size_t>(b);
      const double w = block.weights != nullptr ? block.weights[i] : 1.0;
      batch[b].status = IsValue(w) ? Locate(block.x + i * xStride, beta, terms, batch[b])
                                   : MmlStatus::kMissingInput;
    }
    for (int b = 0; b < size; ++b) {
      if (batch[b].status != MmlStatus::kOk) continue;
      const std::size_t i = start + static_cast<std::size_t>(b);
      batch[b].status = Reduce(block.points + i * pStride, terms, batch[b], psi);
    }
    for (int b = 0; b < size; ++b)
      if (batch[b].status == MmlStatus::kOk) FinishLogarithm(batch[b]);
    for (int b = 0; b < size; ++b) {
      const std::size_t i = start + static_cast<std::size_t>(b);
      if (batch[b].status != MmlStatus::kOk) return {batch[b].status, i};
      double logL = 0.0;
      if (!RecordResults(batch[b], terms, block.x + i * xStride, xLength_, logL, g))
        return {MmlStatus::kOverflow, i};
      sink(i, block.weights != nullptr ? block.weights[i] : 1.0, logL, g);
    }
  }
  return {MmlStatus::kOk, block.count};
}

MmlBlockResult MmlKernel::Accumulate(const MmlBlock& block, const double* beta, double sigma,
                                     double& logLikelihood, std::span<double> gradient,
                                     std::span<double> outer, std::span<double> scores,
                                     MmlWorkspace& workspace) const {
  const std::size_t n = static_cast<std::size_t>(ParameterCount());
  if (gradient.size() < n || (!outer.empty() && outer.size() < n * n) ||
      (!scores.empty() && scores.size() < block.count * n))
    throw QvException("MML kernel: output arrays too short for the block.");
  const bool wantOuter = !outer.empty();
  const bool wantScores = !scores.empty();
  double sumLogL = 0.0;
  const MmlBlockResult result =
      ForEachRecord(block, beta, sigma, workspace, [&](std::size_t i, double w, double logL, const double* g) {
        sumLogL += w * logL;
        for (std::size_t a = 0; a < n; ++a) gradient[a] += w * g[a];
        if (wantOuter) {
          // Upper triangle only; mirrored once at the end.
          for (std::size_t a = 0; a < n; ++a) {
            const double wa = w * g[a];
            double* row = outer.data() + a * n;
            for (std::size_t c = a; c < n; ++c) row[c] += wa * g[c];
          }
        }
        if (wantScores) std::copy(g, g + n, scores.begin() + static_cast<std::ptrdiff_t>(i * n));
      });
  logLikelihood += sumLogL;
  if (wantOuter)
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = a + 1; b < n; ++b) outer[b * n + a] = outer[a * n + b];
  return result;
}

MmlBlockResult MmlKernel::Evaluate(const MmlBlock& block, const double* beta, double sigma,
                                   std::span<double> logLikelihoods, std::span<double> scores,
                                   MmlWorkspace& workspace) const {
  const std::size_t n = static_cast<std::size_t>(ParameterCount());
  if (logLikelihoods.size() < block.count || scores.size() < block.count * n)
    throw QvException("MML kernel: output arrays too short for the block.");
  return ForEachRecord(block, beta, sigma, workspace, [&](std::size_t i, double, double logL, const double* g) {
    logLikelihoods[i] = logL;
    std::copy(g, g + n, scores.begin() + static_cast<std::ptrdiff_t>(i * n));
  });
}

MmlPosterior MmlKernel::Posterior(const double* x, const double* p, const double* beta,
                                  double sigma, MmlWorkspace& workspace) const {
  CheckWorkspace(workspace);
  const MmlPosterior missing{kMissing, kMissing};
  SigmaTerms terms;
  if (CheckParameters(beta, sigma, terms) != MmlStatus::kOk) return missing;
  RecordSums sums;
  double* psi = workspace.psi_.data() + kLanes;
  if (RecordTerms(x, p, beta, terms, sums, psi) != MmlStatus::kOk) return missing;
  // Two passes over the posterior weights: the mean, then the spread about it, so the
  // variance does not come from a difference of large moments.
  const int count = PointCount();
  const double* t = points_.data();
  const double total = sums.weightSum;
  double first = 0.0;
  for (int q = 0; q < count; ++q) {
    const double w = sums.weightsInWorkspace ? psi[q] : psi[q] * p[q];
    first += w * t[q];
  }
  const double mean = first / total;
  double second = 0.0;
  for (int q = 0; q < count; ++q) {
    const double w = sums.weightsInWorkspace ? psi[q] : psi[q] * p[q];
    const double d = t[q] - mean;
    second += w * d * d;
  }
  const double variance = second / total;
  if (!IsValue(mean) || !IsValue(variance)) return missing;
  return {mean, variance};
}

double PlausibleValue(double mean, double variance, double errorVariance, double e, double z) {
  if (!IsValue(mean) || !(variance >= 0.0 && variance < MmlKernel::kMissing) ||
      !(errorVariance >= 0.0 && errorVariance < MmlKernel::kMissing))
    return MmlKernel::kMissing;
  const double value = mean + std::sqrt(variance) * e + std::sqrt(errorVariance) * z;
  return IsValue(value) ? value : MmlKernel::kMissing;
}

}  // namespace qv
