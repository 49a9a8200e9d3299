#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numerics/Table.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/Tolerance.h"
#include "ui/rules/dialogs/TTestsRules.h"
#include "ui/rules/dialogs/tests/ExampleRunsFixture.h"

namespace qv {
namespace {

using test::tol::kDerivedProbability;
using test::tol::kEstimate;
using test::tol::kStandardError;

// The example's runs are made once: every test reads them only.
test::ExampleRuns& Runs() {
  static test::ExampleRuns* runs = new test::ExampleRuns;
  return *runs;
}

// The grid row and column of the cell that shows estimate `index`.
std::pair<int, int> CellOf(TableGridRules& grid, int index) {
  for (int r = 0; r < grid.GetRowCount(); ++r) {
    for (int c = 0; c < grid.GetCellCount(r); ++c) {
      if (grid.GetEstimateIndex(r, c) == index) return {r, c};
    }
  }
  ADD_FAILURE() << "no cell shows estimate " << index;
  return {-1, -1};
}

void ClickEstimate(TTestsRules& rules, int index) {
  const auto [row, column] = CellOf(rules.Grid(), index);
  EXPECT_TRUE(rules.Grid().Click(row, column));
}

struct Written {
  std::vector<Table> tables;
  TTestsRules::Services Services(test::ShellPrompter& prompter) {
    return {prompter, [this](Table& table) { tables.push_back(table); }};
  }
};

// Every pair of a run's estimates, made by "Compare all", against R: the order of the
// pairs, both estimates, the contrast, its standard error sqrt(c'Vc), the degrees of
// freedom, t and p; and the written table carries the same numbers.
struct RunCase {
  const char* name;
  StatModel* (*run)();
  const char* reference;
};

TEST(TTestsRules, CompareAllGivesEveryPairAsRComputesItInTheOrderOfTheGrid) {
  const RunCase cases[] = {
      {"means", [] { return static_cast<StatModel*>(Runs().means.get()); }, "means_pairs.txt"},
      {"regression", [] { return static_cast<StatModel*>(Runs().regression.get()); }, "regression_pairs.txt"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::ShellPrompter prompter;
    Written written;
    TTestsRules rules(*c.run(), written.Services(prompter));
    rules.CompareAll();
    const auto expected = test::ResultReference(c.reference);
    ASSERT_EQ(rules.GetComparisonCount(), static_cast<int>(expected.size()));
    ASSERT_TRUE(rules.Accept("0.05"));
    ASSERT_EQ(written.tables.size(), 1u);
    const Table& table = written.tables[0];
    for (int k = 0; k < rules.GetComparisonCount(); ++k) {
      SCOPED_TRACE(k);
      const std::vector<double>& e = expected[static_cast<std::size_t>(k)];
      const TestStatistic& s = rules.GetComparison(k);
      EXPECT_EQ(s.firstIndex, static_cast<int>(e[0]));
      EXPECT_EQ(s.secondIndex, static_cast<int>(e[1]));
      QV_EXPECT_NEAR(s.firstValue, e[2], kEstimate);
      QV_EXPECT_NEAR(s.secondValue, e[3], kEstimate);
      QV_EXPECT_NEAR(s.difference, e[4], kEstimate);
      QV_EXPECT_NEAR(s.standardError, e[5], kStandardError);
      EXPECT_EQ(s.degreesOfFreedom, e[6]);
      QV_EXPECT_NEAR(s.statistic, e[7], kStandardError);
      QV_EXPECT_NEAR(s.pValue, e[8], kDerivedProbability);
      const TableRow& row = table.GetRowIfExists(5 + k);
      EXPECT_EQ(row.GetCellIfExists(0)->GetText(), c.run()->NewParameterLabel(s.firstIndex));
      EXPECT_EQ(row.GetCellIfExists(1)->GetText(), c.run()->NewParameterLabel(s.secondIndex));
      for (int column = 2; column <= 8; ++column) {
        QV_EXPECT_NEAR(row.GetCellIfExists(column)->GetValue(), e[static_cast<std::size_t>(column)],
                       column == 8 ? kDerivedProbability : kStandardError);
      }
    }
    EXPECT_TRUE(prompter.messages.empty());
  }
}

// A selected mean against an outside value of each kind, against R: the value's
// standard error adds to the variance, an estimate with small df adds its df, the
// normal approximation has no df ("inf" in the list and in the table).
TEST(TTestsRules, CompareToTestsTheSelectedEstimateAgainstAnOutsideValueAsRDoes) {
  test::ShellPrompter prompter;
  Written written;
  TTestsRules rules(*Runs().means, written.Services(prompter));
  const auto expected = test::ResultReference("means_values.txt");
  ASSERT_EQ(expected.size(), 3u);
  for (const std::vector<double>& e : expected) {
    const int estimate = static_cast<int>(e[0]);
    ClickEstimate(rules, estimate);
    const std::optional<int> selected = rules.BeginCompareTo();
    ASSERT_EQ(selected, estimate);
    CompareToChoice choice;
    choice.label = "Last cycle";
    choice.kind = static_cast<int>(e[1]);
    choice.value = e[2];
    choice.standardError = e[3];
    choice.degreesOfFreedom = e[4];
    rules.CompareTo(*selected, choice);
    ClickEstimate(rules, estimate);  // clears the selection for the next one
  }
  ASSERT_EQ(rules.GetComparisonCount(), 3);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const std::vector<double>& e = expected[static_cast<std::size_t>(k)];
    const TestStatistic& s = rules.GetComparison(k);
    EXPECT_EQ(s.secondIndex, -1);
    EXPECT_EQ(s.secondName, "Last cycle");
    EXPECT_EQ(s.kind, static_cast<int>(e[1]));
    QV_EXPECT_NEAR(s.firstValue, e[5], kEstimate);
    EXPECT_EQ(s.secondValue, e[2]);
    QV_EXPECT_NEAR(s.difference, e[6], kEstimate);
    QV_EXPECT_NEAR(s.standardError, e[7], kStandardError);
    EXPECT_EQ(s.degreesOfFreedom, e[8]);
    QV_EXPECT_NEAR(s.statistic, e[9], kStandardError);
    QV_EXPECT_NEAR(s.pValue, e[10], kDerivedProbability);
  }
  EXPECT_EQ(rules.GetListTexts(2)[6], "inf");
  EXPECT_EQ(rules.GetListTexts(1)[6], "      25.0");
  ASSERT_TRUE(rules.Accept("0.05"));
  ASSERT_EQ(written.tables.size(), 1u);
  const TableRow& normal = written.tables[0].GetRowIfExists(7);
  EXPECT_EQ(normal.GetCellIfExists(6)->GetKind(), CellKind::kText);
  EXPECT_EQ(normal.GetCellIfExists(6)->GetText(), "inf");
  EXPECT_TRUE(prompter.messages.empty());
}

// The grid's clicks: a second click clears a selection; with A selected, clicks on B
// and C compare A-B and A-C; B again, or B-A made from B's side, is a duplicate.
TEST(TTestsRules, ClicksOnTheGridCompareWithTheSelectedEstimateAndRefuseDuplicates) {
  test::ShellPrompter prompter;
  Written written;
  TTestsRules rules(*Runs().means, written.Services(prompter));
  TableGridRules& grid = rules.Grid();
  ClickEstimate(rules, 0);
  EXPECT_EQ(grid.GetSelectedEstimateIndex(), 0);
  ClickEstimate(rules, 0);
  EXPECT_EQ(grid.GetSelectedEstimateIndex(), -1);
  // A heading is no estimate: nothing happens.
  EXPECT_FALSE(grid.Click(0, 0));
  EXPECT_EQ(grid.GetSelectedEstimateIndex(), -1);

  ClickEstimate(rules, 0);
  ClickEstimate(rules, 1);
  ClickEstimate(rules, 2);
  ASSERT_EQ(rules.GetComparisonCount(), 2);
  EXPECT_EQ(rules.GetComparison(0).firstIndex, 0);
  EXPECT_EQ(rules.GetComparison(0).secondIndex, 1);
  EXPECT_EQ(rules.GetComparison(1).secondIndex, 2);
  EXPECT_EQ(grid.GetSelectedEstimateIndex(), 0);  // the selection stays
  EXPECT_TRUE(prompter.messages.empty());

  ClickEstimate(rules, 1);
  ClickEstimate(rules, 0);  // clears the selection
  ClickEstimate(rules, 1);  // selects B
  ClickEstimate(rules, 0);  // B-A
  EXPECT_EQ(rules.GetComparisonCount(), 2);
  EXPECT_EQ(prompter.messages, (std::vector<std::string>{"This test is already in the output list",
                                                         "This test is already in the output list"}));
}

// "Compare all" on the four means adds the six pairs once, later estimate first, keeps
// what was there and repeats nothing, silently.
TEST(TTestsRules, CompareAllAddsEachMissingPairOnceInItsOrder) {
  test::ShellPrompter prompter;
  Written written;
  TTestsRules rules(*Runs().means, written.Services(prompter));
  EXPECT_EQ(rules.Grid().GetEstimateCellIndices(), (std::vector<int>{0, 1, 2, 3}));
  ClickEstimate(rules, 1);
  ClickEstimate(rules, 3);  // 1-3 first
  rules.CompareAll();
  rules.CompareAll();
  std::vector<std::pair<int, int>> pairs;
  for (int k = 0; k < rules.GetComparisonCount(); ++k) {
    pairs.emplace_back(rules.GetComparison(k).firstIndex, rules.GetComparison(k).secondIndex);
  }
  EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{1, 3}, {1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 2}}));
  EXPECT_TRUE(prompter.messages.empty());
}

// The alpha for m comparisons is 1 - (1 - alpha)^(1/m) (closed forms worked out apart),
// never alpha / m; the note of the written table prints it.
TEST(TTestsRules, TheAdjustedAlphaIsOneLessTheMthRootOfOneLessAlpha) {
  struct Case {
    double alpha;
    int m;
    double adjusted;
  };
  const Case cases[] = {{0.05, 1, 0.05},
                        {0.05, 3, 0.016952427508441503},
                        {0.05, 6, 0.008512444610847103},
                        {0.10, 2, 0.05131670194948623},
                        {0.01, 10, 0.0010045287082499632}};
  for (const Case& c : cases) {
    QV_EXPECT_NEAR(TTestsRules::AdjustedAlpha(c.alpha, c.m), c.adjusted, test::tol::kQuantile);
  }

  test::ShellPrompter prompter;
  Written written;
  TTestsRules rules(*Runs().means, written.Services(prompter));
  ClickEstimate(rules, 0);
  for (int other : {1, 2, 3}) ClickEstimate(rules, other);
  EXPECT_EQ(rules.GetCountText(), "");
  EXPECT_EQ(rules.GetTestAlpha(), 0.05);
  rules.ToggleBonferroni();
  EXPECT_EQ(rules.GetCountText(), "3 Comparisons");
  QV_EXPECT_NEAR(rules.GetTestAlpha(), 0.016952427508441503, test::tol::kQuantile);
  ASSERT_TRUE(rules.Accept("0.05"));
  ASSERT_EQ(written.tables.size(), 1u);
  const std::string note = written.tables[0].GetRowIfExists(3).GetCellIfExists(0)->GetText();
  const std::string tail =
      "\nBonferroni adjustment for multiple comparison: 3 comparisons. \n Alpha = 0.05000. \n Adjusted alpha = 0.01695";
  ASSERT_GE(note.size(), tail.size());
  EXPECT_EQ(note.substr(note.size() - tail.size()), tail);
}

// Significance follows the alpha in force: the means' six pairs have p of about 6e-5,
// 0.022, 0.095, 0.65, 0.003 and 0.117 (R), so at 0.05 three are significant and at the
// adjusted 0.0085 two; the written rows of significant pairs are highlighted.
TEST(TTestsRules, SignificantRowsFollowTheAlphaInForceAndAreHighlightedWhenWritten) {
  test::ShellPrompter prompter;
  Written written;
  TTestsRules rules(*Runs().means, written.Services(prompter));
  rules.CompareAll();
  const auto significant = [&rules] {
    std::vector<int> rows;
    for (int k = 0; k < rules.GetComparisonCount(); ++k) {
      if (rules.IsSignificant(k)) rows.push_back(k);
    }
    return rows;
  };
  EXPECT_EQ(significant(), (std::vector<int>{0, 1, 4}));
  // Texts that are not a number strictly between 0 and 1 leave the alpha as it was.
  for (const char* text : {"1.5", "0", "1", "-0.2", "abc", ""}) {
    EXPECT_FALSE(rules.SetAlphaText(text)) << text;
    EXPECT_EQ(rules.GetAlpha(), 0.05) << text;
  }
  rules.ToggleBonferroni();
  EXPECT_EQ(significant(), (std::vector<int>{0, 4}));
  EXPECT_TRUE(rules.SetAlphaText("0.025"));
  EXPECT_EQ(rules.GetAlpha(), 0.025);
  rules.ToggleBonferroni();
  EXPECT_EQ(significant(), (std::vector<int>{0, 1, 4}));
  ASSERT_TRUE(rules.Accept("0.025"));
  const Table& table = written.tables.at(0);
  for (int k = 0; k < rules.GetComparisonCount(); ++k) {
    const bool highlighted = table.GetRowIfExists(5 + k).GetCellIfExists(0)->GetStyle() == table_style::kHighlight;
    EXPECT_EQ(highlighted, rules.IsSignificant(k)) << k;
  }
}

// The written table: the run's title, "TTest Results", the completion note with the
// alpha, the headings; nothing at all without comparisons; an alpha outside its range
// keeps the dialog open and writes nothing.
TEST(TTestsRules, OkWritesTheTableOnlyWithComparisonsAndAValidAlpha) {
  test::ShellPrompter prompter;
  Written written;
  StatModel& run = *Runs().means;
  TTestsRules rules(run, written.Services(prompter));
  EXPECT_TRUE(rules.Accept("0.05"));
  EXPECT_TRUE(written.tables.empty());

  ClickEstimate(rules, 2);
  ClickEstimate(rules, 3);
  for (const char* text : {"0", "1", "x"}) {
    EXPECT_FALSE(rules.Accept(text)) << text;
  }
  EXPECT_EQ(prompter.messages, std::vector<std::string>(3, "Please enter a number between 1e-06 and 0.99999."));
  EXPECT_TRUE(written.tables.empty());

  ASSERT_TRUE(rules.Accept("0.05"));
  ASSERT_EQ(written.tables.size(), 1u);
  const Table& table = written.tables[0];
  const auto text = [&table](int row, int column) {
    const TableCell* cell = table.GetRowIfExists(row).GetCellIfExists(column);
    return cell != nullptr && !cell->IsEmpty() ? cell->GetText() : std::string();
  };
  EXPECT_EQ(table.GetRowCount(), 11);
  EXPECT_EQ(text(0, 0), "");
  EXPECT_EQ(text(1, 0), run.GetTitle());
  EXPECT_NE(run.GetTitle().find("SES by region"), std::string::npos);
  EXPECT_EQ(table.GetRowIfExists(1).GetCellIfExists(0)->GetStyle(), table_style::kHeading);
  EXPECT_EQ(text(2, 0), "TTest Results");
  EXPECT_EQ(text(3, 0), "For run completed on " + FormatRunCompletionTime(run.GetCompletionTime()) + "\nAlpha = 0.05000");
  EXPECT_EQ(table.GetRowIfExists(3).GetCellIfExists(0)->GetStyle(), table_style::kNote);
  const std::vector<std::string> headings = {"Parameter1",      "Parameter2",  "Mean 1", "Mean 2", "Difference",
                                             "SE Difference",   "Deg. of freedom", "T-statistic", "p > t"};
  for (int c = 0; c < 9; ++c) EXPECT_EQ(text(4, c), headings[static_cast<std::size_t>(c)]);
  EXPECT_EQ(text(5, 0), run.NewParameterLabel(2));
  EXPECT_EQ(text(5, 1), run.NewParameterLabel(3));
  EXPECT_EQ(text(6, 0), "");
}

// The list's nine texts: names, then the numbers as "%10.5f" and df as "%10.1f".
TEST(TTestsRules, TheListShowsNamesAndFixedWidthNumbers) {
  test::ShellPrompter prompter;
  Written written;
  TTestsRules rules(*Runs().regression, written.Services(prompter));
  ASSERT_TRUE(rules.AddComparison(1, 2));
  const TestStatistic& s = rules.GetComparison(0);
  const std::array<std::string, 9> texts = rules.GetListTexts(0);
  EXPECT_EQ(texts[0], Runs().regression->NewParameterLabel(1));
  EXPECT_EQ(texts[1], Runs().regression->NewParameterLabel(2));
  char expected[64];
  std::snprintf(expected, sizeof expected, "%10.5f", s.standardError);
  EXPECT_EQ(texts[5], expected);
  EXPECT_EQ(texts[6], "      50.0");
  EXPECT_EQ(texts[5].size(), 10u);
}

// The Compare to dialog: what each kind shows, and what OK accepts.
TEST(CompareToRules, KindsShowTheirFieldsAndOkChecksRangesAndAPositiveStandardError) {
  struct Visible {
    int kind;
    bool standardError;
    bool df;
  };
  for (const Visible v : {Visible{0, true, true}, Visible{1, true, false}, Visible{2, false, false}}) {
    EXPECT_EQ(CompareToRules::ShowsStandardError(v.kind), v.standardError) << v.kind;
    EXPECT_EQ(CompareToRules::ShowsDegreesOfFreedom(v.kind), v.df) << v.kind;
  }

  struct Case {
    int kind;
    const char* value;
    const char* se;
    const char* df;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {2, "250", "0", "1", nullptr},
      {0, "250", "2.5", "30", nullptr},
      {1, "-3.5", "0.1", "1", nullptr},
      {0, "250", "0", "30",
       "Estimates must have positive standard errors.  If this is a known constant, indicate that with the radio "
       "button box"},
      {1, "250", "0", "1",
       "Estimates must have positive standard errors.  If this is a known constant, indicate that with the radio "
       "button box"},
      {2, "99999999999", "0", "1", "Please enter a number between -9999999999.9 and 9999999999.9."},
      {2, "ten", "0", "1", "Please enter a number between -9999999999.9 and 9999999999.9."},
      {0, "1", "-1", "1", "Please enter a number between 0 and 99999999."},
      {0, "1", "1", "0.5", "Please enter a number between 1 and 1e+18."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.se + " " + c.df);
    test::ShellPrompter prompter;
    const std::string longLabel(100, 'x');
    const std::optional<CompareToChoice> choice =
        CompareToRules::Accept(longLabel, c.kind, c.value, c.se, c.df, prompter);
    if (c.message == nullptr) {
      ASSERT_TRUE(choice.has_value());
      EXPECT_EQ(choice->label, std::string(80, 'x'));
      EXPECT_EQ(choice->kind, c.kind);
      EXPECT_TRUE(prompter.messages.empty());
    } else {
      EXPECT_FALSE(choice.has_value());
      EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message});
    }
  }
}

// "Compare to..." needs a selected estimate.
TEST(TTestsRules, CompareToWithoutASelectedCellSaysSo) {
  test::ShellPrompter prompter;
  Written written;
  TTestsRules rules(*Runs().means, written.Services(prompter));
  EXPECT_FALSE(rules.BeginCompareTo().has_value());
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"You must first select an active cell in the table."});
  EXPECT_EQ(rules.GetComparisonCount(), 0);
}

}  // namespace
}  // namespace qv
