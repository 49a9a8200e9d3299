#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "estimation/run/MmlKernel.h"

namespace qv {

// Per-record computations of the MML cell models: the latent ability of a record in
// cell c is normal with mean μ_c and standard deviation σ_c (one σ shared by every cell,
// or one per cell), integrated over an evenly spaced quadrature grid t_1 .. t_Q with
// spacing Δ against the record's point likelihoods p_q.
//
// The objective of one record is the quadrature sum of the marginal density
//   ln L = ln( Δ/(σ_c √(2π)) Σ_q φ_cq p_q ),   φ_cq = exp(-(t_q - μ_c)² / (2σ_c²)),
// and its derivatives are exact for this very function:
//   ∂lnL/∂μ_c = m1 / σ_c²,    ∂lnL/∂σ_c = m2 / σ_c³ - 1/σ_c,
// with m1, m2 the first and second moments of (t_q - μ_c) under the weights φ_cq p_q.
// (Dividing the prior by Σ_q φ_cq instead and ignoring that sum's derivative gives a
// gradient that is not the gradient of the reported likelihood; this kernel keeps one
// function and its true derivatives.)
//
// SetParameters builds three rows per cell once per pass (φ, φ·d, φ·d²); a record then
// costs three dot products of length Q against its point likelihoods, which sit in the
// caller's contiguous record rows. A record whose sum underflows (a mean far from the
// grid, or point likelihoods below the smallest double) is redone in logarithms.
//
// After SetParameters the kernel is read-only: Record and Posterior may run on several
// threads at once.
class MmlCellKernel {
 public:
  // pointCount >= 2 points from minimum over range > 0; cellCount >= 1 cells; one σ per
  // cell when separateSigmas. Throws QvException otherwise.
  MmlCellKernel(int pointCount, double minimum, double range, int cellCount, bool separateSigmas);

  int PointCount() const { return static_cast<int>(points_.size()); }
  int CellCount() const { return cellCount_; }
  bool SeparateSigmas() const { return separate_; }
  // Parameters: μ_0 .. μ_(n-1), then σ (n + 1 in all) or σ_0 .. σ_(n-1) (2n in all).
  int ParameterCount() const { return separate_ ? 2 * cellCount_ : cellCount_ + 1; }
  // The index of cell c's σ in the parameter vector.
  int SigmaIndex(int c) const { return separate_ ? cellCount_ + c : cellCount_; }
  std::span<const double> Points() const { return points_; }

  // Builds the per-cell rows from the parameter vector (ParameterCount() values).
  // kNonPositiveSigma when a σ is not a positive number, kInvalidParameter when a mean
  // is not finite or σ² is not a normal double; the rows are then unusable.
  MmlStatus SetParameters(const double* theta);

  // ln L of a record of cell c and its two non-zero score entries (for μ_c and for the
  // σ of c). kMissingInput for a cell outside the cells or a point likelihood that is
  // negative, missing or not finite; kZeroLikelihood when every p_q is 0.
  MmlStatus Record(int cell, const double* p, double& logL, double& dMu, double& dSigma) const {
    return RecordTerms<true>(cell, p, logL, dMu, dSigma);
  }
  // The same for a record whose point likelihoods the caller has checked once already
  // (CheckPoints), so that the passes do not check them again: a pass reads each p_q
  // and multiplies it three times, and a test per point costs as much as that.
  MmlStatus RecordChecked(int cell, const double* p, double& logL, double& dMu, double& dSigma) const {
    return RecordTerms<false>(cell, p, logL, dMu, dSigma);
  }
  // True when every p_q is a usable point likelihood (not negative, missing or NaN).
  bool CheckPoints(const double* p) const;

  // Posterior mean and variance of θ for a record of cell c (weights φ_cq p_q);
  // both MmlKernel::kMissing when they cannot be formed.
  MmlPosterior Posterior(int cell, const double* p) const;

  // ln(Δ/(σ_c √(2π)) Σ_q φ_cq): the logarithm of the normal density's mass on the grid by
  // the quadrature sum, so that ln L - LogPriorMass(c) = ln(Σ_q φ_cq p_q / Σ_q φ_cq), the
  // record's likelihood under the normal weights normalised by their sum. Formed about
  // the largest weight, so that a mean far off the grid still has it.
  double LogPriorMass(int c) const { return logPriorMass_[static_cast<std::size_t>(c)]; }

  double Mean(int c) const { return means_[static_cast<std::size_t>(c)]; }
  double Sigma(int c) const { return sigmas_[static_cast<std::size_t>(c)]; }

 private:
  template <bool check>
  MmlStatus RecordTerms(int cell, const double* p, double& logL, double& dMu, double& dSigma) const;
  MmlStatus RecordInLogs(int cell, const double* p, double& logL, double& m1, double& m2) const;

  std::vector<double> points_;
  double step_ = 0.0;
  int cellCount_ = 0;
  bool separate_ = false;
  bool ready_ = false;
  std::vector<double> means_;
  std::vector<double> sigmas_;
  std::vector<double> logConstant_;  // ln(Δ / (σ_c √(2π)))
  std::vector<double> logPriorMass_;
  // Per cell, 3Q values: φ_q, φ_q d_q, φ_q d_q² (d_q = t_q - μ_c).
  std::vector<double> rows_;
};

}  // namespace qv
