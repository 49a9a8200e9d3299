// The item-statistic procedures against the values of
// tests/reference/item_analysis_reference.R: option proportions and category means with
// their Taylor-series standard errors (survey), biserial correlations from the weighted
// point-biserial, polyserial correlations (polycor, unit weights).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/CategoryMeansModel.h"
#include "classicstat/analysis/ItemDescriptivesModel.h"
#include "classicstat/analysis/tests/InstrumentFixture.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::tol::kEstimate;
using test::tol::kStandardError;

// Runs the item statistics of an item on the matching score `raw`.
std::unique_ptr<ItemDescriptivesModel> RunStatistics(const AnalysisSpec& spec, const AnalysisItem& item, int raw) {
  std::unique_ptr<ModelSpec> model = spec.MakeModelSpec();
  model->ModelVariables.Add(item.GetVariableIndex());
  model->ModelVariables.Add(raw);
  model->DependentCount = 2;
  auto statistics = std::make_unique<ItemDescriptivesModel>(std::move(model));
  statistics->Configure(item, spec);
  EXPECT_EQ(statistics->Run(), 0);
  return statistics;
}

// Option proportions, the omit proportion, the category means and the biserials of two
// MC items on the full design.
TEST(ItemStatistics, McItemsMatchSurveyOnTheDesign) {
  auto db = test::MakeInstrumentDatabase();
  AnalysisSpec spec(db.get());
  test::UseInstrumentDesign(spec);
  struct Case {
    const char* name;
    int key;
    const char* reference;
  };
  for (const Case& c : {Case{"M1", 2, "item_stats_M1.txt"}, Case{"M3", 1, "item_stats_M3.txt"}}) {
    SCOPED_TRACE(c.name);
    const auto expected = test::LoadClassicReference(c.reference);
    ASSERT_EQ(expected.size(), 5u);
    auto item = test::MakeItem(*db, c.name, 0, 0, c.key);
    ASSERT_TRUE(item->CheckCategories(spec, test::kRaw1, item->GetVariableIndex()));
    auto statistics = RunStatistics(spec, *item, test::kRaw1);
    // Columns: four options, omit, matching score, adjusted matching score.
    EXPECT_EQ(statistics->GetColumnCount(), 7);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const auto& row = expected[static_cast<std::size_t>(i)];
      double se = 0.0;
      QV_EXPECT_NEAR(statistics->GetOptionPercent(i + 1, &se), row[1], kEstimate);
      QV_EXPECT_NEAR(se, row[2], kStandardError);
      QV_EXPECT_NEAR(item->Stats().categoryModel->GetCodeMean(i, &se), row[3], kEstimate);
      QV_EXPECT_NEAR(se, row[4], kStandardError);
      QV_EXPECT_NEAR(statistics->GetColumnBiserial(i, false), row[5], kEstimate);
      QV_EXPECT_NEAR(statistics->GetColumnBiserial(i, true), row[6], kEstimate);
    }
    double se = 0.0;
    QV_EXPECT_NEAR(statistics->GetOptionPercent(8, &se), expected[4][1], kEstimate);
    QV_EXPECT_NEAR(se, expected[4][2], kStandardError);
    // The key's proportion is the percent correct, its biserial the item-total correlation.
    item->SetStatsModel(std::move(statistics));
    QV_EXPECT_NEAR(item->GetPercentCorrectOrMean(&se), expected[static_cast<std::size_t>(c.key - 1)][1], kEstimate);
    QV_EXPECT_NEAR(item->GetItemTotalCorrelation(true), expected[static_cast<std::size_t>(c.key - 1)][6], kEstimate);
  }
}

// Mean score and polyserial correlations of two CR items with unit weights and no design.
TEST(ItemStatistics, CrItemsMatchPolycorWithUnitWeights) {
  auto db = test::MakeInstrumentDatabase();
  AnalysisSpec spec(db.get());
  const auto expected = test::LoadClassicReference("cr_stats_unweighted.txt");
  ASSERT_EQ(expected.size(), 2u);
  struct Case {
    const char* name;
    int last;
  };
  const std::vector<Case> cases = {{"C1", 3}, {"C2", 2}};
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    auto item = test::MakeItem(*db, cases[k].name, 0, 0, 0, cases[k].last);
    auto statistics = RunStatistics(spec, *item, test::kRaw1);
    // Categories, at-least indicators, omit, score, matching, adjusted matching.
    EXPECT_EQ(statistics->GetColumnCount(), cases[k].last + 1 + 4);
    double se = 0.0;
    QV_EXPECT_NEAR(statistics->GetScoreMean(&se), expected[k][0], kEstimate);
    QV_EXPECT_NEAR(se, expected[k][1], kStandardError);
    QV_EXPECT_NEAR(statistics->GetPolyserial(false), expected[k][2], kEstimate);
    QV_EXPECT_NEAR(statistics->GetPolyserial(true), expected[k][3], kEstimate);
  }
}

// A record's adjusted matching score is the matching score less its item score, or less
// the score over its possible points with scores as proportions; with a stratifier both
// columns hold the stratifier, so plain and adjusted correlations agree.
TEST(ItemStatistics, AdjustedMatchingScoreTakesOutTheItem) {
  auto db = test::MakeValueDatabase({"ITEM", "RAW", "POINTS", "CRIT"},
                                    {{2, 10, 5, 1}, {1, 8, 5, 2}, {3, 0.8, 5, 3}, {8, 4, 5, 4}, {2, 6, 5, 5}});
  struct Case {
    bool proportion;
    bool stratifier;
    std::vector<double> adjusted;
  };
  // Key 2: the key scores 1, other codes and the omit 0.
  const std::vector<Case> cases = {
      {false, false, {9, 8, 0.8, 4, 5}},
      {true, false, {10 - 0.2, 8, 0.8, 4, 6 - 0.2}},
      {false, true, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.proportion << c.stratifier);
    AnalysisSpec spec(db.get());
    spec.options.pctAsRaw = c.proportion;
    if (c.stratifier) spec.SetDifStratifier("CRIT");
    auto item = test::MakeItem(*db, "ITEM", 0, 0, 2);
    std::unique_ptr<ModelSpec> model = spec.MakeModelSpec();
    model->ModelVariables.Add(0);
    model->ModelVariables.Add(1);
    model->DependentCount = 2;
    ItemDescriptivesModel statistics(std::move(model));
    statistics.Configure(*item, spec);
    statistics.SetTotalPointsVariable(2);
    ASSERT_EQ(statistics.Run(), 0);
    // The mean of the adjusted column is the mean of the expected values.
    double sum = 0.0;
    for (const double x : c.adjusted) sum += x;
    QV_EXPECT_NEAR(statistics.GetColumnMean(statistics.GetMatchingColumn() + 1, nullptr), sum / 5.0, kEstimate);
    if (c.stratifier) {
      QV_EXPECT_NEAR(statistics.GetCorrelation(1, true), statistics.GetCorrelation(1, false), kEstimate);
    }
  }
}

}  // namespace
}  // namespace qv
