#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/Varcoder.h"
#include "data/store/Dataset.h"
#include "estimation/spec/ChartCellTable.h"
#include "estimation/spec/ParamInputSpec.h"
#include "procedures/design/RobustDescriptivesModel.h"
#include "procedures/pv/PlausibleValueCombination.h"
#include "procedures/pv/PvMeansModel.h"
#include "tests/support/PlausibleValueFixture.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using namespace test;

// Estimates and standard errors against survey's per-plausible-value results combined
// in the reference script: 1e-8 relative.
constexpr Tolerance kCombined{1e-8, 1e-12};

std::string StatusOf(qvBaseModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

struct MeansCase {
  const char* name;  // testdata/procedures/pv/means_<name>*.txt
  std::vector<int> classification;
};
void PrintTo(const MeansCase& c, std::ostream* out) { *out << c.name; }

class PvMeansReference : public ::testing::TestWithParam<MeansCase> {};

TEST_P(PvMeansReference, CombinedMeansAndVarianceAreSurveysCombinedByTheRule) {
  const MeansCase& c = GetParam();
  auto db = MakePvDatabase();
  PvMeansModel model(MakePvSpec(*db, c.classification));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  ASSERT_FALSE(model.IsFailed());
  ASSERT_TRUE(model.HasResults());
  const auto rows = LoadPvReference(std::string("means_") + c.name + ".txt");
  const auto vcov = LoadPvReference(std::string("means_") + c.name + "_vcov.txt");
  const auto perPv = LoadPvReference(std::string("means_") + c.name + "_pv.txt");
  const int p = static_cast<int>(rows.size());
  ASSERT_EQ(model.GetParameterCount(), p);
  ASSERT_EQ(model.GetPlausibleValueCount(), kPvCount);
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int i = 0; i < p; ++i) {
    SCOPED_TRACE(i);
    const auto& r = rows[static_cast<std::size_t>(i)];
    QV_EXPECT_NEAR(model.GetTheta().At(i, 0), r[0], kCombined);
    QV_EXPECT_NEAR(std::sqrt(v.At(i, i)), r[1], kCombined);
    QV_EXPECT_NEAR(model.GetGroupTally()->CellWeight(i), r[2], tol::kLinearAlgebra);
    QV_EXPECT_NEAR(std::sqrt(model.GetAverageCovariance().At(i, i)), r[3], kCombined);
    // t-tests use the first plausible value's per-group degrees of freedom.
    EXPECT_EQ(model.GetTestDegreesOfFreedom(i, i), r[4]);
    QV_EXPECT_NEAR(model.GetFirstVariance().At(i, i), r[5], kCombined);
    QV_EXPECT_NEAR(model.GetBetweenVariance().At(i, i), r[6], kCombined);
    for (int j = 0; j < p; ++j) QV_EXPECT_NEAR(v.At(i, j), vcov[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], kCombined);
    for (int k = 0; k < kPvCount; ++k) {
      QV_EXPECT_NEAR(model.GetPlausibleValueEstimates()[static_cast<std::size_t>(k)].At(i, 0),
                     perPv[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)], kCombined);
    }
  }
  // The run report counts the first plausible value's records and its design.
  EXPECT_EQ(model.GetRecordCount(), 81);
  EXPECT_EQ(model.GetDesignDf(), 6);
}

INSTANTIATE_TEST_SUITE_P(Cases, PvMeansReference,
                         ::testing::Values(MeansCase{"g", {kPvG}}, MeansCase{"gh", {kPvG, kPvH}},
                                           MeansCase{"all", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The combination on a hand-worked case: M = 3 estimates of two parameters.
TEST(PvCombination, HandWorkedCase) {
  std::vector<Matrix> q(3, Matrix(2, 1));
  const double values[3][2] = {{1.0, 4.0}, {2.0, 6.0}, {6.0, 5.0}};
  for (int v = 0; v < 3; ++v) {
    for (int i = 0; i < 2; ++i) q[static_cast<std::size_t>(v)].At(i, 0) = values[v][i];
  }
  Matrix u1(2, 2);
  u1.At(0, 0) = 0.5;
  u1.At(0, 1) = u1.At(1, 0) = 0.1;
  u1.At(1, 1) = 0.25;
  Matrix mean, between, variance;
  CombinePlausibleValues(q, u1, mean, between, variance);
  // Means 3 and 5; deviations (-2, -1), (-1, 1), (3, 0); sums 14, -1 (= 2 - 1 + 0), 2.
  EXPECT_DOUBLE_EQ(mean.At(0, 0), 3.0);
  EXPECT_DOUBLE_EQ(mean.At(1, 0), 5.0);
  EXPECT_DOUBLE_EQ(between.At(0, 0), 7.0);
  EXPECT_DOUBLE_EQ(between.At(0, 1), 0.5);
  EXPECT_DOUBLE_EQ(between.At(1, 0), 0.5);
  EXPECT_DOUBLE_EQ(between.At(1, 1), 1.0);
  EXPECT_DOUBLE_EQ(variance.At(0, 0), 0.5 + 4.0 / 3.0 * 7.0);
  EXPECT_DOUBLE_EQ(variance.At(0, 1), 0.1 + 4.0 / 3.0 * 0.5);
  EXPECT_DOUBLE_EQ(variance.At(1, 1), 0.25 + 4.0 / 3.0 * 1.0);
}

// Two identical plausible values: no between part, and V is the first run's own
// sampling variance (the one a stand-alone descriptive run of PV1 gives).
TEST(PvMeans, IdenticalPlausibleValuesLeaveTheFirstRunsVariance) {
  auto db = MakePvDatabase();
  PvMeansModel model(MakePvSpec(*db, {kPvG}, {kPvFirst, kPvCopy}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  auto alone = MakePvSpec(*db, {kPvG}, {kPvFirst});
  RobustDescriptivesModel descriptives(std::move(alone));
  ASSERT_EQ(descriptives.Run(), 0);
  Matrix v, expected;
  model.GetVarianceMatrix(v);
  descriptives.GetVarianceMatrix(expected);
  ASSERT_EQ(v.GetRowCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(model.GetTheta().At(i, 0), descriptives.GetTheta().At(i, 0));
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(model.GetBetweenVariance().At(i, j), 0.0);
      EXPECT_EQ(v.At(i, j), expected.At(i, j));
    }
  }
}

// The sampling part comes from the first plausible value alone: listing the plausible
// values in another order changes V by the difference of the two first runs' variances.
TEST(PvMeans, SamplingVarianceIsTheFirstPlausibleValuesOnly) {
  auto db = MakePvDatabase();
  PvMeansModel forward(MakePvSpec(*db, {kPvG}));
  PvMeansModel reversed(MakePvSpec(*db, {kPvG}, {kPvFirst + 4, kPvFirst + 3, kPvFirst + 2, kPvFirst + 1, kPvFirst}));
  ASSERT_EQ(forward.Run(), 0);
  ASSERT_EQ(reversed.Run(), 0);
  RobustDescriptivesModel last(MakePvSpec(*db, {kPvG}, {kPvFirst + 4}));
  ASSERT_EQ(last.Run(), 0);
  Matrix u5;
  last.GetVarianceMatrix(u5);
  Matrix vf, vr;
  forward.GetVarianceMatrix(vf);
  reversed.GetVarianceMatrix(vr);
  for (int i = 0; i < 3; ++i) {
    QV_EXPECT_NEAR(reversed.GetTheta().At(i, 0), forward.GetTheta().At(i, 0), tol::kLinearAlgebra);
    QV_EXPECT_NEAR(vr.At(i, i) - vf.At(i, i), u5.At(i, i) - forward.GetFirstVariance().At(i, i), tol::kLinearAlgebra);
  }
}

TEST(PvMeans, FewerThanTwoPlausibleValuesAreRefused) {
  auto db = MakePvDatabase();
  PvMeansModel model(MakePvSpec(*db, {kPvG}, {kPvFirst}));
  EXPECT_NE(model.Run(), 0);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_FALSE(model.HasResults());
  EXPECT_EQ(StatusOf(model), plausible_value_texts::kTooFewPlausibleValues);
}

// A group that one plausible value's run lacks (its records miss that plausible value)
// fails the run with a clear message instead of pairing groups by position.
TEST(PvMeans, AGroupMissingFromOnePlausibleValueFailsTheRun) {
  auto db = MakePvDatabase();
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    if (db->GetValue(r, kPvG) == 2.0) db->SetValue(r, kPvFirst + 2, kMissingValue);
  }
  PvMeansModel model(MakePvSpec(*db, {kPvG}));
  EXPECT_NE(model.Run(), 0);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_FALSE(model.HasResults());
  EXPECT_EQ(StatusOf(model), "The groups of plausible value 2 differ from those of plausible value 0");
}

// Groups are matched by key: a plausible value that lacks one record of a group still
// has the same groups, and its means go to the right rows.
TEST(PvMeans, GroupsAreMatchedByTheirValues) {
  auto db = MakePvDatabase();
  // The first record of group 1 loses PV2: PV2's run has all groups but other counts.
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    if (db->GetValue(r, kPvG) == 1.0) {
      db->SetValue(r, kPvFirst + 1, kMissingValue);
      break;
    }
  }
  PvMeansModel model(MakePvSpec(*db, {kPvG}, {kPvFirst, kPvFirst + 1}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  RobustDescriptivesModel second(MakePvSpec(*db, {kPvG}, {kPvFirst + 1}));
  ASSERT_EQ(second.Run(), 0);
  for (int g = 0; g < 3; ++g) {
    EXPECT_EQ(model.GetPlausibleValueEstimates()[1].At(g, 0), second.GetTheta().At(g, 0));
  }
}

// A record that lacks one plausible value only: each plausible value runs on its own
// records, and the combination is that of stand-alone runs, worked here from their means
// and the first one's variance.
TEST(PvMeans, PlausibleValuesWithTheirOwnRecordsRunOneByOne) {
  auto db = MakePvDatabase();
  db->SetValue(10, kPvFirst + 4, kMissingValue);
  PvMeansModel model(MakePvSpec(*db, {kPvG}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  std::vector<Matrix> means;
  Matrix u1;
  for (int v = 0; v < kPvCount; ++v) {
    RobustDescriptivesModel alone(MakePvSpec(*db, {kPvG}, {kPvFirst + v}));
    ASSERT_EQ(alone.Run(), 0);
    means.push_back(alone.GetTheta());
    if (v == 0) alone.GetVarianceMatrix(u1);
  }
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int g = 0; g < 3; ++g) {
    double mean = 0.0;
    for (const Matrix& q : means) mean += q.At(g, 0) / kPvCount;
    double between = 0.0;
    for (const Matrix& q : means) between += (q.At(g, 0) - mean) * (q.At(g, 0) - mean) / (kPvCount - 1);
    for (int k = 0; k < kPvCount; ++k) {
      EXPECT_EQ(model.GetPlausibleValueEstimates()[static_cast<std::size_t>(k)].At(g, 0),
                means[static_cast<std::size_t>(k)].At(g, 0));
    }
    QV_EXPECT_NEAR(model.GetTheta().At(g, 0), mean, tol::kLinearAlgebra);
    QV_EXPECT_NEAR(v.At(g, g), u1.At(g, g) + 1.2 * between, tol::kLinearAlgebra);
  }
  // The record counts in the run report are the first plausible value's: all 81.
  EXPECT_EQ(model.GetRecordCount(), 81);
}

// A failed inner run fails this run with the inner run's own message.
TEST(PvMeans, AFailedInnerRunFailsTheRunWithItsMessage) {
  auto db = MakePvDatabase();
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, kPvFirst + 3, kMissingValue);
  RobustDescriptivesModel alone(MakePvSpec(*db, {kPvG}, {kPvFirst + 3}));
  const std::int16_t aloneCode = alone.Run();
  ASSERT_NE(aloneCode, 0);
  ASSERT_TRUE(alone.IsFailed());
  const std::string message = StatusOf(alone);
  ASSERT_FALSE(message.empty());
  PvMeansModel model(MakePvSpec(*db, {kPvG}));
  EXPECT_EQ(model.Run(), aloneCode);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_FALSE(model.HasResults());
  EXPECT_EQ(StatusOf(model), message);
}

TEST(PvMeans, ACancelledRunEndsWithCodeTwoAndNoResults) {
  auto db = MakePvDatabase();
  PvMeansModel model(MakePvSpec(*db, {kPvG}));
  model.Cancel();
  EXPECT_EQ(model.Run(), 2);
  EXPECT_FALSE(model.IsFailed());
  EXPECT_FALSE(model.HasResults());
  EXPECT_EQ(model.GetRunState(), 1);
}

// A second run (as the simulation runner makes one per data file) starts afresh.
TEST(PvMeans, RunningAgainGivesTheSameResults) {
  auto db = MakePvDatabase();
  PvMeansModel model(MakePvSpec(*db, {kPvG, kPvH}));
  ASSERT_EQ(model.Run(), 0);
  Matrix first = model.GetTheta();
  Matrix firstV;
  model.GetVarianceMatrix(firstV);
  model.FreeEstimation();
  ASSERT_EQ(model.Run(), 0);
  Matrix secondV;
  model.GetVarianceMatrix(secondV);
  ASSERT_EQ(model.GetParameterCount(), first.GetRowCount());
  for (int i = 0; i < first.GetRowCount(); ++i) {
    EXPECT_EQ(model.GetTheta().At(i, 0), first.At(i, 0));
    EXPECT_EQ(secondV.At(i, i), firstV.At(i, i));
  }
}

TEST(PvMeans, NamesCommandsAndPage) {
  auto db = MakePvDatabase();
  PvMeansModel model(MakePvSpec(*db, {kPvG}));
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 18);
  EXPECT_EQ(model.GetModelSpec()->GetLongName(), "Plausible Value Means");
  EXPECT_EQ(model.GetModelSpec()->GetShortName(), "PV Means");
  std::vector<std::pair<int, std::string>> commands;
  int id = 0;
  std::string text;
  model.FirstCommand();
  while (model.NextCommand(id, text) == 0) commands.emplace_back(id, text);
  ASSERT_GE(commands.size(), 3u);
  const std::vector<std::pair<int, std::string>> last(commands.end() - 3, commands.end());
  EXPECT_EQ(last, (std::vector<std::pair<int, std::string>>{
                      {708, "&T-Tests"}, {723, "Present means as line chart"}, {721, "Present means as bar chart"}}));
  ParamInputSpec page;
  model.GetParamInputSpec(page);
  EXPECT_EQ(page.IndependentList, 0x0D);
  EXPECT_EQ(page.DependentList, 0x10D);
  EXPECT_EQ(page.DesignLists, 0x1);
  EXPECT_EQ(page.ConstantOption, 0);
}

TEST(PvMeans, ParameterLabelsAndChartTable) {
  auto db = MakePvDatabase();
  auto spec = MakePvSpec(*db, {kPvG});
  spec->RunTitle = "Reading by grade";
  PvMeansModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0);
  EXPECT_EQ(model.NewParameterLabel(0), "Grade=low, Mean of Reading score");
  EXPECT_EQ(model.NewParameterLabel(2), "Grade=high, Mean of Reading score");
  auto chart = model.GetChartTable();
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->GetDependentLabel(), "5 plausible values: (1) Reading score");
  EXPECT_EQ(chart->GetTitle(), "Reading by grade");
  ASSERT_EQ(chart->GetDimensionCount(), 1);
  EXPECT_EQ(chart->GetDimension(0).GetName(), "Grade");
  ASSERT_EQ(chart->GetDimension(0).GetCategoryCount(), 3);
  EXPECT_EQ(chart->GetDimension(0).GetCategoryLabel(1), "middle");
  const auto rows = LoadPvReference("means_g.txt");
  for (int g = 0; g < 3; ++g) {
    const int index[] = {g};
    QV_EXPECT_NEAR(chart->GetEstimate(index, 1), rows[static_cast<std::size_t>(g)][0], kCombined);
    QV_EXPECT_NEAR(chart->GetStandardError(index, 1), rows[static_cast<std::size_t>(g)][1], kCombined);
  }
}

// Simulation output: each combined mean with its standard error, "%12.6f ".
TEST(PvMeans, WriteEstimatesGivesEachMeanWithItsStandardError) {
  auto db = MakePvDatabase();
  PvMeansModel model(MakePvSpec(*db, {kPvG}));
  ASSERT_EQ(model.Run(), 0);
  std::ostringstream out;
  model.WriteEstimates(out);
  std::istringstream in(out.str());
  const auto rows = LoadPvReference("means_g.txt");
  for (const auto& r : rows) {
    double mean = 0.0, se = 0.0;
    ASSERT_TRUE(in >> mean >> se);
    EXPECT_NEAR(mean, r[0], 5e-7);
    EXPECT_NEAR(se, r[1], 5e-7);
  }
  double extra = 0.0;
  EXPECT_FALSE(in >> extra);
}

}  // namespace
}  // namespace qv
