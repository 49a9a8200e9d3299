#include "estimation/run/MmlKernel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "numerics/Exceptions.h"
#include "platform/ParallelChunks.h"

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

// A record's normal weights are built from a per-σ table of factors times powers of a
// per-record ratio (see FactorSums) when every factor the grid can ask for is at least
// this large, so that none has lost precision to underflow ...
constexpr double kSmallestFactor = 1e-290;
// ... and the record's powers stay within e^±kLargestPowerExponent; otherwise the
// record takes the walk outward from its nearest point, which has neither limit.
constexpr double kLargestPowerExponent = 690.0;

// Four adjacent points of a record (kLanes), one operation for all four: Quad where the
// processor has 256-bit registers, PairQuad (two 128-bit halves) elsewhere. Either way
// the arithmetic is IEEE arithmetic on each element, so every result is the one four
// scalar operations would give, whatever instructions the compiler picks. The helpers
// take vectors by reference only, so no function passes a 256-bit vector by value.
typedef double Pair __attribute__((vector_size(2 * sizeof(double))));
typedef double Quad __attribute__((vector_size(4 * sizeof(double))));
struct PairQuad {
  Pair low;
  Pair high;
};

[[gnu::always_inline]] inline PairQuad operator*(const PairQuad& a, const PairQuad& b) {
  return {a.low * b.low, a.high * b.high};
}
[[gnu::always_inline]] inline PairQuad& operator*=(PairQuad& a, const PairQuad& b) {
  a.low *= b.low;
  a.high *= b.high;
  return a;
}
[[gnu::always_inline]] inline PairQuad& operator+=(PairQuad& a, const PairQuad& b) {
  a.low += b.low;
  a.high += b.high;
  return a;
}

// Each vector on its own, so that the compiler keeps the halves in registers.
[[gnu::always_inline]] inline void Load(Quad& v, const double* a) { std::memcpy(&v, a, sizeof v); }
[[gnu::always_inline]] inline void Load(PairQuad& v, const double* a) {
  std::memcpy(&v.low, a, sizeof v.low);
  std::memcpy(&v.high, a + 2, sizeof v.high);
}
[[gnu::always_inline]] inline void Store(double* a, const Quad& v) { std::memcpy(a, &v, sizeof v); }
[[gnu::always_inline]] inline void Store(double* a, const PairQuad& v) {
  std::memcpy(a, &v.low, sizeof v.low);
  std::memcpy(a + 2, &v.high, sizeof v.high);
}
[[gnu::always_inline]] inline void Fill(Quad& v, double a, double b, double c, double d) { v = Quad{a, b, c, d}; }
[[gnu::always_inline]] inline void Fill(PairQuad& v, double a, double b, double c, double d) {
  v.low = Pair{a, b};
  v.high = Pair{c, d};
}
[[gnu::always_inline]] inline double Lane(const Quad& v, int i) { return v[i]; }
[[gnu::always_inline]] inline double Lane(const PairQuad& v, int i) { return i < 2 ? v.low[i] : v.high[i - 2]; }
// Written so that they become the processor's minimum and maximum instructions.
[[gnu::always_inline]] inline void KeepLowest(Quad& a, const Quad& b) { a = a < b ? a : b; }
// The two-half form keeps its running extreme in the low half only (the high half stays
// at its start), which leaves two more registers for the sums.
[[gnu::always_inline]] inline void KeepLowest(PairQuad& a, const PairQuad& b) {
  a.low = a.low < b.low ? a.low : b.low;
  a.low = a.low < b.high ? a.low : b.high;
}
[[gnu::always_inline]] inline void KeepHighest(Quad& a, const Quad& b) { a = a > b ? a : b; }
[[gnu::always_inline]] inline void KeepHighest(PairQuad& a, const PairQuad& b) {
  a.low = a.low > b.low ? a.low : b.low;
  a.low = a.low > b.high ? a.low : b.high;
}
// The four lanes added in one fixed order.
template <typename V>
[[gnu::always_inline]] inline double AddLanes(const V& v) {
  return (Lane(v, 0) + Lane(v, 1)) + (Lane(v, 2) + Lane(v, 3));
}

// e^x. Inside the grid the exponent of a record's ratio is at most h²/(2σ²) in size, a
// few hundredths for common grids and σ. Up to |x| = 1/8 the Taylor series to x^10 is
// e^x to within 3e-18 relative (the first term left out, x^11/11!, is below 2.9e-18),
// and Horner's rule rounds it to about an ulp; beyond that, the library's exp.
inline double Exponential(double x) {
  if (!(std::abs(x) <= 0.125)) return std::exp(x);
  double sum = 1.0 / 3628800.0;  // 1/10!
  sum = sum * x + 1.0 / 362880.0;
  sum = sum * x + 1.0 / 40320.0;
  sum = sum * x + 1.0 / 5040.0;
  sum = sum * x + 1.0 / 720.0;
  sum = sum * x + 1.0 / 120.0;
  sum = sum * x + 1.0 / 24.0;
  sum = sum * x + 1.0 / 6.0;
  sum = sum * x + 0.5;
  sum = sum * x + 1.0;
  return sum * x + 1.0;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
bool ProcessorHasWideVectors() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#else
bool ProcessorHasWideVectors() { return false; }
#endif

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
  // G_j = exp(-(j h)²/(2σ²)) at factors[j], for j from -(Q-1) to Q-1 + kLanes-1; null
  // when some G_j the grid needs is below kSmallestFactor.
  const double* factors = nullptr;
  double stepOverSigma2 = 0.0;  // h/σ²
  // A_q = exp(-(t_q - m)²/(2σ²)) at middleFactors[q]; null when one is below
  // kSmallestFactor (see GroupTerms).
  const double* middleFactors = nullptr;
};

// What the likelihood, the gradient and the posterior share for one record taken on its
// own (the posterior, and the records the lanes leave), filled in stages: Locate, then
// Reduce, then FinishLogarithm.
struct MmlKernel::RecordSums {
  MmlStatus status = MmlStatus::kOk;
  double mu = 0.0;
  int nearest = 0;             // the point nearest μ
  bool fromFactors = false;    // ψ from the factor table and powers of rho (see FactorSums)
  double rho = 0.0;            // exp((μ - t_k) h / σ²)
  double largestX = 0.0;       // max |x_j|
  double firstRatioUp = 0.0;   // ψ_{k+1}/ψ_k
  double firstRatioDown = 0.0; // ψ_{k-1}/ψ_k
  double ratio = 0.0;          // Σ φ_q p_q / Φ, while its logarithm is still to be taken
  bool logarithmPending = false;
  double logRatio = 0.0;       // ln(Σ φ_q p_q / Φ)
  double logPrior = 0.0;       // ln Φ, with the density objective (else 0)
  double meanOffset = 0.0;     // Σ (t_q - μ) φ_q p_q / Σ φ_q p_q
  double meanSquare = 0.0;     // Σ (t_q - μ)² φ_q p_q / Σ φ_q p_q
  double weightSum = 0.0;      // Σ of the posterior weights as they stand in the workspace
  bool weightsInWorkspace = false;  // the workspace holds φ_q p_q (scaled), not φ_q
};

MmlWorkspace::MmlWorkspace(const MmlKernel& kernel)
    : psi_(static_cast<std::size_t>(kernel.PointCount() + 2 * MmlKernel::kLanes), 0.0),
      gradient_(static_cast<std::size_t>(kernel.ParameterCount()), 0.0) {}

MmlKernel::MmlKernel(int pointCount, double minimum, double range, int xLength)
    : MmlKernel(pointCount, minimum, range, xLength, MmlLoops::kFastest) {}

MmlKernel::MmlKernel(int pointCount, double minimum, double range, int xLength, MmlLoops loops)
    : minimum_(minimum), middle_(pointCount > 1 ? minimum + 0.5 * range : minimum), step_(0.0),
      xLength_(xLength),
      wide_(loops == MmlLoops::kFastest && ProcessorHasWideVectors()) {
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
  // e_j = j h for j from -(Q-1) to Q-1 + kLanes-1: a group that runs past the last point
  // reads a few more, which carry no weight but must be finite.
  offsets_.resize(static_cast<std::size_t>(2 * pointCount + kLanes - 2));
  for (std::size_t i = 0; i < offsets_.size(); ++i)
    offsets_[i] = (static_cast<int>(i) - (pointCount - 1)) * step_;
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
  terms.stepOverSigma2 = step_ * terms.inverseSigma2;
  terms.ratioStep = std::exp(-step_ * step_ * terms.inverseSigma2);
  const double c2 = terms.ratioStep * terms.ratioStep;
  const double c4 = c2 * c2;
  terms.ratioStep6 = c4 * c2;
  terms.ratioStep16 = (c4 * c4) * (c4 * c4);
  return MmlStatus::kOk;
}

// The factors G_j of the workspace's table for σ, rebuilt only when σ (or the grid)
// changed since the workspace last used it: a caller that goes record by record with
// the same parameters pays for them once. G_{-j} = G_j to the bit.
void MmlKernel::PrepareFactors(SigmaTerms& terms, MmlWorkspace& workspace) const {
  const int count = PointCount();
  const std::size_t size = static_cast<std::size_t>(2 * count + kLanes - 2);
  if (!(workspace.factorSigma_ == terms.sigma && workspace.factorStep_ == step_ &&
        workspace.factors_.size() == size)) {
    workspace.factors_.assign(size, 0.0);
    double* zero = workspace.factors_.data() + (count - 1);
    for (int j = 0; j <= count + kLanes - 2; ++j) {
      const double u = j * step_;
      const double g = std::exp(-(u * u) * terms.inverseTwoSigma2);
      zero[j] = g;
      if (j <= count - 1) zero[-j] = g;
    }
    // The point loops read whole groups of kLanes points from a record's own values.
    workspace.factorsUsable_ = count >= kLanes && zero[count - 1] >= kSmallestFactor;
    workspace.middleFactors_.assign(static_cast<std::size_t>(count), 0.0);
    double smallest = 1.0;
    for (int q = 0; q < count; ++q) {
      const double u = points_[static_cast<std::size_t>(q)] - middle_;
      const double a = std::exp(-(u * u) * terms.inverseTwoSigma2);
      workspace.middleFactors_[static_cast<std::size_t>(q)] = a;
      smallest = std::min(smallest, a);
    }
    workspace.middleFactorsUsable_ = smallest >= kSmallestFactor;
    workspace.factorSigma_ = terms.sigma;
    workspace.factorStep_ = step_;
  }
  terms.factors = workspace.factorsUsable_ ? workspace.factors_.data() + (count - 1) : nullptr;
  terms.middleFactors = workspace.middleFactorsUsable_ ? workspace.middleFactors_.data() : nullptr;
}

inline int MmlKernel::NearestPoint(double mu) const {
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
//
// With the factor table the record needs only rho = exp((μ - t_k) h / σ²) instead (see
// FactorSums), as long as its powers over the grid stay in range.
inline MmlStatus MmlKernel::Locate(const double* x, const double* beta, const SigmaTerms& terms,
                                   RecordSums& sums) const {
  // The largest |x_j| instead of a test per value: a missing or infinite value makes it
  // too large, and a NaN, which no comparison catches, makes μ NaN; only then are the
  // values looked at one by one.
  double mu = 0.0;
  double largestX = 0.0;
  for (int j = 0; j < xLength_; ++j) {
    const double magnitude = std::abs(x[j]);
    largestX = magnitude > largestX ? magnitude : largestX;
    mu += beta[j] * x[j];
  }
  if (!(largestX < kMissing) || std::isnan(mu)) {
    for (int j = 0; j < xLength_; ++j)
      if (!IsValue(x[j])) return MmlStatus::kMissingInput;
  }
  if (!(std::abs(mu) < kLargestMean)) return MmlStatus::kOverflow;
  sums.mu = mu;
  sums.largestX = largestX;
  const int count = PointCount();
  const int nearest = NearestPoint(mu);
  sums.nearest = nearest;
  sums.fromFactors = false;
  if (terms.factors != nullptr) {
    const double exponent = (mu - points_[static_cast<std::size_t>(nearest)]) * step_ * terms.inverseSigma2;
    if (std::abs(exponent) * (count + 2 * kLanes) <= kLargestPowerExponent) {
      sums.rho = Exponential(exponent);
      sums.fromFactors = true;
      return MmlStatus::kOk;
    }
  }
  if (count > 1) WalkRatios(terms, sums);
  return MmlStatus::kOk;
}

void MmlKernel::WalkRatios(const SigmaTerms& terms, RecordSums& sums) const {
  const int count = PointCount();
  const int nearest = sums.nearest;
  const double mu = sums.mu;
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
}

// ψ at peak[direction × j] for j = 1 .. steps, from the first ratio r_0: ψ_j = ψ_{j-1} r_{j-1}
// with r_i = r_0 c^i. One chain of products would make every point wait for the one
// before it; instead four interleaved chains advance four points at a time:
// ψ_{j+4} = ψ_j × r_j⁴ c⁶, and that factor itself grows by c¹⁶ per round. The
// workspace has kLanes spare slots at each end, so the last round writes whole lanes.
template <int direction>
inline void MmlKernel::Walk(double* peak, int steps, double r0, const SigmaTerms& terms) {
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

// Σ ψ_q, Σ ψ_q p_q, Σ ψ_q p_q d_q, Σ ψ_q p_q d_q² over all points, with ψ_q = φ_q / φ_k
// built without an exponential per point. With d_q = t_q - μ = d_k + j h for j = q - k,
//   ψ_q = exp(-(d_q² - d_k²)/(2σ²)) = G_j rho^j,
//   G_j = exp(-(j h)²/(2σ²)),  rho = exp(-d_k h/σ²) = exp((μ - t_k) h/σ²),
// so a per-σ table G and the powers of one per-record ratio give every point.
//
// Two loops over groups of kLanes = 4 points (one Quad or PairQuad), each with four
// independent chains and few enough running values to stay in registers. The first builds ψ (left
// in psi): the powers advance by rho⁴ from the group holding k upwards and by rho⁻⁴
// downwards, so each is a few products from an exact 1 at k. The second takes Φ and the
// moments about t_k (e_j = j h from a table), moved to μ at the end with δ = μ - t_k:
// S1 = M1 - δ S0, S2 = M2 - 2δ M1 + δ² S0; |δ| <= h/2 inside the grid, so that moves
// little. The lanes are added in one fixed order at the end, so a record's sums depend
// on nothing but the record, not on the instructions the compiler chose.
//
// A p_q below 0 or at or above the missing value shows in the smallest and largest p_q;
// a NaN slips past both comparisons but makes S0 NaN (ψ and e are finite).
template <typename V>
[[gnu::always_inline]] inline PointSums FactorSumsBody(const double* p, const double* factors,
                                                      const double* offsets, int count, int k,
                                                      double delta, double rho, double* psi) {
  constexpr int lanes = MmlKernel::kLanes;
  static_assert(lanes == 4 && sizeof(V) == lanes * sizeof(double), "a group is four points");
  const double* g = factors - k;  // g[q] = G_{q-k}
  const double* e = offsets - k;  // e[q] = (q - k) h
  const double r2 = rho * rho;
  const double inverse = 1.0 / rho;
  const double i2 = inverse * inverse;
  const double powers[7] = {i2 * inverse, i2, inverse, 1.0, rho, r2, r2 * rho};
  const int start = k - k % lanes;
  const double* first = powers + 3 + (start - k);  // first[l] = rho^(start + l - k)
  V firstPowers, up, down, zero;
  Fill(firstPowers, first[0], first[1], first[2], first[3]);
  Fill(up, r2 * r2, r2 * r2, r2 * r2, r2 * r2);
  Fill(down, i2 * i2, i2 * i2, i2 * i2, i2 * i2);
  Fill(zero, 0.0, 0.0, 0.0, 0.0);

  // ψ, from the group holding k outwards. The group that runs past the last point
  // writes into the workspace's spare slots.
  V power = firstPowers;
  for (int q = start; q < count; q += lanes) {
    V factor;
    Load(factor, g + q);
    Store(psi + q, factor * power);
    power *= up;
  }
  power = firstPowers * down;
  for (int q = start - lanes; q >= 0; q -= lanes) {
    V factor;
    Load(factor, g + q);
    Store(psi + q, factor * power);
    power *= down;
  }

  // Φ and the moments about t_k. When the count is not a multiple of four, the first
  // group (points 0 to 3) counts only its first count % 4 points, and whole groups
  // follow from there to the end.
  V phi = zero, s0 = zero, s1 = zero, s2 = zero, highest = zero, lowest;
  const double infinity = std::numeric_limits<double>::infinity();
  Fill(lowest, infinity, infinity, infinity, infinity);
  const int head = count % lanes;
  V mask;
  Fill(mask, 1.0, head > 1 ? 1.0 : 0.0, head > 2 ? 1.0 : 0.0, 0.0);
  // q = 0, then head (or 4), then on in fours.
  for (int q = 0, next = head > 0 ? head : lanes; q < count; q = next, next += lanes) {
    V pq, weight, offset;
    Load(pq, p + q);
    Load(weight, psi + q);
    Load(offset, e + q);
    KeepLowest(lowest, pq);
    KeepHighest(highest, pq);
    if (q == 0 && head > 0) weight *= mask;
    const V w = weight * pq;
    const V we = w * offset;
    phi += weight;
    s0 += w;
    s1 += we;
    s2 += we * offset;
  }

  PointSums sums;
  sums.phi = AddLanes(phi);
  const double sum0 = AddLanes(s0);
  const double m1 = AddLanes(s1);
  const double m2 = AddLanes(s2);
  sums.s0 = sum0;
  sums.s1 = m1 - delta * sum0;
  sums.s2 = m2 - 2.0 * delta * m1 + delta * delta * sum0;
  const double smallest =
      std::min(std::min(Lane(lowest, 0), Lane(lowest, 1)), std::min(Lane(lowest, 2), Lane(lowest, 3)));
  const double largest =
      std::max(std::max(Lane(highest, 0), Lane(highest, 1)), std::max(Lane(highest, 2), Lane(highest, 3)));
  const bool usable = smallest >= 0.0 && largest < MmlKernel::kMissing && !std::isnan(sum0);
  sums.bad = usable ? 0.0 : 1.0;
  return sums;
}

// The same arithmetic compiled twice: for the baseline instruction set, and for
// processors with AVX2, where three-operand instructions and 256-bit registers do the
// same element-wise operations in fewer instructions. Both give the same bits: the same
// operations in the same order, and no contraction into fused multiply-adds.
PointSums FactorSumsBaseline(const double* p, const double* factors, const double* offsets, int count,
                             int k, double delta, double rho, double* psi) {
  return FactorSumsBody<PairQuad>(p, factors, offsets, count, k, delta, rho, psi);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::target("avx2")]] PointSums FactorSumsWide(const double* p, const double* factors,
                                                 const double* offsets, int count, int k, double delta,
                                                 double rho, double* psi) {
  return FactorSumsBody<Quad>(p, factors, offsets, count, k, delta, rho, psi);
}
#else
PointSums FactorSumsWide(const double* p, const double* factors, const double* offsets, int count,
                         int k, double delta, double rho, double* psi) {
  return FactorSumsBaseline(p, factors, offsets, count, k, delta, rho, psi);
}
#endif

}  // namespace

// Stage 2: the column ψ and the per-point sums the likelihood and both derivatives
// share; a record whose shifted sum is too small (or large) to trust is redone in
// logarithms. ψ is left in psi for the posterior.
inline MmlStatus MmlKernel::Reduce(const double* p, const SigmaTerms& terms, RecordSums& sums,
                                   double* psi) const {
  const int count = PointCount();
  double phi = 0.0;
  double s0 = 0.0;
  double s1 = 0.0;
  double s2 = 0.0;
  if (sums.fromFactors) {
    const double delta = sums.mu - points_[static_cast<std::size_t>(sums.nearest)];
    const double* offsets = offsets_.data() + (count - 1);
    const PointSums a =
        wide_ ? FactorSumsWide(p, terms.factors, offsets, count, sums.nearest, delta, sums.rho, psi)
              : FactorSumsBaseline(p, terms.factors, offsets, count, sums.nearest, delta, sums.rho, psi);
    if (a.bad != 0.0) return MmlStatus::kMissingInput;
    phi = a.phi;
    s0 = a.s0;
    s1 = a.s1;
    s2 = a.s2;
  } else {
    const MmlStatus status = SumsByWalk(p, terms, sums, psi, phi, s0, s1, s2);
    if (status != MmlStatus::kOk) return status;
  }
  if (density_) {
    // ψ_q = φ_q / φ_k with k the nearest point, so Φ = φ_k Σ ψ_q.
    const double dk = points_[static_cast<std::size_t>(sums.nearest)] - sums.mu;
    sums.logPrior = std::log(phi) - dk * dk * terms.inverseTwoSigma2;
  }
  // phi >= 1 (ψ at the nearest point is 1), so the ratio is representable.
  if (!(s0 >= kTinySum && s0 <= kHugeSum)) return RedoInLogarithms(p, terms, sums, psi, phi);
  const double inverse = 1.0 / s0;
  sums.ratio = s0 / phi;
  sums.logarithmPending = true;
  sums.meanOffset = s1 * inverse;
  sums.meanSquare = s2 * inverse;
  sums.weightSum = s0;
  sums.weightsInWorkspace = false;
  return MmlStatus::kOk;
}

MmlStatus MmlKernel::SumsByWalk(const double* p, const SigmaTerms& terms, RecordSums& sums, double* psi,
                                double& phi, double& s0, double& s1, double& s2) const {
  const int count = PointCount();
  const int nearest = sums.nearest;
  psi[nearest] = 1.0;
  Walk<+1>(psi + nearest, count - 1 - nearest, sums.firstRatioUp, terms);
  Walk<-1>(psi + nearest, nearest, sums.firstRatioDown, terms);
  // Two halves with their own sums, so that the additions form two independent chains.
  const double* t = points_.data();
  const int half = count / 2;
  const PointSums a = SumPoints(psi, p, t, sums.mu, 0, half);
  const PointSums b = SumPoints(psi, p, t, sums.mu, half, count);
  if (a.bad + b.bad != 0.0) return MmlStatus::kMissingInput;
  phi = a.phi + b.phi;
  s0 = a.s0 + b.s0;
  s1 = a.s1 + b.s1;
  s2 = a.s2 + b.s2;
  return MmlStatus::kOk;
}

// A record whose shifted sum is too small (or large) to trust, in logarithms: the log
// weight of point q relative to point k is -(d_q² - d_k²)/(2σ²) + ln p_q, with
// d_q² - d_k² factored so that a far mean does not square to infinity.
MmlStatus MmlKernel::RedoInLogarithms(const double* p, const SigmaTerms& terms, RecordSums& sums,
                                      double* psi, double phi) const {
  const int count = PointCount();
  const double* t = points_.data();
  const double mu = sums.mu;
  const double tk = t[sums.nearest];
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
  double s0 = 0.0;
  double s1 = 0.0;
  double s2 = 0.0;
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
inline void MmlKernel::FinishLogarithm(RecordSums& sums) {
  if (sums.logarithmPending) {
    sums.logRatio = std::log(sums.ratio);
    sums.logarithmPending = false;
  }
}

inline MmlStatus MmlKernel::RecordTerms(const double* x, const double* p, const double* beta,
                                        const SigmaTerms& terms, RecordSums& sums, double* psi) const {
  MmlStatus status = Locate(x, beta, terms, sums);
  if (status == MmlStatus::kOk) status = Reduce(p, terms, sums, psi);
  if (status == MmlStatus::kOk) FinishLogarithm(sums);
  return status;
}

namespace {

// The record-lane loops. Four records go through the points together, one per vector
// lane, from their model rows to their ln L and derivatives, so that nothing a record
// needs once (its exponentials, divisions and logarithm) costs a pass of its own, and
// the sums need no adding across lanes. A record's lane does to its values exactly
// what a lane of any other width would, so its results depend on the record alone: not
// on the records beside it, nor on the instructions the processor has.
//
// With m the middle of the grid, the normal weight splits into a per-σ factor and a
// per-record geometric series:
//   φ_q = A_q P_q,  A_q = exp(-(t_q - m)²/(2σ²)),  P_q = P_0 R^q,
//   ln P_q = b (t_q - m - b/2)/σ²,  b = μ - m,  ln R = b h/σ²,
// so a record needs two exponentials and then one product per point. ln P_q is linear
// in q, so P_q stays within the range of a double when both ends do. The moments are
// taken about μ itself.
// What every lane group of one call shares: the parameters, the grid and the per-σ terms.
struct LaneConstants {
  const double* beta = nullptr;
  int xLength = 0;
  const double* factors = nullptr;  // A_q; null when σ leaves one unusable (no lanes)
  const double* points = nullptr;   // t_q
  int count = 0;
  double middle = 0.0;          // m
  double firstOffset = 0.0;     // t_0 - m
  double lastOffset = 0.0;      // t_(Q-1) - m
  double stepOverSigma2 = 0.0;  // h/σ²
  double inverseSigma = 0.0;
  double inverseSigma2 = 0.0;
  double logSigma = 0.0;
};

// One lane group's records.
struct LaneInput {
  const double* x[MmlKernel::kLanes];  // each record's model row
  const double* p[MmlKernel::kLanes];  // each record's point likelihoods
  const LaneConstants* constants;
};

// Per lane: kLaneOk, or why the record is not the lanes' to finish.
constexpr double kLaneOk = 0.0;
constexpr double kLaneElsewhere = 1.0;  // RecordTerms takes it: a missing value, a far
                                        // mean, a sum to redo in logarithms
constexpr double kLaneOverflow = 2.0;   // a result that is not finite

struct LaneOutput {
  double outcome[MmlKernel::kLanes];
  double logL[MmlKernel::kLanes];
  double betaFactor[MmlKernel::kLanes];       // ∂lnL/∂β = x × this
  double sigmaDerivative[MmlKernel::kLanes];  // ∂lnL/∂σ
};

// One native vector: two lanes (the baseline instruction set) or four (AVX2).
template <typename T>
constexpr int kWidth = static_cast<int>(sizeof(T) / sizeof(double));

// The bits of a vector's lanes, for masks and exponent fields.
template <typename T>
struct LaneBitsOf;
template <>
struct LaneBitsOf<Pair> {
  typedef std::uint64_t Type __attribute__((vector_size(sizeof(Pair))));
};
template <>
struct LaneBitsOf<Quad> {
  typedef std::uint64_t Type __attribute__((vector_size(sizeof(Quad))));
};
template <typename T>
using LaneBits = typename LaneBitsOf<T>::Type;

template <typename T>
[[gnu::always_inline]] inline T Splat(double a) {
  return T{} + a;
}

template <typename T>
[[gnu::always_inline]] inline T Select(LaneBits<T> mask, const T& yes, const T& no) {
  LaneBits<T> a, b;
  std::memcpy(&a, &yes, sizeof a);
  std::memcpy(&b, &no, sizeof b);
  const LaneBits<T> bits = (a & mask) | (b & ~mask);
  T out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}

template <typename T>
[[gnu::always_inline]] inline LaneBits<T> Mask(const decltype(T{} < T{})& comparison) {
  LaneBits<T> mask;
  std::memcpy(&mask, &comparison, sizeof mask);
  return mask;
}

// e^x in each lane, for |x| <= kLargestPowerExponent (larger arguments are clamped; the
// callers never use such a lane), in place. x = n ln 2 + r with |r| <= ln 2 / 2, e^r by
// its Taylor series to r^13 (the first term left out is below 5e-18 relative), and 2^n
// put into the exponent bits.
template <typename T>
[[gnu::always_inline]] inline void LaneExponential(T& x) {
  constexpr double kLog2e = 1.4426950408889634;
  constexpr double kShifter = 6755399441055744.0;  // 1.5 × 2^52: adding it rounds to an integer
  constexpr double kLn2High = 6.93147180369123816490e-01;  // ln 2 to 32 bits: n × it is exact
  constexpr double kLn2Low = 1.90821492927058770002e-10;
  constexpr std::uint64_t kShifterBits = 0x4338000000000000ULL;
  const T limit = Splat<T>(kLargestPowerExponent);
  x = x < -limit ? -limit : x;
  x = x > limit ? limit : x;
  const T shifted = x * kLog2e + kShifter;
  const T n = shifted - kShifter;
  const T r = (x - n * kLn2High) - n * kLn2Low;
  // (e^r - 1 - r)/r² = Σ_{j>=2} r^(j-2)/j!, by Estrin's scheme: pairs, then pairs of
  // pairs, so that the terms do not wait on each other one by one.
  const T r2 = r * r;
  const T r4 = r2 * r2;
  const T r8 = r4 * r4;
  const T a0 = r * (1.0 / 6.0) + 0.5;
  const T a1 = r * (1.0 / 120.0) + 1.0 / 24.0;
  const T a2 = r * (1.0 / 5040.0) + 1.0 / 720.0;
  const T a3 = r * (1.0 / 362880.0) + 1.0 / 40320.0;
  const T a4 = r * (1.0 / 39916800.0) + 1.0 / 3628800.0;
  const T a5 = r * (1.0 / 6227020800.0) + 1.0 / 479001600.0;
  const T b0 = a1 * r2 + a0;
  const T b1 = a3 * r2 + a2;
  const T b2 = a5 * r2 + a4;
  const T q = (b1 * r4 + b0) + b2 * r8;
  const T e = 1.0 + (r + r2 * q);
  LaneBits<T> bits;
  std::memcpy(&bits, &shifted, sizeof bits);
  bits = (bits - kShifterBits + 1023) << 52;
  T scale;
  std::memcpy(&scale, &bits, sizeof scale);
  x = e * scale;
}

// ln y in each lane, for positive normal y (the callers use no other lane), in place:
// y = 2^k (1 + f) with 1 + f in [√2/2, √2), s = f/(2 + f), and
//   ln(1 + f) = f - f²/2 + s (f²/2 + R(s²)),
// R the classic minimax polynomial for 2 atanh(s)/s - 2 - ... (error below an ulp).
template <typename T>
[[gnu::always_inline]] inline void LaneLogarithm(T& y) {
  constexpr double kLn2High = 6.93147180369123816490e-01;
  constexpr double kLn2Low = 1.90821492927058770002e-10;
  constexpr double kShifter = 6755399441055744.0;
  constexpr std::uint64_t kShifterBits = 0x4338000000000000ULL;
  constexpr double kRoot2 = 1.4142135623730951;
  LaneBits<T> bits;
  std::memcpy(&bits, &y, sizeof bits);
  // The biased exponent as a double: put it into the mantissa of 1.5 × 2^52.
  LaneBits<T> exponentBits = (bits >> 52) + kShifterBits;
  T k;
  std::memcpy(&k, &exponentBits, sizeof k);
  k = k - (kShifter + 1023.0);
  bits = (bits & 0x000FFFFFFFFFFFFFULL) | 0x3FF0000000000000ULL;
  T m;
  std::memcpy(&m, &bits, sizeof m);
  const LaneBits<T> high = Mask<T>(m > kRoot2);
  m = Select<T>(high, m * 0.5, m);
  k = Select<T>(high, k + 1.0, k);
  const T f = m - 1.0;
  const T s = f / (f + 2.0);
  const T z = s * s;
  const T w = z * z;
  const T t1 = w * (3.999999999940941908e-01 + w * (2.222219843214978396e-01 + w * 1.531383769920937332e-01));
  const T t2 = z * (6.666666666666735130e-01 +
                    w * (2.857142874366239149e-01 + w * (1.818357216161805012e-01 + w * 1.479819860511658591e-01)));
  const T rest = t2 + t1;
  const T halfSquare = (0.5 * f) * f;
  y = k * kLn2High - ((halfSquare - (s * (halfSquare + rest) + k * kLn2Low)) - f);
}

// Points q .. q + width-1 of the lanes' rows, as one vector per point.
[[gnu::always_inline]] inline void LoadPoints(Quad out[4], const double* const rows[4], int q) {
  Quad a, b, c, d;
  Load(a, rows[0] + q);
  Load(b, rows[1] + q);
  Load(c, rows[2] + q);
  Load(d, rows[3] + q);
  const Quad ab0 = __builtin_shufflevector(a, b, 0, 4, 2, 6);
  const Quad ab1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
  const Quad cd0 = __builtin_shufflevector(c, d, 0, 4, 2, 6);
  const Quad cd1 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
  out[0] = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
  out[1] = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
  out[2] = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
  out[3] = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}
[[gnu::always_inline]] inline void LoadPoints(Pair out[2], const double* const rows[2], int q) {
  Pair a, b;
  std::memcpy(&a, rows[0] + q, sizeof a);
  std::memcpy(&b, rows[1] + q, sizeof b);
  out[0] = __builtin_shufflevector(a, b, 0, 2);
  out[1] = __builtin_shufflevector(a, b, 1, 3);
}

template <typename T, bool withPhi>
struct LanePointSums {
  T mu, ratio, power, phi, s0, s1, s2, lowest, highest;

  [[gnu::always_inline]] inline void Point(double factor, double point, const T& pq) {
    const T u = factor * power;
    power *= ratio;
    lowest = lowest < pq ? lowest : pq;
    highest = highest > pq ? highest : pq;
    const T w = u * pq;
    const T d = point - mu;
    const T wd = w * d;
    if (withPhi) phi += u;
    s0 += w;
    s1 += wd;
    s2 += wd * d;
  }
};

// Lanes first .. first + width-1 of a group.
template <typename T, bool withPhi>
[[gnu::always_inline]] inline void LaneRecordsBody(const LaneInput& lanes, LaneOutput& out, int first) {
  constexpr int width = kWidth<T>;
  const LaneConstants& in = *lanes.constants;
  const double* const* x = lanes.x + first;
  const double* const* p = lanes.p + first;
  // μ = β'x and the largest |x_j|, in the order of the single-record stages.
  T mu = Splat<T>(0.0);
  T largestX = Splat<T>(0.0);
  for (int j = 0; j < in.xLength; ++j) {
    T xj;
    for (int l = 0; l < width; ++l) xj[l] = x[l][j];
    const T magnitude = xj > -xj ? xj : -xj;
    largestX = magnitude > largestX ? magnitude : largestX;
    mu += in.beta[j] * xj;
  }
  const T absMu = mu > -mu ? mu : -mu;
  const T b = mu - in.middle;
  const T inverseSigma2 = Splat<T>(in.inverseSigma2);
  const T logStart = b * (in.firstOffset - 0.5 * b) * inverseSigma2;
  const T logEnd = b * (in.lastOffset - 0.5 * b) * inverseSigma2;
  const T absStart = logStart > -logStart ? logStart : -logStart;
  const T absEnd = logEnd > -logEnd ? logEnd : -logEnd;
  // NaN fails every comparison, so a NaN anywhere leaves the lane to RecordTerms.
  const LaneBits<T> usable = Mask<T>(largestX < MmlKernel::kMissing) & Mask<T>(absMu < kLargestMean) &
                             Mask<T>(absStart <= kLargestPowerExponent) & Mask<T>(absEnd <= kLargestPowerExponent);

  LanePointSums<T, withPhi> s;
  s.mu = mu;
  s.ratio = b * in.stepOverSigma2;
  s.power = logStart;
  LaneExponential(s.ratio);
  LaneExponential(s.power);
  s.phi = Splat<T>(0.0);
  s.s0 = Splat<T>(0.0);
  s.s1 = Splat<T>(0.0);
  s.s2 = Splat<T>(0.0);
  s.highest = Splat<T>(0.0);
  s.lowest = Splat<T>(std::numeric_limits<double>::infinity());
  const int count = in.count;
  int q = 0;
  for (; q + width <= count; q += width) {
    T pq[width];
    LoadPoints(pq, p, q);
#pragma GCC unroll 4
    for (int j = 0; j < width; ++j) s.Point(in.factors[q + j], in.points[q + j], pq[j]);
  }
  for (; q < count; ++q) {
    T pq;
    for (int l = 0; l < width; ++l) pq[l] = p[l][q];
    s.Point(in.factors[q], in.points[q], pq);
  }

  // A usable record with usable point likelihoods whose sums lie where they are trusted.
  LaneBits<T> kept = usable & Mask<T>(s.lowest >= 0.0) & Mask<T>(s.highest < MmlKernel::kMissing) &
                     Mask<T>(s.s0 >= kTinySum) & Mask<T>(s.s0 <= kHugeSum);
  if (withPhi) kept &= Mask<T>(s.phi >= kTinySum);
  const T one = Splat<T>(1.0);
  const T s0 = Select<T>(kept, s.s0, one);
  const T inverse = 1.0 / s0;
  T logRatio = withPhi ? s0 / Select<T>(kept, s.phi, one) : s0;
  LaneLogarithm(logRatio);
  const T logL = logRatio - in.logSigma;
  // ∂lnL/∂β = x (S1/S0)/σ²; ∂lnL/∂σ = (S2/S0 - σ²)/σ³.
  const T betaFactor = (s.s1 * inverse) * inverseSigma2;
  const T sigmaDerivative = ((s.s2 * inverse) * inverseSigma2 - 1.0) * in.inverseSigma;
  const T spread = largestX * (betaFactor > -betaFactor ? betaFactor : -betaFactor);
  // x - x is 0 exactly when x is finite. Every |x_j β-factor| is at most the rounded
  // max |x_j| |β-factor|, so that one product tells whether any of them overflowed.
  const LaneBits<T> finite = Mask<T>(logL - logL == 0.0) & Mask<T>(betaFactor - betaFactor == 0.0) &
                             Mask<T>(sigmaDerivative - sigmaDerivative == 0.0) & Mask<T>(spread - spread == 0.0);
  const T outcome = Select<T>(kept, Select<T>(finite, Splat<T>(kLaneOk), Splat<T>(kLaneOverflow)),
                              Splat<T>(kLaneElsewhere));
  std::memcpy(out.outcome + first, &outcome, sizeof outcome);
  std::memcpy(out.logL + first, &logL, sizeof logL);
  std::memcpy(out.betaFactor + first, &betaFactor, sizeof betaFactor);
  std::memcpy(out.sigmaDerivative + first, &sigmaDerivative, sizeof sigmaDerivative);
}

void LaneRecordsBaseline(const LaneInput& in, LaneOutput& out, bool withPhi) {
  for (int first = 0; first < MmlKernel::kLanes; first += kWidth<Pair>) {
    if (withPhi)
      LaneRecordsBody<Pair, true>(in, out, first);
    else
      LaneRecordsBody<Pair, false>(in, out, first);
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::target("avx2")]] void LaneRecordsWide(const LaneInput& in, LaneOutput& out, bool withPhi) {
  if (withPhi)
    LaneRecordsBody<Quad, true>(in, out, 0);
  else
    LaneRecordsBody<Quad, false>(in, out, 0);
}
#else
void LaneRecordsWide(const LaneInput& in, LaneOutput& out, bool withPhi) { LaneRecordsBaseline(in, out, withPhi); }
#endif

}  // namespace

// What a group of records hands the record-lane loops, and what it gets back: per
// record its status, ln L and the two factors of its derivatives.
struct MmlKernel::LaneGroup {
  LaneConstants constants;  // set once per call (see PrepareLanes)
  int size = 0;
  const double* x[kLanes] = {};
  const double* p[kLanes] = {};
  bool weightUsable[kLanes] = {};
  MmlStatus status[kLanes] = {};
  double logL[kLanes] = {};
  double betaFactor[kLanes] = {};       // ∂lnL/∂β = x × this
  double sigmaDerivative[kLanes] = {};  // ∂lnL/∂σ
};

namespace {

// ln L and the factors of the derivatives from a record's shared sums; false when a
// result is not finite.
template <typename Sums, typename Terms>
inline bool RecordValues(const Sums& sums, const Terms& terms, double& logL, double& betaFactor,
                         double& sigmaDerivative) {
  logL = sums.logRatio + sums.logPrior - terms.logSigma;
  // ∂lnL/∂β = x Σ(t-μ)φp / (σ³ L Φ) = x (S1/S0) / σ², since σ L Φ = S0.
  betaFactor = sums.meanOffset * terms.inverseSigma2;
  // ∂lnL/∂σ = Σ((t-μ)² - σ²)φp / (σ⁴ L Φ) = (S2/S0 - σ²) / σ³.
  sigmaDerivative = (sums.meanSquare * terms.inverseSigma2 - 1.0) * terms.inverseSigma;
  // Every |x_j β-factor| is at most the rounded max |x_j| |β-factor|, so that one
  // product tells whether any of them overflowed.
  return std::isfinite(logL) && std::isfinite(betaFactor) && std::isfinite(sigmaDerivative) &&
         std::isfinite(sums.largestX * std::abs(betaFactor));
}

}  // namespace

// The constants every lane group of a call shares, once per call.
void MmlKernel::PrepareLanes(LaneGroup& group, const double* beta, const SigmaTerms& terms) const {
  LaneConstants& c = group.constants;
  c.beta = beta;
  c.xLength = xLength_;
  c.factors = terms.middleFactors;
  c.points = points_.data();
  c.count = PointCount();
  c.middle = middle_;
  c.firstOffset = points_.front() - middle_;
  c.lastOffset = points_.back() - middle_;
  c.stepOverSigma2 = terms.stepOverSigma2;
  c.inverseSigma = terms.inverseSigma;
  c.inverseSigma2 = terms.inverseSigma2;
  c.logSigma = terms.logSigma;
}

// Every record of the group. A record goes through the lanes when σ leaves every A_q
// usable; the lanes keep it when its values are usable, its P_q stay within
// e^±kLargestPowerExponent and its sum Σ φ_q p_q lies where it is trusted. Any other
// record (a missing value, a mean far off the grid, a tiny σ, a sum to redo in
// logarithms) goes through RecordTerms, which tells its status or finds its sums
// another way.
void MmlKernel::GroupTerms(LaneGroup& group, const double* beta, const SigmaTerms& terms, double* psi) const {
  bool elsewhere[kLanes];
  for (int l = 0; l < kLanes; ++l) elsewhere[l] = true;
  int first = -1;
  for (int l = 0; l < group.size && first < 0; ++l)
    if (group.weightUsable[l]) first = l;
  if (group.constants.factors != nullptr && first >= 0) {
    LaneInput in;
    in.constants = &group.constants;
    // Lanes without a record of their own repeat the first one; their results are not used.
    for (int l = 0; l < kLanes; ++l) {
      const int from = l < group.size && group.weightUsable[l] ? l : first;
      in.x[l] = group.x[from];
      in.p[l] = group.p[from];
    }
    LaneOutput out;
    if (wide_)
      LaneRecordsWide(in, out, !density_);
    else
      LaneRecordsBaseline(in, out, !density_);
    for (int l = 0; l < group.size; ++l) {
      if (!group.weightUsable[l] || out.outcome[l] == kLaneElsewhere) continue;
      elsewhere[l] = false;
      group.status[l] = out.outcome[l] == kLaneOk ? MmlStatus::kOk : MmlStatus::kOverflow;
      group.logL[l] = out.logL[l];
      group.betaFactor[l] = out.betaFactor[l];
      group.sigmaDerivative[l] = out.sigmaDerivative[l];
    }
  }
  for (int l = 0; l < group.size; ++l) {
    if (!group.weightUsable[l]) {
      group.status[l] = MmlStatus::kMissingInput;
      continue;
    }
    if (!elsewhere[l]) continue;
    RecordSums sums;
    MmlStatus status = RecordTerms(group.x[l], group.p[l], beta, terms, sums, psi);
    if (status == MmlStatus::kOk &&
        !RecordValues(sums, terms, group.logL[l], group.betaFactor[l], group.sigmaDerivative[l]))
      status = MmlStatus::kOverflow;
    group.status[l] = status;
  }
}

MmlStatus MmlKernel::LogLikelihood(const double* x, const double* p, const double* beta,
                                   double sigma, double& logL, std::span<double> gradient,
                                   MmlWorkspace& workspace) const {
  CheckWorkspace(workspace);
  SigmaTerms terms;
  const MmlStatus parameterStatus = CheckParameters(beta, sigma, terms);
  if (parameterStatus != MmlStatus::kOk) return parameterStatus;
  PrepareFactors(terms, workspace);
  // A group of one: the same lane arithmetic as a block's, so that a record gives the
  // same bits either way.
  LaneGroup group;
  PrepareLanes(group, beta, terms);
  group.size = 1;
  group.x[0] = x;
  group.p[0] = p;
  group.weightUsable[0] = true;
  GroupTerms(group, beta, terms, workspace.psi_.data() + kLanes);
  if (group.status[0] != MmlStatus::kOk) return group.status[0];
  logL = group.logL[0];
  if (!gradient.empty()) {
    const std::size_t n = std::min(gradient.size(), static_cast<std::size_t>(ParameterCount()));
    for (std::size_t j = 0; j < n; ++j)
      gradient[j] = static_cast<int>(j) < xLength_ ? x[j] * group.betaFactor[0] : group.sigmaDerivative[0];
  }
  return MmlStatus::kOk;
}

// Every record of a block, in record order, handed to sink(i, w, ln L_i, g_i) until the
// first record that fails. Records go through the sums a lane group at a time; the sink
// still sees them one after the other, so sums come out as one record after another.
template <typename Sink>
MmlBlockResult MmlKernel::ForEachRecord(const MmlBlock& block, const double* beta, double sigma,
                                        MmlWorkspace& workspace, Sink&& sink) const {
  CheckWorkspace(workspace);
  SigmaTerms terms;
  const MmlStatus parameterStatus = CheckParameters(beta, sigma, terms);
  if (parameterStatus != MmlStatus::kOk) return {parameterStatus, 0};
  PrepareFactors(terms, workspace);

  const std::size_t xStride = static_cast<std::size_t>(xLength_);
  const std::size_t pStride = static_cast<std::size_t>(PointCount());
  double* psi = workspace.psi_.data() + kLanes;
  double* g = workspace.gradient_.data();
  LaneGroup group;
  PrepareLanes(group, beta, terms);
  for (std::size_t start = 0; start < block.count; start += kLanes) {
    group.size = static_cast<int>(std::min<std::size_t>(kLanes, block.count - start));
    for (int l = 0; l < group.size; ++l) {
      const std::size_t i = start + static_cast<std::size_t>(l);
      group.x[l] = block.x + i * xStride;
      group.p[l] = block.points + i * pStride;
      group.weightUsable[l] = block.weights == nullptr || IsValue(block.weights[i]);
    }
    GroupTerms(group, beta, terms, psi);
    for (int l = 0; l < group.size; ++l) {
      const std::size_t i = start + static_cast<std::size_t>(l);
      if (group.status[l] != MmlStatus::kOk) return {group.status[l], i};
      const double* x = group.x[l];
      const double factor = group.betaFactor[l];
      for (int j = 0; j < xLength_; ++j) g[j] = x[j] * factor;
      g[xLength_] = group.sigmaDerivative[l];
      sink(i, block.weights != nullptr ? block.weights[i] : 1.0, group.logL[l], g);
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
        double* __restrict sum = gradient.data();
        const double* __restrict record = g;
        for (std::size_t a = 0; a < n; ++a) sum[a] += w * record[a];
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

MmlBlockResult MmlKernel::AccumulateChunks(const MmlBlock& block, const double* beta, double sigma,
                                           int threads, double& logLikelihood,
                                           std::span<double> gradient, std::span<double> outer,
                                           std::span<double> scores) const {
  const std::size_t n = static_cast<std::size_t>(ParameterCount());
  if (gradient.size() < n || (!outer.empty() && outer.size() < n * n) ||
      (!scores.empty() && scores.size() < block.count * n))
    throw QvException("MML kernel: output arrays too short for the block.");
  const bool wantOuter = !outer.empty();
  const bool wantScores = !scores.empty();
  const std::size_t chunks = (block.count + kChunkRecords - 1) / kChunkRecords;
  if (chunks == 0) {
    // Nothing to add, but unusable parameters are still reported as Accumulate does.
    MmlWorkspace workspace(*this);
    return Accumulate(block, beta, sigma, logLikelihood, gradient, outer, scores, workspace);
  }
  // Each chunk's ln L, gradient and outer product, apart until they are added in order.
  const std::size_t stride = 1 + n + (wantOuter ? n * n : 0);
  std::vector<double> partial(chunks * stride, 0.0);
  std::vector<MmlBlockResult> results(chunks, MmlBlockResult{MmlStatus::kOk, 0});
  const std::size_t xStride = static_cast<std::size_t>(xLength_);
  const std::size_t pStride = static_cast<std::size_t>(PointCount());
  RunChunksUntil(static_cast<std::int64_t>(chunks), threads > 0 ? threads : DefaultThreadCount(),
                 [&](std::int64_t c) {
                   const std::size_t first = static_cast<std::size_t>(c) * kChunkRecords;
                   const std::size_t count = std::min(kChunkRecords, block.count - first);
                   const MmlBlock part{count, block.x + first * xStride, block.points + first * pStride,
                                       block.weights != nullptr ? block.weights + first : nullptr};
                   MmlWorkspace workspace(*this);
                   // Sums on this thread's own memory while the records go by; the shared
                   // array gets them once, at the end.
                   std::vector<double> sums(stride, 0.0);
                   const std::span<double> all(sums);
                   MmlBlockResult result = Accumulate(
                       part, beta, sigma, sums[0], all.subspan(1, n),
                       wantOuter ? all.subspan(1 + n, n * n) : std::span<double>(),
                       wantScores ? scores.subspan(first * n, count * n) : std::span<double>(), workspace);
                   std::copy(sums.begin(), sums.end(), partial.begin() + static_cast<std::ptrdiff_t>(c * stride));
                   result.record += first;
                   results[static_cast<std::size_t>(c)] = result;
                   return result.status == MmlStatus::kOk;
                 });
  // In chunk order up to the first chunk that failed: the chunks before it all ran.
  for (std::size_t c = 0; c < chunks; ++c) {
    const double* sums = partial.data() + c * stride;
    logLikelihood += sums[0];
    for (std::size_t a = 0; a < n; ++a) gradient[a] += sums[1 + a];
    if (wantOuter)
      for (std::size_t a = 0; a < n * n; ++a) outer[a] += sums[1 + n + a];
    if (results[c].status != MmlStatus::kOk) return results[c];
  }
  return {MmlStatus::kOk, block.count};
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
  PrepareFactors(terms, workspace);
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
