#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "numerics/Matrix.h"

namespace qv {

class qvBaseModel;

namespace design_messages {
// printf form with the stratum code as %g.
inline constexpr char kSinglePsuStratum[] = "Stratum %g has single PSU (cluster)";
}  // namespace design_messages

// The strata and PSUs a Taylor-series variance was formed over: a stratum of n_h PSUs
// gives max(n_h - 1, 1) degrees of freedom and counts max(n_h, 1) PSUs. A single-PSU
// stratum keeps one of each, since its PSU is centred rather than dropped.
struct DesignCounts {
  int strata = 0;
  int psus = 0;
  int degreesOfFreedom = 0;

  void AddStratum(int psuCount) noexcept;
};

// The meat of the Taylor-series variance over strata and PSUs,
//
//   M = Σ_h n_h/(n_h - 1) Σ_i (z_hi - z̄_h)(z_hi - z̄_h)',
//
// z_hi the score total of PSU i of stratum h and z̄_h their mean, with its degrees of
// freedom and PSU count. The caller hands the strata over one at a time, in the order
// their terms are to be summed, each in one of three forms:
//
//  - AddStratumScatter: the scatter Σ_i (z_hi - z̄_h)(z_hi - z̄_h)' already formed (the
//    design records form it while the records arrive); M += n_h/(n_h - 1) S_h.
//  - AddStratumPsus: the PSU totals themselves, dense; each adds
//    (n_h/(n_h - 1) e) e' with e = z_hi - z̄_h.
//  - BeginStratum, AddPsuTotal / AddRecordProduct, EndStratum: raw moments, for scores
//    with few non-zero entries per record (a record's weight in its one cell), where
//    centring would fill every PSU's vector: each PSU adds (n_h/(n_h - 1) z) z' over
//    its non-zero entries, or the caller adds n_h/(n_h - 1) P_h from the product sum
//    P_h = Σ z z' of records that are PSUs of their own; EndStratum then takes
//    (n_h/(n_h - 1)/n_h s_h) s_h' off, s_h the stratum's score total.
//
// A stratum with a single PSU has no spread of its own. Its total s_h is centred at
// the stratum's weight share of the overall score total S instead:
//
//   M += (s_h - (w_h/W) S)(s_h - (w_h/W) S)',
//
// an outer product, so the meat stays positive semi-definite, and z z' where S = 0 (at
// the solution of an estimating equation), survey's "adjust" rule. When W is not
// positive (every weight zero) the share is zero, so the single PSU adds its own total's
// outer product, never a NaN. The stratum is warned about on the warning sink.
//
// The forms differ in where their rounding falls, and each caller keeps its own: the
// scatter keeps the digits of PSU totals that are large next to their spread (Σ z z' -
// s s'/n would cancel them), the raw moments keep a sparse stratum as cheap as its
// non-zero entries.
//
// With Accumulation::kInOrder every term is added to the whole matrix as it comes. With
// kSymmetric the outer-product terms (the single-PSU rule, the PSU terms and the
// stratum-total term) are kept, and Finish adds them after the direct terms (scatters and
// product sums) to the upper triangle only, in blocks of rows on threads, then copies the
// lower triangle from it: that meat is exactly symmetric, and every element receives its
// terms in the same order whatever the thread count. Its patterns must be increasing.
class DesignVariance {
 public:
  enum class Accumulation {
    kInOrder,    // every term added to the whole matrix as it comes
    kSymmetric,  // outer products kept for Finish, to the upper triangle
  };

  // n/(n-1) for a stratum of n >= 2 PSUs, 0 below.
  static double SpreadFactor(int psuCount) noexcept;
  // The stratum's share w_h/W of the overall weight; 0 when W is not positive.
  static double WeightShare(double stratumWeight, double totalWeight) noexcept;

  // Starts a meat of p parameters. `overallTotal` (p values, copied) and `overallWeight`
  // are the overall score total S and weight W a single PSU is centred by; `warnings`,
  // when given, receives the single-PSU warnings.
  void Begin(int p, const double* overallTotal, double overallWeight, qvBaseModel* warnings,
             Accumulation accumulation = Accumulation::kInOrder);

  // A stratum of `psuCount` PSUs whose scatter (p x p) the caller formed. `total` (p
  // values) and `weight` are the stratum's score total and weight, for a single PSU.
  void AddStratumScatter(double code, int psuCount, const Matrix& scatter, const double* total, double weight);

  // A stratum given by its PSU totals (p values each, in the order they are summed) over
  // the parameters in `pattern` (the others are zero in every PSU). `total` is the sum of
  // the PSU totals, in that order: z̄ = total / n.
  void AddStratumPsus(double code, std::span<const double* const> psus, const double* total, double weight,
                      std::span<const int> pattern);

  // A stratum of raw moments: BeginStratum, the PSUs' totals or the records' product
  // sum (both ignored unless the stratum has two PSUs or more), then EndStratum with the
  // stratum's score total (p values) and weight, and the parameters where the total may
  // be non-zero.
  void BeginStratum(double code, int psuCount);
  // One PSU's non-zero entries: values[k] at parameter cells[k].
  void AddPsuTotal(std::span<const int> cells, std::span<const double> values);
  // Element (i, j) of the product sum P_h = Σ z z' of a stratum whose records are its
  // PSUs: M(i, j) += n_h/(n_h - 1) P_h(i, j).
  void AddRecordProduct(int i, int j, double product) {
    if (psuCount_ >= 2) meat_.Data()[static_cast<std::size_t>(i) * p_ + static_cast<std::size_t>(j)] += factor_ * product;
  }
  void EndStratum(const double* total, double weight, std::span<const int> pattern);

  // Adds the kept terms (kSymmetric) on `threads` threads. Call once, after the last
  // stratum.
  void Finish(int threads = 1);

  const Matrix& GetMeat() const noexcept { return meat_; }
  Matrix TakeMeat() noexcept { return std::move(meat_); }
  const DesignCounts& GetCounts() const noexcept { return counts_; }

 private:
  // Counts the stratum and keeps its PSU count and factor.
  void OpenStratum(double code, int psuCount);
  // The single-PSU rule for the stratum just opened.
  void AddSinglePsu(const double* total, double weight);
  // M(cells[a], cells[b]) += (scale e_a) e_b over the `count` cells; without cells, over
  // every parameter.
  void AddOuter(const int* cells, std::size_t count, const double* e, double scale);

  struct KeptOuter {
    std::size_t pattern;  // into patterns_
    std::vector<double> e;
    double scale;
  };

  std::size_t p_ = 0;
  Accumulation accumulation_ = Accumulation::kInOrder;
  qvBaseModel* warnings_ = nullptr;
  std::vector<double> overallTotal_;
  double overallWeight_ = 0.0;
  Matrix meat_;
  DesignCounts counts_;
  int psuCount_ = 0;
  double factor_ = 0.0;
  std::vector<double> work_;
  std::vector<std::vector<int>> patterns_;
  std::vector<KeptOuter> kept_;
};

}  // namespace qv
