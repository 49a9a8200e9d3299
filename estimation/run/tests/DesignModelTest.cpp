/*
 * Runs a minimal DesignModel procedure over a sample split by a grouping column and checks what it
 * does for each group. A builder registered with the model factory supplies the estimation model
 * of each group, so a test that expects results registers one before calling Run. Estimates,
 * variances and design counts are compared with reference tables, one set for each group. The
 * later tests replace the group model with one that swings, fails or has no parameters, to see how
 * Run ends and which code, status text and warnings it leaves. The last test checks the base's
 * small methods without a run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "estimation/run/DesignModel.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/run/RobustModel.h"
#include "estimation/run/tests/TestProcedures.h"
#include "estimation/spec/ParamInputSpec.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/FactoryRegistration.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using Reference = std::vector<std::vector<double>>;
using test::FactoryRegistration;
using test::WeightedLeastSquares;
namespace msg = statmodel_messages;

// Names are relative to the reference directory. The sample itself is read from outside it, which
// is why MakeGroupedDatabase calls ReadReferenceTable directly.
Reference Load(const std::string& name) { return test::ReadReferenceTable(test::TestDataPath("reference/" + name)); }

// Turns the out parameter of TakeStatus into a return value, so that the text can be streamed into
// a failed assertion or compared in one expression.
std::string StatusText(qvBaseModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

// The type code the grouped test procedure gives its groups.
constexpr std::int16_t kGroupedCode = 5;

// Weighted least squares in every group, through the chunk slot or the record slots.
ModelFactory::Builder LeastSquaresBuilder(bool chunks) {
  // The builder answers only for specs that carry kGroupedCode and returns null for others. The
  // code has to be read before the spec is moved into the new model.
  return [chunks](std::unique_ptr<ModelSpec> spec, RunStatusBlock*) -> std::unique_ptr<qvBaseModel> {
    if (spec->TypeCode != kGroupedCode) return nullptr;
    return std::make_unique<WeightedLeastSquares>(std::move(spec), chunks);
  };
}

// The smallest procedure on the design-based base.
class GroupedProcedure : public DesignModel {
 public:
  // The type code set here is what LeastSquaresBuilder looks for in the spec of each group. With
  // another code it would decline and the groups would have no model.
  explicit GroupedProcedure(std::unique_ptr<ModelSpec> spec) : DesignModel(std::move(spec)) {
    SetTypeCode(kGroupedCode);
  }
  // This and the two overrides below are the least that makes the class concrete. The tests read
  // results from the group models, not from this table.
  Table& GetResultTable() override { return OwnTable(); }
  void GetParamInputSpec(ParamInputSpec&) override {}
  std::int16_t ExtensionHook7() override { return 0; }
};

// The design sample with two grouping columns after its seven: PARITY (stratum mod 2:
// whole strata, the even group holding stratum 6 with its single PSU) and SIGN (X2 > 0:
// groups that cut across PSUs). The last record misses X1 and is never valid.
constexpr int kParity = 7, kSign = 8;

// Builds the nine-column sample. Both grouping columns are derived from the data, so they hold
// only 0 and 1 and each grouping has two groups.
std::unique_ptr<CEADDatabase> MakeGroupedDatabase() {
  Reference rows = test::ReadReferenceTable(test::TestDataPath("statmodel/design.txt"));
  for (std::vector<double>& row : rows) {
    // Cuts each row to its first seven columns, so that the two values pushed next land at indexes
    // 7 and 8, which are kParity and kSign. A row left longer would shift them away from those
    // indexes.
    row.resize(kParity);
    // Column 0 is the stratum: stratum 6 gives 0 and goes to the even group, stratum 5 gives 1.
    row.push_back(std::fmod(row[0], 2.0));
    row.push_back(row[4] > 0.0 ? 1.0 : 0.0);
  }
  // All ones puts this record in stratum 1 with PARITY 1 and SIGN 1, so it would fall into the
  // second group under either grouping. If it were counted, that group's record count would be one
  // above its reference. It is added after the loop because it already has all nine columns.
  std::vector<double> extra(9, 1.0);
  extra[test::kX1] = kMissingValue;
  rows.push_back(extra);
  return test::MakeFixtureDatabase(
      "Groups", test::DoubleVariables({"STRATUM", "PSU", "W", "X1", "X2", "Y", "Z", "PARITY", "SIGN"}), rows);
}

// A negative byVariable leaves ByVariables empty, which makes the whole sample one group.
std::unique_ptr<ModelSpec> MakeGroupedSpec(CEADDatabase& db, int byVariable) {
  auto spec = test::MakeRegressionSpec(db, test::kZ);
  if (byVariable >= 0) spec->ByVariables.Add(byVariable);
  return spec;
}

// ---------------------------------------------------------------------------------
// Against one survey design per group

struct GroupCase {
  // Also the middle part of the reference file names: "parity" with group 0 reads
  // design/groups_parity_0_coef.txt and its companions.
  const char* name;
  int byVariable;
  bool chunks;
};

// GoogleTest finds this by argument-dependent lookup. The slot is printed as well because two
// cases share each name.
void PrintTo(const GroupCase& c, std::ostream* os) {
  *os << c.name << (c.chunks ? " (chunk slot)" : " (record slots)");
}

class GroupsAgainstSurvey : public ::testing::TestWithParam<GroupCase> {};

// Each group must give the same answer as a survey design made of its records alone. The chunk
// slot and the record slots are held to the same tables, so they must also agree with each other
// within the tolerance.
TEST_P(GroupsAgainstSurvey, EachGroupMatchesItsOwnDesign) {
  const GroupCase& c = GetParam();
  FactoryRegistration registration(LeastSquaresBuilder(c.chunks));
  auto db = MakeGroupedDatabase();
  GroupedProcedure model(MakeGroupedSpec(*db, c.byVariable));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_FALSE(model.IsFailed());
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_EQ(model.GetFinishedCode(), 1);
  EXPECT_TRUE(model.HasResults());
  ASSERT_EQ(model.GetGroupCount(), 2);
  std::int64_t records = 0;
  for (int j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    // The groups are expected in ascending order of the grouping value, so index j has key j. The
    // reference file names rely on the same order.
    EXPECT_EQ(model.GetGroupKey(j), std::vector<double>{static_cast<double>(j)});
    EXPECT_EQ(model.GetGroupResult(j), 1);
    const std::string prefix = "design/groups_" + std::string(c.name) + "_" + std::to_string(j);
    const Reference coef = Load(prefix + "_coef.txt");
    const Reference vcov = Load(prefix + "_vcov.txt");
    // One row: the number of records, the design degrees of freedom and the number of PSUs.
    const Reference design = Load(prefix + "_design.txt");
    StatModel& group = *model.GetGroupModel(j);
    EXPECT_EQ(group.GetRecordCount(), static_cast<std::int64_t>(design[0][0]));
    EXPECT_EQ(group.GetDesignDf(), static_cast<int>(design[0][1]));
    EXPECT_EQ(group.GetPsuCount(), static_cast<int>(design[0][2]));
    Matrix v;
    group.GetVarianceMatrix(v);
    for (int i = 0; i < 3; ++i) {
      QV_EXPECT_NEAR(group.GetTheta().At(i, 0), coef[i][0], test::tol::kEstimate);
      for (int k = 0; k < 3; ++k) QV_EXPECT_NEAR(v.At(i, k), vcov[i][k], test::tol::kStandardError);
    }
    records += group.GetRecordCount();
  }
  // The run's total is the sum over its groups. It stays at 74 for both groupings, as each valid
  // record falls into exactly one group and the added record into none.
  EXPECT_EQ(model.GetRecordsUsed(), records);
  EXPECT_EQ(records, 74);
}

INSTANTIATE_TEST_SUITE_P(DesignModel, GroupsAgainstSurvey,
                         ::testing::Values(GroupCase{"parity", kParity, false}, GroupCase{"parity", kParity, true},
                                           GroupCase{"sign", kSign, false}, GroupCase{"sign", kSign, true}));

// The whole warning text is compared, so an extra warning from the odd group would fail the test
// too. Groups are numbered from 1 in messages but from 0 in calls: index 0 is "Group 1".
TEST(DesignModel, SinglePsuStratumOfAGroupIsWarnedUnderTheGroup) {
  FactoryRegistration registration(LeastSquaresBuilder(false));
  auto db = MakeGroupedDatabase();
  GroupedProcedure model(MakeGroupedSpec(*db, kParity));
  ASSERT_EQ(model.Run(), 0);
  // Stratum 6 (even, the first group) has one PSU; no stratum of the odd group has.
  EXPECT_EQ(model.GetWarnings(), "WARNING: Group 1: Stratum 6 has single PSU (cluster)\n");
}

// With no grouping variable there is still one group, and its key is empty. The results must then
// equal those of the ungrouped regression on the same 74 records.
TEST(DesignModel, WithoutByVariablesOneGroupIsTheWholeSample) {
  FactoryRegistration registration(LeastSquaresBuilder(true));
  auto db = MakeGroupedDatabase();
  GroupedProcedure model(MakeGroupedSpec(*db, -1));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  ASSERT_EQ(model.GetGroupCount(), 1);
  EXPECT_TRUE(model.GetGroupKey(0).empty());
  // The ungrouped regression of the statistical base's reference.
  const Reference coef = Load("statmodel/wls_coef.txt");
  const Reference vcov = Load("statmodel/wls_vcov.txt");
  StatModel& group = *model.GetGroupModel(0);
  Matrix v;
  group.GetVarianceMatrix(v);
  for (int i = 0; i < 3; ++i) {
    QV_EXPECT_NEAR(group.GetTheta().At(i, 0), coef[i][0], test::tol::kEstimate);
    for (int k = 0; k < 3; ++k) QV_EXPECT_NEAR(v.At(i, k), vcov[i][k], test::tol::kStandardError);
  }
  EXPECT_EQ(model.GetRecordsUsed(), 74);
}

// ---------------------------------------------------------------------------------
// Ending the iterations

// Least squares whose steps swing the constant back and forth: it never converges.
class Swinging : public WeightedLeastSquares {
 public:
  using WeightedLeastSquares::WeightedLeastSquares;
  // Adds 0.5, then takes it away again: a constant of 0 goes 0.5, 0, 0.5 and so on. Each step
  // changes the constant by the same amount, so the change never shrinks. Returning 0 reports the
  // step as successful, which keeps the run going.
  std::int16_t OptimizationStep() override {
    Theta().At(0, 0) += swing_;
    swing_ = -swing_;
    return 0;
  }

 private:
  double swing_ = 0.5;
};

// Least squares whose step fails with code 5.
class FailingStep : public WeightedLeastSquares {
 public:
  using WeightedLeastSquares::WeightedLeastSquares;
  std::int16_t OptimizationStep() override { return 5; }
};

// A group procedure with no parameters to estimate fails the grouped run at set-up, as
// it fails a run of its own.
TEST(DesignModel, GroupWithNoParametersFailsTheRun) {
  class NoTerms : public WeightedLeastSquares {
   public:
    using WeightedLeastSquares::WeightedLeastSquares;
    // Overrides whatever term count the spec came with. The parameter count follows from it, so
    // the group is left with nothing to estimate.
    void PrepareSpecification() override { GetModelSpec()->TermCount = 0; }
  };
  FactoryRegistration registration([](std::unique_ptr<ModelSpec> spec, RunStatusBlock*) -> std::unique_ptr<qvBaseModel> {
    return std::make_unique<NoTerms>(std::move(spec), false);
  });
  auto db = MakeGroupedDatabase();
  GroupedProcedure model(MakeGroupedSpec(*db, kParity));
  EXPECT_EQ(model.Run(), StatModel::kNoParametersCode);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_FALSE(model.HasResults());
  EXPECT_EQ(StatusText(model), msg::kNoParameters);
}

TEST(DesignModel, IterationsGoOnUntilEveryGroupIsDoneAndStopAtTheLimit) {
  // The first group converges after three passes; the second never does.
  int built = 0;
  // The lambda holds a reference to built, so the counter is declared first and outlives the
  // registration.
  FactoryRegistration registration(
      [&built](std::unique_ptr<ModelSpec> spec, RunStatusBlock*) -> std::unique_ptr<qvBaseModel> {
        // Relies on the builder being called once for each group, in group order: call 0 makes the
        // model of group 0, and the next makes the swinging one. An extra call would give the
        // wrong group the wrong model.
        if (built++ == 0) return std::make_unique<WeightedLeastSquares>(std::move(spec), false);
        return std::make_unique<Swinging>(std::move(spec), false);
      });
  auto db = MakeGroupedDatabase();
  auto spec = MakeGroupedSpec(*db, kParity);
  // More than the three passes the first group needs, so the two iteration counts checked below
  // can tell a group that stopped early from one that ran to the limit.
  spec->MaxIterations = 7;
  GroupedProcedure model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_EQ(model.GetGroupResult(0), 1);
  // Result 1 is a converged group and 3 one that hit the limit. The run as a whole still finishes
  // with code 1 and returns 0; only the group's result and the warning show the difference.
  EXPECT_EQ(model.GetGroupResult(1), 3);
  EXPECT_EQ(model.GetFinishedCode(), 1);
  // The converged group was neither stepped nor passed again; the other went on to the
  // limit.
  EXPECT_EQ(model.GetGroupModel(0)->GetIteration(), 3);
  EXPECT_EQ(model.GetGroupModel(1)->GetIteration(), 7);
  const Reference coef = Load("design/groups_parity_0_coef.txt");
  // The estimates of the converged group must still be its own after four more passes made for the
  // other group.
  QV_EXPECT_NEAR(model.GetGroupModel(0)->GetTheta().At(1, 0), coef[1][0], test::tol::kEstimate);
  const std::string warnings = model.GetWarnings();
  EXPECT_NE(warnings.find("WARNING: Group 2: CAUTION: MODEL NOT CONVERGED.  Maximum number of iterations hit\n"),
            std::string::npos)
      << warnings;
  EXPECT_EQ(warnings.find("Group 1: CAUTION"), std::string::npos);
}

// A robust group needs no iterations: it ends with result 2 after one pass, and the run's finished
// code is then 2 as well, not the 1 of the least squares runs.
TEST(DesignModel, RobustGroupsStopAfterOnePass) {
  FactoryRegistration registration(
      [](std::unique_ptr<ModelSpec> spec, RunStatusBlock*) -> std::unique_ptr<qvBaseModel> {
        return std::make_unique<RobustModel>(std::move(spec));
      });
  auto db = MakeGroupedDatabase();
  auto spec = std::make_unique<ModelSpec>(db.get());
  for (int v : {test::kX1, test::kX2, test::kZ}) spec->ModelVariables.Add(v);
  spec->StrataVariable = test::kStratum;
  spec->ClusterVariable = test::kPsu;
  spec->WeightVariable = test::kWeight;
  // One flag for each of the three design variables set above.
  spec->DesignFlags = ModelSpec::kDesignWeight | ModelSpec::kDesignStrata | ModelSpec::kDesignCluster;
  spec->ByVariables.Add(kParity);
  GroupedProcedure model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_EQ(model.GetFinishedCode(), 2);
  // Each group's totals and their variance are those of its own records and design.
  for (int j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(model.GetGroupResult(j), 2);
    StatModel& group = *model.GetGroupModel(j);
    EXPECT_EQ(group.GetIteration(), 1);
    // Group 0 has PARITY 0, which is the even strata.
    const std::string prefix = std::string("design/totals_") + (j == 0 ? "even" : "odd");
    const Reference totals = Load(prefix + "_estimates.txt");
    const Reference vcov = Load(prefix + "_vcov.txt");
    Matrix v;
    group.GetVarianceMatrix(v);
    for (int i = 0; i < 4; ++i) {
      QV_EXPECT_NEAR(group.GetTheta().At(i, 0), totals[static_cast<std::size_t>(i)][0], test::tol::kEstimate);
      for (int k = 0; k < 4; ++k)
        QV_EXPECT_NEAR(v.At(i, k), vcov[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)],
                       test::tol::kStandardError);
    }
  }
}

// Run returns the step's own code unchanged, while the status holds the general optimization
// message.
TEST(DesignModel, FailingStepEndsTheRunWithItsCode) {
  FactoryRegistration registration(
      [](std::unique_ptr<ModelSpec> spec, RunStatusBlock*) -> std::unique_ptr<qvBaseModel> {
        return std::make_unique<FailingStep>(std::move(spec), false);
      });
  auto db = MakeGroupedDatabase();
  GroupedProcedure model(MakeGroupedSpec(*db, kParity));
  EXPECT_EQ(model.Run(), 5);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_EQ(StatusText(model), msg::kOptimizationError);
  EXPECT_FALSE(model.HasResults());
}

// No builder is registered here on purpose. A registration that outlived an earlier test would
// make this one fail.
TEST(DesignModel, NoProcedureForTheGroupsFailsTheRun) {
  auto db = MakeGroupedDatabase();
  GroupedProcedure model(MakeGroupedSpec(*db, kParity));
  EXPECT_EQ(model.Run(), 2);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_EQ(StatusText(model), design_model_messages::kNoGroupProcedure);
}

TEST(DesignModel, TooSmallGroupIsADatabaseError) {
  FactoryRegistration registration(LeastSquaresBuilder(false));
  auto db = MakeGroupedDatabase();
  // Every value of X1 is a group of one record, below the minimum category size of 5.
  GroupedProcedure model(MakeGroupedSpec(*db, test::kX1));
  // Run also returns 2 when no procedure is found and when it is cancelled. The abort code and the
  // empty group list are what mark this case.
  EXPECT_EQ(model.Run(), 2);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_EQ(model.GetAbortCode(), 1);
  EXPECT_EQ(model.GetGroupCount(), 0);
  EXPECT_FALSE(StatusText(model).empty());
}

TEST(DesignModel, CancelBeforeTheIterationsReturnsTwo) {
  FactoryRegistration registration(LeastSquaresBuilder(false));
  auto db = MakeGroupedDatabase();
  GroupedProcedure model(MakeGroupedSpec(*db, kParity));
  // The request comes before Run, so Run must not clear it when it starts.
  model.Cancel();
  EXPECT_EQ(model.Run(), 2);
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_FALSE(model.HasResults());
}

TEST(DesignModel, SlotsOfTheBase) {
  auto db = MakeGroupedDatabase();
  auto spec = MakeGroupedSpec(*db, kParity);
  // Three terms give the three parameters checked below, and so three missing-value entries in the
  // text of WriteMissingEstimates.
  spec->TermCount = 3;
  spec->RunTitle = "by parity";
  spec->Ready = 1;
  GroupedProcedure model(std::move(spec));
  EXPECT_EQ(model.GetTitle(), "Test Regression: by parity");
  EXPECT_EQ(model.GetShortName(), "TREG");
  EXPECT_TRUE(model.GetReady());
  model.ClearReady();
  EXPECT_FALSE(model.GetReady());
  ASSERT_EQ(model.InitEstimation(), 0);
  EXPECT_EQ(model.GetModelSpec()->TypeCode, kGroupedCode);
  EXPECT_EQ(model.GetParameterCount(), 3);
  std::ostringstream missing;
  model.WriteMissingEstimates(missing);
  EXPECT_EQ(missing.str(), "99999.999900 99999.999900 99999.999900 ");
  EXPECT_EQ(model.FormatLogLikelihood(), " Ln(L)=        0.000000");
  model.ShowInitialStatus();
  EXPECT_EQ(StatusText(model), "Iteration 0");

  // The design variables follow the listed one; the row is the next valid record's.
  IndexList list;
  list.Add(test::kZ);
  Matrix row;
  // Sets where the search for the next valid record starts. Record 0 is expected to be valid,
  // which is why the row is compared with the values of record 0 below.
  db->SetCurrentRecord(0);
  ASSERT_EQ(model.CollectVariablesUsed(list, row, true), 0);
  ASSERT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list[1], test::kStratum);
  EXPECT_EQ(list[2], test::kPsu);
  EXPECT_EQ(list[3], test::kWeight);
  // The row is stored as a column, with one entry for each listed variable in list order, the
  // added design variables included.
  for (int j = 0; j < 4; ++j) EXPECT_EQ(row.At(j, 0), db->GetValue(0, list[j]));
}

}  // namespace
}  // namespace qv
