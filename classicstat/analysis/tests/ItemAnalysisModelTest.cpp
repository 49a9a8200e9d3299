#include "classicstat/analysis/ItemAnalysisModel.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/tests/InstrumentFixture.h"
#include "tests/support/GoldenText.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::tol::kEstimate;
using test::tol::kStandardError;

const test::GoldenFiles golden("classicstat/golden/");

// The two-form instrument on the full design, DIF by GROUP.
std::unique_ptr<AnalysisSpec> InstrumentSpec(CEADDatabase& db) {
  auto spec = std::make_unique<AnalysisSpec>(&db);
  test::UseInstrumentDesign(*spec);
  test::AddInstrumentForms(*spec);
  spec->AddPopulationGroup("GROUP");
  spec->options.difResponseFrequencies = true;
  return spec;
}

// The values of the stored table cell, NaN when it holds none.
double Number(Table& table, int row, int column) {
  const TableCell* cell = table.GetRow(row).GetCellIfExists(column);
  return cell != nullptr && !cell->IsEmpty() ? cell->GetValue() : std::numeric_limits<double>::quiet_NaN();
}

std::string Text(Table& table, int row, int column) {
  const TableCell* cell = table.GetRow(row).GetCellIfExists(column);
  return cell != nullptr ? cell->GetText() : std::string();
}

// The row of the table whose first cell holds the text, after row `from`; -1 when none.
int FindRow(Table& table, const std::string& text, int from = 0) {
  for (int r = from; r < table.GetRowCount(); ++r) {
    if (Text(table, r, 0) == text) return r;
  }
  return -1;
}

TEST(ItemAnalysisModel, TwoFormsGiveTheirResultTables) {
  auto db = test::MakeInstrumentDatabase();
  ItemAnalysisModel analysis(InstrumentSpec(*db));
  ASSERT_EQ(analysis.Run(), 0);
  EXPECT_EQ(analysis.GetRunState(), 1);
  Table& table = analysis.GetResultTable();
  golden(table, "result");

  // M1 heads both forms; its percent correct and SE are those of the reference (no item
  // of form 1 is excluded before the statistics, so its matching score is RAW1 there).
  const auto m1 = test::LoadClassicReference("item_stats_M1.txt");
  const int form0 = FindRow(table, "Form 0");
  const int row = FindRow(table, "M1", form0);
  ASSERT_GE(row, 0);
  EXPECT_EQ(Text(table, row, 1), "MC");
  QV_EXPECT_NEAR(Number(table, row, 3), m1[1][1], kEstimate);
  QV_EXPECT_NEAR(Number(table, row, 4), m1[1][2], kStandardError);
  QV_EXPECT_NEAR(Number(table, row, 5), m1[4][1], kEstimate);
  QV_EXPECT_NEAR(Number(table, row, 6), m1[1][6], kEstimate);
  const int form1 = FindRow(table, "Form 1");
  const int again = FindRow(table, "M1", form1);
  ASSERT_GT(again, form1);
  QV_EXPECT_NEAR(Number(table, again, 3), m1[1][1], kEstimate);

  // M2 is excluded for its DIF, and the summary shows the DIF of the second phase, on
  // the raw score without it.
  EXPECT_EQ(Text(table, row + 1, 7), "Significant DIF");
  ASSERT_GT(FindRow(table, "Summary of Dif Analysis for Form 0"), 0);
  golden(analysis.BuildDetailedReport(), "detailed-report");
}

// With no DIF exclusion there is one DIF phase, on RAW1 (no item of form 0 is excluded
// before it): the DIF summary of M2 is the design-based reference with 3 matching strata.
TEST(ItemAnalysisModel, TheDifSummaryShowsTheWorstGroupOfEachItem) {
  auto db = test::MakeInstrumentDatabase();
  auto spec = InstrumentSpec(*db);
  spec->options.excludeDif.on = false;
  spec->options.rawScoreStrata = 3;
  ItemAnalysisModel analysis(std::move(spec));
  ASSERT_EQ(analysis.Run(), 0);
  Table& table = analysis.GetResultTable();
  const auto m2 = test::LoadClassicReference("dif_design_M2.txt");
  const int summary = FindRow(table, "Summary of Dif Analysis for Form 0");
  ASSERT_GT(summary, 0);
  const int dif = FindRow(table, "M2", summary);
  ASSERT_GT(dif, summary);
  EXPECT_EQ(Text(table, dif, 1), "MC");
  EXPECT_EQ(Text(table, dif, 2), "Sex of student");
  // Girls, the modal group, against all others; Boys against Girls has the same p.
  const int g = Text(table, dif, 3) == "Girls" ? 0 : 1;
  EXPECT_EQ(Text(table, dif, 4), g == 0 ? "All others" : "Girls");
  const auto& row = m2[static_cast<std::size_t>(g)];
  QV_EXPECT_NEAR(Number(table, dif, 5), row[7], kEstimate);
  QV_EXPECT_NEAR(Number(table, dif, 6), row[8], kEstimate);
  QV_EXPECT_NEAR(Number(table, dif, 7), row[1], kEstimate);
  QV_EXPECT_NEAR(Number(table, dif, 8), row[2], test::tol::kDerivedProbability);
  QV_EXPECT_NEAR(Number(table, dif, 9), row[5], kEstimate);
  // The item's own table of the detailed report has both groups.
  Table& report = analysis.BuildDetailedReport();
  const int block = FindRow(report, "Item ID: M2-ID");
  ASSERT_GE(block, 0);
  const int by = FindRow(report, "DIF analysis by: Sex of student, (GROUP)", block);
  ASSERT_GT(by, block);
  EXPECT_EQ(Text(report, by + 2, 0), "Focal group");
  for (int k = 0; k < 2; ++k) {
    const int line = by + 3 + k;
    const auto& expected = m2[static_cast<std::size_t>(k)];
    EXPECT_EQ(Text(report, line, 0), k == 0 ? "Girls" : "Boys");
    QV_EXPECT_NEAR(Number(report, line, 4), expected[1], kEstimate);
    QV_EXPECT_NEAR(Number(report, line, 5), expected[3], kEstimate);
    QV_EXPECT_NEAR(Number(report, line, 6), expected[4], test::tol::kDerivedProbability);
    QV_EXPECT_NEAR(Number(report, line, 7), expected[5], kEstimate);
  }
}

// The DIF response frequencies: each group's weighted share of each valid code.
TEST(ItemAnalysisModel, DifFrequenciesAreTheGroupsSharesOfTheCodes) {
  auto db = test::MakeInstrumentDatabase();
  std::vector<std::vector<double>> weights(3, std::vector<double>(5, 0.0));
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    const double x = db->GetValue(r, test::kM4);
    if (x < 1 || x > 4) continue;
    weights[static_cast<std::size_t>(db->GetValue(r, test::kGroup))][static_cast<std::size_t>(x)] +=
        db->GetValue(r, test::kWeight);
  }
  auto spec = InstrumentSpec(*db);
  const AnalysisItem& m4 = spec->Forms().GetForm(1).GetItem(1);
  ItemAnalysisModel analysis(std::move(spec));
  ASSERT_EQ(analysis.Run(), 0);
  ASSERT_EQ(m4.GetVariableName(), "M4");
  ASSERT_TRUE(m4.Stats().difFrequencyOk);
  ASSERT_EQ(m4.Stats().difResults.size(), 1u);
  const DifGroupResult& result = m4.Stats().difResults[0];
  ASSERT_EQ(result.groups.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const auto group = static_cast<std::size_t>(result.groups[static_cast<std::size_t>(i)].focal);
    const double total = weights[group][1] + weights[group][2] + weights[group][3] + weights[group][4];
    for (int c = 0; c < 4; ++c) {
      QV_EXPECT_NEAR(result.GetCodeProportion(i, c), weights[group][static_cast<std::size_t>(c + 1)] / total, kEstimate);
    }
  }
}

// Not-reached responses are marked for the analysis and counted, and the item
// variables keep every value they had.
TEST(ItemAnalysisModel, NotReachedResponsesLeaveTheDataAsItWas) {
  auto db = test::MakeInstrumentDatabase();
  std::vector<double> before;
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    for (int v = test::kM1; v <= test::kC3; ++v) before.push_back(db->GetValue(r, v));
  }
  auto spec = InstrumentSpec(*db);
  AnalysisSpec* kept = spec.get();
  ItemAnalysisModel analysis(std::move(spec));
  ASSERT_EQ(analysis.Run(), 0);
  std::vector<double> after;
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    for (int v = test::kM1; v <= test::kC3; ++v) after.push_back(db->GetValue(r, v));
  }
  EXPECT_EQ(after, before);
  // The fixture stops 12 records before the end of form 0: C2 is not reached there.
  EXPECT_GE(kept->Forms().GetForm(0).GetItem(4).GetNotReachedCount(), 12);
}

TEST(ItemAnalysisModel, TrailingNonValidResponsesAreNotReached) {
  // Four MC items; the record's last three responses are 8, 9 and 8.
  auto db = test::MakeValueDatabase({"A", "B", "C", "D"}, {{1, 8, 9, 8}, {1, 2, 3, 4}, {9, 9, 9, 9}});
  auto spec = std::make_unique<AnalysisSpec>(db.get());
  spec->Forms().Create(1);
  for (const char* name : {"A", "B", "C", "D"}) {
    auto item = test::MakeItem(*db, name, 0, 0, 1);
    spec->Forms().GetForm(0).AddItem(item);
  }
  AnalysisForm& form = spec->Forms().GetForm(0);
  ItemAnalysisModel analysis(std::move(spec));
  for (int i = 0; i < 4; ++i) form.GetItem(i).PrepareNotReached(db->GetRecordCount());
  analysis.PreprocessItems(form);
  const std::vector<bool> expected = {false, true, false, true};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(form.GetItem(i).IsNotReached(0), expected[static_cast<std::size_t>(i)]);
    EXPECT_FALSE(form.GetItem(i).IsNotReached(1));
    EXPECT_FALSE(form.GetItem(i).IsNotReached(2));
  }
  EXPECT_EQ(db->GetValue(0, 1), 8.0);
  EXPECT_EQ(form.GetItem(1).Response(*db, 0), 8.0);
}

// What each set of options makes of the run: its result, its last status, whether the
// DIF summary is there, and whether the raw score is missing everywhere.
TEST(ItemAnalysisModel, OptionsShapeTheRun) {
  struct Case {
    const char* name;
    bool groups;
    bool terciles;
    bool twoItems;
    int result;
    std::string status;
    bool summary;
    bool rawMissing;
  };
  const std::vector<Case> cases = {
      {"no groups", false, false, false, 0, "", false, false},
      {"terciles on two forms", true, true, false, 2, "Can't do terciles and more than one form at the same time",
       true, false},
      {"fewer items than the minimum", false, false, true, 0, "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = test::MakeInstrumentDatabase();
    auto spec = std::make_unique<AnalysisSpec>(db.get());
    test::UseInstrumentDesign(*spec);
    test::AddInstrumentForms(*spec);
    if (c.twoItems) {
      // One form of M1 and M2: two scored responses, fewer than the minimum of 3.
      spec->Forms().Create(1);
      for (const auto& [name, key] : std::vector<std::pair<std::string, int>>{{"M1", 2}, {"M2", 3}}) {
        auto item = test::MakeItem(*db, name, 0, 0, key);
        spec->Forms().GetForm(0).AddItem(item);
      }
    }
    if (c.groups) spec->AddPopulationGroup("GROUP");
    spec->options.includeTertiles = c.terciles;
    ItemAnalysisModel analysis(std::move(spec));
    EXPECT_EQ(analysis.Run(), c.result);
    std::string status;
    analysis.TakeStatus(status);
    if (!c.status.empty()) {
      EXPECT_EQ(status, c.status);
    }
    Table& table = analysis.GetResultTable();
    EXPECT_EQ(FindRow(table, "Summary of Dif Analysis for Form 0") >= 0, c.summary);
    EXPECT_EQ(FindRow(table, "Form 0"), 0);
    bool allMissing = true;
    for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
      allMissing = allMissing && db->GetValue(r, analysis.GetRawScoreVariable()) == DBL_MAX;
    }
    EXPECT_EQ(allMissing, c.rawMissing);
    if (c.terciles) {
      // The first form's statistics stay.
      EXPECT_GE(FindRow(table, "M3"), 2);
      EXPECT_EQ(analysis.GetAnalysisSpec().GetPopulationGroupCount(), 4);
    }
    if (c.rawMissing) {
      // No record can be used: the items' statistics fail and say why.
      const int row = FindRow(table, "M1");
      ASSERT_GT(row, 1);
      EXPECT_FALSE(Text(table, row, 1).empty());
      EXPECT_NE(Text(table, row, 1), "MC");
    }
  }
}

TEST(ItemAnalysisModel, TemporaryVariablesGoWithTheProcedure) {
  auto db = test::MakeInstrumentDatabase();
  const int before = db->GetVariableCount();
  {
    ItemAnalysisModel analysis(InstrumentSpec(*db));
    ASSERT_EQ(analysis.Run(), 0);
    EXPECT_EQ(db->FindVariable("~RAWSCORE"), analysis.GetRawScoreVariable());
    EXPECT_GE(db->FindVariable("~TOTALVALID"), before);
    EXPECT_GE(db->FindVariable("~TOTVLDPNTS"), before);
  }
  for (const char* name : {"~RAWSCORE", "~TOTALVALID", "~TOTVLDPNTS", "~ITEMRESPONSE", "~DIFTARGET"}) {
    EXPECT_EQ(db->FindVariable(name), -1) << name;
  }
}

TEST(ItemAnalysisModel, ContextCommandsNameThePlugin) {
  auto db = test::MakeInstrumentDatabase();
  ItemAnalysisModel analysis(InstrumentSpec(*db));
  struct Case {
    int id;
    const char* exportName;
  };
  for (const Case& c : {Case{1002, "XMLOutput"}, Case{1003, "WinstepsOutput"}, Case{1004, "DetailedItemReport"}}) {
    std::string library;
    std::string exported;
    ASSERT_TRUE(analysis.GetPluginCommand(c.id, library, exported));
    EXPECT_EQ(library, "classicstat");
    EXPECT_EQ(exported, c.exportName);
  }
}

}  // namespace
}  // namespace qv
