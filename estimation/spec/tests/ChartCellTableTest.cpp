// The chart cell table and the parameter-sheet launch record.
#include <cfloat>

#include <gtest/gtest.h>

#include "estimation/spec/ChartCellTable.h"
#include "estimation/spec/ParamInputSpec.h"

namespace qv {
namespace {

// Cell indexes come from the first coordinate times the second dimension's count plus the second
// coordinate. With counts 2 and 3, {1, 2} gives 1 * 3 + 2 = 5 and {1, 0} gives 3.
TEST(ChartCellTable, CellsAreRowMajorWithTheLastDimensionFastest) {
  ChartCellTable table(2);
  table.GetDimension(0).SetCategoryCount(2);
  table.GetDimension(1).SetCategoryCount(3);
  table.GetDimension(1).SetName("Region");
  table.GetDimension(1).SetCategoryLabel(2, "South");
  EXPECT_EQ(table.AllocateCells(), 6);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      const int at[2] = {i, j};
      // DBL_MAX marks a cell that has not been set, so a caller can tell it from a real estimate
      // of zero.
      EXPECT_EQ(table.GetEstimate(at, 2), DBL_MAX);
      EXPECT_EQ(table.GetStandardError(at, 2), DBL_MAX);
    }
  }
  const int a[2] = {1, 2};
  const int b[2] = {1, 0};
  EXPECT_EQ(table.SetCell(a, 2, 10.0, 1.0), 5);
  EXPECT_EQ(table.SetCell(b, 2, 20.0, 2.0), 3);
  EXPECT_EQ(table.GetEstimate(a, 2), 10.0);
  EXPECT_EQ(table.GetStandardError(b, 2), 2.0);
  // The first dimension has categories 0 and 1, so coordinate 2 is one past the end and is refused
  // with -1.
  const int outside[2] = {2, 0};
  EXPECT_EQ(table.SetCell(outside, 2, 1.0, 1.0), -1);
  EXPECT_EQ(table.GetCategoryLabel(1, 2), "South");
  EXPECT_EQ(table.GetDimensionName(1), "Region");
  EXPECT_EQ(table.GetCategoryCount(0), 2);
  EXPECT_EQ(table.GetCategoryCount(5), 0);
}

// With no dimensions the product of the counts is 1, and the one cell is reached with a null
// coordinate list of length 0.
TEST(ChartCellTable, NoDimensionsMeansOneCell) {
  ChartCellTable table(0);
  EXPECT_EQ(table.AllocateCells(), 1);
  EXPECT_EQ(table.SetCell(nullptr, 0, 3.5, 0.5), 0);
  EXPECT_EQ(table.GetEstimate(nullptr, 0), 3.5);
  EXPECT_EQ(table.GetChartType(), 0);
}

TEST(ChartCellTable, SettingTheCategoryCountAgainReplacesTheLabels) {
  ChartDimension d;
  d.SetCategoryCount(2);
  d.SetCategoryLabel(0, "Boys");
  d.SetCategoryCount(3);
  EXPECT_EQ(d.GetCategoryCount(), 3);
  EXPECT_EQ(d.GetCategoryLabel(0), "");
}

// The two answers vary independently: 0x8d and 0x95 both require one entry but filter differently,
// while 0x4d shares the filter 15 with 0x8d and requires none.
TEST(ParamInputSpec, ListWordsDecideRequiredEntriesAndFilters) {
  const ParamInputSpec fresh;
  EXPECT_EQ(fresh.DependentList, 0u);
  EXPECT_FALSE(fresh.NeedsAdvancedPage());
  EXPECT_FALSE(fresh.WeightRequired());
  EXPECT_TRUE(fresh.DependentCaption.empty());
  struct Case {
    std::uint32_t word;
    int required;
    int filter;
  } cases[] = {{0x181, 2, 15}, {0x8d, 1, 15}, {0x95, 1, 48}, {0x25, 0, 32}, {0x4d, 0, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(ParamInputSpec::RequiredEntries(c.word), c.required);
    EXPECT_EQ(ParamInputSpec::KindFilter(c.word), c.filter);
  }
  ParamInputSpec table;
  table.DependentList = 0x95;
  EXPECT_TRUE(table.NeedsAdvancedPage());
  table.ReplicateList = 0x81;
  EXPECT_TRUE(table.WeightRequired());
}

}  // namespace
}  // namespace qv
