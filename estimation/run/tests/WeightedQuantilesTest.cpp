// Weighted quantiles per tally cell: the interpolation rule against R's survey package
// and hand-worked cases, the ends of the distribution, ties, fill checks, indicators and
// confidence limits.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/Varcoder.h"
#include "estimation/run/WeightedQuantiles.h"
#include "numerics/Matrix.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv::test {
namespace {

struct WeightedValue {
  double value;
  double weight;
};

// A one-key tally whose cell c holds counts[c] records (keys 0, 1, 2, ...).
void MakeTally(Varcoder& tally, const std::vector<int>& counts) {
  tally.Init(1, -1);
  for (std::size_t c = 0; c < counts.size(); ++c) {
    for (int i = 0; i < counts[c]; ++i) tally.Add(static_cast<double>(c), 1.0);
  }
  tally.MakeVector();
}

// One row holding the pairs in the order given, sorted.
struct OneRow {
  explicit OneRow(const std::vector<WeightedValue>& pairs, std::vector<double> probabilities = {}) {
    MakeTally(tally, {static_cast<int>(pairs.size())});
    quantiles.Init(tally, probabilities.data(), static_cast<int>(probabilities.size()));
    for (const WeightedValue& pair : pairs) quantiles.Add(pair.value, 0, pair.weight);
    EXPECT_EQ(quantiles.Sort(), 0);
  }
  Varcoder tally;
  CWeightedQuantiles quantiles;
};

const std::vector<WeightedValue> kOneTwoThree = {{1, 1}, {2, 1}, {3, 1}};

TEST(WeightedQuantiles, HandWorkedCasesOnThreeUnitWeights) {
  OneRow row(kOneTwoThree);
  struct Case {
    double p;
    double expected;
  };
  const Case cases[] = {
      {0.5, 1.5},        // T = 1.5 inside the second pair's interval [1, 2]
      {1.0 / 3.0, 1.0},  // T = 1 exactly on the first cumulative weight
      {0.4, 1.2},        // two probabilities in one interval, each interpolated
      {0.45, 1.35},
      {2.0 / 3.0, 2.0},
      {0.9, 2.7},
      {1.0, 3.0},   // p = 1: the largest value
      {1.2, 3.0},   // above 1: the largest
      {-0.1, 1.0},  // below 0: the smallest
      {0.0, 1.0},
      {0.2, 1.0},  // T = 0.6 below the first cumulative weight: the smallest, not 0.6
      {std::numeric_limits<double>::quiet_NaN(), 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    QV_EXPECT_NEAR(row.quantiles.GetQuantileAt(c.p, 0), c.expected, tol::kEstimate);
  }
}

TEST(WeightedQuantiles, SortComputesEachProbabilityWithItsOwnInterpolation) {
  OneRow row(kOneTwoThree, {0.4, 0.45, 0.5, 1.0});
  ASSERT_TRUE(row.quantiles.IsSorted());
  QV_EXPECT_NEAR(row.quantiles.GetQuantile(0, 0), 1.2, tol::kEstimate);
  QV_EXPECT_NEAR(row.quantiles.GetQuantile(0, 1), 1.35, tol::kEstimate);
  QV_EXPECT_NEAR(row.quantiles.GetQuantile(0, 2), 1.5, tol::kEstimate);
  EXPECT_EQ(row.quantiles.GetQuantile(0, 3), 3.0);
  EXPECT_EQ(row.quantiles.GetQuantile(0, 4), DBL_MAX);
  EXPECT_EQ(row.quantiles.GetQuantile(1, 0), DBL_MAX);
  EXPECT_DOUBLE_EQ(row.quantiles.GetWeightSum(0), 3.0);
  EXPECT_DOUBLE_EQ(row.quantiles.GetWeightedValueSum(0), 6.0);
  EXPECT_EQ(row.quantiles.GetFillCount(0), 3);
}

TEST(WeightedQuantiles, ProbabilitiesFromAOneColumnMatrix) {
  Varcoder tally;
  MakeTally(tally, {3});
  Matrix probabilities(2, 1);
  probabilities.At(0, 0) = 0.45;
  probabilities.At(1, 0) = 0.9;
  CWeightedQuantiles quantiles;
  quantiles.Init(tally, probabilities);
  ASSERT_EQ(quantiles.GetProbabilityCount(), 2);
  for (const WeightedValue& pair : kOneTwoThree) quantiles.Add(pair.value, 0, pair.weight);
  ASSERT_EQ(quantiles.Sort(), 0);
  QV_EXPECT_NEAR(quantiles.GetQuantile(0, 0), 1.35, tol::kEstimate);
  QV_EXPECT_NEAR(quantiles.GetQuantile(0, 1), 2.7, tol::kEstimate);
}

// Samples in record order and the quantiles of R's survey:::qrule_hf4 wherever the target
// reaches the first cumulative weight; each sample is one row of one tally.
TEST(WeightedQuantiles, MatchesSurveyHf4Rule) {
  const auto pairs = ReadReferenceTable(TestDataPath("reference/quantiles/hf4_pairs.txt"));
  const auto expected = ReadReferenceTable(TestDataPath("reference/quantiles/hf4_quantiles.txt"));
  ASSERT_FALSE(pairs.empty());
  ASSERT_FALSE(expected.empty());
  std::vector<int> counts;
  for (const auto& line : pairs) {
    const auto c = static_cast<std::size_t>(line.at(0));
    if (counts.size() <= c) counts.resize(c + 1, 0);
    ++counts[c];
  }
  // Every probability of the file, so that Sort's own quantiles are checked too.
  std::vector<double> probabilities;
  std::map<double, int> indexOf;
  for (const auto& line : expected) {
    if (indexOf.emplace(line.at(1), static_cast<int>(probabilities.size())).second) {
      probabilities.push_back(line.at(1));
    }
  }
  Varcoder tally;
  MakeTally(tally, counts);
  CWeightedQuantiles quantiles;
  quantiles.Init(tally, probabilities.data(), static_cast<int>(probabilities.size()));
  for (const auto& line : pairs) quantiles.Add(line.at(1), static_cast<int>(line.at(0)), line.at(2));
  ASSERT_EQ(quantiles.Sort(), 0);
  for (const auto& line : expected) {
    const int row = static_cast<int>(line.at(0));
    const double p = line.at(1);
    SCOPED_TRACE(testing::Message() << "case " << row << " p " << p);
    QV_EXPECT_NEAR(quantiles.GetQuantileAt(p, row), line.at(2), tol::kEstimate);
    QV_EXPECT_NEAR(quantiles.GetQuantile(row, indexOf.at(p)), line.at(2), tol::kEstimate);
  }
}

TEST(WeightedQuantiles, EqualValuesKeepRecordOrder) {
  // The tied 2s have weights 1 and 3; which comes first decides the interpolation
  // inside their span. T = 0.3 * 5 = 1.5.
  OneRow lightFirst({{2, 1}, {1, 1}, {2, 3}});  // cumulative 1, 2, 5
  OneRow heavyFirst({{2, 3}, {1, 1}, {2, 1}});  // cumulative 1, 4, 5
  QV_EXPECT_NEAR(lightFirst.quantiles.GetQuantileAt(0.3, 0), 1.0 + 1.0 * 0.5 / 1.0, tol::kEstimate);
  QV_EXPECT_NEAR(heavyFirst.quantiles.GetQuantileAt(0.3, 0), 1.0 + 1.0 * 0.5 / 3.0, tol::kEstimate);

  // Many ties with unequal weights: sorting again, or building again, changes nothing.
  std::vector<WeightedValue> many;
  for (int i = 0; i < 2000; ++i) many.push_back({static_cast<double>(i % 7), 1.0 + (i * 37 % 11)});
  OneRow first(many);
  OneRow second(many);
  std::vector<double> before;
  for (int k = 1; k < 100; ++k) before.push_back(first.quantiles.GetQuantileAt(k / 100.0, 0));
  ASSERT_EQ(first.quantiles.Sort(), 0);
  for (int k = 1; k < 100; ++k) {
    EXPECT_EQ(first.quantiles.GetQuantileAt(k / 100.0, 0), before[static_cast<std::size_t>(k - 1)]);
    EXPECT_EQ(second.quantiles.GetQuantileAt(k / 100.0, 0), before[static_cast<std::size_t>(k - 1)]);
  }
}

// The plain walk over pairs already in stable value order: the cumulative weight c
// before each pair and the previous value b; a target at or below the first pair's
// weight gives the smallest value. `total` is the weight sum in record order.
double WalkQuantile(const std::vector<WeightedValue>& pairs, double total, double p) {
  const double target = p * total;
  double c = 0.0;
  double b = pairs.front().value;
  bool first = true;
  for (const WeightedValue& pair : pairs) {
    const double d = c + pair.weight;
    if (target <= d) {
      if (first || target == d) return pair.value;
      return b + (pair.value - b) * (target - c) / (d - c);
    }
    b = pair.value;
    c = d;
    first = false;
  }
  return pairs.back().value;
}

TEST(WeightedQuantiles, LongRowsOrderAsAStableComparisonSortWould) {
  // Long rows take another sorting path; negative values, signed zeros and many ties
  // with unequal weights must come out in the same order as a stable sort by value.
  for (const int n : {3000, 70000}) {
    SCOPED_TRACE(n);
    std::vector<WeightedValue> pairs;
    for (int i = 0; i < n; ++i) {
      const int level = (i * 7919) % 41 - 20;
      double value = level * 0.25;
      if (level == 0 && i % 2 == 1) value = -0.0;
      if (i % 97 == 0) value = 1e3 + std::sqrt(i);  // a sparse tail of distinct values
      pairs.push_back({value, 0.5 + (i * 31 % 17) / 4.0});
    }
    // Values near 1.5 that differ in one group of mantissa bits only, so that every part
    // of the bit pattern takes part in the order; added high to low.
    const auto base = std::bit_cast<std::uint64_t>(1.5);
    for (int shift = 44; shift >= 0; shift -= 4) {
      for (std::uint64_t j = 3; j >= 1; --j) pairs.push_back({std::bit_cast<double>(base + (j << shift)), 40.0});
    }
    OneRow row(pairs);
    double total = 0.0;
    for (const WeightedValue& pair : pairs) total += pair.weight;
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const WeightedValue& a, const WeightedValue& b) { return a.value < b.value; });
    for (int k = 1; k < 1000; ++k) {
      const double p = k / 1000.0;
      ASSERT_EQ(row.quantiles.GetQuantileAt(p, 0), WalkQuantile(pairs, total, p)) << "p " << p;
    }
  }
}

TEST(WeightedQuantiles, SignedZerosAreOneValueInLongRows) {
  // 0.0 (weight 10) is added before -0.0 (weight 1), after 2998 values -1 of weight 1.
  // As equal values they stay in record order: cumulative weights 2998, 3008, 3009, and
  // the target 3003 lies halfway through the 0.0's interval: -1 + (0 - -1) * 5 / 10.
  std::vector<WeightedValue> pairs = {{0.0, 10.0}, {-0.0, 1.0}};
  for (int i = 0; i < 2998; ++i) pairs.push_back({-1.0, 1.0});
  OneRow row(pairs);
  QV_EXPECT_NEAR(row.quantiles.GetQuantileAt(3003.0 / 3009.0, 0), -0.5, tol::kEstimate);
}

TEST(WeightedQuantiles, TargetPastTheLastCumulativeWeightGivesTheLargest) {
  // Added in descending order, the weight sum comes out at 3.6000000000000005 while the
  // ascending cumulative sum ends at 3.5999999999999996; with p just below 1 the target
  // lies past the last cumulative weight.
  const std::vector<WeightedValue> pairs = {{5, 0.7}, {4, 1.0}, {3, 0.5}, {2, 0.7}, {1, 0.7}};
  const double p = std::nextafter(1.0, 0.0);
  double inRecordOrder = 0.0;
  for (const WeightedValue& pair : pairs) inRecordOrder += pair.weight;
  double ascending = 0.0;
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) ascending += it->weight;
  ASSERT_GT(p * inRecordOrder, ascending);
  OneRow row(pairs);
  EXPECT_EQ(row.quantiles.GetQuantileAt(p, 0), 5.0);
}

TEST(WeightedQuantiles, PairsWithoutWeightCarryNoMass) {
  // The 2 of weight 0 neither becomes a quantile nor bounds an interpolation:
  // T = 0.75 * 2 = 1.5 lies between the 1 (cumulative 1) and the 3 (cumulative 2).
  OneRow row({{1, 1}, {2, 0}, {3, 1}, {9, 0}});
  QV_EXPECT_NEAR(row.quantiles.GetQuantileAt(0.75, 0), 2.0, tol::kEstimate);
  EXPECT_EQ(row.quantiles.GetQuantileAt(1.0, 0), 3.0);
  // A negative weight is no mass either, and leaves the target alone: W = 2 (not 1),
  // T = 0.75 * 2 = 1.5 between the 1 (cumulative 1) and the 2 (cumulative 2).
  OneRow negative({{1, 1}, {2, 1}, {3, -1}});
  QV_EXPECT_NEAR(negative.quantiles.GetQuantileAt(0.75, 0), 1.5, tol::kEstimate);
  QV_EXPECT_NEAR(negative.quantiles.GetQuantileAt(0.25, 0), 1.0, tol::kEstimate);  // T = 0.5, below C_1
  EXPECT_EQ(negative.quantiles.GetQuantileAt(1.0, 0), 2.0);
  EXPECT_DOUBLE_EQ(negative.quantiles.GetWeightSum(0), 1.0);  // the sum of every weight added
  OneRow massless({{1, 0}, {2, 0}});
  EXPECT_EQ(massless.quantiles.GetQuantileAt(0.5, 0), DBL_MAX);
}

TEST(WeightedQuantiles, RowWithoutPairsHasNoQuantile) {
  Varcoder total(0, 0);  // k = 0: one cell, no observations
  CWeightedQuantiles quantiles;
  const double p[] = {0.5};
  quantiles.Init(total, p, 1);
  ASSERT_EQ(quantiles.GetRowCount(), 1);
  ASSERT_EQ(quantiles.Sort(), 0);
  EXPECT_EQ(quantiles.GetQuantile(0, 0), DBL_MAX);
  EXPECT_EQ(quantiles.GetQuantileAt(-0.5, 0), DBL_MAX);
  EXPECT_EQ(quantiles.GetQuantileAt(1.5, 0), DBL_MAX);
}

TEST(WeightedQuantiles, SortRefusesRowsWhoseFillDiffersFromTheTally) {
  Varcoder tally;
  MakeTally(tally, {2, 3});
  CWeightedQuantiles quantiles;
  const double p[] = {0.5};
  quantiles.Init(tally, p, 1);
  quantiles.Add(4.0, 0, 1.0);
  quantiles.Add(2.0, 0, 1.0);
  quantiles.Add(1.0, 1, 1.0);
  quantiles.Add(5.0, 1, 1.0);  // one pair short in row 1
  EXPECT_EQ(quantiles.Sort(), -1);
  EXPECT_FALSE(quantiles.IsSorted());
  EXPECT_EQ(quantiles.GetQuantile(0, 0), DBL_MAX);
  EXPECT_EQ(quantiles.GetQuantileAt(0.5, 0), DBL_MAX);

  quantiles.Add(3.0, 1, 1.0);
  ASSERT_EQ(quantiles.Sort(), 0);
  QV_EXPECT_NEAR(quantiles.GetQuantile(0, 0), 2.0, tol::kEstimate);  // T = 1: the 2 exactly
  // Row 1 orders to 1, 3, 5: T = 1.5 lies halfway between the 1 and the 3.
  QV_EXPECT_NEAR(quantiles.GetQuantile(1, 0), 2.0, tol::kEstimate);

  // A pair beyond the tally's count is counted, not stored, and makes the row refused.
  quantiles.Add(100.0, 1, 1.0);
  EXPECT_FALSE(quantiles.IsSorted());
  EXPECT_EQ(quantiles.GetFillCount(1), 4);
  EXPECT_DOUBLE_EQ(quantiles.GetWeightSum(1), 3.0);
  EXPECT_EQ(quantiles.Sort(), -1);

  // A row outside the tally is ignored.
  quantiles.Add(1.0, 2, 1.0);
  quantiles.Add(1.0, -1, 1.0);
  EXPECT_EQ(quantiles.GetRowCount(), 2);
}

TEST(WeightedQuantiles, InitReplacesAnEarlierSetUp) {
  OneRow row(kOneTwoThree, {0.5});
  Varcoder other;
  MakeTally(other, {1, 1});
  const double p[] = {0.25, 0.75};
  row.quantiles.Init(other, p, 2);
  EXPECT_EQ(row.quantiles.GetRowCount(), 2);
  EXPECT_EQ(row.quantiles.GetProbabilityCount(), 2);
  EXPECT_FALSE(row.quantiles.IsSorted());
  EXPECT_EQ(row.quantiles.GetFillCount(0), 0);
  EXPECT_EQ(row.quantiles.GetWeightSum(0), 0.0);
  row.quantiles.Add(7.0, 0, 2.0);
  row.quantiles.Add(8.0, 1, 2.0);
  ASSERT_EQ(row.quantiles.Sort(), 0);
  EXPECT_EQ(row.quantiles.GetQuantile(0, 1), 7.0);
  EXPECT_EQ(row.quantiles.GetQuantile(1, 0), 8.0);
}

TEST(WeightedQuantiles, IndicatorsMarkTheQuantilesAtOrAboveX) {
  OneRow row(kOneTwoThree, {1.0 / 3.0, 0.5, 1.0});  // quantiles 1, 1.5, 3
  Matrix out;
  row.quantiles.GetIndicators(out, 1.5, 0);
  ASSERT_EQ(out.GetRowCount(), 3);
  ASSERT_EQ(out.GetColumnCount(), 1);
  EXPECT_EQ(out.At(0, 0), 0.0);
  EXPECT_EQ(out.At(1, 0), 1.0);  // x equal to the quantile
  EXPECT_EQ(out.At(2, 0), 1.0);
  row.quantiles.GetIndicators(out, 3.5, 0);
  EXPECT_EQ(out.At(2, 0), 0.0);
}

TEST(WeightedQuantiles, ConfidenceLimitsMapANormalIntervalThroughTheQuantiles) {
  Varcoder tally;
  MakeTally(tally, {3, 2});
  CWeightedQuantiles quantiles;
  const double p[] = {0.5, 0.9};
  quantiles.Init(tally, p, 2);
  for (const WeightedValue& pair : kOneTwoThree) quantiles.Add(pair.value, 0, pair.weight);
  quantiles.Add(10.0, 1, 1.0);
  quantiles.Add(20.0, 1, 3.0);
  ASSERT_EQ(quantiles.Sort(), 0);

  // Diagonal order: (row 0, p 0.5), (row 0, p 0.9), (row 1, p 0.5), (row 1, p 0.9).
  Matrix variance(4, 4);
  variance.At(0, 0) = 0.01;
  variance.At(1, 1) = 4.0;  // the interval covers [0, 1] and beyond
  variance.At(2, 2) = 0.0025;
  variance.At(3, 3) = -1.0;  // not a variance: no limits
  std::vector<std::vector<double>> lower, upper;
  ASSERT_EQ(quantiles.GetConfidenceLimits(variance, lower, upper, 0.05), 2);
  const double z = 1.959963984540054;  // qnorm(0.975)

  // Row 0 (1, 2, 3, unit weights, W = 3): the lower target 3 (0.5 - 0.1 z) = 0.91 lies
  // below the first cumulative weight, the upper one 3 (0.5 + 0.1 z) = 2.09 between 2 and 3.
  EXPECT_EQ(lower[0][0], 1.0);
  QV_EXPECT_NEAR(upper[0][0], 2.0 + (3.0 * (0.5 + 0.1 * z) - 2.0), tol::kEstimate);
  EXPECT_EQ(lower[0][1], 1.0);
  EXPECT_EQ(upper[0][1], 3.0);
  // Row 1 (10 with weight 1, 20 with weight 3, W = 4): both targets 4 (0.5 -+ 0.05 z) lie
  // between the cumulative weights 1 and 4.
  QV_EXPECT_NEAR(lower[1][0], 10.0 + 10.0 * (4.0 * (0.5 - 0.05 * z) - 1.0) / 3.0, tol::kEstimate);
  QV_EXPECT_NEAR(upper[1][0], 10.0 + 10.0 * (4.0 * (0.5 + 0.05 * z) - 1.0) / 3.0, tol::kEstimate);
  EXPECT_EQ(lower[1][1], DBL_MAX);
  EXPECT_EQ(upper[1][1], DBL_MAX);

  Matrix tooSmall(3, 3);
  EXPECT_EQ(quantiles.GetConfidenceLimits(tooSmall, lower, upper, 0.05), -1);
}

}  // namespace
}  // namespace qv::test
