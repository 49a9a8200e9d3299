#pragma once

#include <cstdint>
#include <vector>

namespace qv {

class Matrix;
class Varcoder;

// Weighted quantiles of one variable in every cell of a cross-classification. The rows
// follow the cells of a frozen value tally that a procedure built over its valid
// records; each row collects the (value, weight) pairs of the records in its cell. Once
// every pair is in, Sort orders the rows and computes the quantiles at a fixed list of
// probabilities by interpolating the weighted empirical distribution.
//
// Quantile of p in a row whose positive weights sum to W (in the order added), values
// ordered x_1 <= ... <= x_m and cumulative weights C_1 < ... < C_m: with the target
// T = p * W,
//   T at or below C_1                      -> x_1 (never an interpolation from 0);
//   T = C_i                                -> x_i;
//   C_(i-1) < T < C_i                      -> x_(i-1) + (x_i - x_(i-1)) (T - C_(i-1)) / (C_i - C_(i-1));
//   T above C_m (rounding: W and C_m are summed in different orders) -> x_m.
// p below 0 or NaN gives the smallest value and p at or above 1 the largest. A row with
// no pairs, or none of positive weight, has no quantile: DBL_MAX.
//
// Equal values keep the order in which they were added (record order), so results do
// not change from run to run even though equal values with unequal weights change the
// interpolation inside their span. A pair whose weight is not positive carries no mass:
// it counts towards the row's fill and the weight sum GetWeightSum, but never becomes or
// bounds a quantile, nor moves the target (a target formed from all weights would
// place the quantiles against a total the cumulative steps never reach).
class CWeightedQuantiles {
 public:
  CWeightedQuantiles();
  CWeightedQuantiles(const CWeightedQuantiles&) = delete;
  CWeightedQuantiles& operator=(const CWeightedQuantiles&) = delete;
  ~CWeightedQuantiles();

  // Drops an earlier set-up, remembers the tally (not owned), makes one row per cell with
  // room for exactly that cell's record count of pairs, and copies the probabilities:
  // the first column of a matrix, or `count` doubles (none when count <= 0 or the array
  // is null).
  void Init(const Varcoder& tally, const Matrix& probabilities);
  void Init(const Varcoder& tally, const double* probabilities, int count);

  // Files one pair under the row and clears the sorted flag. A row outside the tally is
  // ignored. A pair beyond the row's room is not stored but still counted, so that Sort
  // reports the row as inconsistent instead of writing past it.
  void Add(double value, int row, double weight);

  // -1 as soon as a row's fill count differs from its tally count (earlier rows are
  // sorted, no quantiles are computed and the flag stays clear); else orders every row,
  // computes every quantile, sets the sorted flag and returns 0.
  int Sort();

  // Quantile k of the row as computed by Sort; DBL_MAX before Sort or out of range.
  double GetQuantile(int row, int k) const;
  // The quantile of any p in the row (rule above); DBL_MAX before Sort, for a row
  // outside the tally, or when the row has no mass.
  double GetQuantileAt(double p, int row) const;
  // out becomes P x 1: out(k, 0) is 1.0 when x <= quantile k of the row, else 0.0. These
  // are the indicators whose means estimate the proportion below each quantile.
  void GetIndicators(Matrix& out, double x, int row) const;
  // Limits of each quantile from a normal interval of its probability mapped back
  // through the quantile function: with z = |Phi^-1(alpha / 2)| and s the square root
  // of the variance's diagonal element for (row i, probability k) -- the variance has
  // one row and column per pair, row-major by row then probability --
  //   lower[i][k] = GetQuantileAt(p_k - z s, i), upper[i][k] = GetQuantileAt(p_k + z s, i).
  // A limit whose probability cannot be formed (negative variance, alpha outside
  // (0, 2)) is DBL_MAX. Returns the row count R, or -1 (nothing filled) when the
  // variance is smaller than R * P square.
  int GetConfidenceLimits(const Matrix& variance, std::vector<std::vector<double>>& lower,
                          std::vector<std::vector<double>>& upper, double alpha) const;

  int GetProbabilityCount() const { return static_cast<int>(probabilities_.size()); }
  int GetRowCount() const { return static_cast<int>(rows_.size()); }
  const Varcoder* GetTally() const { return tally_; }
  bool IsSorted() const { return sorted_; }
  // Per row: pairs added so far, sum of the weights, sum of weight * value (0 outside).
  int GetFillCount(int row) const;
  double GetWeightSum(int row) const;
  double GetWeightedValueSum(int row) const;

 private:
  struct Pair {
    double value;
    double weight;
  };
  // A value of positive weight with the cumulative weight up to and including it.
  struct Step {
    double value;
    double cumulative;
  };
  struct Row {
    std::vector<Pair> pairs;  // as added, then ordered by Sort
    std::vector<Step> steps;  // the mass-bearing pairs in order, built by Sort
    std::vector<double> quantiles;
    double weightedSum = 0.0;
    double weightSum = 0.0;
    double massSum = 0.0;  // the positive weights only: the W of the target
    std::int64_t fill = 0;
    std::int64_t room = 0;
  };

  void Reset();
  void SetUpRows(const Varcoder& tally);
  static void SortPairs(std::vector<Pair>& pairs);
  void OrderRow(Row& row);
  double RowQuantile(double p, const Row& row) const;

  std::vector<double> probabilities_;
  std::vector<Row> rows_;
  const Varcoder* tally_ = nullptr;
  bool sorted_ = false;
};

}  // namespace qv
