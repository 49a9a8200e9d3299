/*
 * Strata are folded one by one into a single p x p matrix, centred at their own mean or, for a
 * lone PSU, at a share of the overall total. Begin resets the state and comes first; every stratum
 * then passes through OpenStratum, which counts it and sets the factor used by the additions that
 * follow. Scatters go straight into the matrix, while outer products go through AddOuter, which
 * adds them or keeps them. In symmetric mode the matrix is therefore complete only after Finish.
 */
#include "estimation/run/DesignVariance.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "estimation/run/BaseModel.h"
#include "numerics/NumberFormat.h"
#include "platform/ParallelChunks.h"

namespace qv {

// Strata of 1, 4 and 0 PSUs count as 1 + 4 + 1 = 6 PSUs with 1 + 3 + 1 = 5 degrees of freedom.
void DesignCounts::AddStratum(int psuCount) noexcept {
  ++strata;
  psus += std::max(psuCount, 1);
  degreesOfFreedom += std::max(psuCount - 1, 1);
}

// Three PSUs give 1.5; the casts matter, since integer division would give 1. Below two PSUs the
// zero also avoids dividing by zero.
double DesignVariance::SpreadFactor(int psuCount) noexcept {
  return psuCount >= 2 ? static_cast<double>(psuCount) / static_cast<double>(psuCount - 1) : 0.0;
}

double DesignVariance::WeightShare(double stratumWeight, double totalWeight) noexcept {
  return totalWeight > 0.0 ? stratumWeight / totalWeight : 0.0;
}

void DesignVariance::Begin(int p, const double* overallTotal, double overallWeight, qvBaseModel* warnings,
                           Accumulation accumulation) {
  p_ = static_cast<std::size_t>(std::max(p, 0));
  accumulation_ = accumulation;
  // The sink is kept as a pointer and used whenever a stratum is opened, so it must live until the
  // last one; the overall total is copied.
  warnings_ = warnings;
  overallTotal_.assign(overallTotal, overallTotal + p_);
  overallWeight_ = overallWeight;
  meat_ = Matrix(static_cast<int>(p_), static_cast<int>(p_));
  counts_ = DesignCounts();
  psuCount_ = 0;
  factor_ = 0.0;
  patterns_.clear();
  kept_.clear();
}

void DesignVariance::OpenStratum(double code, int psuCount) {
  counts_.AddStratum(psuCount);
  psuCount_ = psuCount;
  factor_ = SpreadFactor(psuCount);
  if (psuCount == 1 && warnings_ != nullptr) {
    // The code through the locale-independent formatter: the process locale may have a
    // decimal comma.
    warnings_->AddWarning(FormatDouble(design_messages::kSinglePsuStratum, code, "%g"));
  }
}

// With weight 2 of 8, a stratum total of 5 and an overall total of 12, the entry is 5 - 0.25 * 12
// = 2 and adds 4. The scale is 1 because the stratum's own factor is 0 for one PSU.
void DesignVariance::AddSinglePsu(const double* total, double weight) {
  const double share = WeightShare(weight, overallWeight_);
  work_.resize(p_);
  for (std::size_t i = 0; i < p_; ++i) work_[i] = total[i] - share * overallTotal_[i];
  AddOuter(nullptr, p_, work_.data(), 1.0);
}

void DesignVariance::AddOuter(const int* cells, std::size_t count, const double* e, double scale) {
  if (accumulation_ == Accumulation::kSymmetric) {
    std::vector<int> pattern(count);
    if (cells != nullptr) {
      std::copy_n(cells, count, pattern.begin());
    } else {
      std::iota(pattern.begin(), pattern.end(), 0);
    }
    // Runs of strata share one pattern (every parameter, a group's parameters).
    if (patterns_.empty() || patterns_.back() != pattern) patterns_.push_back(std::move(pattern));
    // The values are copied because callers pass the shared work vector, which the next PSU
    // overwrites.
    kept_.push_back({patterns_.size() - 1, std::vector<double>(e, e + count), scale});
    return;
  }
  double* m = meat_.Data();
  for (std::size_t a = 0; a < count; ++a) {
    // The scale is applied to the row's entry first, so elements (i, j) and (j, i) may differ in
    // their last digit.
    const double ea = scale * e[a];
    const std::size_t i = cells != nullptr ? static_cast<std::size_t>(cells[a]) : a;
    double* row = m + i * p_;
    if (cells == nullptr) {
      for (std::size_t b = 0; b < count; ++b) row[b] += ea * e[b];
    } else {
      for (std::size_t b = 0; b < count; ++b) row[cells[b]] += ea * e[b];
    }
  }
}

void DesignVariance::AddStratumScatter(double code, int psuCount, const Matrix& scatter, const double* total,
                                       double weight) {
  OpenStratum(code, psuCount);
  if (psuCount == 1) {
    AddSinglePsu(total, weight);
    return;
  }
  // A stratum without PSUs has been counted by now but adds nothing to the matrix.
  if (psuCount < 2) return;
  double* m = meat_.Data();
  const double* s = scatter.Data();
  for (std::size_t k = 0; k < p_ * p_; ++k) m[k] += factor_ * s[k];
}

void DesignVariance::AddStratumPsus(double code, std::span<const double* const> psus, const double* total,
                                    double weight, std::span<const int> pattern) {
  const int n = static_cast<int>(psus.size());
  OpenStratum(code, n);
  if (n == 1) {
    AddSinglePsu(total, weight);
    return;
  }
  if (n < 2) return;
  work_.resize(pattern.size());
  for (const double* z : psus) {
    for (std::size_t a = 0; a < pattern.size(); ++a) {
      const auto i = static_cast<std::size_t>(pattern[a]);
      // The total is indexed by parameter and the work vector by position in the pattern. PSU
      // totals 1, 2, 6 have the mean 3 and give -2, -1, 3.
      work_[a] = z[i] - total[i] / n;
    }
    AddOuter(pattern.data(), pattern.size(), work_.data(), factor_);
  }
}

void DesignVariance::BeginStratum(double code, int psuCount) { OpenStratum(code, psuCount); }

void DesignVariance::AddPsuTotal(std::span<const int> cells, std::span<const double> values) {
  if (psuCount_ < 2) return;
  // This product is not centred, so the matrix is right only once EndStratum has taken off the
  // stratum's term.
  AddOuter(cells.data(), cells.size(), values.data(), factor_);
}

void DesignVariance::EndStratum(const double* total, double weight, std::span<const int> pattern) {
  if (psuCount_ == 1) {
    AddSinglePsu(total, weight);
    return;
  }
  if (psuCount_ < 2) return;
  work_.resize(pattern.size());
  for (std::size_t a = 0; a < pattern.size(); ++a) work_[a] = total[pattern[a]];
  // PSU totals 1, 2, 6 have added 1.5 * 41 = 61.5; this takes off 1.5 / 3 * 81 = 40.5 and leaves
  // 21, the same as 1.5 times their scatter of 14.
  AddOuter(pattern.data(), pattern.size(), work_.data(), -factor_ / psuCount_);
}

void DesignVariance::Finish(int threads) {
  if (accumulation_ != Accumulation::kSymmetric) return;
  const std::size_t p = p_;
  double* m = meat_.Data();
  // Blocks of rows on threads: each element belongs to one block and receives its terms
  // in the order they were kept.
  constexpr std::size_t kRowsPerBlock = 8;
  // Rounded up so that a last, shorter block is covered: 20 parameters make 3 blocks, the last
  // with rows 16 to 19.
  const std::size_t blocks = (p + kRowsPerBlock - 1) / kRowsPerBlock;
  RunChunks(static_cast<std::int64_t>(blocks), threads, [&](std::int64_t block) {
    const std::size_t firstRow = static_cast<std::size_t>(block) * kRowsPerBlock;
    const std::size_t lastRow = std::min(p, firstRow + kRowsPerBlock);
    for (const KeptOuter& outer : kept_) {
      const std::vector<int>& list = patterns_[outer.pattern];
      // The search relies on increasing patterns. For pattern 1, 9, 12 and the block of rows 8 to
      // 15 it starts at 9, and running b from a then reaches only columns on or right of the
      // diagonal.
      const auto begin = std::lower_bound(list.begin(), list.end(), static_cast<int>(firstRow));
      for (auto it = begin; it != list.end() && static_cast<std::size_t>(*it) < lastRow; ++it) {
        const auto a = static_cast<std::size_t>(it - list.begin());
        const double ea = outer.scale * outer.e[a];
        double* row = m + static_cast<std::size_t>(*it) * p;
        for (std::size_t b = a; b < list.size(); ++b) row[list[b]] += ea * outer.e[b];
      }
    }
  });
  // Mirroring waits until all blocks are done, and it overwrites whatever the direct terms left in
  // the lower triangle.
  for (std::size_t a = 0; a < p; ++a) {
    for (std::size_t b = a + 1; b < p; ++b) m[b * p + a] = m[a * p + b];
  }
  // The kept terms hold indexes into the patterns, so both lists are emptied together.
  kept_.clear();
  patterns_.clear();
}

}  // namespace qv
