#include "procedures/common/GroupKeys.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Rows of (value, key1, key2): groups in ascending lexicographic key order, first key
// most significant, whatever the row order; -0.0 and 0.0 one key, NaN the missing value.
TEST(GroupKeys, GroupsAreNumberedInAscendingKeyOrder) {
  const double nan = std::nan("");
  const std::vector<double> rows = {
      9, 2.0, 1.0,   //
      9, 1.0, 5.0,   //
      9, 2.0, 0.0,   //
      9, -0.0, 3.0,  //
      9, 1.0, 5.0,   //
      9, 0.0, 3.0,   //
      9, nan, 1.0,   //
      9, DBL_MAX, 1.0,
  };
  GroupCoding coding;
  FormGroups(rows.data(), 8, 3, 1, 2, coding);
  ASSERT_EQ(coding.groupCount, 5);
  const std::vector<double> keys = {0.0, 3.0, 1.0, 5.0, 2.0, 0.0, 2.0, 1.0, DBL_MAX, 1.0};
  EXPECT_EQ(coding.keys, keys);
  EXPECT_EQ(coding.rowGroup, (std::vector<int>{3, 1, 2, 0, 1, 0, 4, 4}));
  EXPECT_EQ(coding.groupRecords, (std::vector<std::int64_t>{2, 2, 1, 1, 2}));
  EXPECT_FALSE(std::signbit(coding.Key(0)[0]));
}

TEST(GroupKeys, WithoutKeyColumnsEveryRowIsGroupZero) {
  const std::vector<double> rows = {1, 2, 3};
  GroupCoding coding;
  FormGroups(rows.data(), 3, 1, 0, 0, coding);
  EXPECT_EQ(coding.groupCount, 1);
  EXPECT_EQ(coding.rowGroup, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(coding.groupRecords, (std::vector<std::int64_t>{3}));
}

// Many keys make the hash table grow; every row keeps its own key's group.
TEST(GroupKeys, ManyKeysKeepTheirGroups) {
  std::vector<double> rows;
  const int n = 20'000;
  for (int i = 0; i < n; ++i) rows.push_back(static_cast<double>((i * 7'919) % 5'000));
  GroupCoding coding;
  FormGroups(rows.data(), n, 1, 0, 1, coding);
  ASSERT_EQ(coding.groupCount, 5'000);
  for (int i = 0; i < n; ++i) ASSERT_EQ(coding.Key(coding.rowGroup[static_cast<std::size_t>(i)])[0], rows[static_cast<std::size_t>(i)]);
  for (int g = 0; g < 5'000; ++g) EXPECT_EQ(coding.groupRecords[static_cast<std::size_t>(g)], 4);
}

TEST(GroupKeys, NoRowsGiveNoGroups) {
  GroupCoding coding;
  FormGroups(nullptr, 0, 2, 1, 1, coding);
  EXPECT_EQ(coding.groupCount, 0);
  EXPECT_TRUE(coding.rowGroup.empty());
}

}  // namespace
}  // namespace qv
