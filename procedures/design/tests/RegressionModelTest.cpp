/*
 * Fits a design-weighted linear regression on a small sample and compares coefficients,
 * covariance, tests and fit figures with reference numbers read from text files. LoadReference
 * gathers the files that share a prefix, and ExpectMatches compares a model with them, so Run must
 * have returned 0 before it is called. A test sets up a database, builds a spec on it and moves
 * the spec into the model; the database is declared first and so is destroyed last. Other tests
 * use a two-record case worked by hand, freed estimates, added variables, output labels, and runs
 * that are refused, fail or are cancelled.
 */
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/MatrixMessages.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"
#include "numerics/TestStatistic.h"
#include "procedures/design/RegressionModel.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::Design;
using test::LoadProcedureReference;
using test::MakeProcedureDatabase;
using test::MakeProcedureSpec;

// The regression against svyglm: coefficients to 1e-10 and
// standard errors to 1e-8, relative.
constexpr test::Tolerance kCoefficient{1e-10, 1e-13};
// Also applied to covariance entries, t statistics and the Wald F, since these are all built from
// the variance.
constexpr test::Tolerance kCoefficientSE{1e-8, 1e-12};
// R-square and the mean square error need no variance matrix, so they are held to the same bound
// as the coefficients.
constexpr test::Tolerance kFitStatistic{1e-10, 1e-13};

// Rows of coef and rows and columns of vcov follow the model's parameter order. ExpectMatches
// reads tests up to index 6 without a bounds check, so a file meant for it needs all seven
// numbers.
struct Reference {
  std::vector<std::vector<double>> coef;   // estimate se t p
  std::vector<std::vector<double>> vcov;
  std::vector<double> tests;               // d F df1 df2 p [R-square MSE]
};

// The tests file contributes its first row alone; at(0) throws on a file without rows, where [0]
// would read past the end.
Reference LoadReference(const std::string& prefix) {
  Reference r;
  r.coef = LoadProcedureReference(prefix + "_coef.txt");
  r.vcov = LoadProcedureReference(prefix + "_vcov.txt");
  r.tests = LoadProcedureReference(prefix + "_tests.txt").at(0);
  return r;
}

// The number of parameters is taken from the reference, not from the model. A failed ASSERT in
// here leaves this helper but not the calling test, which carries on with its next statement.
void ExpectMatches(RegressionModel& model, const Reference& ref) {
  Matrix b;
  Matrix v;
  model.GetEstimates(b);
  model.GetVarianceMatrix(v);
  const std::size_t k = ref.coef.size();
  // Fatal, because the loops below index b and v up to k - 1.
  ASSERT_EQ(b.GetRowCount(), static_cast<int>(k));
  EXPECT_EQ(model.GetDegreesOfFreedom(), ref.tests[0]);
  for (std::size_t i = 0; i < k; ++i) {
    const int ii = static_cast<int>(i);
    QV_EXPECT_NEAR(b.At(ii, 0), ref.coef[i][0], kCoefficient);
    QV_EXPECT_NEAR(std::sqrt(v.At(ii, ii)), ref.coef[i][1], kCoefficientSE);
    // Compares both triangles as well as the diagonal, so a wrong covariance or a lost symmetry
    // shows up even when the standard errors agree.
    for (std::size_t j = 0; j < k; ++j) QV_EXPECT_NEAR(v.At(ii, static_cast<int>(j)), ref.vcov[i][j], kCoefficientSE);
    // The T-Tests dialog's test of each estimate against 0.
    TestStatistic t;
    // t is a new object for each parameter, so no result can be carried over from the previous
    // one. secondIndex is -1 because a single estimate is tested, not a pair.
    t.firstIndex = static_cast<std::int16_t>(i);
    t.secondIndex = -1;
    model.TestAgainstValue(t, 0.0, 0.0, 0.0, TestStatistic::kStudentT);
    QV_EXPECT_NEAR(t.statistic, ref.coef[i][2], kCoefficientSE);
    QV_EXPECT_NEAR(t.pValue, ref.coef[i][3], test::tol::kDerivedProbability);
  }
  double f = 0.0, p = 0.0, df1 = 0.0, df2 = 0.0;
  // The outputs come as F, p, df1, df2, while the reference row holds F, df1, df2, p; hence p is
  // compared with index 4 and the degrees of freedom with 2 and 3.
  model.AdjustedWaldTest(f, p, df1, df2);
  QV_EXPECT_NEAR(f, ref.tests[1], kCoefficientSE);
  // Degrees of freedom derive from counts, so they are compared exactly.
  EXPECT_EQ(df1, ref.tests[2]);
  EXPECT_EQ(df2, ref.tests[3]);
  QV_EXPECT_NEAR(p, ref.tests[4], test::tol::kDerivedProbability);
  QV_EXPECT_NEAR(model.GetRSquare(), ref.tests[5], kFitStatistic);
  QV_EXPECT_NEAR(model.GetMeanSquareError(), ref.tests[6], kFitStatistic);
}

class RegressionAgainstSurvey : public ::testing::TestWithParam<Design> {};

TEST_P(RegressionAgainstSurvey, EstimatesVarianceTestsAndFitMatchSvyglm) {
  auto db = MakeProcedureDatabase();
  RegressionModel model(MakeProcedureSpec(*db, test::kYVar, GetParam()));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_FALSE(model.IsFailed());
  EXPECT_TRUE(model.HasResults());
  EXPECT_TRUE(model.IsConverged());
  // The record at index 79 takes no part in the run, which leaves indexes 0 to 78.
  EXPECT_EQ(model.GetRecordCount(), 79);
  // Linear least squares has a closed solution, so a single pass over the data is enough and no
  // iteration follows.
  EXPECT_EQ(model.GetPassCounter(), 1);
  ExpectMatches(model, LoadReference(std::string("regression_") + test::DesignName(GetParam())));
}

// DesignName serves twice: as the end of the reference file prefix and as the test's name.
// GoogleTest allows just letters, digits and underscores there, so a new design's name must keep
// to them.
INSTANTIATE_TEST_SUITE_P(Designs, RegressionAgainstSurvey,
                         ::testing::Values(Design::kFull, Design::kNoStrata, Design::kNoCluster),
                         [](const auto& info) { return std::string(test::DesignName(info.param)); });

TEST(RegressionModel, WithoutConstantParametersAreTheIndependents) {
  auto db = MakeProcedureDatabase();
  auto spec = MakeProcedureSpec(*db, test::kYVar);
  // Has to be set before the move below, after which spec is null.
  spec->NoConstant = 1;
  RegressionModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  EXPECT_EQ(model.GetParameterCount(), 3);
  EXPECT_EQ(model.GetModelSpec()->ParameterCount, 4);  // data row: y, x1, x2, x3
  // Without the constant the labels move up by one: this label belongs to parameter 0 here, but to
  // parameter 1 in a model with a constant.
  EXPECT_EQ(model.NewParameterLabel(0), "Hours of study");
  EXPECT_EQ(model.NewParameterLabel(1), "X2");
  ExpectMatches(model, LoadReference("regression_noconstant_full"));
}

TEST(RegressionModel, MeanSquareErrorWithoutConstantIsTheMeanSquaredResidual) {
  // x = (1, 2), y = (2, 1), unit weights: b = 4/5, residuals 1.2 and -0.6, so the mean
  // square error is (1.44 + 0.36) / 2 = 0.9 (the (1 - R²) s² form gives 0.09).
  auto db = std::make_unique<CEADDatabase>(16, "Tiny");
  for (const char* name : {"X", "Y"}) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  // The reserve is set before the records are allocated, because its result is an argument of that
  // call. X and Y have already been inserted by then.
  db->AllocateRecords(db->SetNewVariableReserve(16), 2);
  // Arguments are record, variable, value: record 0 is x = 1, y = 2 and record 1 is x = 2, y = 1.
  db->SetValue(0, 0, 1.0);
  db->SetValue(0, 1, 2.0);
  db->SetValue(1, 0, 2.0);
  db->SetValue(1, 1, 1.0);
  auto spec = std::make_unique<ModelSpec>(db.get());
  // The dependent variable goes first: Y has index 1, X index 0, and DependentCount = 1 marks the
  // first entry as the dependent one. Swapping the two lines would regress X on Y.
  spec->ModelVariables.Add(1);
  spec->ModelVariables.Add(0);
  spec->DependentCount = 1;
  spec->NoConstant = 1;
  RegressionModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  // Through the origin b = Σxy / Σx² = (1·2 + 2·1) / (1 + 4) = 0.8.
  QV_EXPECT_NEAR(model.GetTheta().At(0, 0), 0.8, test::tol::kLinearAlgebra);
  // The divisor is the 2 records; dividing by n - 1 = 1 would give 1.8 instead.
  QV_EXPECT_NEAR(model.GetMeanSquareError(), 0.9, test::tol::kLinearAlgebra);
  // y scatters 0.5 about its mean 1.5: R-square = 1 - 1.8 / 0.5, below 0, as a fit
  // through the origin may well be; the mean square error is still (1 - R²) s².
  QV_EXPECT_NEAR(model.GetRSquare(), 1.0 - 1.8 / 0.5, test::tol::kLinearAlgebra);
}

TEST(RegressionModel, ConstantOnlyModelIsTheWeightedMeanWithoutWaldTest) {
  auto db = MakeProcedureDatabase();
  // The model has no independents, so the extra record is excluded explicitly before the run.
  test::ExcludeExtraRecord(*db);
  RegressionModel model(MakeProcedureSpec(*db, test::kYVar, Design::kFull, {}));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  const auto ref = LoadProcedureReference("regression_constant_full_coef.txt");
  QV_EXPECT_NEAR(model.GetTheta().At(0, 0), ref[0][0], kCoefficient);
  Matrix v;
  model.GetVarianceMatrix(v);
  QV_EXPECT_NEAR(std::sqrt(v.At(0, 0)), ref[0][1], kCoefficientSE);
  // Each prediction is the weighted mean itself, so the residual sum of squares equals the total
  // one and 1 - 1 = 0 remains.
  QV_EXPECT_NEAR(model.GetRSquare(), 0.0, test::tol::kLinearAlgebra);
  // No slope, no test of the slopes: the report has no Wald section, and no warning
  // about a test that could not be computed.
  const std::string report = model.GetResultTable().GetRow(1).GetCell(0)->GetText();
  EXPECT_EQ(report.find("Wald"), std::string::npos) << report;
  EXPECT_EQ(model.GetWarnings().find("Wald"), std::string::npos) << model.GetWarnings();
}

TEST(RegressionModel, SkippedVarianceLeavesEstimatesAndFitStatistics) {
  auto db = MakeProcedureDatabase();
  auto spec = MakeProcedureSpec(*db, test::kYVar);
  spec->SkipVariance = 1;
  RegressionModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  const Reference ref = LoadReference("regression_full");
  for (int i = 0; i < 4; ++i) QV_EXPECT_NEAR(model.GetTheta().At(i, 0), ref.coef[static_cast<std::size_t>(i)][0], kCoefficient);
  Matrix v;
  model.GetVarianceMatrix(v);
  // A sum of squares is 0 when no entry differs from 0, so one comparison covers the whole matrix.
  EXPECT_EQ(v.SumOfSquares(), 0.0);
  // R-square and the mean square error are computed on demand from the run's records.
  QV_EXPECT_NEAR(model.GetMeanSquareError(), ref.tests[6], kFitStatistic);
  QV_EXPECT_NEAR(model.GetRSquare(), ref.tests[5], kFitStatistic);
}

TEST(RegressionModel, RunAgainAfterFreeEstimationGivesTheSameResults) {
  auto db = MakeProcedureDatabase();
  RegressionModel model(MakeProcedureSpec(*db, test::kYVar));
  ASSERT_EQ(model.Run(), 0);
  // Copied before the estimation is freed, so that the second run is compared with the first run's
  // numbers and not with itself.
  Matrix first(model.GetTheta());
  Matrix firstV;
  model.GetVarianceMatrix(firstV);
  const double mse = model.GetMeanSquareError();
  model.FreeEstimation();
  ASSERT_EQ(model.Run(), 0);
  EXPECT_TRUE(model.GetTheta().Equals(first));
  Matrix v;
  model.GetVarianceMatrix(v);
  EXPECT_TRUE(v.Equals(firstV));
  EXPECT_EQ(model.GetMeanSquareError(), mse);
  // A count carried over from the first run would give 158.
  EXPECT_EQ(model.GetRecordCount(), 79);
}

TEST(RegressionModel, ResultsDoNotDependOnChunkingOfManyRecords) {
  // The sample copied 150 times (11,850 records, three chunks) has the sample's estimates.
  const int copies = 150;
  auto db = test::MakeCopiedProcedureDatabase(copies);
  RegressionModel model(MakeProcedureSpec(*db, test::kYVar));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  const Reference ref = LoadReference("regression_full");
  // Repeating all records equally often multiplies both sides of the normal equations by 150,
  // which leaves their solution unchanged. The sums are rounded differently, though, hence a
  // tolerance other than kCoefficient.
  for (int i = 0; i < 4; ++i) QV_EXPECT_NEAR(model.GetTheta().At(i, 0), ref.coef[static_cast<std::size_t>(i)][0], test::tol::kEstimate);
  QV_EXPECT_NEAR(model.GetMeanSquareError(), ref.tests[6], test::tol::kEstimate);
  EXPECT_EQ(model.GetRecordCount(), 79 * copies);
}

TEST(RegressionModel, PredictedValuesFillTheRunsRecordsOnly) {
  auto db = MakeProcedureDatabase();
  RegressionModel model(MakeProcedureSpec(*db, test::kYVar));
  ASSERT_EQ(model.Run(), 0);
  ASSERT_EQ(model.CreateResultVariable("YHAT", "Predicted score"), 0);
  const int index = db->FindVariable("YHAT");
  ASSERT_GE(index, 0);
  EXPECT_EQ(db->GetVariableDisplayName(index), "Predicted score");
  const Matrix& b = model.GetTheta();
  for (std::int64_t r = 0; r < 79; ++r) {
    // Parameter 0 is the constant; the slopes follow in the order of the independents.
    const double expected = b.At(0, 0) + b.At(1, 0) * db->GetValue(r, test::kX1Var) +
                            b.At(2, 0) * db->GetValue(r, test::kX2Var) + b.At(3, 0) * db->GetValue(r, test::kX3Var);
    QV_EXPECT_NEAR(db->GetValue(r, index), expected, test::tol::kLinearAlgebra);
  }
  // The record left out of the run keeps the missing value.
  EXPECT_EQ(db->GetValue(79, index), kMissingValue);
  // A name that is taken is refused; an empty label gives the name as the label.
  EXPECT_EQ(model.CreateResultVariable("YHAT", "Again"), -1);
  ASSERT_EQ(model.CreateResultVariable("YHAT2", ""), 0);
  EXPECT_EQ(db->GetVariableDisplayName(db->FindVariable("YHAT2")), "YHAT2");
}

TEST(RegressionModel, PredictedValuesNeedARunAndRoomInTheDatabase) {
  // The 0 leaves no reserve for new variables, so even after a successful run there is no room for
  // the predicted values.
  auto db = MakeProcedureDatabase(0);
  RegressionModel model(MakeProcedureSpec(*db, test::kYVar));
  EXPECT_EQ(model.CreateResultVariable("YHAT", "Before the run"), -1);
  ASSERT_EQ(model.Run(), 0);
  // The return value is the same -1 as before the run; the database's error flag tells that the
  // lack of room was the cause here.
  EXPECT_EQ(model.CreateResultVariable("YHAT", "No reserve"), -1);
  EXPECT_TRUE(db->HasError());
}

TEST(RegressionModel, PredictedValuesNeedTheEstimatesOfTheRun) {
  auto db = MakeProcedureDatabase();
  RegressionModel model(MakeProcedureSpec(*db, test::kYVar));
  ASSERT_EQ(model.Run(), 0);
  model.FreeEstimation();
  EXPECT_EQ(model.CreateResultVariable("YHAT", "After the estimation was freed"), -1);
  // The refusal has to come before the variable is inserted, or an unfilled column would stay
  // behind in the database.
  EXPECT_EQ(db->FindVariable("YHAT"), -1);
}

TEST(RegressionModel, VarianceCommandAndSimulationOutputUseTheParameterLabels) {
  auto db = MakeProcedureDatabase();
  RegressionModel model(MakeProcedureSpec(*db, test::kYVar));
  ASSERT_EQ(model.Run(), 0);
  Matrix v;
  model.GetVarianceMatrix(v);
  // Row 0 and column 0 hold labels, so the covariance of parameters i and j is in row i + 1, cell
  // j + 1: row 3, cell 4 is v(2, 3).
  Table& variance = model.GetCommandResult(statmodel_commands::kVarianceMatrix);
  EXPECT_EQ(variance.GetRow(0).GetCell(1)->GetText(), "Constant");
  EXPECT_EQ(variance.GetRow(0).GetCell(2)->GetText(), "Hours of study");
  EXPECT_EQ(variance.GetRow(3).GetCell(0)->GetText(), "X2");
  EXPECT_EQ(variance.GetRow(3).GetCell(4)->GetValue(), v.At(2, 3));

  // One simulation line: each estimate and its standard error as "%12.6f ".
  std::ostringstream line;
  model.WriteEstimates(line);
  std::string expected;
  for (int i = 0; i < 4; ++i) {
    expected += FormatDouble("%12.6f", model.GetTheta().At(i, 0)) + " ";
    expected += FormatDouble("%12.6f", std::sqrt(v.At(i, i))) + " ";
  }
  EXPECT_EQ(line.str(), expected);
  std::ostringstream missing;
  model.WriteMissingEstimates(missing);
  std::string placeholders;
  // Four parameters with two values each make eight placeholders, as wide as real values, so that
  // columns stay aligned across simulation lines.
  for (int i = 0; i < 8; ++i) placeholders += "99999.999900 ";  // 12 characters wide
  EXPECT_EQ(missing.str(), placeholders);
  // The header names the same values in the same order.
  Table& header = model.BuildEstimatesTable();
  // Parameter i has its estimate in row 2 + 2i and its standard error in row 3 + 2i; for i = 1 the
  // latter is row 5.
  EXPECT_EQ(header.GetRow(2).GetCell(0)->GetText(), "Constant");
  EXPECT_EQ(header.GetRow(5).GetCell(0)->GetText(), "Std. Err Hours of study");
}

TEST(RegressionModel, WaldTestOfTheSlopesEqualsTheAdjustedTest) {
  auto db = MakeProcedureDatabase();
  RegressionModel model(MakeProcedureSpec(*db, test::kYVar));
  ASSERT_EQ(model.Run(), 0);
  double df2 = 0.0, f = 0.0, p = 0.0;
  // Indexes are parameter numbers, so 0, the constant, is left out. The outputs come as df2, F, p,
  // another order than in AdjustedWaldTest.
  model.WaldTestForParameters({1, 2, 3}, df2, f, p);
  const Reference ref = LoadReference("regression_full");
  QV_EXPECT_NEAR(f, ref.tests[1], kCoefficientSE);
  EXPECT_EQ(df2, ref.tests[3]);
  QV_EXPECT_NEAR(p, ref.tests[4], test::tol::kDerivedProbability);
}

TEST(RegressionModel, ConstructionWritesNamesCommandsAndPage) {
  auto db = MakeProcedureDatabase();
  // A bare spec is enough, since construction alone fills in the type code and names; Run is not
  // called.
  RegressionModel model(std::make_unique<ModelSpec>(db.get()));
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 12);
  EXPECT_EQ(model.GetModelSpec()->GetLongName(), "Regression");
  EXPECT_EQ(model.GetShortName(), "REG");
  std::vector<std::pair<int, std::string>> commands;
  int id = 0;
  // Starts the listing; NextCommand then returns 0 for as long as it delivers a command.
  model.FirstCommand();
  std::string text;
  while (model.NextCommand(id, text) == 0) commands.emplace_back(id, text);
  const std::vector<std::pair<int, std::string>> tail = {
      {708, "&T-Tests"}, {701, "&Predicted Value"}, {725, "&Wald test for multiple parameters"}};
  // Fatal, because end() - 3 below is undefined for a shorter list. Commands ahead of the last
  // three are not compared.
  ASSERT_GE(commands.size(), tail.size());
  const std::vector<std::pair<int, std::string>> last(commands.end() - 3, commands.end());
  EXPECT_EQ(last, tail);
  ParamInputSpec page;
  model.GetParamInputSpec(page);
  EXPECT_EQ(page.IndependentList, 0x4Du);
  EXPECT_EQ(page.DependentList, 0x8Bu);
  EXPECT_EQ(page.DesignLists, 0x1u);
  EXPECT_EQ(page.ConstantOption, 0x1u);
  EXPECT_EQ(page.CutScores, 0u);
  EXPECT_EQ(page.OptimizationSettings, 0u);
}

// ---------------------------------------------------------------------------------
// Failing runs end with their message and state

TEST(RegressionModel, SingularCrossProductsFailWithTheMatrixMessage) {
  auto db = MakeProcedureDatabase();
  // A regressor that is 0 on every record.
  const int zero = db->AddNewVariable("ZERO", "", 'D', 0, false);
  ASSERT_GE(zero, 0);
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, zero, 0.0);
  // A column of zeros gives a zero row and column in the cross-products, so elimination finds no
  // pivot for it.
  RegressionModel model(MakeProcedureSpec(*db, test::kYVar, Design::kFull, {test::kX1Var, zero}));
  EXPECT_NE(model.Run(), 0);
  // A successful run ends in state 1 too, so the state shows that the run is over and IsFailed
  // shows how it went.
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_TRUE(model.IsFailed());
  const std::string status = test::TakeStatusText(model);
  EXPECT_TRUE(status == matrix_messages::kGaussJordanSingular1 || status == matrix_messages::kGaussJordanSingular2)
      << status;
}

TEST(RegressionModel, NoValidRecordsAbortsWithTheDatabaseMessage) {
  auto db = MakeProcedureDatabase();
  db->SetFilter("X1 > 1000");
  RegressionModel model(MakeProcedureSpec(*db, test::kYVar));
  // An aborted run returns 2, whether the filter leaves no records, as here, or the run was
  // cancelled.
  EXPECT_EQ(model.Run(), 2);
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_EQ(test::TakeStatusText(model), "There are no valid observations!");
}

TEST(RegressionModel, CancelledRunEndsAborted) {
  auto db = MakeProcedureDatabase();
  RegressionModel model(MakeProcedureSpec(*db, test::kYVar));
  // Cancelling comes before Run, so Run must honour a request already made and not reset it on
  // entry.
  model.Cancel();
  EXPECT_EQ(model.Run(), 2);
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_FALSE(model.HasResults());
}

TEST(RegressionModel, ModelWithoutParametersIsRefused) {
  auto db = MakeProcedureDatabase();
  auto spec = MakeProcedureSpec(*db, test::kYVar, Design::kFull, {});
  // With no independents either, dropping the constant leaves zero parameters.
  spec->NoConstant = 1;
  RegressionModel model(std::move(spec));
  EXPECT_NE(model.Run(), 0);
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_FALSE(model.HasResults());
  // The procedure's own text, or the base's where the base refuses the run first.
  const std::string status = test::TakeStatusText(model);
  // rfind from position 0 can match at the start alone, so this checks how the text begins; the
  // two checks together accept either wording.
  EXPECT_EQ(status.rfind("The model", 0), 0u) << status;
  EXPECT_NE(status.find("no parameters to estimate"), std::string::npos) << status;
}

}  // namespace
}  // namespace qv
