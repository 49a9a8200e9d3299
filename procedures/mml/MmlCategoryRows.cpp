/*
 * Computes record likelihoods and scores as dot products of tabulated weights with scaled point
 * likelihoods. Reset comes first, because its sizes fix the table layout and the range of
 * categories that Gather accepts. Gather then prepares the records, and the model fills the tables
 * through Row before each pass. Accumulate calls Record for each record of a chunk and adds the
 * weighted results to the sums.
 */
#include "procedures/mml/MmlCategoryRows.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "estimation/run/StatModel.h"

namespace qv {

namespace {

inline bool IsPoint(double p) { return p >= 0.0 && p < DBL_MAX; }  // false for NaN too

}  // namespace

void MmlCategoryRows::Reset(int points, int categories, int parameters) {
  points_ = std::max(points, 0);
  categories_ = std::max(categories, 0);
  parameters_ = std::max(parameters, 0);
  // Each category has parameters_ + 1 rows of points_ values. With 2 categories, 3 parameters and
  // 5 points that is 40 entries, and row 2 of category 1 starts at (1 * 4 + 2) * 5 = 30.
  tables_.assign(static_cast<std::size_t>(categories_) * static_cast<std::size_t>(parameters_ + 1) *
                     static_cast<std::size_t>(points_),
                 0.0);
  // The record arrays depend on the old sizes, so they are dropped and Record refuses every record
  // until Gather runs again.
  gathered_ = false;
  category_.clear();
  scaled_.clear();
  logScale_.clear();
  weight_.clear();
}

void MmlCategoryRows::ClearTables() { std::fill(tables_.begin(), tables_.end(), 0.0); }

void MmlCategoryRows::Gather(const GatheredRecords& gathered, const std::vector<int>& categories) {
  const auto rows = static_cast<std::size_t>(std::max<std::int64_t>(gathered.rowCount, 0));
  const auto q = static_cast<std::size_t>(points_);
  category_.assign(rows, kNotUsable);
  scaled_.assign(rows * q, 0.0);
  logScale_.assign(rows, 0.0);
  weight_.assign(rows, 0.0);
  for (std::size_t r = 0; r < rows; ++r) {
    const double* p = gathered.Row(static_cast<std::int64_t>(r));
    const double w = gathered.weight[r];
    int c = r < categories.size() ? categories[r] : -1;
    // Also covers a category list shorter than the rows. The record keeps weight 0, and its
    // likelihoods are not read.
    if (c < 0 || c >= categories_) {
      category_[r] = kNotFound;
      continue;
    }
    bool usable = gathered.columnCount >= points_ && std::abs(w) < DBL_MAX;
    double largest = 0.0;
    for (std::size_t i = 0; usable && i < q; ++i) {
      usable = IsPoint(p[i]);
      largest = std::max(largest, p[i]);
    }
    // Zeros at some points are fine, but if all are 0 there is nothing to scale by.
    if (!(largest > 0.0)) usable = false;
    category_[r] = usable ? c : kNotUsable;
    weight_[r] = w;
    if (!usable) continue;
    double* out = scaled_.data() + r * q;
    // Likelihoods of 1e-300 and 4e-300 become 0.25 and 1, and ln(4e-300) is kept for Record to add
    // back.
    for (std::size_t i = 0; i < q; ++i) out[i] = p[i] / largest;
    logScale_[r] = std::log(largest);
  }
  gathered_ = true;
}

std::int16_t MmlCategoryRows::Record(std::int64_t r, double& logL, double* score) const {
  const auto ur = static_cast<std::size_t>(r);
  if (!gathered_ || ur >= category_.size()) return kRecordNotUsableCode;
  const int c = category_[ur];
  // Must come before the test for c < 0, since both special codes are negative and would otherwise
  // return the same failure.
  if (c == kNotFound) return kCategoryNotFoundCode;
  if (c < 0) return kRecordNotUsableCode;
  const auto q = static_cast<std::size_t>(points_);
  const double* p = scaled_.data() + ur * q;
  const double* w = Row(c, 0);
  double s0 = 0.0;
#pragma omp simd reduction(+ : s0)
  for (std::size_t i = 0; i < q; ++i) s0 += w[i] * p[i];
  if (!(s0 > 0.0) || !std::isfinite(s0)) return kRecordNotUsableCode;
  for (int k = 0; k < parameters_; ++k) {
    const double* d = Row(c, k + 1);
    double s = 0.0;
#pragma omp simd reduction(+ : s)
    for (std::size_t i = 0; i < q; ++i) s += d[i] * p[i];
    // The scale is in both sums and cancels, so only logL needs it back. Weights (0.2, 0.3) on
    // scaled values (0.25, 1) give s0 = 0.35; derivatives (0.1, -0.1) give -0.075 and a score of
    // about -0.214.
    score[k] = s / s0;
  }
  logL = std::log(s0) + logScale_[ur];
  return 0;
}

std::int16_t MmlCategoryRows::Accumulate(std::int64_t first, std::int64_t last, ChunkSums& sums) const {
  const int n = sums.n;
  // The offsets into the sums use n while Record writes parameters_ values, so the two must agree.
  if (n != parameters_) return kRecordNotUsableCode;
  const auto un = static_cast<std::size_t>(n);
  // One record's score; P is small (a few dozen at most), so it lives on the stack.
  constexpr int kStackParameters = 64;
  double stack[kStackParameters];
  std::vector<double> heap;
  double* g = stack;
  if (n > kStackParameters) {
    heap.resize(un);
    g = heap.data();
  }
  const bool iteration = sums.kind == PassKind::kIteration;
  double* gradient = sums.gradient.data();
  double* hessian = iteration ? sums.hessian.data() : nullptr;
  for (std::int64_t r = first; r < last; ++r) {
    double logL = 0.0;
    const std::int16_t rc = Record(r, logL, g);
    // Records already added stay in the sums when a later one fails.
    if (rc != 0) return rc;
    const double w = weight_[static_cast<std::size_t>(r)];
    sums.logLikelihood += logL * w;
    for (std::size_t j = 0; j < un; ++j) gradient[j] += w * g[j];
    if (iteration) {
      for (std::size_t i = 0; i < un; ++i) {
        const double wg = w * g[i];
        double* row = hessian + i * un;
        for (std::size_t j = i; j < un; ++j) row[j] += wg * g[j];
      }
    } else {
      // sums.records is the chunk's next free score row, so it may be increased only after this
      // row is written.
      double* s = sums.scores.data() + static_cast<std::size_t>(sums.records) * un;
      for (std::size_t j = 0; j < un; ++j) s[j] = w * g[j];
    }
    ++sums.records;
  }
  return 0;
}

}  // namespace qv
