/*
 * Turns weighted values, filed row by row, into quantiles by interpolating each row's cumulative
 * weight. Init fixes the probabilities and each row's room, Add files pairs and keeps running
 * sums, and Sort checks the fills, orders the pairs, builds the cumulative steps and stores the
 * quantiles. The quantile getters answer with DBL_MAX until Sort has succeeded, and a later Add to
 * a valid row puts them back in that state. Confidence limits use the same lookup at shifted
 * probabilities.
 */
#include "estimation/run/WeightedQuantiles.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "data/database/Varcoder.h"
#include "numerics/Matrix.h"
#include "numerics/NormalDistribution.h"

namespace qv {

namespace {

constexpr double kUnset = DBL_MAX;

// Rows at least this long are ordered by radix sort; shorter ones by a comparison sort,
// where the radix histograms would cost more than they save.
constexpr std::size_t kRadixMinimum = 2048;
constexpr int kDigitBits = 11;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
// Rounds up: 74 / 11 gives 6 digits, the last of which covers just the 9 bits from 55 to 63.
constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;

// An unsigned key in the order of the values: -0.0 counts as 0.0 and every NaN sorts
// last, as the comparison sort orders them.
std::uint64_t OrderKey(double value) {
  // Positive infinity maps to 0xFFF0 followed by zeros, still below this key. All NaNs share it,
  // so they tie and keep their order.
  if (std::isnan(value)) return UINT64_MAX;
  if (value == 0.0) value = 0.0;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // Doubles are stored as sign and magnitude, so negatives are complemented to reverse their order
  // and the rest get the top bit set to rank above them. The top 16 bits of -1.0 go from 0xBFF0 to
  // 0x400F, those of 1.0 from 0x3FF0 to 0xBFF0.
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

bool ValueLess(double a, double b) {
  // Testing a first makes two NaNs equivalent, since neither is then less than the other.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

}  // namespace

CWeightedQuantiles::CWeightedQuantiles() = default;

CWeightedQuantiles::~CWeightedQuantiles() = default;

void CWeightedQuantiles::Reset() {
  probabilities_.clear();
  rows_.clear();
  tally_ = nullptr;
  sorted_ = false;
}

// Needs probabilities_ already filled, because each row's quantile list takes its length from it,
// and rows_ empty, so that resize creates rows with zero sums and fill.
void CWeightedQuantiles::SetUpRows(const Varcoder& tally) {
  tally_ = &tally;
  const int count = tally.CellCount();
  rows_.resize(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    Row& row = rows_[static_cast<std::size_t>(i)];
    // The frequency is copied into the row, so Add and Sort compare against this number and do not
    // go back to the tally.
    row.room = std::max(tally.CellFrequency(i), 0);
    row.pairs.reserve(static_cast<std::size_t>(row.room));
    row.quantiles.assign(probabilities_.size(), kUnset);
  }
}

void CWeightedQuantiles::Init(const Varcoder& tally, const Matrix& probabilities) {
  Reset();
  // A matrix without columns has no first column to read, so it counts as an empty list of
  // probabilities.
  const int count = probabilities.GetColumnCount() > 0 ? probabilities.GetRowCount() : 0;
  probabilities_.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) probabilities_.push_back(probabilities.At(k, 0));
  SetUpRows(tally);
}

void CWeightedQuantiles::Init(const Varcoder& tally, const double* probabilities, int count) {
  Reset();
  if (probabilities != nullptr && count > 0) probabilities_.assign(probabilities, probabilities + count);
  SetUpRows(tally);
}

void CWeightedQuantiles::Add(double value, int row, double weight) {
  if (row < 0 || row >= GetRowCount()) return;
  Row& r = rows_[static_cast<std::size_t>(row)];
  sorted_ = false;
  // Counted before the room check: with room for 3, a fourth pair raises fill to 4, and Sort then
  // sees 4 != 3 and returns -1.
  ++r.fill;
  if (r.fill > r.room) return;
  r.pairs.push_back({value, weight});
  r.weightSum += weight;
  if (weight > 0.0) r.massSum += weight;
  r.weightedSum += value * weight;
}

// Both sorts are stable, so equal values keep record order. NaN goes last so that the
// comparison stays a strict weak order whatever the caller added.
void CWeightedQuantiles::SortPairs(std::vector<Pair>& pairs) {
  const std::size_t n = pairs.size();
  if (n < kRadixMinimum) {
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return ValueLess(a.value, b.value); });
    return;
  }
  // Least significant digit first; one histogram pass serves every digit.
  std::vector<std::size_t> counts(kBuckets * kDigits, 0);
  for (const Pair& pair : pairs) {
    const std::uint64_t key = OrderKey(pair.value);
    for (int d = 0; d < kDigits; ++d) {
      // Each digit has its own block of kBuckets counters. The counts do not depend on the order
      // of the pairs, so they stay valid after earlier digits have moved them.
      ++counts[static_cast<std::size_t>(d) * kBuckets + ((key >> (d * kDigitBits)) & (kBuckets - 1))];
    }
  }
  std::vector<Pair> scratch(n);
  Pair* from = pairs.data();
  Pair* to = scratch.data();
  for (int d = 0; d < kDigits; ++d) {
    std::size_t* offsets = counts.data() + static_cast<std::size_t>(d) * kBuckets;
    const int shift = d * kDigitBits;
    // A digit that every value shares leaves the order as it is.
    if (offsets[(OrderKey(from[0].value) >> shift) & (kBuckets - 1)] == n) continue;
    // Turns counts into the first output index of each bucket: counts 3, 0, 2 become offsets 0, 3,
    // 3.
    std::size_t start = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
      const std::size_t count = offsets[b];
      offsets[b] = start;
      start += count;
    }
    // Reading forwards while each offset advances keeps pairs with equal digits in their present
    // order. The later digits rely on this to preserve the work of the earlier ones.
    for (std::size_t i = 0; i < n; ++i) {
      to[offsets[(OrderKey(from[i].value) >> shift) & (kBuckets - 1)]++] = from[i];
    }
    std::swap(from, to);
  }
  // Each pass that is not skipped swaps the buffers, so after an odd number of them the ordered
  // pairs are in scratch and must be copied back.
  if (from != pairs.data()) std::copy(from, from + n, pairs.data());
}

void CWeightedQuantiles::OrderRow(Row& row) {
  SortPairs(row.pairs);
  row.steps.clear();
  row.steps.reserve(row.pairs.size());
  double cumulative = 0.0;
  for (const Pair& pair : row.pairs) {
    // Written as a negation so that a NaN weight is skipped too; it would otherwise turn every
    // later cumulative weight into NaN.
    if (!(pair.weight > 0.0)) continue;
    cumulative += pair.weight;
    row.steps.push_back({pair.value, cumulative});
  }
}

int CWeightedQuantiles::Sort() {
  for (Row& row : rows_) {
    if (row.fill != row.room) return -1;
    OrderRow(row);
  }
  // Runs only after all rows have passed the fill check, so a failed Sort leaves the stored
  // quantiles untouched.
  for (Row& row : rows_) {
    for (std::size_t k = 0; k < probabilities_.size(); ++k) {
      row.quantiles[k] = RowQuantile(probabilities_[k], row);
    }
  }
  sorted_ = true;
  return 0;
}

double CWeightedQuantiles::RowQuantile(double p, const Row& row) const {
  const std::vector<Step>& steps = row.steps;
  if (steps.empty()) return kUnset;
  if (std::isnan(p) || p <= 0.0) return steps.front().value;
  if (p >= 1.0) return steps.back().value;
  // For values 10, 20, 30 with weights 1, 1, 2 the cumulative weights are 1, 2, 4. At p = 0.625
  // the target is 2.5, between 2 and 4, and the result is 20 + 10 * 0.5 / 2 = 22.5.
  const double target = p * row.massSum;
  if (std::isnan(target)) return kUnset;
  // The first step whose cumulative weight reaches the target.
  const auto it = std::lower_bound(steps.begin(), steps.end(), target,
                                   [](const Step& s, double t) { return s.cumulative < t; });
  if (it == steps.end()) return steps.back().value;
  if (it == steps.begin() || it->cumulative == target) return it->value;
  // The search guarantees before.cumulative < target < it->cumulative here, so the divisor below
  // is positive.
  const Step& before = *(it - 1);
  return before.value +
         (it->value - before.value) * (target - before.cumulative) / (it->cumulative - before.cumulative);
}

double CWeightedQuantiles::GetQuantile(int row, int k) const {
  if (!sorted_ || row < 0 || row >= GetRowCount() || k < 0 || k >= GetProbabilityCount()) return kUnset;
  return rows_[static_cast<std::size_t>(row)].quantiles[static_cast<std::size_t>(k)];
}

double CWeightedQuantiles::GetQuantileAt(double p, int row) const {
  if (!sorted_ || row < 0 || row >= GetRowCount()) return kUnset;
  return RowQuantile(p, rows_[static_cast<std::size_t>(row)]);
}

void CWeightedQuantiles::GetIndicators(Matrix& out, double x, int row) const {
  const int count = GetProbabilityCount();
  out.Resize(count, 1);
  // Where the quantile is DBL_MAX, as before Sort, any finite x gives 1.0; a NaN x gives 0.0.
  for (int k = 0; k < count; ++k) out.At(k, 0) = x <= GetQuantile(row, k) ? 1.0 : 0.0;
}

int CWeightedQuantiles::GetConfidenceLimits(const Matrix& variance, std::vector<std::vector<double>>& lower,
                                            std::vector<std::vector<double>>& upper, double alpha) const {
  const int rowCount = GetRowCount();
  const int count = GetProbabilityCount();
  // Multiplied in 64 bits because the product can exceed int. Once the size check passes, the int
  // index d below cannot overflow.
  const std::int64_t needed = static_cast<std::int64_t>(rowCount) * count;
  if (variance.GetRowCount() < needed || variance.GetColumnCount() < needed) return -1;
  const NormalDistribution standard(0.0, 1.0);
  const double z = std::fabs(standard.InvCDF(alpha / 2.0));
  lower.assign(static_cast<std::size_t>(rowCount), std::vector<double>(static_cast<std::size_t>(count), kUnset));
  upper.assign(static_cast<std::size_t>(rowCount), std::vector<double>(static_cast<std::size_t>(count), kUnset));
  for (int i = 0; i < rowCount; ++i) {
    for (int k = 0; k < count; ++k) {
      // With 3 probabilities, row 2 and k = 1 use diagonal element 7.
      const int d = i * count + k;
      const double s = std::sqrt(variance.At(d, d));
      const double half = z * s;
      // A NaN half-width would otherwise read as "below 0" and give the smallest value.
      if (std::isnan(half)) continue;
      const double p = probabilities_[static_cast<std::size_t>(k)];
      // With alpha = 0.05, z is about 1.96; a variance of 0.0004 gives s = 0.02 and half = 0.0392,
      // so p = 0.5 is looked up at 0.4608 and 0.5392. Shifted probabilities outside 0 to 1 end at
      // the row's smallest or largest value.
      lower[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = GetQuantileAt(p - half, i);
      upper[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = GetQuantileAt(p + half, i);
    }
  }
  return rowCount;
}

int CWeightedQuantiles::GetFillCount(int row) const {
  if (row < 0 || row >= GetRowCount()) return 0;
  return static_cast<int>(std::min<std::int64_t>(rows_[static_cast<std::size_t>(row)].fill, INT32_MAX));
}

// Pairs beyond the row's room are left out of this sum, although GetFillCount includes them.
double CWeightedQuantiles::GetWeightSum(int row) const {
  return row < 0 || row >= GetRowCount() ? 0.0 : rows_[static_cast<std::size_t>(row)].weightSum;
}

double CWeightedQuantiles::GetWeightedValueSum(int row) const {
  return row < 0 || row >= GetRowCount() ? 0.0 : rows_[static_cast<std::size_t>(row)].weightedSum;
}

}  // namespace qv
