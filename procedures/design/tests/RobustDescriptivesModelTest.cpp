#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ChartCellTable.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Table.h"
#include "procedures/design/RobustDescriptivesModel.h"
#include "procedures/design/tests/DescriptiveFixtures.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::LoadDescriptiveReference;
using test::MakeDescriptiveDatabase;
using test::MakeDescriptiveSpec;

namespace texts = descriptives_texts;

// Against svymean/svyby: means to 1e-10, standard errors and covariances to 1e-8.
constexpr test::Tolerance kMean{1e-10, 1e-12};
constexpr test::Tolerance kVariance{1e-8, 1e-14};

std::string StatusOf(RobustDescriptivesModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

struct ReferenceCase {
  const char* name;         // file prefix of the reference script
  std::vector<int> groups;  // group variables
};
void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << c.name; }

class DescriptivesReference : public ::testing::TestWithParam<ReferenceCase> {};

// Means, their covariance, weighted and unweighted N, standard deviations, extremes,
// design effects, correlations and per-pair degrees of freedom against survey, on a
// sample with a single-PSU stratum, a domain alone in its strata and an empty group.
// Single-record groups (in "gh") have no spread: their variances are 0 and their
// correlations not numbers, in survey as here.
TEST_P(DescriptivesReference, EveryStatisticMatchesSurvey) {
  const ReferenceCase& c = GetParam();
  const auto mean = LoadDescriptiveReference(std::string(c.name) + "_mean.txt");
  const auto vcov = LoadDescriptiveReference(std::string(c.name) + "_vcov.txt");
  const auto corr = LoadDescriptiveReference(std::string(c.name) + "_corr.txt");
  const auto pairs = LoadDescriptiveReference(std::string(c.name) + "_df.txt");
  auto db = MakeDescriptiveDatabase();
  RobustDescriptivesModel model(MakeDescriptiveSpec(*db, c.groups));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  const int k = 2;
  const int referenceP = static_cast<int>(mean.size());
  // The empty group (G = 4, records of weight 0 only, which are not valid records) is
  // no group of the run, as survey drops it.
  ASSERT_EQ(model.GetGroupCount(), referenceP / k);
  for (int g = 0; g < model.GetGroupCount() && !c.groups.empty(); ++g) EXPECT_NE(model.GetGroupKey(g)[0], 4.0);
  ASSERT_EQ(model.GetParameterCount(), model.GetGroupCount() * k);

  Matrix b, v, s, r;
  model.GetEstimates(b);
  model.GetVarianceMatrix(v);
  model.GetCovariance(s);
  r = Matrix(model.GetParameterCount(), model.GetParameterCount());
  model.ComputeCorrelations(r);
  Table& effects = model.GetCommandResult(texts::kDesignEffectsCommand);
  const int g0 = static_cast<int>(c.groups.size());
  for (int p = 0; p < referenceP; ++p) {
    SCOPED_TRACE(p);
    const auto& row = mean[static_cast<std::size_t>(p)];
    QV_EXPECT_NEAR(b.At(p, 0), row[0], kMean);
    QV_EXPECT_NEAR(std::sqrt(v.At(p, p)), row[1], kVariance);
    QV_EXPECT_NEAR(model.GetGroupWeight(p), row[2], kMean);
    EXPECT_EQ(model.GetGroupRecords(model.GetGroupOfParameter(p)), static_cast<std::int64_t>(row[3]));
    QV_EXPECT_NEAR(std::sqrt(s.At(p, p)), row[4], kMean);
    EXPECT_EQ(model.GetMinimum(p), row[5]);
    EXPECT_EQ(model.GetMaximum(p), row[6]);
    // The table's root design effect squared is survey's deff = "replace".
    const double root = effects.GetRow(5 + p).GetCell(g0 + 3)->GetValue();
    QV_EXPECT_NEAR(root * root, row[7], kVariance);
    for (int q = 0; q < referenceP; ++q) {
      QV_EXPECT_NEAR(v.At(p, q), vcov[static_cast<std::size_t>(p)][static_cast<std::size_t>(q)], kVariance);
    }
  }
  for (int g = 0; g < referenceP / k; ++g) {
    SCOPED_TRACE(g);
    QV_EXPECT_NEAR(r.At(g * k, g * k + 1), corr[static_cast<std::size_t>(g)][0], kVariance);
    EXPECT_DOUBLE_EQ(r.At(g * k, g * k + 1), r.At(g * k + 1, g * k));
    if (!std::isnan(corr[static_cast<std::size_t>(g)][0])) {
      EXPECT_DOUBLE_EQ(r.At(g * k, g * k), 1.0);
    }
  }
  for (const auto& pair : pairs) {
    const int i = static_cast<int>(pair[0]);
    const int j = static_cast<int>(pair[1]);
    SCOPED_TRACE(std::to_string(i) + " " + std::to_string(j));
    EXPECT_EQ(model.GetTestDegreesOfFreedom(i * k, j * k + 1), pair[2]);
    EXPECT_EQ(model.GetTestDegreesOfFreedom(j * k + 1, i * k), pair[2]);
  }
}

INSTANTIATE_TEST_SUITE_P(Descriptives, DescriptivesReference,
                         ::testing::Values(ReferenceCase{"g", {test::kDGVar}},
                                           ReferenceCase{"gh", {test::kDGVar, test::kDHVar}},
                                           ReferenceCase{"all", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Groups by many values: 150 groups in ascending order whatever the record order, each
// with the mean, N and extremes of its own records (worked out here by hand).
TEST(RobustDescriptives, ManyGroupsInAscendingOrder) {
  auto db = std::make_unique<CEADDatabase>(64, "Many");
  for (const char* name : {"V", "K"}) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  const int groups = 150;
  const int perGroup = 3;
  db->AllocateRecords(db->SetNewVariableReserve(64), groups * perGroup);
  for (int i = 0; i < groups * perGroup; ++i) {
    // Keys descend through the records: 149, 148, ..., then again.
    const int key = groups - 1 - (i % groups);
    const int copy = i / groups;
    db->SetValue(i, 0, 10.0 * key + copy);
    db->SetValue(i, 1, key - 70.0);
  }
  auto spec = std::make_unique<ModelSpec>(db.get());
  spec->ModelVariables.Add(0);
  spec->ModelVariables.Add(1);
  spec->DependentCount = 1;
  RobustDescriptivesModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  ASSERT_EQ(model.GetGroupCount(), groups);
  Matrix b;
  model.GetEstimates(b);
  for (int g = 0; g < groups; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(model.GetGroupKey(g)[0], g - 70.0);
    EXPECT_DOUBLE_EQ(b.At(g, 0), 10.0 * g + 1.0);  // (10g + 0 + 10g + 1 + 10g + 2) / 3
    EXPECT_EQ(model.GetGroupWeight(g), 3.0);
    EXPECT_EQ(model.GetMinimum(g), 10.0 * g);
    EXPECT_EQ(model.GetMaximum(g), 10.0 * g + 2.0);
  }
  Table& table = model.GetResultTable();
  EXPECT_EQ(table.GetRow(2).GetCell(2)->GetText(), texts::kN);  // no weight variable
  EXPECT_EQ(table.GetRow(3 + groups - 1).GetCell(0)->GetText(), db->FormatValue(1, 79.0));
  EXPECT_EQ(table.GetRow(3 + groups - 1).GetCell(2)->GetValue(), 3.0);
  EXPECT_EQ(table.GetRow(3 + groups).CountNonEmptyCells(), 0);
}

// The group tally, the design counter and the parameter labels.
TEST(RobustDescriptives, TallyLabelsAndCounter) {
  auto db = MakeDescriptiveDatabase();
  RobustDescriptivesModel model(MakeDescriptiveSpec(*db, {test::kDGVar, test::kDHVar}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  Varcoder* tally = model.GetGroupTally();
  ASSERT_NE(tally, nullptr);
  ASSERT_EQ(tally->CellCount(), model.GetGroupCount());
  for (int g = 0; g < model.GetGroupCount(); ++g) {
    EXPECT_EQ(tally->CellFrequency(g), model.GetGroupRecords(g));
    EXPECT_DOUBLE_EQ(tally->CellWeight(g), model.GetGroupWeight(2 * g));
    double key[2];
    tally->GetCellKey(g, key);
    EXPECT_EQ(key[0], model.GetGroupKey(g)[0]);
    EXPECT_EQ(key[1], model.GetGroupKey(g)[1]);
  }
  // Unlabelled values show as the metadata formats them.
  EXPECT_EQ(model.NewParameterLabel(0), "Grade=Lower, H=" + db->FormatValue(test::kDHVar, 0.0) + ", Mean of Reading score");
  EXPECT_EQ(model.NewParameterLabel(3), "Grade=Lower, H=" + db->FormatValue(test::kDHVar, 1.0) + ", Mean of Math score");
  EXPECT_EQ(model.GetGroupOfParameter(3), 1);

  std::unique_ptr<Varcoder> taken = model.TakeGroupTally();
  EXPECT_EQ(taken.get(), tally);
  EXPECT_EQ(model.GetGroupTally(), nullptr);
  std::unique_ptr<CDesignHelper> counter = model.TakeCellStatistics();
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(model.TakeCellStatistics(), nullptr);
  // Without its counter the procedure tests with the design's degrees of freedom and
  // says so in the run report.
  EXPECT_EQ(model.GetTestDegreesOfFreedom(0, 3), model.GetDegreesOfFreedom());
  const std::string report = model.GetResultTable().GetRow(1).GetCell(0)->GetText();
  EXPECT_NE(report.find("T-tests use the design's " + std::to_string(model.GetDesignDf()) + " degrees of freedom"),
            std::string::npos)
      << report;
}

// An inner run that skips the variance: means only; the caller's ComputeCovariance gives
// the standard deviations; the t-tests fall back on the design's degrees of freedom.
TEST(RobustDescriptives, SkippedVarianceLeavesMeansAndCovarianceOnRequest) {
  const auto mean = LoadDescriptiveReference("g_mean.txt");
  auto db = MakeDescriptiveDatabase();
  auto spec = MakeDescriptiveSpec(*db, {test::kDGVar});
  spec->SkipVariance = 1;
  RobustDescriptivesModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  EXPECT_EQ(model.TakeCellStatistics(), nullptr);
  Matrix b, v, s;
  model.GetEstimates(b);
  model.GetVarianceMatrix(v);
  model.ComputeCovariance();
  model.GetCovariance(s);
  for (std::size_t p = 0; p < mean.size(); ++p) {
    const int i = static_cast<int>(p);
    QV_EXPECT_NEAR(b.At(i, 0), mean[p][0], kMean);
    EXPECT_EQ(v.At(i, i), 0.0);
    QV_EXPECT_NEAR(std::sqrt(s.At(i, i)), mean[p][4], kMean);
  }
  EXPECT_EQ(model.GetTestDegreesOfFreedom(0, 2), model.GetDegreesOfFreedom());
}

// The numbers do not depend on the thread count (chunks combine in a fixed order), and a
// second run after FreeEstimation starts from cleared sums.
TEST(RobustDescriptives, ThreadCountAndRerunGiveTheSameNumbers) {
  auto db = std::make_unique<CEADDatabase>(64, "Large");
  for (const char* name : {"S", "P", "W", "X", "G"}) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  const int n = 50'000;
  db->AllocateRecords(db->SetNewVariableReserve(64), n);
  for (int i = 0; i < n; ++i) {
    db->SetValue(i, 0, i / 1000);
    db->SetValue(i, 1, i / 100);
    db->SetValue(i, 2, 0.5 + (i * 7919 % 101) / 50.0);
    db->SetValue(i, 3, std::sin(i * 0.37) * 10.0 + (i % 13));
    db->SetValue(i, 4, (i * 31) % 6);
  }
  auto makeSpec = [&] {
    auto spec = std::make_unique<ModelSpec>(db.get());
    for (int v : {3, 4}) spec->ModelVariables.Add(v);
    spec->DependentCount = 1;
    spec->StrataVariable = 0;
    spec->ClusterVariable = 1;
    spec->WeightVariable = 2;
    spec->DesignFlags = 0x0E;
    return spec;
  };
  RobustDescriptivesModel one(makeSpec());
  one.SetThreadCount(1);
  RobustDescriptivesModel many(makeSpec());
  many.SetThreadCount(4);
  ASSERT_EQ(one.Run(), 0);
  ASSERT_EQ(many.Run(), 0);
  Matrix b1, b4, v1, v4;
  one.GetEstimates(b1);
  many.GetEstimates(b4);
  one.GetVarianceMatrix(v1);
  many.GetVarianceMatrix(v4);
  ASSERT_EQ(b1.GetRowCount(), 6);
  for (int p = 0; p < 6; ++p) {
    EXPECT_EQ(b1.At(p, 0), b4.At(p, 0));
    for (int q = 0; q < 6; ++q) EXPECT_EQ(v1.At(p, q), v4.At(p, q));
  }
  many.FreeEstimation();
  EXPECT_EQ(many.GetGroupCount(), 0);
  ASSERT_EQ(many.Run(), 0);
  Matrix again;
  many.GetEstimates(again);
  for (int p = 0; p < 6; ++p) EXPECT_EQ(again.At(p, 0), b1.At(p, 0));
}

// Scores accumulated record by record from outside (a driving procedure's pass) give the
// variance of the procedure's own score pass.
class DrivenDescriptives : public RobustDescriptivesModel {
 public:
  using RobustDescriptivesModel::RobustDescriptivesModel;
  void Drive() {
    BeginScoreAccumulation();
    for (std::int64_t r = 0; r < Gathered().rowCount; ++r) {
      SetCurrentRow(r);
      ReadRecord();
      AccumulateObservationScore();
    }
    PostEstimate();
  }
};

TEST(RobustDescriptives, ScoresFromADrivingPassGiveTheSameVariance) {
  const auto vcov = LoadDescriptiveReference("g_vcov.txt");
  auto db = MakeDescriptiveDatabase();
  auto spec = MakeDescriptiveSpec(*db, {test::kDGVar});
  spec->SkipVariance = 1;
  DrivenDescriptives model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  // The run left the means; the driver's pass must not divide them again.
  model.FreeEstimation();
  ASSERT_EQ(model.Run(), 0);
  Matrix before;
  model.GetEstimates(before);
  model.Drive();
  Matrix v;
  model.GetVarianceMatrix(v);
  for (std::size_t p = 0; p < vcov.size(); ++p) {
    for (std::size_t q = 0; q < vcov.size(); ++q) {
      QV_EXPECT_NEAR(v.At(static_cast<int>(p), static_cast<int>(q)), vcov[p][q], kVariance);
    }
  }
}

// Means charts: with K = 1 one dimension per group variable and the variable's name as
// the value label; with K >= 2 the leading "Variables" dimension and "Average".
TEST(RobustDescriptives, ChartTableHoldsMeansAndStandardErrors) {
  auto db = MakeDescriptiveDatabase();
  for (int k : {1, 2}) {
    SCOPED_TRACE(k);
    std::vector<int> analysis = {test::kDXVar};
    if (k == 2) analysis.push_back(test::kDYVar);
    auto spec = MakeDescriptiveSpec(*db, {test::kDGVar, test::kDHVar}, analysis);
    spec->RunTitle = "Scores";
    RobustDescriptivesModel model(std::move(spec));
    ASSERT_EQ(model.Run(), 0);
    std::unique_ptr<ChartCellTable> chart = model.GetChartTable();
    ASSERT_NE(chart, nullptr);
    const int lead = k == 2 ? 1 : 0;
    ASSERT_EQ(chart->GetDimensionCount(), 2 + lead);
    EXPECT_EQ(chart->GetTitle(), "Scores");
    EXPECT_EQ(chart->GetDependentLabel(), k == 1 ? "Reading score" : "Average");
    if (k == 2) {
      EXPECT_EQ(chart->GetDimensionName(0), "Variables");
      EXPECT_EQ(chart->GetCategoryLabel(0, 1), "Math score");
    }
    EXPECT_EQ(chart->GetDimensionName(lead), "Grade");
    ASSERT_EQ(chart->GetCategoryCount(lead), 3);
    EXPECT_EQ(chart->GetCategoryLabel(lead, 1), "Upper");
    EXPECT_EQ(chart->GetCategoryLabel(lead, 2), db->FormatValue(test::kDGVar, 3.0));
    EXPECT_EQ(chart->GetDimensionName(lead + 1), "H");
    Matrix b, v;
    model.GetEstimates(b);
    model.GetVarianceMatrix(v);
    for (int g = 0; g < model.GetGroupCount(); ++g) {
      const double* key = model.GetGroupKey(g);
      for (int j = 0; j < k; ++j) {
        int at[3];
        at[0] = j;
        at[lead] = static_cast<int>(key[0]) - 1;
        at[lead + 1] = static_cast<int>(key[1]);
        const int p = g * k + j;
        if (std::isnan(b.At(p, 0))) {
          EXPECT_TRUE(std::isnan(chart->GetEstimate(at, 2 + lead)));
          continue;
        }
        EXPECT_EQ(chart->GetEstimate(at, 2 + lead), b.At(p, 0));
        EXPECT_EQ(chart->GetStandardError(at, 2 + lead), std::sqrt(v.At(p, p)));
      }
    }
  }
}

// The set-up: names, commands, parameter page, and what the specification is given.
TEST(RobustDescriptives, ConstructionAndSpecification) {
  auto db = MakeDescriptiveDatabase();
  auto spec = MakeDescriptiveSpec(*db, {test::kDGVar});
  spec->TypeCode = 0;
  RobustDescriptivesModel model(std::move(spec));
  EXPECT_EQ(model.GetModelSpec()->GetLongName(), "Robust Descriptive Statistics");
  EXPECT_EQ(model.GetModelSpec()->GetShortName(), "Descr");
  ParamInputSpec launch;
  model.GetParamInputSpec(launch);
  EXPECT_EQ(launch.IndependentList, 0x0Du);
  EXPECT_EQ(launch.DependentList, 0x8Du);
  EXPECT_EQ(launch.DesignLists, 0x1u);
  EXPECT_EQ(launch.CutScores, 0u);
  ASSERT_EQ(model.Run(), 0);
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 7);
  EXPECT_EQ(model.GetModelSpec()->NoConstant, 1);
  EXPECT_FALSE(model.IsCorrelationsMode());
  model.SetCorrelationsMode();
  EXPECT_TRUE(model.IsCorrelationsMode());
  EXPECT_EQ(model.GetResultTable().GetRow(0).GetCell(0)->GetText(), texts::kCorrelationsTitle);
  EXPECT_EQ(model.GetCommandResult(texts::kShowDescriptiveCommand).GetRow(2).GetCell(1)->GetText(),
            texts::kVariableHeading);
}

// A group of a single record: its mean and extremes are the record's value, its
// variance and standard deviation 0, and its root design effect and effective sample
// size not numbers (0 / 0); the other group is untouched.
TEST(RobustDescriptives, SingleRecordGroup) {
  auto db = std::make_unique<CEADDatabase>(64, "Single");
  for (const char* name : {"X", "G"}) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  const double rows[][2] = {{4.0, 1.0}, {7.5, 2.0}, {2.0, 1.0}, {3.0, 1.0}};
  db->AllocateRecords(db->SetNewVariableReserve(64), 4);
  for (int r = 0; r < 4; ++r) {
    db->SetValue(r, 0, rows[r][0]);
    db->SetValue(r, 1, rows[r][1]);
  }
  auto spec = std::make_unique<ModelSpec>(db.get());
  spec->ModelVariables.Add(0);
  spec->ModelVariables.Add(1);
  spec->DependentCount = 1;
  RobustDescriptivesModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  ASSERT_EQ(model.GetGroupCount(), 2);
  Matrix b, v, s;
  model.GetEstimates(b);
  model.GetVarianceMatrix(v);
  model.GetCovariance(s);
  EXPECT_EQ(b.At(1, 0), 7.5);
  EXPECT_EQ(model.GetMinimum(1), 7.5);
  EXPECT_EQ(model.GetMaximum(1), 7.5);
  EXPECT_EQ(v.At(1, 1), 0.0);
  EXPECT_EQ(s.At(1, 1), 0.0);
  // Group 0 by hand: mean 3, S = (1 + 1 + 0) / 3 = 2/3. Without design variables every
  // record is a PSU of the one stratum, the record of group 1 with score 0 among them:
  // scores (1, 0, -1, 0), M = 4/3 * 2 = 8/3, V = M / N² = 8/27.
  // The sums round in their last digits: 1e-13.
  constexpr test::Tolerance kCancelled{1e-13, 1e-15};
  EXPECT_DOUBLE_EQ(b.At(0, 0), 3.0);
  QV_EXPECT_NEAR(s.At(0, 0), 2.0 / 3.0, kCancelled);
  EXPECT_DOUBLE_EQ(v.At(0, 0), 8.0 / 27.0);
  Table& effects = model.GetCommandResult(texts::kDesignEffectsCommand);
  EXPECT_TRUE(std::isnan(effects.GetRow(6).GetCell(4)->GetValue()));
  EXPECT_TRUE(std::isnan(effects.GetRow(6).GetCell(5)->GetValue()));
  // Group 0: root design effect sqrt(V / (S / (n - 1))) = sqrt(8/9), effective sample
  // size S / V + 1 = 13/4.
  QV_EXPECT_NEAR(effects.GetRow(5).GetCell(4)->GetValue(), std::sqrt(8.0 / 9.0), kCancelled);
  QV_EXPECT_NEAR(effects.GetRow(5).GetCell(5)->GetValue(), 3.25, kCancelled);
  EXPECT_EQ(effects.GetRow(5).GetCell(3)->GetValue(), 3.0);
}

// Weighted groups without spread: one record (whose one-pass S = Σ w x² / N - m² leaves a
// residue of either sign for these values) and three records of one value. Their
// standard deviation is exactly 0 and their design-effect cells are not numbers; the
// ordinary group beside them keeps its hand-worked figures.
TEST(RobustDescriptives, GroupsWithoutSpreadHaveExactlyZeroDeviation) {
  auto db = std::make_unique<CEADDatabase>(64, "Spread");
  for (const char* name : {"X", "W", "G"}) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  // X, W, G.
  const double rows[][3] = {{0.7, 1.3, 1.0}, {0.1, 0.3, 2.0}, {3.7, 0.7, 3.0}, {3.7, 0.45, 3.0},
                            {3.7, 1.7, 3.0}, {1.0, 1.0, 4.0}, {2.0, 2.0, 4.0}, {4.0, 1.0, 4.0}};
  const int n = static_cast<int>(std::size(rows));
  db->AllocateRecords(db->SetNewVariableReserve(64), n);
  for (int r = 0; r < n; ++r) {
    for (int j = 0; j < 3; ++j) db->SetValue(r, j, rows[r][j]);
  }
  auto spec = std::make_unique<ModelSpec>(db.get());
  spec->ModelVariables.Add(0);
  spec->ModelVariables.Add(2);
  spec->DependentCount = 1;
  spec->WeightVariable = 1;
  spec->DesignFlags |= ModelSpec::kDesignWeight;
  RobustDescriptivesModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  ASSERT_EQ(model.GetGroupCount(), 4);
  Matrix b, s;
  model.GetEstimates(b);
  model.GetCovariance(s);
  Table& descriptive = model.GetCommandResult(texts::kShowDescriptiveCommand);
  for (int g = 0; g < 3; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(s.At(g, g), 0.0);
    EXPECT_EQ(descriptive.GetRow(3 + g).GetCell(5)->GetValue(), 0.0);
  }
  Table& effects = model.GetCommandResult(texts::kDesignEffectsCommand);
  for (int g = 0; g < 3; ++g) {
    SCOPED_TRACE(g);
    EXPECT_TRUE(std::isnan(effects.GetRow(5 + g).GetCell(4)->GetValue()));
    EXPECT_TRUE(std::isnan(effects.GetRow(5 + g).GetCell(5)->GetValue()));
  }
  // Group 4 by hand: N = 4, mean 9/4, S = (1.25² + 2 · 0.25² + 1.75²) / 4 = 19/16. Every
  // record is a PSU of the one stratum; the scores (-1.25, -0.5, 1.75, and 0 on the five
  // other records) give M = 8/7 · 4.875 = 39/7 and V = M / N² = 39/112. Root design
  // effect sqrt(V / (S / 2)) = sqrt(78/133), effective sample size S / V + 1 = 172/39.
  constexpr test::Tolerance kHand{1e-14, 1e-15};
  QV_EXPECT_NEAR(b.At(3, 0), 9.0 / 4.0, kHand);
  QV_EXPECT_NEAR(s.At(3, 3), 19.0 / 16.0, kHand);
  QV_EXPECT_NEAR(effects.GetRow(8).GetCell(4)->GetValue(), std::sqrt(78.0 / 133.0), kHand);
  QV_EXPECT_NEAR(effects.GetRow(8).GetCell(5)->GetValue(), 172.0 / 39.0, kHand);
}

// A selection that leaves no record ends the run at the marking, with the database's
// message, and leaves no results.
TEST(RobustDescriptives, NoValidRecord) {
  auto db = MakeDescriptiveDatabase();
  db->SetFilter("X > 1000");
  RobustDescriptivesModel model(MakeDescriptiveSpec(*db, {test::kDGVar}));
  EXPECT_EQ(model.Run(), 2);
  EXPECT_EQ(StatusOf(model), "There are no valid observations!");
  EXPECT_FALSE(model.HasResults());
  EXPECT_EQ(model.GetGroupCount(), 0);
  EXPECT_TRUE(std::isnan(model.GetMinimum(0)));
}

// A specification without analysis variables has nothing to estimate.
TEST(RobustDescriptives, NoAnalysisVariableFails) {
  auto db = MakeDescriptiveDatabase();
  RobustDescriptivesModel model(MakeDescriptiveSpec(*db, {test::kDGVar}, {}));
  EXPECT_NE(model.Run(), 0);
  EXPECT_FALSE(model.HasResults());
}

}  // namespace
}  // namespace qv
