#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv {

// Per-record computations of the marginal-maximum-likelihood (MML) latent regression,
// over arrays gathered once per run for the valid records.
//
// For one record with model row x, coefficients β, residual standard deviation σ and
// point likelihoods p_q (the likelihood of the record's item responses at quadrature
// point t_q):
//   μ   = β'x
//   φ_q = exp(-(t_q - μ)² / (2σ²)),   Φ = Σ_q φ_q      (weights normalised by their sum)
//   L   = (1/σ) Σ_q φ_q p_q / Φ
//   ∂lnL/∂β = x Σ_q (t_q - μ) φ_q p_q / (σ³ L Φ)
//   ∂lnL/∂σ = Σ_q ((t_q - μ)² - σ²) φ_q p_q / (σ⁴ L Φ)
// The derivatives treat Φ as a constant, so they are those of ln(Σ_q φ_q p_q / σ);
// BHHH steps built from them climb towards the maximum of the density-normalised
// marginal likelihood.
//
// The quadrature points are evenly spaced, point q at minimum + q × range / (Q - 1),
// as the run loop sets them. The likelihood and its derivatives go four records at a
// time, one per vector lane: with m the middle of the grid, φ_q = A_q P_0 R^q, where
// A_q = exp(-(t_q - m)²/(2σ²)) is the same for every record (the workspace keeps it per
// σ) and P_0, R are the record's own, so a record costs two exponentials and one
// product per point, and a lane computes exactly what a lane of any other width would.
// A record the lanes cannot hold in the range of a double (σ far below the spacing, a
// mean far off the grid), or whose sum Σ_q φ_q p_q is too small to trust, takes the
// single-record stages instead: every φ_q relative to the largest one (the point k
// nearest μ), φ_q/φ_k = G_{q-k} ρ^{q-k} from a per-σ table G or by products walking
// outward from k, and a sum still too small to trust is redone in logarithms. So a
// mean far from the grid, or a tiny σ, gives the exact finite values of the formulas
// above instead of 0/0, and ln L is returned directly so that a likelihood below the
// smallest double still has its logarithm. Where the plain formulas do not underflow,
// the results agree with them to rounding, and a record's results depend on nothing
// but the record.
//
// A kernel is immutable after construction; its const operations may run on several
// threads at once, each with its own MmlWorkspace.

// Outcome of an evaluation. Anything but kOk means nothing usable was computed.
enum class MmlStatus : std::uint8_t {
  kOk = 0,
  kNonPositiveSigma,   // σ <= 0 or not a number; the caller reflects or refuses it
  kInvalidParameter,   // a coefficient that is not finite, σ infinite, or σ² below the
                       // smallest normal double
  kMissingInput,       // a model value, point likelihood or weight that is missing
                       // (DBL_MAX), not finite, or a negative point likelihood
  kZeroLikelihood,     // every p_q is 0: ln L would be -infinity
  kOverflow,           // the record's terms overflow a double (a mean absurdly far
                       // from the grid)
};

// Short English text for a status, for status lines and test messages.
const char* MmlStatusText(MmlStatus status);

// Posterior moments of θ for one record, over the grid with weights φ_q p_q.
// Both are kMissing when the posterior does not exist (see MmlKernel::Posterior).
struct MmlPosterior {
  double mean;
  double variance;
};

// Outcome of a block of records: the status of the first record that failed and its
// index within the block (the block's count when every record succeeded).
struct MmlBlockResult {
  MmlStatus status;
  std::size_t record;
};

// One block of gathered records, in record order. Arrays are contiguous and row-major:
// record i's model row at x[i × XLength()], its point likelihoods at
// points[i × PointCount()], its weight at weights[i].
struct MmlBlock {
  std::size_t count = 0;
  const double* x = nullptr;
  const double* points = nullptr;
  const double* weights = nullptr;  // null: every weight is 1.0
};

// Which compiled form of a kernel's point loops runs. They give the same results to the
// last bit; the baseline form is there so that tests can compare the two.
enum class MmlLoops : std::uint8_t {
  kFastest,   // the widest vector instructions the processor has
  kBaseline,  // the baseline instruction set only
};

class MmlKernel;

// Scratch space of one thread for a kernel, so that the per-record loops do not
// allocate. Made for one kernel; use it with that kernel only.
class MmlWorkspace {
 public:
  explicit MmlWorkspace(const MmlKernel& kernel);

 private:
  friend class MmlKernel;
  std::vector<double> psi_;       // one value per quadrature point
  std::vector<double> gradient_;  // one record's gradient
  // The normal factors of the last σ a call used (see MmlKernel::PrepareFactors), kept
  // so that a caller going record by record with the same parameters builds them once.
  std::vector<double> factors_;
  // A_q = exp(-(t_q - m)²/(2σ²)) about the grid's middle m, for the record-lane loops
  // (see MmlKernel::GroupTerms); usable when none is below the smallest trusted factor.
  std::vector<double> middleFactors_;
  double factorSigma_ = 0.0;  // 0: none built yet
  double factorStep_ = 0.0;
  bool factorsUsable_ = false;
  bool middleFactorsUsable_ = false;
};

class MmlKernel {
 public:
  // The missing value of a double variable.
  static constexpr double kMissing = 1.7976931348623157e308;
  // Records the pass loops take together, one per vector lane; also the points the
  // single-record loops take together and the interleaved product chains of the walk
  // outward from the nearest point.
  static constexpr int kLanes = 4;
  // Records per chunk of AccumulateChunks.
  static constexpr std::size_t kChunkRecords = 2048;

  // pointCount >= 1 points from minimum over range (range > 0 when there is more than
  // one point); xLength >= 0 model values per record. Throws QvException otherwise.
  MmlKernel(int pointCount, double minimum, double range, int xLength);
  MmlKernel(int pointCount, double minimum, double range, int xLength, MmlLoops loops);

  int PointCount() const { return static_cast<int>(points_.size()); }
  int XLength() const { return xLength_; }
  // Parameters per record: β then σ.
  int ParameterCount() const { return xLength_ + 1; }
  // The quadrature points t_q.
  std::span<const double> Points() const { return points_; }
  // True when the point loops run in their 256-bit form.
  bool UsesWideLoops() const { return wide_; }
  // With the density objective set, ln L is that of the quadrature sum itself,
  // ln(Σ_q φ_q p_q / σ) — the function the derivatives above belong to — rather than the
  // normalised ln(Σ_q φ_q p_q / (σΦ)). The kernel has Φ at hand for every record, so a
  // caller that wants the consistent objective need not sum the prior again.
  void SetDensityObjective(bool on) { density_ = on; }
  bool HasDensityObjective() const { return density_; }

  // ln L of one record and, when `gradient` is not empty, its n_x + 1 derivatives
  // (∂lnL/∂β, then ∂lnL/∂σ). x holds XLength() values, p PointCount() values, beta
  // XLength() values. On a status other than kOk, logL and gradient are left alone.
  MmlStatus LogLikelihood(const double* x, const double* p, const double* beta, double sigma,
                          double& logL, std::span<double> gradient,
                          MmlWorkspace& workspace) const;

  // One pass over a block: adds Σ w_i ln L_i to logLikelihood, Σ w_i g_i to gradient
  // (ParameterCount() values) and, when `outer` is not empty, Σ w_i g_i g_i' to outer
  // (ParameterCount()² values, row-major). When `scores` is not empty it receives each
  // record's unweighted g_i (count × ParameterCount() values). Stops at the first
  // record that fails; the sums then hold the records before it.
  MmlBlockResult Accumulate(const MmlBlock& block, const double* beta, double sigma,
                            double& logLikelihood, std::span<double> gradient,
                            std::span<double> outer, std::span<double> scores,
                            MmlWorkspace& workspace) const;

  // The sums of Accumulate (without a workspace) over up to `threads` threads at once
  // (0 or less: the engine's default count): the block is cut into fixed chunks of
  // kChunkRecords records, each chunk is summed from zero, and the chunk sums are added
  // in chunk order, so the outcome is the same to the last bit for every thread count
  // (it may differ from Accumulate's single chain of additions in the last bits). Stops
  // at the first record that fails, in block order; the sums then hold the records
  // before it.
  MmlBlockResult AccumulateChunks(const MmlBlock& block, const double* beta, double sigma, int threads,
                                  double& logLikelihood, std::span<double> gradient,
                                  std::span<double> outer, std::span<double> scores) const;

  // Each record's ln L_i (count values) and unweighted g_i (count × ParameterCount()
  // values), for a caller that does its own adding. Weights are only checked. Stops at
  // the first record that fails; the records before it are filled.
  MmlBlockResult Evaluate(const MmlBlock& block, const double* beta, double sigma,
                          std::span<double> logLikelihoods, std::span<double> scores,
                          MmlWorkspace& workspace) const;

  // Posterior mean Σ t_q φ_q p_q / Σ φ_q p_q and variance Σ (t_q - M)² φ_q p_q / Σ φ_q p_q
  // of one record. Both are kMissing when σ or β is unusable, a model value or point
  // likelihood is missing or negative, or every p_q is 0.
  MmlPosterior Posterior(const double* x, const double* p, const double* beta, double sigma,
                         MmlWorkspace& workspace) const;

 private:
  struct SigmaTerms;
  struct RecordSums;
  struct LaneGroup;

  void CheckWorkspace(const MmlWorkspace& workspace) const;
  MmlStatus CheckParameters(const double* beta, double sigma, SigmaTerms& terms) const;
  void PrepareFactors(SigmaTerms& terms, MmlWorkspace& workspace) const;
  // The stages of one record (see RecordSums in the source), and all three in a row.
  MmlStatus Locate(const double* x, const double* beta, const SigmaTerms& terms,
                   RecordSums& sums) const;
  void WalkRatios(const SigmaTerms& terms, RecordSums& sums) const;
  MmlStatus Reduce(const double* p, const SigmaTerms& terms, RecordSums& sums,
                   double* psi) const;
  MmlStatus SumsByWalk(const double* p, const SigmaTerms& terms, RecordSums& sums, double* psi,
                       double& phi, double& s0, double& s1, double& s2) const;
  MmlStatus RedoInLogarithms(const double* p, const SigmaTerms& terms, RecordSums& sums,
                             double* psi, double phi) const;
  static void FinishLogarithm(RecordSums& sums);
  MmlStatus RecordTerms(const double* x, const double* p, const double* beta,
                        const SigmaTerms& terms, RecordSums& sums, double* psi) const;
  // The sums of up to kLanes records at once, one per vector lane (see the source);
  // a record the lanes cannot take goes through RecordTerms instead. PrepareLanes sets
  // what every group of one call shares.
  void PrepareLanes(LaneGroup& group, const double* beta, const SigmaTerms& terms) const;
  void GroupTerms(LaneGroup& group, const double* beta, const SigmaTerms& terms, double* psi) const;
  template <typename Sink>
  MmlBlockResult ForEachRecord(const MmlBlock& block, const double* beta, double sigma,
                               MmlWorkspace& workspace, Sink&& sink) const;
  template <int direction>
  static void Walk(double* peak, int steps, double r0, const SigmaTerms& terms);
  int NearestPoint(double mu) const;

  std::vector<double> points_;
  std::vector<double> offsets_;  // j h, from j = -(Q-1) (see FactorSums)
  double minimum_;
  double middle_;  // m, the middle of the grid
  double step_;
  double inverseStep_ = 0.0;
  int xLength_;
  bool wide_ = false;
  bool density_ = false;
};

// Plausible value i of a record from its posterior mean M, posterior variance V and
// the error variance E of its posterior mean: M + sqrt(V) e + sqrt(E) z, with e the
// record's own normal draw and z the draw shared by value i across records. kMissing
// when M, V or E is missing or not finite, V or E is negative, or the result is not
// finite.
double PlausibleValue(double mean, double variance, double errorVariance, double e, double z);

}  // namespace qv
