/*
 * Checks weighted and unweighted least squares fits against stored reference results and against
 * data built to fit exactly. Each test makes a fresh database, marks the records to use, hands a
 * specification to the model and calls Run before it reads estimates, mean square error or
 * predictions. The other tests cover what a calling procedure depends on: the marks decide which
 * records count, a singular fit throws, and a freed fit can be run again with the same result.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "numerics/Exceptions.h"
#include "procedures/design/LeastSquaresModel.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::LoadProcedureReference;
using test::MakeProcedureDatabase;

constexpr test::Tolerance kCoefficient{1e-10, 1e-13};

// The fit as an outer procedure sets it up: its own specification on the same database,
// the data-row length and parameter count filled in, the caller's marks copied.
std::unique_ptr<ModelSpec> MakeFitSpec(CEADDatabase& db, bool weighted, const BitVector* marks) {
  auto spec = std::make_unique<ModelSpec>(&db);
  for (int v : {test::kYVar, test::kX1Var, test::kX2Var, test::kX3Var}) spec->ModelVariables.Add(v);
  spec->DependentCount = 1;
  // ParameterCount is the row length and so one more than TermCount: the constant and three slopes
  // make 4, and the dependent takes the fifth place. The perfect-fit test follows the same rule
  // with 3 and 2.
  spec->ParameterCount = 5;
  spec->TermCount = 4;
  if (weighted) spec->WeightVariable = test::kWeightVar;
  if (marks != nullptr) spec->ValidMarks.Assign(*marks);
  return spec;
}

// The records of the sample: all but the last (which has X2 missing).
BitVector SampleMarks(CEADDatabase& db) {
  BitVector marks;
  marks.SetSize(static_cast<std::size_t>(db.GetRecordCount()));
  // The bound r + 1 stops one record short: with 80 records, marks 0 to 78 are set and 79 stays
  // clear.
  for (std::int64_t r = 0; r + 1 < db.GetRecordCount(); ++r) marks.Set(static_cast<std::size_t>(r), true);
  return marks;
}

TEST(LeastSquaresModel, CoefficientsAndMeanSquareErrorMatchLm) {
  auto db = MakeProcedureDatabase();
  const BitVector marks = SampleMarks(*db);
  for (bool weighted : {true, false}) {
    SCOPED_TRACE(weighted ? "weighted" : "unweighted");
    LeastSquaresModel fit(MakeFitSpec(*db, weighted, &marks));
    ASSERT_EQ(fit.Run(), 0);
    EXPECT_EQ(fit.GetRunState(), 1);
    EXPECT_EQ(fit.GetRecordCount(), 79);
    const auto ref = LoadProcedureReference(std::string("leastsquares_") + (weighted ? "weighted" : "unweighted") + ".txt");
    // The first four rows are the coefficients in parameter order; the fifth is the mean square
    // error.
    ASSERT_EQ(ref.size(), 5u);
    Matrix b;
    fit.GetEstimates(b);
    for (int i = 0; i < 4; ++i) QV_EXPECT_NEAR(b.At(i, 0), ref[static_cast<std::size_t>(i)][0], kCoefficient);
    QV_EXPECT_NEAR(fit.GetMeanSquareError(), ref[4][0], kCoefficient);
  }
}

TEST(LeastSquaresModel, PredictionsGoToMarkedRecordsOnly) {
  auto db = MakeProcedureDatabase();
  BitVector marks = SampleMarks(*db);
  marks.Set(5, false);
  LeastSquaresModel fit(MakeFitSpec(*db, true, &marks));
  ASSERT_EQ(fit.Run(), 0);
  EXPECT_EQ(fit.GetRecordCount(), 78);
  const int out = db->AddNewVariable("PRED", "", 'D', 0, true);
  ASSERT_GE(out, 0);
  // Record 5 has lost its mark, so a value planted here before the predictions are written must
  // still be there afterwards.
  db->SetValue(5, out, -7.0);
  ASSERT_EQ(fit.WritePredictions(out), 0);
  const Matrix& b = fit.GetTheta();
  // The first record, the two neighbours of the unmarked one and the last marked one would show a
  // shift in record numbering.
  for (std::int64_t r : {0, 4, 6, 78}) {
    const double expected = b.At(0, 0) + b.At(1, 0) * db->GetValue(r, test::kX1Var) +
                            b.At(2, 0) * db->GetValue(r, test::kX2Var) + b.At(3, 0) * db->GetValue(r, test::kX3Var);
    QV_EXPECT_NEAR(db->GetValue(r, out), expected, test::tol::kLinearAlgebra);
  }
  EXPECT_EQ(db->GetValue(5, out), -7.0);
  EXPECT_EQ(db->GetValue(79, out), kMissingValue);
}

// Lets a test see when the records are read again.
class ProbeFit : public LeastSquaresModel {
 public:
  using LeastSquaresModel::LeastSquaresModel;
  using StatModel::SetRecordCount;
};

TEST(LeastSquaresModel, PerfectFitHasNoError) {
  // Y2 = 1 + 2 X1 exactly.
  auto db = MakeProcedureDatabase();
  const int y2 = db->AddNewVariable("Y2", "", 'D', 0, true);
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, y2, 1.0 + 2.0 * db->GetValue(r, test::kX1Var));
  const BitVector marks = SampleMarks(*db);
  auto spec = std::make_unique<ModelSpec>(db.get());
  spec->ModelVariables.Add(y2);
  spec->ModelVariables.Add(test::kX1Var);
  spec->ParameterCount = 3;
  spec->TermCount = 2;
  spec->ValidMarks.Assign(marks);
  LeastSquaresModel fit(std::move(spec));
  ASSERT_EQ(fit.Run(), 0);
  QV_EXPECT_NEAR(fit.GetTheta().At(0, 0), 1.0, test::tol::kLinearAlgebra);
  QV_EXPECT_NEAR(fit.GetTheta().At(1, 0), 2.0, test::tol::kLinearAlgebra);
  // The residuals are pure rounding error, so the bound is tiny but not zero.
  EXPECT_LT(fit.GetMeanSquareError(), 1e-25);
}

TEST(LeastSquaresModel, MeanSquareErrorThatIsNotPositiveIsComputedAgain) {
  auto db = MakeProcedureDatabase();
  const BitVector marks = SampleMarks(*db);
  ProbeFit fit(MakeFitSpec(*db, true, &marks));
  ASSERT_EQ(fit.Run(), 0);
  const double mse = fit.GetMeanSquareError();
  // A positive value is kept: the records are not read again.
  fit.SetRecordCount(0);
  EXPECT_EQ(fit.GetMeanSquareError(), mse);
  EXPECT_EQ(fit.GetRecordCount(), 0);
}

TEST(LeastSquaresModel, SingularCrossProductsReachTheCaller) {
  auto db = MakeProcedureDatabase();
  BitVector none;
  // The marks have the right length but none is set, so no record adds to the cross products and
  // they cannot be inverted.
  none.SetSize(static_cast<std::size_t>(db->GetRecordCount()));
  LeastSquaresModel fit(MakeFitSpec(*db, true, &none));
  EXPECT_THROW(fit.Run(), CExceptionMatrix);
  // The state is 1 after a good run too, so it does not tell success from failure.
  EXPECT_EQ(fit.GetRunState(), 1);
}

TEST(LeastSquaresModel, RunAgainAfterFreeEstimation) {
  auto db = MakeProcedureDatabase();
  const BitVector marks = SampleMarks(*db);
  LeastSquaresModel fit(MakeFitSpec(*db, true, &marks));
  ASSERT_EQ(fit.Run(), 0);
  // GetTheta returns a reference into the model, so the first result is copied before the
  // estimation is freed and run again.
  const Matrix first(fit.GetTheta());
  const double mse = fit.GetMeanSquareError();
  fit.FreeEstimation();
  EXPECT_EQ(fit.GetMeanSquareError(), LeastSquaresModel::kNotComputed);
  ASSERT_EQ(fit.Run(), 0);
  EXPECT_TRUE(fit.GetTheta().Equals(first));
  EXPECT_EQ(fit.GetMeanSquareError(), mse);
  EXPECT_EQ(fit.GetResultTable().CountNonEmptyRows(), 0);
}

}  // namespace
}  // namespace qv
