#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numerics/Table.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/Tolerance.h"
#include "ui/rules/dialogs/TableGridRules.h"
#include "ui/rules/dialogs/TTestsRules.h"
#include "ui/rules/dialogs/WaldTestRules.h"
#include "ui/rules/dialogs/tests/ExampleRunsFixture.h"

namespace qv {
namespace {

// A small result table: an empty row, a title row, a heading row of three cells, two
// rows of a label and two estimates (indices 10, 11 and 12, 13), and a note.
Table SmallTable() {
  Table table(7, 4);
  table.SetKind(kBodyRow);
  table.GetRow(1).GetCell(0)->SetText("Title");
  table.GetRow(1).SetKind(kHeadingRow);
  for (int c = 0; c < 3; ++c) table.GetRow(2).GetCell(c)->SetText(c == 0 ? "Variable" : "Heading");
  table.GetRow(2).SetKind(kLabelRow);
  for (int r = 3; r <= 4; ++r) {
    table.GetRow(r).GetCell(0)->SetText(r == 3 ? "A" : "B");
    for (int c = 1; c <= 2; ++c) {
      table.GetRow(r).GetCell(c)->SetDouble(r + c / 10.0);
      table.GetRow(r).GetCell(c)->SetEstimateIndex(true, 10 + 2 * (r - 3) + (c - 1));
    }
  }
  table.GetRow(5).GetCell(0)->SetText("note");
  table.GetRow(5).GetCell(1)->SetText("more");
  table.GetRow(5).SetKind(kNoteRow);
  return table;
}

TEST(TableGridRules, ShowsTheRowsThatHoldCellsAndSharesColumnsOutAmongShortRows) {
  TableGridRules grid;
  grid.SetTable(SmallTable());
  EXPECT_EQ(grid.GetRowCount(), 5);  // the empty rows 0 and 6 are not shown
  EXPECT_EQ(grid.GetColumnCount(), 3);
  EXPECT_EQ(grid.GetCellText(0, 0), "Title");
  EXPECT_TRUE(grid.FillsEveryColumn(2));
  EXPECT_FALSE(grid.FillsEveryColumn(0));
  EXPECT_EQ(grid.GetCellWidth(2, 1), 33);  // Table::ComputeWidths: 100 / 3
  EXPECT_EQ(grid.GetCellWidth(4, 1), 50);

  struct SpanCase {
    int row;
    int cell;
    int first;
    int count;
  };
  for (const SpanCase c : {SpanCase{0, 0, 0, 3}, SpanCase{4, 0, 0, 1}, SpanCase{4, 1, 1, 2}, SpanCase{2, 2, 2, 1}}) {
    const GridColumnSpan span = grid.GetColumnSpan(c.row, c.cell);
    EXPECT_EQ(span.first, c.first) << c.row << "," << c.cell;
    EXPECT_EQ(span.count, c.count) << c.row << "," << c.cell;
  }
  EXPECT_EQ(grid.GetCellAtColumn(0, 2), 0);
  EXPECT_EQ(grid.GetCellAtColumn(4, 2), 1);
  EXPECT_EQ(grid.GetCellAtColumn(3, 2), 2);
  EXPECT_EQ(grid.GetCellAtColumn(3, 3), -1);

  EXPECT_EQ(grid.GetEstimateCellIndices(), (std::vector<int>{10, 11, 12, 13}));
  EXPECT_TRUE(grid.IsEstimateCell(3, 2));
  EXPECT_FALSE(grid.IsEstimateCell(3, 0));
  EXPECT_EQ(grid.GetEstimateIndex(3, 0), -1);
}

TEST(TableGridRules, SelectsOneEstimateCellAtATime) {
  TableGridRules grid;
  grid.SetTable(SmallTable());
  EXPECT_FALSE(grid.Click(1, 1));  // a heading
  EXPECT_FALSE(grid.GetSelectedCell().has_value());
  EXPECT_TRUE(grid.Click(2, 1));
  EXPECT_TRUE(grid.IsSelectedCell(2, 1));
  EXPECT_EQ(grid.GetSelectedEstimateIndex(), 10);
  EXPECT_TRUE(grid.Click(3, 2));
  EXPECT_FALSE(grid.IsSelectedCell(2, 1));
  EXPECT_EQ(grid.GetSelectedEstimateIndex(), 13);
  EXPECT_TRUE(grid.Click(3, 2));
  EXPECT_EQ(grid.GetSelectedEstimateIndex(), -1);
}

// Estimate cells are pale yellow with blue text, white on the hover row; other cells
// take their style's palette colours (a heading: white on dark red).
TEST(TableGridRules, ColoursEstimateCellsAndOthersByTheirStyle) {
  TableGridRules grid;
  grid.SetTable(SmallTable());
  EXPECT_EQ(grid.GetCellColors(3, 1).background, 0xFFFFCCu);
  EXPECT_EQ(grid.GetCellColors(3, 1).text, 0x0000FFu);
  grid.SetHoverRow(3);
  EXPECT_EQ(grid.GetCellColors(3, 1).background, 0xFFFFFFu);
  EXPECT_EQ(grid.GetCellColors(2, 1).background, 0xFFFFCCu);
  EXPECT_EQ(grid.GetCellColors(0, 0).background, 0x660000u);
  EXPECT_EQ(grid.GetCellColors(0, 0).text, 0xFFFFFFu);
  EXPECT_EQ(grid.GetCellColors(3, 0).background, 0xFFFFFFu);  // body: black on white
  EXPECT_EQ(grid.GetCellColors(3, 0).text, 0x000000u);
}

// The Wald grid: any number of cells; a second click unchooses; the chosen estimates are
// read row by row whatever the order of the clicks, once, and kept.
TEST(ParameterGridRules, ChoosesManyCellsAndListsThemRowByRow) {
  ParameterGridRules grid;
  grid.SetTable(SmallTable());
  EXPECT_FALSE(grid.Click(0, 0));
  for (const auto& [r, c] : {std::pair{3, 2}, {2, 2}, {3, 1}, {2, 1}, {2, 1}}) EXPECT_TRUE(grid.Click(r, c));
  EXPECT_EQ(grid.GetFlaggedCount(), 3);
  EXPECT_TRUE(grid.IsSelectedCell(3, 1));
  EXPECT_FALSE(grid.IsSelectedCell(2, 1));
  EXPECT_EQ(grid.GetSelectedParameters(), (std::vector<int>{11, 12, 13}));
  grid.Click(2, 1);
  EXPECT_EQ(grid.GetSelectedParameters(), (std::vector<int>{11, 12, 13}));
  grid.SetTable(SmallTable());
  EXPECT_EQ(grid.GetFlaggedCount(), 0);
  EXPECT_TRUE(grid.GetSelectedParameters().empty());
}

test::ExampleRuns& Runs() {
  static test::ExampleRuns* runs = new test::ExampleRuns;
  return *runs;
}

void ChooseEstimate(ParameterGridRules& grid, int index) {
  for (int r = 0; r < grid.GetRowCount(); ++r) {
    for (int c = 0; c < grid.GetCellCount(r); ++c) {
      if (grid.GetEstimateIndex(r, c) == index) {
        EXPECT_TRUE(grid.Click(r, c));
        return;
      }
    }
  }
  ADD_FAILURE() << "no cell shows estimate " << index;
}

// The two slopes of the example's regression: df2, F and p as R's regTermTest-style
// adjusted Wald test with the design's 50 degrees of freedom gives them.
TEST(WaldTestRules, TestsTheChosenEstimatesAsRDoes) {
  const std::vector<double> expected = test::ResultReference("regression_wald.txt").at(0);
  test::ShellPrompter prompter;
  WaldTestRules rules(*Runs().regression);
  ChooseEstimate(rules.Grid(), 2);
  ChooseEstimate(rules.Grid(), 1);
  rules.Accept(prompter);
  ASSERT_TRUE(rules.GetOutcome().has_value());
  const WaldTestOutcome& outcome = *rules.GetOutcome();
  EXPECT_EQ(outcome.parameters, (std::vector<int>{1, 2}));
  EXPECT_EQ(static_cast<double>(outcome.parameters.size()), expected[0]);
  EXPECT_EQ(outcome.denominatorDf, expected[1]);
  QV_EXPECT_NEAR(outcome.f, expected[3], test::tol::kStandardError);
  QV_EXPECT_NEAR(outcome.p, expected[4], test::tol::kDerivedProbability);
  EXPECT_TRUE(prompter.messages.empty());

  StatModel& run = *Runs().regression;
  const Table table = WaldTestRules::BuildResultTable(run, outcome);
  const auto text = [&table](int row, int column) { return table.GetRowIfExists(row).GetCellIfExists(column)->GetText(); };
  EXPECT_EQ(text(0, 0), "Adjusted Wald Test for Estimates All Equal Zero");
  EXPECT_EQ(text(1, 0), run.GetTitle());
  char numbers[200];
  std::snprintf(numbers, sizeof numbers, "\nAdjusted Wald Test\n\nF(%g,%g) = %g\np(F > f) = %g", 2.0, 49.0, outcome.f,
                outcome.p);
  EXPECT_EQ(text(2, 0), "For run completed on " + FormatRunCompletionTime(run.GetCompletionTime()) + "\n" + numbers);
  EXPECT_EQ(text(3, 0), "Estimate");
  EXPECT_EQ(text(3, 1), "Restriction");
  EXPECT_EQ(text(4, 0), run.NewParameterLabel(1));
  EXPECT_EQ(text(5, 0), run.NewParameterLabel(2));
  EXPECT_EQ(text(4, 1), "equals 0");
  EXPECT_EQ(table.CountNonEmptyRows(), 6);
}

// Nothing chosen: no test and no message. A test the design cannot carry (two
// estimates on one degree of freedom) says so and leaves no result to write.
TEST(WaldTestRules, LeavesNoResultWithoutAChoiceOrWhenTheTestCannotBeComputed) {
  test::ShellPrompter prompter;
  {
    WaldTestRules rules(*Runs().regression);
    rules.Accept(prompter);
    EXPECT_FALSE(rules.GetOutcome().has_value());
    EXPECT_TRUE(prompter.messages.empty());
  }
  auto db = test::OpenExampleDataset();
  db->SetFilter("STRATUM <= 1");
  RegressionModel small(test::MakeExampleSpec(*db, {"SES", "SEX", "BOOKS"}, "one stratum"));
  ASSERT_EQ(small.Run(), 0) << test::TakeStatusText(small);
  ASSERT_EQ(small.GetDegreesOfFreedom(), 1.0);
  WaldTestRules rules(small);
  ChooseEstimate(rules.Grid(), 1);
  ChooseEstimate(rules.Grid(), 2);
  rules.Accept(prompter);
  EXPECT_FALSE(rules.GetOutcome().has_value());
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"Unable to compute Wald test."});
}

}  // namespace
}  // namespace qv
