// Per-category design degrees of freedom on small hand-worked designs: without design
// variables, with clusters, with strata and clusters (single-PSU strata not counted),
// with strata only, and the record pass's skipping of records.
#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "data/store/IndexList.h"
#include "estimation/run/DesignHelper.h"
#include "estimation/spec/ModelSpec.h"
#include "tests/support/DatabaseTestSupport.h"

namespace qv::test {
namespace {

// Variables G (category), STR, PSU, W; one row per record.
struct Design {
  explicit Design(const std::vector<std::vector<double>>& rows, bool strata, bool cluster, bool weight = false)
      : db(MakeValueDatabase({"G", "STR", "PSU", "W"}, rows)), spec(db.get()) {
    spec.ModelVariables.Add(0);
    if (strata) spec.StrataVariable = 1;
    if (cluster) spec.ClusterVariable = 2;
    if (weight) spec.WeightVariable = 3;
    spec.TooFewCasesAction = 1;  // small fixtures: categories below the minimum size are kept
    categories.Add(0);
    EXPECT_GT(db->MarkValidRecords(spec, false), 0);
  }

  // Codes the categories and collects; returns the helper.
  std::unique_ptr<CDesignHelper> Collect() {
    int cells = 0;
    tally.Init(categories.GetCount(), -1);
    EXPECT_EQ(db->CodeCategories(categories, cells, tally, spec), 0);
    auto helper = std::make_unique<CDesignHelper>(spec, tally, categories, 100);
    EXPECT_EQ(helper->GetCategoryCount(), cells);
    EXPECT_EQ(helper->Collect(), 0);
    return helper;
  }

  std::unique_ptr<CEADDatabase> db;
  ModelSpec spec;
  IndexList categories;
  Varcoder tally;
};

TEST(DesignHelper, WithoutDesignVariablesEachRecordIsAPsu) {
  std::vector<std::vector<double>> rows;
  for (int r = 0; r < 10; ++r) rows.push_back({1, 0, 0, 0});
  Design one(rows, false, false);
  auto helper = one.Collect();
  EXPECT_EQ(helper->GetDesignVariableCount(), 0);
  EXPECT_EQ(helper->GetDf(0), 9);
  EXPECT_EQ(helper->GetStrataCount(0), 1);
  EXPECT_EQ(helper->CountStrata(0), 1);

  // Two categories of 4 and 6 records: df 3 and 5, nothing in common without clusters.
  for (int r = 0; r < 4; ++r) rows[static_cast<std::size_t>(r)][0] = 2;
  Design two(rows, false, false);
  auto pair = two.Collect();
  ASSERT_EQ(pair->GetCategoryCount(), 2);
  EXPECT_EQ(pair->GetDf(0), 5);  // G = 1 sorts first
  EXPECT_EQ(pair->GetDf(1), 3);
  EXPECT_EQ(pair->GetCommonDf(0, 1), 0);
  EXPECT_EQ(pair->GetCommonDf(1, 1), 3);
  EXPECT_EQ(pair->GetPairDf(0, 1), 8);
  EXPECT_EQ(pair->CountSharedPsus(0, 1), 0);
}

TEST(DesignHelper, AnswersMinusOneBeforeCollecting) {
  Design d({{1, 1, 1, 1}, {1, 1, 2, 1}}, true, true);
  int cells = 0;
  d.tally.Init(1, -1);
  ASSERT_EQ(d.db->CodeCategories(d.categories, cells, d.tally, d.spec), 0);
  CDesignHelper helper(d.spec, d.tally, d.categories, 10);
  EXPECT_TRUE(helper.HasCluster());
  EXPECT_TRUE(helper.HasStrata());
  EXPECT_EQ(helper.GetDesignVariableCount(), 2);
  EXPECT_EQ(helper.GetCount(), 1);
  EXPECT_EQ(helper[0], 0);
  EXPECT_EQ(helper.GetDf(0), -1);
  EXPECT_EQ(helper.GetCommonDf(0, 0), -1);
  EXPECT_EQ(helper.GetPairDf(0, 0), -1);
  ASSERT_EQ(helper.Collect(), 0);
  EXPECT_EQ(helper.GetDf(0), 1);
  EXPECT_EQ(helper.GetDf(1), -1);  // no such category
}

TEST(DesignHelper, SharedPsusLowerThePairDf) {
  // Category 1 in PSUs 1..6 (df 5), category 2 in PSUs 4..11 (df 7); they share 4, 5, 6.
  std::vector<std::vector<double>> rows;
  for (int psu = 1; psu <= 6; ++psu) rows.push_back({1, 0, static_cast<double>(psu), 0});
  for (int psu = 4; psu <= 11; ++psu) {
    rows.push_back({2, 0, static_cast<double>(psu), 0});
    rows.push_back({2, 0, static_cast<double>(psu), 0});  // two records in each PSU
  }
  Design d(rows, false, true);
  auto helper = d.Collect();
  EXPECT_EQ(helper->GetDesignVariableCount(), 1);
  EXPECT_EQ(helper->GetDf(0), 5);
  EXPECT_EQ(helper->GetDf(1), 7);
  EXPECT_EQ(helper->CountSharedPsus(0, 1), 3);
  EXPECT_EQ(helper->CountSharedPsus(1, 0), 3);
  EXPECT_EQ(helper->GetCommonDf(0, 1), 3);
  EXPECT_EQ(helper->GetPairDf(0, 1), 5 + 7 - 3);
}

TEST(DesignHelper, SinglePsuStrataDoNotCount) {
  // PSUs are numbered within strata, so (stratum, PSU) is the key: PSU 1 of stratum 1 and
  // PSU 1 of stratum 2 are different PSUs.
  //   category 1: stratum 1 PSUs 1, 2; stratum 2 PSUs 1, 2, 3; stratum 3 PSU 1 alone
  //               -> 6 PSUs, 2 strata counted, df 4;
  //   category 2: stratum 1 PSUs 1, 2; stratum 2 PSU 7 alone -> 3 PSUs, 1 stratum, df 2.
  const std::vector<std::vector<double>> rows = {
      {1, 1, 1, 0}, {1, 1, 2, 0}, {1, 2, 1, 0}, {1, 2, 2, 0}, {1, 2, 3, 0}, {1, 3, 1, 0}, {1, 3, 1, 0},
      {2, 1, 1, 0}, {2, 1, 2, 0}, {2, 1, 2, 0}, {2, 2, 7, 0},
  };
  Design d(rows, true, true);
  auto helper = d.Collect();
  EXPECT_EQ(helper->CountStrata(0), 2);
  EXPECT_EQ(helper->CountStrata(1), 1);
  EXPECT_EQ(helper->GetDf(0), 4);
  EXPECT_EQ(helper->GetDf(1), 2);
  EXPECT_EQ(helper->CountSharedPsus(0, 1), 2);  // (1, 1) and (1, 2); not (2, 1) or (2, 2)
  EXPECT_EQ(helper->GetCommonDf(0, 1), 2);
  EXPECT_EQ(helper->GetPairDf(0, 1), 4 + 2 - 2);
}

TEST(DesignHelper, StrataWithoutClustersMakeEveryRecordAPsu) {
  //   category 1: strata 1, 1, 2, 2, 3 -> 5 records, 3 strata, df 2;
  //   category 2: strata 2, 3, 3, 4    -> 4 records, 3 strata, df 1; strata 2 and 3 shared.
  const std::vector<std::vector<double>> rows = {
      {1, 1, 0, 0}, {1, 1, 0, 0}, {1, 2, 0, 0}, {1, 2, 0, 0}, {1, 3, 0, 0},
      {2, 2, 0, 0}, {2, 3, 0, 0}, {2, 3, 0, 0}, {2, 4, 0, 0},
  };
  Design d(rows, true, false);
  auto helper = d.Collect();
  EXPECT_EQ(helper->GetStrataCount(0), 3);
  EXPECT_EQ(helper->GetStrataCount(1), 3);
  EXPECT_EQ(helper->GetDf(0), 2);
  EXPECT_EQ(helper->GetDf(1), 1);
  EXPECT_EQ(helper->CountSharedPsus(0, 1), 2);
  EXPECT_EQ(helper->GetCommonDf(0, 1), 0);
  // Without clusters the shared strata are added back.
  EXPECT_EQ(helper->GetPairDf(0, 1), 2 + 1 - 0 + 2);
}

TEST(DesignHelper, RecordPassSkipsUnmarkedRecordsAndUnknownCategories) {
  // The last two records carry missing values and are not valid: their PSUs 8 and 9
  // must not be counted. A missing weight makes the record invalid too.
  const std::vector<std::vector<double>> rows = {
      {1, 0, 1, 1.5}, {1, 0, 2, 2.0}, {1, 0, 3, 0.5}, {2, 0, 1, 1.0}, {2, 0, 4, 1.0},
      {1, 0, DBL_MAX, 1.0}, {1, 0, 8, DBL_MAX}, {1, 0, 9, -1.0},
  };
  Design d(rows, false, true, true);
  auto helper = d.Collect();
  EXPECT_EQ(helper->GetDf(0), 2);  // PSUs 1, 2, 3
  EXPECT_EQ(helper->GetDf(1), 1);  // PSUs 1, 4
  EXPECT_EQ(helper->CountSharedPsus(0, 1), 1);

  // A tally that knows only category 1: the records of category 2 are skipped.
  Varcoder onlyOne;
  onlyOne.Init(1, -1);
  onlyOne.Add(1.0, 1.0);
  onlyOne.MakeVector();
  CDesignHelper partial(d.spec, onlyOne, d.categories, 10);
  ASSERT_EQ(partial.Collect(), 0);
  EXPECT_EQ(partial.GetCategoryCount(), 1);
  EXPECT_EQ(partial.GetDf(0), 2);
}

TEST(DesignHelper, WithoutValidMarksEveryRecordIsCounted) {
  // Stratum 1 PSUs 1, 2; stratum 2 PSUs 1, 2, 3: 5 PSUs less 2 strata. Without marks the
  // pass reads every record, as the run loop's record pass does.
  Design d({{1, 1, 1, 1}, {1, 1, 2, 1}, {1, 2, 1, 1}, {1, 2, 2, 1}, {1, 2, 3, 1}}, true, true);
  int cells = 0;
  d.tally.Init(1, -1);
  ASSERT_EQ(d.db->CodeCategories(d.categories, cells, d.tally, d.spec), 0);
  d.spec.ValidMarks.Clear();
  ASSERT_EQ(d.spec.ValidMarks.GetSize(), 0u);
  CDesignHelper helper(d.spec, d.tally, d.categories, 10);
  EXPECT_EQ(helper.Collect(), 0);
  EXPECT_EQ(helper.GetStrataCount(0), 2);
  EXPECT_EQ(helper.GetDf(0), 3);
}

}  // namespace
}  // namespace qv::test
