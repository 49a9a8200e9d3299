/*
 * Checks TestStatistic as a plain record whose PValue() both returns a p-value and changes the
 * record. The result is also stored in pValue, and kind 1 clears degreesOfFreedom on the way.
 * Computed values are compared with rows of a reference file, while the special cases are pinned
 * with literal values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerics/TestStatistic.h"
#include "numerics/tests/DistributionReference.h"

namespace qv {
namespace {

using test::LoadDistributionReference;
using test::ProbabilityTolerance;

TEST(TestStatistic, NewRecordHasNoNamesNoDegreesOfFreedomAndKindZero) {
  const TestStatistic record;
  EXPECT_FALSE(record.firstName.has_value());
  EXPECT_FALSE(record.secondName.has_value());
  EXPECT_EQ(record.degreesOfFreedom, 0.0);
  EXPECT_EQ(record.kind, 0);
  EXPECT_TRUE(std::isnan(record.pValue));  // not computed yet
}

TEST(TestStatistic, TwoSidedPValuesMatchR) {
  for (const auto& row : LoadDistributionReference("test_statistic.txt")) {
    // A row holds the kind, the statistic, the degrees of freedom and the expected p-value, in
    // that order.
    const int kind = static_cast<int>(row[0]);
    // Kinds 0 and 2 are both tested by Student's t.
    const std::vector<int> kinds = kind == 0 ? std::vector<int>{0, 2} : std::vector<int>{kind};
    for (int k : kinds) {
      // A fresh record for each kind, because PValue() may have altered the previous one.
      TestStatistic record;
      record.kind = k;
      record.statistic = row[1];
      record.degreesOfFreedom = row[2];
      const double p = record.PValue();
      QV_EXPECT_NEAR(p, row[3], ProbabilityTolerance(row[3]))
          << "kind " << k << ", statistic " << row[1] << ", df " << row[2];
      EXPECT_EQ(record.pValue, p);
      EXPECT_EQ(record.degreesOfFreedom, k == 1 ? 0.0 : row[2]);  // the normal test clears df
    }
  }
}

TEST(TestStatistic, ZeroStatisticGivesPValueOne) {
  for (int kind : {0, 1, 2}) {
    TestStatistic record;
    record.kind = kind;
    record.statistic = 0.0;
    record.degreesOfFreedom = 12.0;
    // Compared exactly, without a tolerance: a zero statistic must give 1.0 for each of the three
    // kinds.
    EXPECT_EQ(record.PValue(), 1.0) << kind;
  }
}

TEST(TestStatistic, UnknownKindLeavesThePValue) {
  TestStatistic record;
  record.kind = 3;
  record.statistic = 2.0;
  record.degreesOfFreedom = 5.0;
  // A preset value shows that PValue() hands back what was stored when no kind matches.
  record.pValue = 0.25;
  EXPECT_EQ(record.PValue(), 0.25);
  EXPECT_EQ(record.degreesOfFreedom, 5.0);
}

TEST(TestStatistic, ParameterNamesAreReplacedAndOwned) {
  TestStatistic record;
  record.SetParameterName(1, "Mean of X");
  record.SetParameterName(2, "0.5");
  record.SetParameterName(7, "Mean of Y");  // any value other than 1 is the second name
  EXPECT_EQ(record.firstName, "Mean of X");
  EXPECT_EQ(record.secondName, "Mean of Y");

  const TestStatistic copy = record;  // the copy owns its own names
  record.SetParameterName(1, std::nullopt);
  EXPECT_FALSE(record.firstName.has_value());
  EXPECT_EQ(copy.firstName, "Mean of X");
}

}  // namespace
}  // namespace qv
