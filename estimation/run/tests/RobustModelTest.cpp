/*
 * Runs small procedures built on RobustModel, which finish in a single pass over the records, and
 * checks totals, design-based variance, run flags and messages. Each test makes a database, a
 * ModelSpec that points at it and a model that takes over the specification, then calls Run and
 * reads the results through the getters. The database is declared first so that it outlives the
 * model. Expected values come from reference tables for the design sample, and from hand
 * arithmetic for a sequence 1, 2, ..., n.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "estimation/run/RobustModel.h"
#include "estimation/run/tests/TestProcedures.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Table.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/SpecTestSupport.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using Reference = std::vector<std::vector<double>>;

Reference Load(const std::string& name) {
  return test::ReadReferenceTable(test::TestDataPath("reference/design/" + name));
}

std::string StatusText(qvBaseModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

// Weighted totals of (1, X1, X2, Z): the plainest procedure on the robust base.
class TotalsProcedure : public RobustModel {
 public:
  using RobustModel::RobustModel;
  // With failAtRead = 5, four records go through the base and the fifth returns 7 without being
  // read. While failAtRead is 0 the condition stops before the increment, so no record is counted
  // or refused.
  std::int16_t ReadRecord() override {
    if (failAtRead > 0 && ++reads == failAtRead) return 7;
    return RobustModel::ReadRecord();
  }
  int failAtRead = 0;
  int reads = 0;
};

// Three variables plus the constant, which comes first, give the four parameters the tests expect.
// The specification keeps a plain pointer to db, so db must outlive it.
std::unique_ptr<ModelSpec> MakeTotalsSpec(CEADDatabase& db) {
  auto spec = std::make_unique<ModelSpec>(&db);
  for (int v : {test::kX1, test::kX2, test::kZ}) spec->ModelVariables.Add(v);
  test::SetFullDesign(*spec, test::kStratum, test::kPsu, test::kWeight);
  return spec;
}

// A database of one double variable X holding 1, 2, ..., count.
std::unique_ptr<CEADDatabase> MakeSequenceDatabase(int count) {
  std::vector<std::vector<double>> rows;
  for (int r = 0; r < count; ++r) rows.push_back({r + 1.0});
  return test::MakeFixtureDatabase("Sequence", {{"X"}}, rows);
}

// The prefix picks the three reference files; the flag picks the sample that belongs to them and
// the record count to expect, so the two must be changed together.
struct TotalsCase {
  const char* prefix;
  bool singlePsuStratum;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TotalsCase; a failure then names the prefix instead of dumping bytes.
void PrintTo(const TotalsCase& c, std::ostream* os) { *os << c.prefix; }

class TotalsAgainstSurvey : public ::testing::TestWithParam<TotalsCase> {};

TEST_P(TotalsAgainstSurvey, TotalsAndTheirVarianceMatchReference) {
  const TotalsCase& c = GetParam();
  auto db = test::MakeDesignDatabase(1, c.singlePsuStratum);
  TotalsProcedure model(MakeTotalsSpec(*db));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_FALSE(model.IsFailed());
  // The one pass gives the final totals: a caller can tell this from a stopped run.
  EXPECT_TRUE(model.IsConverged());
  EXPECT_EQ(model.GetRunState(), 1);

  const Reference estimates = Load(std::string(c.prefix) + "_estimates.txt");
  const Reference vcov = Load(std::string(c.prefix) + "_vcov.txt");
  const Reference design = Load(std::string(c.prefix) + "_design.txt");
  // Stops the test here if the file does not have four rows, since the loops below index them
  // unchecked.
  ASSERT_EQ(estimates.size(), 4u);
  ASSERT_EQ(model.GetParameterCount(), 4);
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int i = 0; i < 4; ++i) {
    QV_EXPECT_NEAR(model.GetTheta().At(i, 0), estimates[i][0], test::tol::kEstimate);
    for (int j = 0; j < 4; ++j) QV_EXPECT_NEAR(v.At(i, j), vcov[i][j], test::tol::kStandardError);
  }
  // The first row of the design file holds degrees of freedom, PSU count and stratum count, in
  // that order, read as doubles.
  EXPECT_EQ(model.GetDesignDf(), static_cast<int>(design[0][0]));
  EXPECT_EQ(model.GetPsuCount(), static_cast<int>(design[0][1]));
  EXPECT_EQ(model.GetStrataSet().GetStratumCount(), static_cast<int>(design[0][2]));
  // The record with X1 missing is not valid.
  EXPECT_EQ(model.GetRecordCount(), c.singlePsuStratum ? 74 : 70);
}

INSTANTIATE_TEST_SUITE_P(RobustModel, TotalsAgainstSurvey,
                         ::testing::Values(TotalsCase{"totals_full", true}, TotalsCase{"totals_multi", false}));

TEST(RobustModel, OnePassWithoutDesignVariables) {
  auto db = MakeSequenceDatabase(10);
  auto spec = std::make_unique<ModelSpec>(db.get());
  spec->ModelVariables.Add(0);
  // Far above the one pass expected, so that the limit cannot be what ends the run.
  spec->MaxIterations = 50;
  TotalsProcedure model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);

  // One stratum of ten one-record PSUs, weights 1.
  EXPECT_EQ(model.GetTheta().At(0, 0), 10.0);
  // 1 + 2 + ... + 10. Sums of small whole numbers are exact in a double, so the comparison needs
  // no tolerance.
  EXPECT_EQ(model.GetTheta().At(1, 0), 55.0);
  // PSUs less strata: 10 - 1.
  EXPECT_EQ(model.GetDesignDf(), 9);
  EXPECT_EQ(model.GetPsuCount(), 10);
  // Var of a total of n independent draws: n/(n-1) Σ (x - x̄)^2 = 10/9 * 82.5; the
  // constant's total does not vary.
  Matrix v;
  model.GetVarianceMatrix(v);
  // The squared deviations of 1 to 10 from their mean 5.5 add up to 82.5, so the variance is about
  // 91.67.
  QV_EXPECT_NEAR(v.At(1, 1), 10.0 / 9.0 * 82.5, test::tol::kLinearAlgebra);
  QV_EXPECT_NEAR(v.At(0, 0), 0.0, test::tol::kLinearAlgebra);
  QV_EXPECT_NEAR(v.At(0, 1), 0.0, test::tol::kLinearAlgebra);

  // Exactly one pass, whatever the iteration limit; results through the stop flag, and
  // the run reports them as final, so that a caller can tell it from a stopped run.
  EXPECT_EQ(model.GetIteration(), 1);
  EXPECT_TRUE(model.HasResults());
  EXPECT_TRUE(model.IsStopped());
  EXPECT_TRUE(model.IsConverged());
  EXPECT_FALSE(model.IsEstimationDone());

  Table table(4, 2);
  // The second argument is the row to write to; the text lands in that row's first cell.
  model.WriteDesignSummary(table, 1);
  EXPECT_EQ(table.GetRow(1).GetCell(0)->GetText(),
            "Number of Strata: 1\nNumber of PSUs: 10\nAverage Cluster Size:         1.00");
}

TEST(RobustModel, DesignSummaryAveragesRecordsOverPsus) {
  auto db = test::MakeDesignDatabase(1, false);
  TotalsProcedure model(MakeTotalsSpec(*db));
  ASSERT_EQ(model.Run(), 0);
  Table table(2, 2);
  // 70 / 17 = 4.1176, printed with two decimals as 4.12.
  model.WriteDesignSummary(table, 0);
  // 70 records in 17 PSUs of 5 strata.
  EXPECT_EQ(table.GetRow(0).GetCell(0)->GetText(),
            "Number of Strata: 5\nNumber of PSUs: 17\nAverage Cluster Size:         4.12");
}

TEST(RobustModel, SkipVarianceLeavesTheVarianceZero) {
  auto db = test::MakeDesignDatabase();
  auto spec = MakeTotalsSpec(*db);
  spec->SkipVariance = 1;
  TotalsProcedure model(std::move(spec));
  ASSERT_EQ(model.Run(), 0);
  // The pass filed the records, but no meat was formed.
  EXPECT_EQ(model.GetStrataSet().GetStratumCount(), 6);
  EXPECT_FALSE(model.GetStrataSet().IsMeatDone());
  Matrix v;
  // The matrix must still have its full 4 by 4 size, as every element is read; exact zeros are
  // expected, not merely small values.
  model.GetVarianceMatrix(v);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(v.At(i, j), 0.0);
  // Leaving out the variance must not disturb the estimates, so the first total still matches the
  // reference.
  QV_EXPECT_NEAR(model.GetTheta().At(0, 0), Load("totals_full_estimates.txt")[0][0], test::tol::kEstimate);
}

TEST(RobustModel, NoConstantLeavesOnlyTheModelVariables) {
  auto db = MakeSequenceDatabase(4);
  auto spec = std::make_unique<ModelSpec>(db.get());
  spec->ModelVariables.Add(0);
  spec->NoConstant = 1;
  TotalsProcedure model(std::move(spec));
  ASSERT_EQ(model.Run(), 0);
  ASSERT_EQ(model.GetParameterCount(), 1);
  // With the constant gone X moves up to row 0: 1 + 2 + 3 + 4 = 10. A constant left there would
  // give 4, the number of records.
  EXPECT_EQ(model.GetTheta().At(0, 0), 10.0);
}

// No constant and no model variable: nothing to add up. The run fails at set-up rather
// than end as a converged run with no totals.
TEST(RobustModel, RunWithNoParametersFailsAtSetUp) {
  auto db = MakeSequenceDatabase(4);
  // The database does hold X, but the specification never lists it, so switching off the constant
  // leaves no parameter.
  auto spec = std::make_unique<ModelSpec>(db.get());
  spec->NoConstant = 1;
  TotalsProcedure model(std::move(spec));
  EXPECT_EQ(model.Run(), StatModel::kNoParametersCode);
  EXPECT_TRUE(model.IsFailed());
  // The state is 1 after a successful run too; IsFailed and the returned code are what tell the
  // two apart.
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_FALSE(model.IsConverged());
  EXPECT_EQ(model.reads, 0);
  EXPECT_EQ(StatusText(model), statmodel_messages::kNoParameters);
}

TEST(RobustModel, AFailingRecordFailsTheRun) {
  auto db = test::MakeDesignDatabase();
  TotalsProcedure model(MakeTotalsSpec(*db));
  model.failAtRead = 5;
  // The code from ReadRecord comes back from Run unchanged, while the status carries the general
  // message for a failed pass.
  EXPECT_EQ(model.Run(), 7);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_FALSE(model.IsConverged());
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_EQ(StatusText(model), statmodel_messages::kRecordPassFailed);
}

TEST(RobustModel, StatusAndLaunchRecord) {
  auto db = MakeSequenceDatabase(3);
  TotalsProcedure model(std::make_unique<ModelSpec>(db.get()));
  model.ShowInitialStatus();
  EXPECT_EQ(StatusText(model), "Calculating Estimates");
  ParamInputSpec launch;
  // Preset to a nonzero value so that the 0 expected below shows the call overwrites the field.
  launch.CutScores = 9;
  model.GetParamInputSpec(launch);
  // Listed in the order of the expected words; the index in a failure message refers to this
  // order.
  const std::uint32_t words[] = {launch.IndependentList, launch.DependentList, launch.DesignLists,
                                 launch.ConstantOption,  launch.CutScores,     launch.OptimizationSettings};
  const std::uint32_t expected[] = {0, 0x8d, 1, 0, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(words[i], expected[i]) << "word " << i;
}

TEST(RobustModel, ARunAfterFreeEstimationStartsAfresh) {
  auto db = MakeSequenceDatabase(10);
  auto spec = std::make_unique<ModelSpec>(db.get());
  spec->ModelVariables.Add(0);
  TotalsProcedure model(std::move(spec));
  ASSERT_EQ(model.Run(), 0);
  model.FreeEstimation();
  // The strata filed by the first run are gone as soon as the estimation is freed, before another
  // run starts.
  EXPECT_EQ(model.GetStrataSet().GetStratumCount(), 0);
  ASSERT_EQ(model.Run(), 0);
  // Sums left over from the first run would make this 110, and the same records filed twice would
  // not pass as fresh results.
  EXPECT_EQ(model.GetTheta().At(1, 0), 55.0);
  EXPECT_EQ(model.GetPsuCount(), 10);
}

}  // namespace
}  // namespace qv
