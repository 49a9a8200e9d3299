#include "classicstat/analysis/AnalysisItem.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/CategoryCollapseMap.h"
#include "classicstat/analysis/CategoryMeansModel.h"
#include "classicstat/analysis/tests/InstrumentFixture.h"

namespace qv {
namespace {

std::unique_ptr<AnalysisItem> McItem() {
  auto item = std::make_unique<AnalysisItem>(0, 0, AnalysisItem::kMultipleChoice);
  item->SetCodeStart(1);
  item->SetCodeCount(4);
  item->SetCorrectCode(2);
  return item;
}

std::unique_ptr<AnalysisItem> CrItem() {
  auto item = std::make_unique<AnalysisItem>(0, 0, AnalysisItem::kConstructedResponse);
  item->SetCodeStart(0);
  item->SetCodeCount(4);
  return item;
}

// How each kind of response is recoded and scored, with the treatments of not-reached
// responses and other codes. Record 1 is marked not reached.
TEST(AnalysisItem, ResponsesAreRecodedAndScored) {
  struct Case {
    bool mc;
    double x;
    std::int64_t record;
    int notReachedAs;
    int otherCodesAs;
    double recoded;
    double analysed;  // what the statistics read (DBL_MAX: not used)
    double score;
  };
  const std::vector<Case> cases = {
      {true, 2, 0, 1, 0, 2, 2, 1},             // the key
      {true, 3, 0, 1, 0, 3, 3, 0},             // a distractor
      {true, 8, 0, 1, 0, 8, 8, 0},             // omitted
      {true, 9, 0, 1, 0, 9, DBL_MAX, 0},       // not presented
      {true, DBL_MAX, 0, 1, 0, DBL_MAX, DBL_MAX, 0},
      {true, 7, 0, 1, 0, 8, 8, 0},             // another code, as omitted
      {true, 7, 0, 1, 1, 9, DBL_MAX, 0},       // another code, as not presented
      {true, 2, 1, 1, 0, 9, DBL_MAX, 1},       // not reached, as not presented
      {true, 2, 1, 0, 0, 8, 8, 1},             // not reached, as omitted
      {false, 3, 0, 1, 0, 3, 3, 3},
      {false, 0, 0, 1, 0, 0, 0, 0},
      {false, 4, 0, 1, 0, 8, 8, 0},            // past the valid codes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mc << " x=" << c.x << " record " << c.record);
    auto item = c.mc ? McItem() : CrItem();
    item->PrepareNotReached(2);
    item->MarkNotReached(1);
    item->SetNotReachedAs(c.notReachedAs);
    item->SetOtherCodesAs(c.otherCodesAs);
    EXPECT_EQ(item->Recode(c.x, c.record), c.recoded);
    EXPECT_EQ(item->AnalysisResponse(c.x, c.record), c.analysed);
    EXPECT_EQ(item->Score(c.x), c.score);
  }
  auto mc = McItem();
  EXPECT_EQ(mc->GetScorePointCode(4), -1);
  EXPECT_EQ(mc->GetScorePointCode(3), 4);
  EXPECT_TRUE(mc->IsNotValidCode(8));
  EXPECT_TRUE(mc->IsNotValidCode(0));
  EXPECT_FALSE(mc->IsNotValidCode(4));
}

TEST(AnalysisItem, TheLowestExclusionNamesTheReason) {
  auto item = McItem();
  EXPECT_FALSE(item->IsExcluded());
  EXPECT_EQ(item->GetExclusionReason(), -1);
  item->SetExclusion(4, true);
  item->SetExclusion(2, true);
  EXPECT_EQ(item->GetExclusionText(), "Low Correlation");
  item->SetExclusion(2, false);
  EXPECT_EQ(item->GetExclusionText(), "Raw score not different across scores");
  item->SetExclusion(5, true);
  item->SetExclusion(4, false);
  EXPECT_EQ(item->GetExclusionText(), "User excluded item");
}

TEST(CategoryCollapseMap, MergedGroupsAreRenumberedByTheirLowestCode) {
  struct Case {
    std::vector<std::vector<int>> merges;
    std::vector<int> groups;  // of codes 0..4
  };
  const std::vector<Case> cases = {
      {{}, {0, 1, 2, 3, 4}},
      {{{0, 2}}, {0, 1, 0, 2, 3}},
      {{{3, 4}}, {0, 1, 2, 3, 3}},
      {{{3, 4}, {0, 1}}, {0, 0, 1, 2, 2}},
      {{{1, 2}, {1, 2, 3}}, {0, 1, 1, 1, 2}},
      {{{0, 4}, {1, 3}}, {0, 1, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    CategoryCollapseMap map;
    map.Reset({0, 1, 2, 3, 4});
    for (const auto& codes : c.merges) map.Merge(codes);
    std::vector<int> groups;
    for (int code = 0; code < 5; ++code) groups.push_back(map.GetGroup(code));
    EXPECT_EQ(groups, c.groups);
    int most = 0;
    for (const int g : c.groups) most = std::max(most, g);
    EXPECT_EQ(map.GetGroupCount(), most + 1);
  }
}

// The MC key check: an unused distractor, and a distractor as frequent as the key.
TEST(AnalysisItem, ModalCheckFindsUnusedDistractorsAndAKeyThatIsNotModal) {
  struct Case {
    std::vector<double> responses;
    bool excludeUnused;
    bool excludeNonModal;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{2, 2, 2, 1, 3, 8, 9}, true, true, "Unused Distractors"},
      {{2, 2, 2, 1, 3, 8, 9}, false, true, "Not Ex."},
      {{2, 2, 1, 1, 3, 4}, false, true, "Key not modal"},
      {{2, 2, 1, 1, 3, 4}, true, false, "Not Ex."},
      {{2, 2, 2, 1, 1, 3, 4}, true, true, "Not Ex."},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<double>> rows;
    for (const double r : c.responses) rows.push_back({r});
    auto db = test::MakeValueDatabase({"ITEM"}, rows);
    AnalysisSpec spec(db.get());
    spec.options.excludeDistractorUnused = c.excludeUnused;
    spec.options.excludeNonModal = c.excludeNonModal;
    auto item = test::MakeItem(*db, "ITEM", 0, 0, 2);
    item->CheckModalResponse(*db, spec);
    EXPECT_EQ(item->IsExcluded() ? item->GetExclusionText() : std::string("Not Ex."), c.expected);
  }
}

// CR collapsing: an unused code joins the lowest code given; adjacent categories whose
// means do not differ enough are merged; one category left excludes the item.
TEST(AnalysisItem, CrCategoriesCollapse) {
  struct Case {
    std::vector<std::vector<double>> rows;  // response, matching score
    bool onDif;
    std::vector<int> groups;  // of codes 0-3
    bool excluded;
  };
  const std::vector<Case> cases = {
      // Code 2 never given: codes 0, 1, 3 score 0, 1, 2.
      {{{0, 1}, {0, 1.5}, {1, 5}, {1, 5.5}, {3, 9}, {3, 9.5}, {0, 1.2}, {1, 5.2}, {3, 9.1}}, false, {0, 1, 0, 2}, false},
      // Means 1, 1.05, 5, 9: 0 and 1 differ by less than 0.1.
      {{{0, 1}, {0, 1}, {1, 1.05}, {1, 1.05}, {2, 5}, {2, 5}, {3, 9}, {3, 9}}, true, {0, 0, 1, 2}, false},
      // Every category has the same mean: one category is left.
      {{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {0, 4}, {1, 4}}, true, {0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    auto db = test::MakeValueDatabase({"ITEM", "RAW"}, c.rows);
    AnalysisSpec spec(db.get());
    spec.options.collapseOnPDif.on = false;
    spec.options.collapseOnDif = {c.onDif, 0.1};
    auto item = test::MakeItem(*db, "ITEM", 0, 0, 0, 3);
    ASSERT_TRUE(item->CheckCategories(spec, 1, 0));
    EXPECT_TRUE(item->IsCollapsed());
    std::vector<int> groups;
    for (int code = 0; code < 4; ++code) groups.push_back(item->GetCategoryIndex(code));
    EXPECT_EQ(groups, c.groups);
    for (int code = 0; code < 4; ++code) EXPECT_EQ(item->Score(code), c.groups[static_cast<std::size_t>(code)]);
    EXPECT_EQ(item->IsExcluded(), c.excluded);
    if (c.excluded) {
      EXPECT_EQ(item->GetExclusionText(), "Raw score not different across scores");
    }
  }
}

// Adjacent categories whose means differ significantly stay apart; a difference that is
// not significant at the threshold merges them.
TEST(AnalysisItem, CrCategoriesCollapseOnTheTestOfTheirMeans) {
  std::vector<std::vector<double>> rows;
  // Category 0 and 1 overlap, category 2 lies far above.
  const double zero[] = {1, 2, 3, 4, 5};
  const double one[] = {1.5, 2.5, 3.5, 4.5, 5.5};
  const double two[] = {20, 21, 22, 23, 24};
  for (const double x : zero) rows.push_back({0, x});
  for (const double x : one) rows.push_back({1, x});
  for (const double x : two) rows.push_back({2, x});
  auto db = test::MakeValueDatabase({"ITEM", "RAW"}, rows);
  AnalysisSpec spec(db.get());
  auto item = test::MakeItem(*db, "ITEM", 0, 0, 0, 2);
  ASSERT_TRUE(item->CheckCategories(spec, 1, 0));
  EXPECT_EQ(item->GetCategoryCount(), 2);
  EXPECT_EQ(item->GetCategoryIndex(1), 0);
  EXPECT_EQ(item->GetCategoryIndex(2), 1);
}

}  // namespace
}  // namespace qv
