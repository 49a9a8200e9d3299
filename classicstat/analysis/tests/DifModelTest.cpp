// The DIF procedure against the values of tests/reference/item_analysis_reference.R:
// with unit weights, no design and one matching stratum, R's mantelhaen.test (odds
// ratio and generalized chi-square); on the design with matching strata, the
// design-based algebra worked out there.

#include "classicstat/analysis/DifModel.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/tests/InstrumentFixture.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::tol::kEstimate;

// A DIF model of the item by GROUP on RAW1, its targets written into a new variable.
std::unique_ptr<DifModel> MakeDif(CEADDatabase& db, const AnalysisSpec& spec, AnalysisItem& item, bool includeOmits,
                                  int strata) {
  const int target = db.AddNewVariable("TARGET", "", 'D', 1, true);
  EXPECT_GE(target, 0);
  item.WriteDifTargets(db, target, includeOmits);
  std::unique_ptr<ModelSpec> model = spec.MakeModelSpec();
  model->ModelVariables.Add(target);
  model->ModelVariables.Add(test::kGroup);
  model->DependentCount = 1;
  model->ByVariables.Add(test::kRaw1);
  auto dif = std::make_unique<DifModel>(std::move(model), -1);
  dif->SetItem(&item);
  dif->SetOmitTreatment(item.GetOmitCode(), includeOmits);
  dif->SetCompareToModal(false);
  dif->SetStrataCount(strata);
  return dif;
}

TEST(DifModel, OneStratumWithUnitWeightsIsTheMantelHaenszelTest) {
  const auto expected = test::LoadClassicReference("dif_simple.txt");
  ASSERT_EQ(expected.size(), 2u);
  struct Case {
    const char* name;
    int key;
    int last;
  };
  const std::vector<Case> cases = {{"M2", 3, 0}, {"C1", 0, 3}};
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    const auto& row = expected[k];
    auto db = test::MakeInstrumentDatabase();
    AnalysisSpec spec(db.get());
    auto item = test::MakeItem(*db, cases[k].name, 0, 0, cases[k].key, cases[k].last);
    auto dif = MakeDif(*db, spec, *item, false, 1);
    ASSERT_EQ(dif->Run(), 0);
    ASSERT_EQ(dif->GetGroupCount(), 2);
    EXPECT_EQ(dif->GetCategoryCount(), static_cast<int>(row[1]) + 1);
    for (int g = 0; g < 2; ++g) {
      SCOPED_TRACE(g);
      QV_EXPECT_NEAR(dif->GetChiSquare(g), row[0], kEstimate);
      int n = 0;
      double w = 0.0;
      dif->GetGroupCounts(g, &n, &w);
      EXPECT_EQ(n, static_cast<int>(row[5 + g]));
      EXPECT_EQ(dif->GetReferenceGroupValue(g), DBL_MAX);
    }
    // Group 1 against group 2: R's table has group 1 in its first row.
    if (cases[k].key > 0) {
      QV_EXPECT_NEAR(dif->GetCommonOddsRatio(0), row[2], kEstimate);
      QV_EXPECT_NEAR(dif->GetMhDeltaDif(0), row[3], kEstimate);
    }
    QV_EXPECT_NEAR(dif->GetStandardizedMeanDifference(0), row[4], kEstimate);
  }
}

TEST(DifModel, DesignWithMatchingStrataAndOmitsMatchesTheAlgebra) {
  struct Case {
    const char* name;
    int key;
    const char* reference;
  };
  for (const Case& c : {Case{"M2", 3, "dif_design_M2.txt"}, Case{"C1", 0, "dif_design_C1.txt"}}) {
    SCOPED_TRACE(c.name);
    const auto expected = test::LoadClassicReference(c.reference);
    ASSERT_EQ(expected.size(), 2u);
    auto db = test::MakeInstrumentDatabase();
    AnalysisSpec spec(db.get());
    test::UseInstrumentDesign(spec);
    auto item = test::MakeItem(*db, c.name, 0, 0, c.key);
    auto dif = MakeDif(*db, spec, *item, true, 3);
    ASSERT_EQ(dif->Run(), 0);
    ASSERT_EQ(dif->GetGroupCount(), 2);
    // The omit code is a target category of its own.
    EXPECT_EQ(dif->GetCategoryValue(dif->GetCategoryCount() - 1), 8.0);
    for (int g = 0; g < 2; ++g) {
      SCOPED_TRACE(g);
      const auto& row = expected[static_cast<std::size_t>(g)];
      double p = 0.0;
      QV_EXPECT_NEAR(dif->GetChiSquare(g, &p), row[1], kEstimate);
      QV_EXPECT_NEAR(p, row[2], test::tol::kDerivedProbability);
      QV_EXPECT_NEAR(dif->GetFStatistic(g, &p), row[3], kEstimate);
      QV_EXPECT_NEAR(p, row[4], test::tol::kDerivedProbability);
      QV_EXPECT_NEAR(dif->GetMhDeltaDif(g), row[5], kEstimate);
      QV_EXPECT_NEAR(dif->GetStandardizedMeanDifference(g), row[6], kEstimate);
      int n = 0;
      double w = 0.0;
      dif->GetGroupCounts(g, &n, &w);
      EXPECT_EQ(n, static_cast<int>(row[7]));
      QV_EXPECT_NEAR(w, row[8], kEstimate);
      EXPECT_EQ(dif->GetDesignDf(), static_cast<int>(row[9]));
    }
  }
}

// The SMD scores a category by its value: when no record scored 1, the categories 0 and
// 2 score 0 and 2 (not 0 and 1 by their places), and the omit category scores 0.
TEST(DifModel, CategoryScoresAreTheirValues) {
  // Item codes 0-2, omit 8. Group 1 scores 2 more often than group 2.
  std::vector<std::vector<double>> rows;
  const double responses1[] = {2, 2, 2, 0, 8, 2};
  const double responses2[] = {0, 0, 2, 0, 8, 0};
  for (const double r : responses1) rows.push_back({r, 1, 5});
  for (const double r : responses2) rows.push_back({r, 2, 5});
  auto db = test::MakeFixtureDatabase("Scores", test::DoubleVariables({"ITEM", "GROUP", "RAW"}), rows);
  AnalysisSpec spec(db.get());
  auto item = test::MakeItem(*db, "ITEM", 0, 0, 0, 2);
  const int target = db->AddNewVariable("TARGET", "", 'D', 1, true);
  ASSERT_GE(target, 0);
  item->WriteDifTargets(*db, target, true);
  std::unique_ptr<ModelSpec> model = spec.MakeModelSpec();
  model->ModelVariables.Add(target);
  model->ModelVariables.Add(1);
  model->DependentCount = 1;
  model->ByVariables.Add(2);
  DifModel dif(std::move(model), -1);
  dif.SetItem(item.get());
  dif.SetOmitTreatment(8, true);
  dif.SetCompareToModal(false);
  dif.SetStrataCount(1);
  ASSERT_EQ(dif.Run(), 0);
  ASSERT_EQ(dif.GetCategoryCount(), 3);
  EXPECT_EQ(dif.GetCategoryScore(0), 0.0);
  EXPECT_EQ(dif.GetCategoryScore(1), 2.0);
  EXPECT_EQ(dif.GetCategoryScore(2), 0.0);
  // Focal mean (2+2+2+0+0+2)/6, reference (0+0+2+0+0+0)/6, one stratum.
  QV_EXPECT_NEAR(dif.GetStandardizedMeanDifference(0), 8.0 / 6.0 - 2.0 / 6.0, kEstimate);
  // Base responses (0 and the omit): focal 2 of 6, reference 5 of 6: alpha = (2*1/12) / (5*4/12).
  QV_EXPECT_NEAR(dif.GetCommonOddsRatio(0), 2.0 / 20.0, kEstimate);
}

}  // namespace
}  // namespace qv
