#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/TableWriter.h"
#include "procedures/design/GenMantelHaenszelModel.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/GoldenText.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

namespace texts = mh_dif_texts;

// Against tests/reference/mh_dif_reference.R. Counts are sums of the sample's weights;
// their standard errors come from survey's svytotal covariance; the statistics are
// formed from that covariance through a small inverse.
constexpr test::Tolerance kCount{1e-12, 1e-12};
constexpr test::Tolerance kCountSE{1e-9, 1e-12};
constexpr test::Tolerance kStatistic{1e-8, 1e-12};
constexpr test::Tolerance kPValue{1e-7, 1e-12};
constexpr test::Tolerance kRatio{1e-12, 1e-14};

// Variable indexes of MakeDifDatabase.
constexpr int kStratum = 0, kPsu = 1, kWeight = 2, kItem = 3, kB = 4, kGroup = 5, kScore = 6;

// The sample of the reference script: STRATUM, PSU, W, ITEM (labelled "Item 7", values
// labelled "Low", "Middle", "High"), B, GROUP (labelled "Region", values "North",
// "South", "East"), SCORE. `reverse` stores the records in the opposite order.
std::unique_ptr<CEADDatabase> MakeDifDatabase(bool reverse = false) {
  auto rows = test::ReadReferenceTable(test::TestDataPath("procedures/mh-dif/sample.txt"));
  if (reverse) std::reverse(rows.begin(), rows.end());
  return test::MakeFixtureDatabase("Dif",
                                   {{"STRATUM"}, {"PSU"}, {"W"}, {"ITEM", "Item 7", 'D', 0}, {"B"},
                                    {"GROUP", "Region", 'D', 1}, {"SCORE", "Total score"}},
                                   rows, 64,
                                   {{"LEVELS", {{1.0, "Low"}, {2.0, "Middle"}, {3.0, "High"}}},
                                    {"REGIONS", {{10.0, "North"}, {20.0, "South"}, {30.0, "East"}}}});
}

enum class Design { kFull, kNoCluster, kSrs };

std::unique_ptr<ModelSpec> MakeDifSpec(CEADDatabase& db, int item, Design design, bool match) {
  auto spec = std::make_unique<ModelSpec>(&db);
  spec->ModelVariables.Add(item);
  spec->ModelVariables.Add(kGroup);
  spec->DependentCount = 1;
  if (match) spec->ByVariables.Add(kScore);
  if (design != Design::kSrs) {
    spec->WeightVariable = kWeight;
    spec->StrataVariable = kStratum;
    spec->DesignFlags = 0x06;
  }
  if (design == Design::kFull) {
    spec->ClusterVariable = kPsu;
    spec->DesignFlags |= 0x08;
  }
  return spec;
}

std::unique_ptr<GenMantelHaenszelModel> MakeModel(CEADDatabase& db, int item, Design design, bool match, int strata,
                                                  int comparison) {
  auto model = std::make_unique<GenMantelHaenszelModel>(MakeDifSpec(db, item, design, match));
  model->GetModelSpec()->GetOption(0).SetInt(strata);
  model->GetModelSpec()->GetOption(1).SetInt(comparison);
  return model;
}

struct ReferenceCase {
  const char* name;
  int item;
  Design design;
  bool match;
  int strata;
  int comparison;
};
void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << c.name; }

class DifReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(DifReference, CountsVarianceAndStatisticsMatchTheReference) {
  const ReferenceCase& c = GetParam();
  const std::string base = std::string("procedures/mh-dif/") + c.name;
  const auto groupsRef = test::ReadReferenceTable(test::TestDataPath(base + "_groups.txt"));
  const auto cellsRef = test::ReadReferenceTable(test::TestDataPath(base + "_cells.txt"));
  const auto designRef = test::ReadReferenceTable(test::TestDataPath(base + "_design.txt"));
  auto db = MakeDifDatabase();
  auto model = MakeModel(*db, c.item, c.design, c.match, c.strata, c.comparison);
  ASSERT_EQ(model->Run(), 0) << test::TakeStatusText(*model);

  ASSERT_EQ(designRef.size(), 1u);
  EXPECT_EQ(model->GetDegreesOfFreedom(), designRef[0][0]);
  const std::vector<double> cuts(designRef[0].begin() + 1, designRef[0].end());
  ASSERT_EQ(model->GetCutPoints().size(), cuts.size());
  EXPECT_EQ(model->GetStrataCount(), static_cast<int>(cuts.size()) + 1);
  for (std::size_t k = 0; k < cuts.size(); ++k) QV_EXPECT_NEAR(model->GetCutPoints()[k], cuts[k], kCount);

  Matrix b;
  Matrix v;
  model->GetEstimates(b);
  model->GetVarianceMatrix(v);
  ASSERT_EQ(b.GetRowCount(), static_cast<int>(cellsRef.size()));
  for (const auto& row : cellsRef) {
    const int p = static_cast<int>(row[0]);
    SCOPED_TRACE(p);
    QV_EXPECT_NEAR(b.At(p, 0), row[1], kCount);
    QV_EXPECT_NEAR(std::sqrt(v.At(p, p)), row[2], kCountSE);
  }

  ASSERT_EQ(model->GetGroupCount(), static_cast<int>(groupsRef.size()));
  for (int g = 0; g < model->GetGroupCount(); ++g) {
    SCOPED_TRACE(g);
    const auto& r = groupsRef[static_cast<std::size_t>(g)];
    EXPECT_EQ(model->GetGroupValue(g), r[0]);
    const double reference = model->GetReferenceGroupValue(g);
    EXPECT_EQ(reference == DBL_MAX ? -1.0 : reference, r[1]);
    double pf = 0.0;
    double pchi = 0.0;
    QV_EXPECT_NEAR(model->GetFStatistic(g, &pf), r[2], kStatistic);
    QV_EXPECT_NEAR(pf, r[3], kPValue);
    QV_EXPECT_NEAR(model->GetChiSquare(g, &pchi), r[4], kStatistic);
    QV_EXPECT_NEAR(pchi, r[5], kPValue);
    QV_EXPECT_NEAR(model->GetCommonOddsRatio(g), r[6], kRatio);
    QV_EXPECT_NEAR(model->GetMhDeltaDif(g), r[7], kRatio);
    QV_EXPECT_NEAR(model->GetStandardizedMeanDifference(g), r[8], kRatio);
    int n = 0;
    double w = 0.0;
    model->GetGroupCounts(g, &n, &w);
    EXPECT_EQ(n, static_cast<int>(r[9]));
    QV_EXPECT_NEAR(w, r[10], kCount);
    // Simple random samples with K = 2: R's mantelhaen.test estimate as well.
    if (!std::isnan(r[11])) {
      QV_EXPECT_NEAR(model->GetCommonOddsRatio(g), r[11], kRatio);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Designs, DifReference,
    ::testing::Values(ReferenceCase{"full_item_s4", kItem, Design::kFull, true, 4, 0},
                      ReferenceCase{"full_item_s4_modal", kItem, Design::kFull, true, 4, 1},
                      ReferenceCase{"nocluster_item_s3", kItem, Design::kNoCluster, true, 3, 0},
                      ReferenceCase{"full_item_nomatch", kItem, Design::kFull, false, 5, 0},
                      ReferenceCase{"srs_b_s5", kB, Design::kSrs, true, 5, 0},
                      ReferenceCase{"srs_b_s4", kB, Design::kSrs, true, 4, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The single-PSU stratum (stratum 4) is warned about, once.
TEST(DifModel, SinglePsuStratumIsWarnedAbout) {
  auto db = MakeDifDatabase();
  auto model = MakeModel(*db, kItem, Design::kFull, true, 4, 0);
  ASSERT_EQ(model->Run(), 0);
  const std::string warnings = model->GetWarnings();
  EXPECT_NE(warnings.find("Stratum 4 has single PSU (cluster)"), std::string::npos) << warnings;
}

// The unweighted quartiles of the score fall on sample values (the targets land on
// cumulative counts): such a value belongs to the lower stratum.
TEST(DifModel, AValueAtACutPointGoesToTheLowerStratum) {
  auto db = MakeDifDatabase();
  auto model = MakeModel(*db, kB, Design::kSrs, true, 4, 0);
  ASSERT_EQ(model->Run(), 0);
  const std::vector<double>& cuts = model->GetCutPoints();
  ASSERT_EQ(cuts.size(), 3u);
  struct Case {
    double x;
    int stratum;
  };
  const Case cases[] = {{-1e9, 0},  {cuts[0], 0},           {std::nextafter(cuts[0], 1e9), 1},
                        {cuts[1], 1}, {std::nextafter(cuts[1], 1e9), 2}, {cuts[2], 2},
                        {std::nextafter(cuts[2], 1e9), 3}, {1e9, 3}};
  for (const Case& c : cases) EXPECT_EQ(model->GetStratum(c.x), c.stratum) << c.x;
}

// The records in the opposite order give the same groups, categories, strata and
// numbers. (A cut point may move inside the gap between two neighbouring scores: the
// interpolation there uses the weight of the first of several equal scores, which
// follows the record order; no score changes its stratum.)
TEST(DifModel, RecordOrderDoesNotChangeTheResults) {
  auto forward = MakeDifDatabase();
  auto backward = MakeDifDatabase(true);
  auto a = MakeModel(*forward, kItem, Design::kFull, true, 4, 0);
  auto b = MakeModel(*backward, kItem, Design::kFull, true, 4, 0);
  ASSERT_EQ(a->Run(), 0);
  ASSERT_EQ(b->Run(), 0);
  for (std::int64_t r = 0; r < forward->GetRecordCount(); ++r) {
    const double x = forward->GetValue(r, kScore);
    EXPECT_EQ(a->GetStratum(x), b->GetStratum(x)) << x;
  }
  for (int g = 0; g < a->GetGroupCount(); ++g) {
    QV_EXPECT_NEAR(b->GetChiSquare(g), a->GetChiSquare(g), kStatistic);
    QV_EXPECT_NEAR(b->GetCommonOddsRatio(g), a->GetCommonOddsRatio(g), kRatio);
    QV_EXPECT_NEAR(b->GetStandardizedMeanDifference(g), a->GetStandardizedMeanDifference(g), kRatio);
  }
}

// A second run of the same object (after FreeEstimation, as the simulation runner does)
// starts from cleared sums.
TEST(DifModel, ARerunGivesTheSameNumbers) {
  auto db = MakeDifDatabase();
  auto model = MakeModel(*db, kItem, Design::kFull, true, 4, 1);
  ASSERT_EQ(model->Run(), 0);
  const double chi = model->GetChiSquare(0);
  Matrix first;
  model->GetEstimates(first);
  model->FreeEstimation();
  ASSERT_EQ(model->Run(), 0);
  Matrix second;
  model->GetEstimates(second);
  EXPECT_EQ(model->GetChiSquare(0), chi);
  for (int p = 0; p < first.GetRowCount(); ++p) EXPECT_EQ(second.At(p, 0), first.At(p, 0));
}

std::string TableText(Table& table) {
  std::ostringstream out;
  TableWriter writer;
  writer.SetTable(&table);
  writer.WriteAll(out);
  return out.str();
}

bool HasNonNumber(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return lower.find("nan") != std::string::npos || lower.find("inf") != std::string::npos;
}

// A matching variable with two values cut into four strata leaves strata without
// records; they are warned about, skipped, and no number that is not one reaches the
// table. A group met in one stratum only (GROUP 40) has empty cells everywhere else.
TEST(DifModel, EmptyStrataAndCellsAreWarnedAboutAndLeaveNoNonNumbers) {
  auto db = MakeDifDatabase();
  int moved = 0;
  for (std::int64_t r = 0; r < db->GetRecordCount() && moved < 8; ++r) {
    if (db->GetValue(r, kB) == 0.0) {
      db->SetValue(r, kGroup, 40.0);
      ++moved;
    }
  }
  auto spec = MakeDifSpec(*db, kItem, Design::kFull, false);
  spec->ByVariables.Add(kB);
  GenMantelHaenszelModel model(std::move(spec));
  model.GetModelSpec()->GetOption(0).SetInt(4);
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  ASSERT_EQ(model.GetGroupCount(), 4);
  int empty = 0;
  for (int s = 0; s < 4; ++s) {
    double w = 0.0;
    Matrix b;
    model.GetEstimates(b);
    for (int g = 0; g < 4; ++g) {
      for (int j = 0; j < model.GetCategoryCount(); ++j) w += b.At(model.GetParameterIndex(j, g, s), 0);
    }
    if (w == 0.0) {
      ++empty;
      EXPECT_NE(model.GetWarnings().find("Matching stratum " + std::to_string(s) + " holds no weight"), std::string::npos);
    }
  }
  EXPECT_GE(empty, 1);
  for (int g = 0; g < 4; ++g) {
    EXPECT_TRUE(std::isfinite(model.GetChiSquare(g))) << g;
    EXPECT_GE(model.GetChiSquare(g), 0.0) << g;
  }
  EXPECT_FALSE(HasNonNumber(TableText(model.GetResultTable())));
}

// Before the variance step (skipped here) the statistics keep their markers.
TEST(DifModel, SkippedVarianceLeavesTheMarkers) {
  auto db = MakeDifDatabase();
  auto model = MakeModel(*db, kItem, Design::kFull, true, 4, 0);
  model->GetModelSpec()->SkipVariance = 1;
  ASSERT_EQ(model->Run(), 0);
  EXPECT_EQ(model->GetChiSquare(0), texts::kUnsetChiSquare);
  EXPECT_EQ(model->GetCommonOddsRatio(0), texts::kUnsetOddsRatio);
  EXPECT_EQ(model->GetStandardizedMeanDifference(0), texts::kUnsetMeanDifference);
  EXPECT_FALSE(HasNonNumber(TableText(model->GetResultTable())));
}

// Failures: a target with one category among the valid records; a target category with
// fewer than five records (the database's coding refuses it).
TEST(DifModel, TooFewTargetCategoriesEndTheRun) {
  {
    auto db = MakeDifDatabase();
    for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, kB, 1.0);
    auto model = MakeModel(*db, kB, Design::kFull, true, 4, 0);
    EXPECT_EQ(model->Run(), 2);
    EXPECT_EQ(test::TakeStatusText(*model), texts::kLessThanTwoCategories);
    EXPECT_FALSE(model->HasResults());
  }
  {
    auto db = MakeDifDatabase();
    int changed = 0;
    for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
      if (db->GetValue(r, kB) == 1.0 && changed++ >= 3) db->SetValue(r, kB, 0.0);
    }
    auto model = MakeModel(*db, kB, Design::kFull, true, 4, 0);
    EXPECT_EQ(model->Run(), 2);
    EXPECT_FALSE(test::TakeStatusText(*model).empty());
  }
}

// Names, options, commands and the parameter page.
TEST(DifModel, ConstructionWritesCodeNamesOptionsAndPage) {
  auto db = MakeDifDatabase();
  GenMantelHaenszelModel model(MakeDifSpec(*db, kItem, Design::kFull, true));
  ModelSpec& spec = *model.GetModelSpec();
  EXPECT_EQ(spec.TypeCode, 43);
  ASSERT_EQ(spec.GetOptionCount(), 2);
  EXPECT_EQ(spec.GetOption(0).GetInt(), 5);
  EXPECT_EQ(spec.GetOption(1).GetInt(), 0);
  EXPECT_EQ(model.GetShortName(), "GMH DIF");
  ParamInputSpec launch;
  model.GetParamInputSpec(launch);
  EXPECT_EQ(launch.IndependentList, 0x8Bu);
  EXPECT_EQ(launch.DependentList, 0x8Bu);
  EXPECT_EQ(launch.ByList, 0x4Bu);
  EXPECT_EQ(launch.ByCaption, "Stratification variable (optional)");
  // A copied specification keeps its own options.
  spec.GetOption(0).SetInt(7);
  GenMantelHaenszelModel copy(std::make_unique<ModelSpec>(spec));
  EXPECT_EQ(copy.GetModelSpec()->GetOption(0).GetInt(), 7);
}

// Result tables against golden files under testdata/procedures/mh-dif/golden/.
const test::GoldenFiles ExpectGolden("procedures/mh-dif/golden/");

TEST(DifGolden, ModalComparisonWithMatchingStrata) {
  auto db = MakeDifDatabase();
  auto model = MakeModel(*db, kItem, Design::kFull, true, 4, 1);
  ASSERT_EQ(model->Run(), 0);
  ExpectGolden(model->GetResultTable(), "full_item_s4_modal");
}

TEST(DifGolden, NoMatchingVariable) {
  auto db = MakeDifDatabase();
  auto model = MakeModel(*db, kB, Design::kSrs, false, 5, 0);
  ASSERT_EQ(model->Run(), 0);
  ExpectGolden(model->GetResultTable(), "srs_b_nomatch");
}

}  // namespace
}  // namespace qv
