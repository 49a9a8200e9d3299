/*
 * Checks the plausible-value regression from three sides: against stored reference results,
 * against stand-alone regressions of single plausible values, and against its own coefficients
 * applied record by record. Each test builds a fresh database and specification, so one that
 * blanks values cannot disturb another. Estimates, labels of coefficients and predicted values are
 * read only after a run has returned 0. The refused, failed and cancelled runs are told apart by
 * return code, failure flag and status text.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/store/Dataset.h"
#include "estimation/spec/ParamInputSpec.h"
#include "procedures/design/RegressionModel.h"
#include "procedures/pv/PlausibleValueCombination.h"
#include "procedures/pv/PvRegressionModel.h"
#include "tests/support/PlausibleValueFixture.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using namespace test;

// Used where a value is compared with the reference files; checks against another run or the
// model's own coefficients use tol::kLinearAlgebra instead.
constexpr Tolerance kCombined{1e-8, 1e-12};

// TakeStatus hands the text back through its argument, so this wrapper is what lets the status be
// streamed into an assertion or compared in one expression.
std::string StatusOf(qvBaseModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

struct RegressionCase {
  const char* name;  // testdata/procedures/pv/reg_<name>*.txt
  bool constant;
};
void PrintTo(const RegressionCase& c, std::ostream* out) { *out << c.name; }

class PvRegressionReference : public ::testing::TestWithParam<RegressionCase> {};

// The reference rows set the expected number of parameters. Each row holds the combined
// coefficient, its standard error, the first plausible value's variance and the between variance,
// in that order; the fit file's one row used here holds R-square, mean square error and degrees of
// freedom.
TEST_P(PvRegressionReference, CombinedCoefficientsAndVarianceAreSurveysCombinedByTheRule) {
  const RegressionCase& c = GetParam();
  auto db = MakePvDatabase();
  auto spec = MakePvSpec(*db, {kPvX1, kPvX2});
  spec->NoConstant = c.constant ? 0 : 1;
  PvRegressionModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  const auto rows = LoadPvReference(std::string("reg_") + c.name + ".txt");
  const auto vcov = LoadPvReference(std::string("reg_") + c.name + "_vcov.txt");
  const auto fit = LoadPvReference(std::string("reg_") + c.name + "_fit.txt");
  const int k = static_cast<int>(rows.size());
  // Must stop the test on a mismatch, because the loop below indexes the model's matrices by the
  // reference's row count.
  ASSERT_EQ(model.GetParameterCount(), k);
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int i = 0; i < k; ++i) {
    SCOPED_TRACE(i);
    const auto& r = rows[static_cast<std::size_t>(i)];
    QV_EXPECT_NEAR(model.GetTheta().At(i, 0), r[0], kCombined);
    // The reference stores a standard error while V holds variances, hence the root: a variance of
    // 0.04 is compared as 0.2.
    QV_EXPECT_NEAR(std::sqrt(v.At(i, i)), r[1], kCombined);
    QV_EXPECT_NEAR(model.GetFirstVariance().At(i, i), r[2], kCombined);
    QV_EXPECT_NEAR(model.GetBetweenVariance().At(i, i), r[3], kCombined);
    // The whole matrix is checked, since a wrong covariance between two coefficients would not
    // show on the diagonal.
    for (int j = 0; j < k; ++j) QV_EXPECT_NEAR(v.At(i, j), vcov[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], kCombined);
  }
  // R-square and the mean square error are the averages over the plausible values.
  QV_EXPECT_NEAR(model.GetAverageRSquare(), fit[0][0], kCombined);
  QV_EXPECT_NEAR(model.GetAverageMeanSquareError(), fit[0][1], kCombined);
  EXPECT_EQ(model.GetDegreesOfFreedom(), fit[0][2]);
  EXPECT_EQ(model.GetRecordCount(), 81);
}

INSTANTIATE_TEST_SUITE_P(Cases, PvRegressionReference,
                         ::testing::Values(RegressionCase{"const", true}, RegressionCase{"noconst", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The between variance divides by M - 1, which is zero for a single plausible value, so the run
// must end with the refusal text and no results.
TEST(PvRegression, FewerThanTwoPlausibleValuesAreRefused) {
  auto db = MakePvDatabase();
  PvRegressionModel model(MakePvSpec(*db, {kPvX1}, {kPvFirst}));
  EXPECT_NE(model.Run(), 0);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_FALSE(model.HasResults());
  EXPECT_EQ(StatusOf(model), plausible_value_texts::kTooFewPlausibleValues);
}

// A failed inner regression fails this run with the inner run's own message (the
// coefficients it left are never combined).
TEST(PvRegression, AFailedInnerRunFailsTheRunWithItsMessage) {
  auto db = MakePvDatabase();
  // Blanking the second plausible value in every record leaves its regression nothing to work on,
  // while the first keeps its data.
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, kPvFirst + 1, kMissingValue);
  auto aloneSpec = MakePvSpec(*db, {kPvX1, kPvX2}, {kPvFirst + 1});
  RegressionModel alone(std::move(aloneSpec));
  // The stand-alone run supplies the expected code and message, so the test need not repeat the
  // wording of an inner failure.
  const std::int16_t aloneCode = alone.Run();
  ASSERT_NE(aloneCode, 0);
  ASSERT_TRUE(alone.IsFailed());
  const std::string message = StatusOf(alone);
  ASSERT_FALSE(message.empty());
  PvRegressionModel model(MakePvSpec(*db, {kPvX1, kPvX2}));
  EXPECT_EQ(model.Run(), aloneCode);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_FALSE(model.HasResults());
  EXPECT_EQ(StatusOf(model), message);
}

TEST(PvRegression, ACancelledRunEndsWithCodeTwoAndNoResults) {
  auto db = MakePvDatabase();
  PvRegressionModel model(MakePvSpec(*db, {kPvX1}));
  // The request comes before Run, so Run must not clear it when it starts. A cancelled run returns
  // 2 but does not count as failed.
  model.Cancel();
  EXPECT_EQ(model.Run(), 2);
  EXPECT_FALSE(model.IsFailed());
  EXPECT_FALSE(model.HasResults());
}

// Only the first plausible value's run computes a sampling variance; the combined V is
// that variance plus (1 + 1/M) B, whatever the other runs' variances are.
TEST(PvRegression, SamplingVarianceIsTheFirstPlausibleValuesOwn) {
  auto db = MakePvDatabase();
  PvRegressionModel model(MakePvSpec(*db, {kPvX1, kPvX2}));
  ASSERT_EQ(model.Run(), 0);
  // Same regressors, but the first plausible value as the only dependent variable, which makes its
  // variance the U_1 of the combined run.
  RegressionModel first(MakePvSpec(*db, {kPvX1, kPvX2}, {kPvFirst}));
  ASSERT_EQ(first.Run(), 0);
  Matrix u1, v;
  first.GetVarianceMatrix(u1);
  model.GetVarianceMatrix(v);
  // Three parameters: the constant and the two slopes.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Compared exactly, because both runs are expected to do the same computation on the same
      // records.
      EXPECT_EQ(model.GetFirstVariance().At(i, j), u1.At(i, j));
      // With M = 5 the factor 1 + 1/M is 1.2. For example, U_1 = 0.50 and B = 0.10 give V = 0.62.
      QV_EXPECT_NEAR(v.At(i, j), u1.At(i, j) + 1.2 * model.GetBetweenVariance().At(i, j), tol::kLinearAlgebra);
    }
  }
}

TEST(PvRegression, NamesCommandsLabelsAndPage) {
  auto db = MakePvDatabase();
  PvRegressionModel model(MakePvSpec(*db, {kPvX1, kPvX2}));
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 19);
  EXPECT_EQ(model.GetModelSpec()->GetLongName(), "Plausible Value Regression");
  EXPECT_EQ(model.GetModelSpec()->GetShortName(), "PV Reg");
  std::vector<std::pair<int, std::string>> commands;
  int id = 0;
  std::string text;
  // Restarts the command list; NextCommand then returns 0 for each command it delivers, and any
  // other value ends the loop.
  model.FirstCommand();
  while (model.NextCommand(id, text) == 0) commands.emplace_back(id, text);
  // Guards the end() - 3 below, which needs at least three commands. Only the last three are
  // compared, so other commands may come before them.
  ASSERT_GE(commands.size(), 3u);
  const std::vector<std::pair<int, std::string>> last(commands.end() - 3, commands.end());
  EXPECT_EQ(last, (std::vector<std::pair<int, std::string>>{
                      {725, "&Wald test for multiple parameters"}, {708, "&T-Tests"}, {701, "&Predicted Value"}}));
  ParamInputSpec page;
  model.GetParamInputSpec(page);
  EXPECT_EQ(page.IndependentList, 0x0D);
  EXPECT_EQ(page.DependentList, 0x10D);
  EXPECT_EQ(page.DesignLists, 0x1);
  // Unlike the means model, whose page has 0 here, the regression offers the constant as an
  // option.
  EXPECT_EQ(page.ConstantOption, 0x1);
  ASSERT_EQ(model.Run(), 0);
  // The constant takes index 0 and moves each independent variable up by one, so label 1 belongs
  // to the first variable.
  EXPECT_EQ(model.NewParameterLabel(0), "Constant");
  EXPECT_EQ(model.NewParameterLabel(1), "Hours of reading");
  EXPECT_EQ(model.NewParameterLabel(2), "X2");
  // Without a constant the first coefficient is the first independent variable's.
  auto spec = MakePvSpec(*db, {kPvX1, kPvX2});
  spec->NoConstant = 1;
  PvRegressionModel bare(std::move(spec));
  ASSERT_EQ(bare.Run(), 0);
  EXPECT_EQ(bare.GetParameterCount(), 2);
  EXPECT_EQ(bare.NewParameterLabel(0), "Hours of reading");
  EXPECT_EQ(bare.NewParameterLabel(1), "X2");
}

// Command 701: the combined coefficients applied to each record's regressors (the
// reference script's combined estimates), missing where a regressor is missing.
TEST(PvRegression, PredictedValuesUseTheCombinedCoefficients) {
  auto db = MakePvDatabase();
  // The gap is set before the run, so record 4 is left out of the estimation as well as the
  // prediction.
  db->SetValue(4, kPvX2, kMissingValue);
  PvRegressionModel model(MakePvSpec(*db, {kPvX1, kPvX2}));
  ASSERT_EQ(model.Run(), 0);
  // Record 4 is now outside the run: the coefficients differ from the reference's, so
  // the check applies the run's own Q̄ and compares with the reference only in size.
  ASSERT_EQ(model.CreateResultVariable("PRED", ""), 0);
  // The name now exists, so the second call must refuse it rather than overwrite the column.
  EXPECT_EQ(model.CreateResultVariable("PRED", ""), -1);
  const int pred = db->FindVariable("PRED");
  ASSERT_GE(pred, 0);
  const Matrix& b = model.GetTheta();
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    SCOPED_TRACE(r);
    // The missing value is compared exactly, as it is a stored marker and not a computed number.
    if (r == 4) {
      EXPECT_EQ(db->GetValue(r, pred), kMissingValue);
      continue;
    }
    // Parameter order is constant, X1, X2. Coefficients 2, 0.5 and 1 with X1 = 4 and X2 = 3 would
    // give 2 + 2 + 3 = 7.
    const double expected = b.At(0, 0) + b.At(1, 0) * db->GetValue(r, kPvX1) + b.At(2, 0) * db->GetValue(r, kPvX2);
    QV_EXPECT_NEAR(db->GetValue(r, pred), expected, tol::kLinearAlgebra);
  }
}

// Here the data stay unaltered, so the reference coefficients apply and the prediction is checked
// independently of the model's own estimates. A label is also passed, where the test above leaves
// it empty.
TEST(PvRegression, PredictedValuesMatchTheReferenceCoefficients) {
  auto db = MakePvDatabase();
  PvRegressionModel model(MakePvSpec(*db, {kPvX1, kPvX2}));
  ASSERT_EQ(model.Run(), 0);
  ASSERT_EQ(model.CreateResultVariable("PRED", "Predicted reading"), 0);
  const int pred = db->FindVariable("PRED");
  const auto rows = LoadPvReference("reg_const.txt");
  // Every seventh record is enough of a sample: for 81 records that is 0, 7, and so on to 77,
  // twelve in all.
  for (std::int64_t r = 0; r < db->GetRecordCount(); r += 7) {
    const double expected =
        rows[0][0] + rows[1][0] * db->GetValue(r, kPvX1) + rows[2][0] * db->GetValue(r, kPvX2);
    QV_EXPECT_NEAR(db->GetValue(r, pred), expected, kCombined);
  }
}

}  // namespace
}  // namespace qv
