#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/store/Variable.h"
#include "latentcal/model/IRTTestSpec.h"
#include "latentcal/model/PopulationGroups.h"
#include "latentcal/model/SpecHistory.h"
#include "latentcal/model/tests/ItemDatabase.h"
#include "platform/Archive.h"

namespace qv {
namespace {

TEST(PopulationGroups, OneGroupPerObservedCombinationWithGroupZeroFixed) {
  auto db = test::MakeCalibrationDatabase();
  {
    PopulationGroups groups(db.get());
    const IndexList none;
    ASSERT_EQ(groups.Build(none), 0);
    EXPECT_EQ(groups.GetGroupCount(), 1);
    EXPECT_TRUE(groups.IsMeanFixed(0));
    EXPECT_TRUE(groups.IsVarianceFixed(0));
    EXPECT_EQ(groups.GetMeanPriors().At(0)->GetValue(), 0.0);
    EXPECT_EQ(groups.GetVariancePriors().At(0)->GetValue(), 1.0);
  }
  // Q2 holds 0, 1, 2 and 9: four groups, group 0 the one of value 0.
  IndexList variables;
  variables.Add(test::kQ2);
  PopulationGroups groups(db.get());
  ASSERT_EQ(groups.Build(variables), 0);
  ASSERT_EQ(groups.GetGroupCount(), 4);
  double key = -1.0;
  groups.GetCellKey(0, &key);
  EXPECT_EQ(key, 0.0);
  const IRTPriorSpec& variance = *groups.GetVariancePriors().At(2);
  EXPECT_EQ(variance.GetDistributionName(), "Log Normal");
  EXPECT_EQ(variance.GetMean(), 1.0);
  EXPECT_EQ(variance.GetVariance(), 0.25);
  EXPECT_EQ(variance.GetRoleName(), "Start. Values");

  struct Case {
    int group;
    int mean;
    int variance;
  };
  for (const Case& c : std::vector<Case>{{0, -1, -1}, {1, 0, 1}, {2, 2, 3}, {3, 4, 5}}) {
    int mean = 0, var = 0;
    groups.GetFreePositions(c.group, mean, var);
    EXPECT_EQ(mean, c.mean) << c.group;
    EXPECT_EQ(var, c.variance) << c.group;
  }
  // Freed variances: group 0's becomes a Bayes prior and takes the first position.
  groups.UnfixVariancePriors();
  int mean = 0, var = 0;
  EXPECT_FALSE(groups.GetFreePositions(0, mean, var));
  EXPECT_EQ(mean, -1);
  EXPECT_EQ(var, 0);
  EXPECT_EQ(groups.GetVariancePriors().At(0)->GetRoleName(), "Bayes prior");
  EXPECT_EQ(groups.GetFixState(0, true), 2);
  EXPECT_EQ(groups.GetFixState(0, false), 3);
  EXPECT_EQ(groups.GetFixState(1, false), 1);
}

// A structure's own tally, mapped onto the groups: each cell takes the priors and the
// current values of the group with its key.
TEST(PopulationGroups, CellsOfAnotherTallyTakeTheirGroupsPriors) {
  auto db = test::MakeCalibrationDatabase();
  IndexList variables;
  variables.Add(test::kQ2);
  PopulationGroups groups(db.get());
  ASSERT_EQ(groups.Build(variables), 0);
  groups.GetMeanPriors().At(3)->SetValue(0.7);
  groups.GetVariancePriors().At(3)->SetValue(1.3);
  Varcoder tally(-1, 1);
  tally.Add(9.0, 1.0);
  tally.Add(0.0, 1.0);
  tally.MakeVector();
  groups.MapCells(tally);
  ASSERT_TRUE(groups.IsMapped());
  ASSERT_EQ(groups.GetCellCount(), 2);
  double key = 0.0, mean = 0.0, variance = 0.0;
  groups.GetCellKey(1, &key);
  EXPECT_EQ(key, 9.0);
  groups.GetMeanVariance(1, mean, variance);
  EXPECT_EQ(mean, 0.7);
  EXPECT_EQ(variance, 1.3);
  EXPECT_FALSE(groups.IsMeanFixed(1));
  EXPECT_TRUE(groups.IsMeanFixed(0));
  EXPECT_TRUE(groups.IsVarianceFixed(0));
}

TEST(SpecHistory, EntriesSnapshotsAndTheirText) {
  SpecHistoryEntry entry;
  EXPECT_GT(entry.GetStampTime(), 1700000000);
  EXPECT_NE(entry.GetDate().find(", 20"), std::string::npos);
  entry.AppendComment("Warning text");
  EXPECT_EQ(entry.GetComment(), "\r\n\r\nWarning text");
  entry.SetDataPath("/data/a.qv");
  entry.SetDataPath("");
  EXPECT_EQ(entry.GetDataPath(), "");

  SpecHistorySnapshot snapshot;
  snapshot.SetStamp(1234567, "Monday");
  snapshot.SetComment("c %s");
  snapshot.SetDataPath("/d %s");
  snapshot.SetControlFile("/x.iam");
  EXPECT_EQ(snapshot.Describe(),
            "Monday\r\nUsing Data:\t/d %s\r\nControl File:\t/x.iam\r\nComment:\r\nc %s\r\n\r\n");
  std::vector<std::uint8_t> bytes;
  {
    ArchiveWriter out(bytes);
    snapshot.Write(out);
  }
  ArchiveReader in(bytes);
  SpecHistorySnapshot back;
  back.Read(in);
  EXPECT_EQ(back.GetStampTime(), 1234567);
  EXPECT_EQ(back.GetDate(), "Monday");
  EXPECT_EQ(back.GetComment(), "c %s");
  EXPECT_EQ(back.GetDataPath(), "/d %s");
  EXPECT_EQ(back.GetControlFile(), "/x.iam");
  back.Restart();
  EXPECT_EQ(back.GetComment(), "");
  EXPECT_EQ(back.GetDataPath(), "/d %s");
}

TEST(TestSpec, DefaultsResetAndRasch) {
  auto db = test::MakeCalibrationDatabase();
  EXPECT_EQ(IRTTestSpec(db.get()).GetWeightVariable(), -1);
  db->GetVariable(test::kWeight)->SetDesignFlags(0x02);
  db->GetVariable(test::kQ3)->SetDesignFlags(0x04);
  IRTTestSpec spec(db.get());
  EXPECT_EQ(spec.GetWeightVariable(), test::kWeight);
  EXPECT_EQ(spec.GetStrataVariable(), test::kQ3);
  EXPECT_EQ(spec.GetClusterVariable(), -1);

  const std::vector<double>& points = spec.GetQuadPoints();
  ASSERT_EQ(points.size(), 30u);
  EXPECT_EQ(points.front(), -4.0);
  EXPECT_NEAR(points[1], -4.0 + 8.0 / 29.0, 1e-15);
  EXPECT_EQ(points.back(), 4.0);

  EXPECT_EQ(spec.AddPopulationVariable(test::kQ2), 0);
  EXPECT_EQ(spec.AddPopulationVariable(test::kQ2), -1);
  EXPECT_EQ(spec.AddPopulationVariable(test::kQ1), 1);
  spec.SetStrataVariable(-1);
  spec.SetWeightVariable(-1);
  spec.BuildVariableNameList();
  EXPECT_EQ(spec.GetVariableNames(), (std::vector<std::string>{"-1 NULL", "-1 NULL", "-1 NULL", "Q2", "Q1"}));

  spec.SetRasch();
  EXPECT_EQ(spec.scale, 1.0);
  EXPECT_EQ(spec.responseOptions, 0);
  EXPECT_EQ(spec.populationDistribution, 1);
  EXPECT_TRUE(spec.GetPriorDefaults().Entry(IRTPriorDefaults::k3PL, 0).IsFixed());
  EXPECT_FALSE(spec.GetPriorDefaults().Entry(IRTPriorDefaults::kGRN, 0).IsFixed());

  auto item = std::make_unique<IRTItemSpec>();
  item->SetName("Q1");
  item->SetVariableIndex(test::kQ1);
  ASSERT_EQ(spec.AddItem(std::move(item), false), 0);
  spec.GetHistory().Append(std::make_unique<SpecHistorySnapshot>());
  spec.calculateDiagnostics = 0;
  spec.title = "T";
  spec.Reset();
  EXPECT_EQ(spec.GetItemCount(), 0);
  EXPECT_EQ(spec.GetHistory().GetCount(), 0);
  EXPECT_EQ(spec.title, "");
  EXPECT_EQ(spec.scale, 1.7);
  EXPECT_EQ(spec.calculateDiagnostics, 0);
  EXPECT_EQ(spec.raschEstimates, 1);
  EXPECT_EQ(spec.GetPopulationVariables().GetCount(), 0);
  EXPECT_FALSE(spec.GetPriorDefaults().Entry(IRTPriorDefaults::k3PL, 0).IsFixed());
}

// The end of a run drops the posterior variables the quadrature record lists, and the
// derived groups and points.
TEST(TestSpec, ReleasingTheRunStateDropsThePosteriorVariables) {
  auto db = test::MakeCalibrationDatabase();
  IRTTestSpec spec(db.get());
  spec.GetQuadrature() = test::CalibrationGrid();
  ASSERT_EQ(spec.GetQuadPoints().size(), 3u);
  ASSERT_NE(spec.GetGroups(), nullptr);
  spec.lastLikelihoodChange = 0.5;
  spec.ReleaseRunState();
  for (const char* name : {"P0", "P1", "P2"}) EXPECT_EQ(db->FindVariable(name), -1) << name;
  EXPECT_EQ(db->FindVariable("W"), test::kWeight);
  EXPECT_EQ(spec.GetQuadrature().GetColumns().GetCount(), 0);
  EXPECT_EQ(spec.PeekGroups(), nullptr);
  EXPECT_EQ(spec.lastLikelihoodChange, 99999.9);
}

}  // namespace
}  // namespace qv
