/*
 * Checks the generalized multinomial logit procedure against results from R and against properties
 * the fit must have. Most tests add a three-valued dependent to a fresh database, build a
 * specification, run the model and then read its results. The index lists rely on one parameter
 * order: a block for each category but the reference, led by its constant if there is one, and
 * then the variance parameters. Tests that allow one iteration look at starting values, labels or
 * single passes rather than at a finished fit. The closing test compares whole result tables with
 * stored text.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/spec/ParamInputSpec.h"
#include "numerics/TestStatistic.h"
#include "procedures/common/LinkFunctions.h"
#include "procedures/design/GenMultinomialLogitModel.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/FiniteDifference.h"
#include "tests/support/GoldenText.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::Design;
using test::MakeProcedureDatabase;
using test::MakeProcedureSpec;

// multinom's own optimum is within about 1e-7 of the maximum (its score there is about
// 5e-6), and without variance predictors the outer-product steps come as close.
constexpr test::Tolerance kEstimate{1e-6, 1e-9};
constexpr test::Tolerance kVariance{1e-6, 1e-12};
// With a variance parameter the outer-product steps converge slowly (some 600 passes
// here): the change of ln L falls below its rounding, about 1e-14, while the estimates
// are still some 1e-6 short of the maximum that R's Newton steps reach.
constexpr test::Tolerance kSlowEstimate{1e-5, 1e-9};
constexpr test::Tolerance kSlowVariance{1e-5, 1e-12};
// The log likelihood can be held much tighter than the estimates: it is flat at its maximum, so an
// error of 1e-6 in an estimate changes it by the order of 1e-12.
constexpr test::Tolerance kLogLikelihood{1e-12, 0.0};

std::vector<std::vector<double>> LoadMultinomialReference(const std::string& name) {
  return test::ReadReferenceTable(test::TestDataPath("procedures/multinomial/" + name));
}

// The nominal dependent of tests/reference/multinomial_reference.R: 1 when Y < 2.2, else
// 2 when B = 0, else 4. Returns its variable index.
int AddNominalDependent(CEADDatabase& db) {
  const int m = db.AddNewVariable("M", "Track", 'D', 0, true);
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) {
    const double y = db.GetValue(r, test::kYVar);
    // Y = 2.0 gives 1 whatever B is; Y = 3.0 gives 2 when B is 0 and 4 otherwise. The codes skip
    // 3, so the tests also show that categories are the distinct values found, not a consecutive
    // range.
    db.SetValue(r, m, y < 2.2 ? 1.0 : db.GetValue(r, test::kBVar) == 0.0 ? 2.0 : 4.0);
  }
  return m;
}

// One model of the comparison with R. The default tolerances suit a model without variance
// predictors; one with them has to pass the slower pair.
struct Model {
  const char* prefix;             // testdata/procedures/multinomial/<prefix>_*.txt
  std::vector<int> independents;  // mean predictors
  std::vector<int> variance;      // variance predictors
  // A category block holds its constant and one slope for each mean predictor, so the second
  // constant sits at 1 + the number of predictors: 4 for three predictors, 3 for two.
  std::vector<int> constants;     // indexes of the category constants
  test::Tolerance estimateTolerance = kEstimate;
  test::Tolerance varianceTolerance = kVariance;
};
// GoogleTest finds this overload by argument type and prints the prefix for a failing case instead
// of the raw bytes of the struct.
void PrintTo(const Model& m, std::ostream* out) { *out << m.prefix; }

std::unique_ptr<ModelSpec> MakeMultinomialSpec(CEADDatabase& db, int dependent, const Model& m,
                                               Design design = Design::kFull) {
  auto spec = MakeProcedureSpec(db, dependent, design, m.independents);
  // The variance predictors travel in the specification's By list, which this procedure's
  // parameter page captions accordingly.
  for (int v : m.variance) spec->ByVariables.Add(v);
  // The limit has to lie well above the roughly 600 passes that a model with a variance parameter
  // takes, or the run would stop before it converges.
  spec->MaxIterations = 3000;
  return spec;
}

// Eight parameters: two blocks of a constant and three slopes, with the constants at 0 and 4.
const Model kNoGamma{"mnl_nogamma", {test::kX1Var, test::kX2Var, test::kX3Var}, {}, {0, 4}};
// Seven parameters: two blocks of a constant and two slopes, then the variance parameter at 6.
const Model kGamma{"mnl_gamma", {test::kX1Var, test::kX2Var}, {test::kX3Var}, {0, 3}, kSlowEstimate, kSlowVariance};

class MultinomialAgainstR : public ::testing::TestWithParam<Model> {};

// Fits one model and compares it with three R tables: the coefficients with their p-values, the
// variance matrix, and one row of overall tests. The size of the coefficient table sets the
// expected number of parameters.
TEST_P(MultinomialAgainstR, EstimatesVarianceAndTestsMatch) {
  const Model& m = GetParam();
  auto db = MakeProcedureDatabase();
  const int dependent = AddNominalDependent(*db);
  GenMultinomialLogitModel model(MakeMultinomialSpec(*db, dependent, m));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  EXPECT_TRUE(model.IsConverged());
  EXPECT_EQ(model.GetRecordCount(), 79);
  EXPECT_EQ(model.GetCategoryCount(), 3);
  EXPECT_EQ(model.GetExcludedCount(), 0);

  const auto coef = LoadMultinomialReference(std::string(m.prefix) + "_coef.txt");
  const auto vcov = LoadMultinomialReference(std::string(m.prefix) + "_vcov.txt");
  // The single row holds, in order, the degrees of freedom, F, its two degrees of freedom, its
  // p-value and the log likelihood.
  const auto tests = LoadMultinomialReference(std::string(m.prefix) + "_tests.txt").at(0);
  const int n = static_cast<int>(coef.size());
  // Has to stop the test on a mismatch, because n bounds every index into the estimates and the
  // variance matrix below.
  ASSERT_EQ(model.GetParameterCount(), n);
  EXPECT_EQ(model.GetDegreesOfFreedom(), tests[0]);
  QV_EXPECT_NEAR(model.GetLogLikelihood(), tests[5], kLogLikelihood);
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int i = 0; i < n; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    QV_EXPECT_NEAR(model.GetTheta().At(i, 0), coef[ui][0], m.estimateTolerance);
    for (int j = 0; j < n; ++j) QV_EXPECT_NEAR(v.At(i, j), vcov[ui][static_cast<std::size_t>(j)], m.varianceTolerance);
    TestStatistic t;
    t.firstIndex = static_cast<std::int16_t>(i);
    // The second index names no parameter, so the test is about parameter i alone, here against
    // the value 0.
    t.secondIndex = -1;
    model.TestAgainstValue(t, 0.0, 0.0, 0.0, TestStatistic::kStudentT);
    QV_EXPECT_NEAR(t.pValue, coef[ui][3], m.varianceTolerance);
  }
  // Every parameter but the category constants.
  std::vector<int> tested;
  for (int i = 0; i < n; ++i) {
    // For the model with a variance parameter this leaves 1, 2, 4, 5 and 6, so the variance
    // parameter is part of the Wald test.
    if (std::find(m.constants.begin(), m.constants.end(), i) == m.constants.end()) tested.push_back(i);
  }
  EXPECT_EQ(model.WaldTestIndexes(), tested);
  EXPECT_EQ(model.GetWaldTestSize(), static_cast<int>(tested.size()));
  double f = 0.0, p = 0.0, df1 = 0.0, df2 = 0.0;
  model.AdjustedWaldTest(f, p, df1, df2);
  QV_EXPECT_NEAR(f, tests[1], m.varianceTolerance);
  EXPECT_EQ(df1, tests[2]);
  EXPECT_EQ(df2, tests[3]);
  QV_EXPECT_NEAR(p, tests[4], m.varianceTolerance);
}

// The prefix becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Models, MultinomialAgainstR, ::testing::Values(kNoGamma, kGamma),
                         [](const auto& info) { return std::string(info.param.prefix); });

// Denies having a record evaluation, so the run goes through the per-record slots instead of the
// chunk slot. Its results are the yardstick for the threaded runs.
class RecordSlotsOnly : public GenMultinomialLogitModel {
 public:
  using GenMultinomialLogitModel::GenMultinomialLogitModel;
  bool HasRecordEvaluation() const override { return false; }
};

TEST(GenMultinomialLogitModel, RecordSlotsAndChunkSlotAgreeToTheLastBitOnAnyThreadCount) {
  // Sixty copies of the sample make enough records for more than one chunk; with a single chunk
  // the number of threads could make no difference.
  auto db = test::MakeCopiedProcedureDatabase(60);
  const int dependent = AddNominalDependent(*db);
  RecordSlotsOnly serial(MakeMultinomialSpec(*db, dependent, kGamma));
  serial.SetThreadCount(1);
  ASSERT_EQ(serial.Run(), 0) << test::TakeStatusText(serial);
  Matrix vs;
  serial.GetVarianceMatrix(vs);
  for (int threads : {1, 3, 8}) {
    GenMultinomialLogitModel chunked(MakeMultinomialSpec(*db, dependent, kGamma));
    chunked.SetThreadCount(threads);
    ASSERT_EQ(chunked.Run(), 0);
    // The comparison is exact. Floating-point sums depend on the order of addition, so the result
    // of each chunk has to be combined in an order that does not depend on which thread finishes
    // first.
    EXPECT_TRUE(chunked.GetTheta().Equals(serial.GetTheta())) << threads << " threads";
    Matrix vc;
    chunked.GetVarianceMatrix(vc);
    EXPECT_TRUE(vc.Equals(vs)) << threads << " threads";
    EXPECT_EQ(chunked.GetLogLikelihood(), serial.GetLogLikelihood());
  }
  const auto coef = LoadMultinomialReference("mnl_gamma_coef.txt");
  // Copying the sample multiplies the log likelihood by 60 and leaves its maximum in place, so the
  // estimates of the single sample still apply.
  for (int i = 0; i < 7; ++i) QV_EXPECT_NEAR(serial.GetTheta().At(i, 0), coef[static_cast<std::size_t>(i)][0], kSlowEstimate);
}

// A procedure whose estimates the test sets, evaluated one pass at a time.
class Probe : public GenMultinomialLogitModel {
 public:
  using GenMultinomialLogitModel::GenMultinomialLogitModel;
  using StatModel::Theta;
};

// Compares the gradient that a pass accumulates with numerical derivatives of the log likelihood
// from further passes. A score term that does not belong to the likelihood shows up here without
// any outside reference.
TEST(GenMultinomialLogitModel, ScoreIsTheDerivativeOfTheLogLikelihood) {
  auto db = MakeProcedureDatabase();
  const int dependent = AddNominalDependent(*db);
  // Two blocks of a constant and one slope, then two variance parameters: six in all, so the
  // derivatives for more than one variance predictor are covered.
  const Model twoScales{"", {test::kX1Var}, {test::kX2Var, test::kX3Var}, {}};
  for (const Model* m : {&kGamma, &twoScales}) {
    auto spec = MakeMultinomialSpec(*db, dependent, *m);
    spec->SkipVariance = 1;
    // The run serves to set up the categories and the parameter count; its estimates are
    // overwritten before each pass below.
    spec->MaxIterations = 1;
    Probe model(std::move(spec));
    ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
    const int n = model.GetParameterCount();
    Matrix at(n, 1);
    // Gives 0.3, 0.2, 0.1, 0.0, -0.1 and then 0.3 again: a point away from the maximum, where the
    // score is not close to zero and an error in it can be seen.
    for (int i = 0; i < n; ++i) at.At(i, 0) = 0.3 - 0.1 * (i % 5);
    // Puts the given estimates in place, makes one pass over the records and returns the log
    // likelihood. The gradient sum of that pass stays in the model until the next call replaces
    // it.
    auto pass = [&](const Matrix& theta) {
      model.Theta().Assign(theta);
      EXPECT_EQ(model.RunIterationPass(), 0);
      return model.GetLogLikelihood();
    };
    pass(at);
    // Copied at once, because every pass made for the differences below overwrites the model's own
    // sum.
    const Matrix g(model.GetGradientSum());
    for (int i = 0; i < n; ++i) {
      auto lnL = [&](double t) {
        Matrix moved(at);
        moved.At(i, 0) = t;
        return pass(moved);
      };
      // For the first parameter the likelihood is evaluated close to either side of 0.3 while the
      // others stay at their values in at.
      QV_EXPECT_NEAR(g.At(i, 0), test::CentralDifference(lnL, at.At(i, 0), 1e-5), test::tol::kDerivative);
    }
  }
}

TEST(GenMultinomialLogitModel, StartingConstantsAreTheLogOddsOfTheWeightedCounts) {
  auto db = MakeProcedureDatabase();
  test::ExcludeExtraRecord(*db);
  const int dependent = AddNominalDependent(*db);
  auto spec = MakeMultinomialSpec(*db, dependent, kGamma);
  // With one iteration no step is taken after the pass, so the estimates read below are still the
  // starting values.
  spec->MaxIterations = 1;
  spec->SkipVariance = 1;
  GenMultinomialLogitModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0);
  double w1 = 0.0, w2 = 0.0, w4 = 0.0;
  // The bound leaves out the last record, which was excluded above, so these sums cover the same
  // 79 records as the run.
  for (std::int64_t r = 0; r < 79; ++r) {
    const double w = db->GetValue(r, test::kWeightVar);
    const double c = db->GetValue(r, dependent);
    (c == 1.0 ? w1 : c == 2.0 ? w2 : w4) += w;
  }
  // +ln(w_k / w_0), w_0 the weight of the reference category 1.
  QV_EXPECT_NEAR(model.GetTheta().At(0, 0), std::log(w2 / w1), test::tol::kLinearAlgebra);
  // Index 3 is the constant of category 4, after the constant and two slopes of category 2.
  QV_EXPECT_NEAR(model.GetTheta().At(3, 0), std::log(w4 / w1), test::tol::kLinearAlgebra);
  // The four slopes and the variance parameter start at exactly 0.
  for (int i : {1, 2, 4, 5, 6}) EXPECT_EQ(model.GetTheta().At(i, 0), 0.0);
}

// Start values the specification gives for every parameter replace the default start (a
// replicate fit starts from the full-sample estimates); one left out keeps the default.
TEST(GenMultinomialLogitModel, GivenStartValuesReplaceTheDefaultStart) {
  auto db = MakeProcedureDatabase();
  const int dependent = AddNominalDependent(*db);
  // In parameter order: three values for category 2, three for category 4, and one for the
  // variance parameter.
  const std::vector<double> start = {0.5, -0.25, 0.125, 0.75, -0.5, 0.25, 0.0625};
  for (bool all : {true, false}) {
    SCOPED_TRACE(all);
    auto spec = MakeMultinomialSpec(*db, dependent, kGamma);
    spec->MaxIterations = 1;
    spec->SkipVariance = 1;
    spec->StartValues = start;
    spec->StartValueGiven.assign(start.size(), 1);
    // One missing flag is enough to drop the whole set: the checks below then expect 0 for each
    // slope and the variance parameter, also for those whose value was given.
    if (!all) spec->StartValueGiven[2] = 0;
    GenMultinomialLogitModel model(std::move(spec));
    ASSERT_EQ(model.Run(), 0);
    ASSERT_EQ(model.GetParameterCount(), static_cast<int>(start.size()));
    for (int i = 0; i < model.GetParameterCount(); ++i) {
      // The constants are passed over in the second case because their default is the log odds of
      // the counts, not 0; the test of the starting constants covers that.
      const bool constant = i == 0 || i == 3;
      if (all) {
        EXPECT_EQ(model.GetTheta().At(i, 0), start[static_cast<std::size_t>(i)]);
      } else if (!constant) {
        EXPECT_EQ(model.GetTheta().At(i, 0), 0.0);
      }
    }
  }
}

// The same amount is taken from each predictor, so their differences, and with them the
// probabilities, do not change. In the last case the gap of 700 between the first two is still
// there between -400 and 300.
TEST(GenMultinomialLogitModel, RecentringFollowsTheBound) {
  struct Case {
    std::vector<double> eta;
    std::vector<double> expected;
    bool excluded;
  };
  const std::vector<Case> cases = {
      // Within the bound nothing moves.
      {{0.0, 300.0, -300.0}, {0.0, 300.0, -300.0}, false},
      // K = 2, eta_1 = -400: mean -200, so 200 and -200, kept.
      {{0.0, -400.0}, {200.0, -200.0}, false},
      // K = 3, eta = (0, 700, -10): mean 230 gives -230, 470, -240; the largest is 170
      // above the bound, so -400, 300, -410: excluded.
      {{0.0, 700.0, -10.0}, {-400.0, 300.0, -410.0}, true},
  };
  for (const Case& c : cases) {
    // The function shifts the array in place, so it works on a copy and the case itself stays as
    // written.
    std::vector<double> eta = c.eta;
    EXPECT_EQ(RecentreLinearPredictors(static_cast<int>(eta.size()), eta.data()), c.excluded);
    for (std::size_t k = 0; k < eta.size(); ++k) EXPECT_EQ(eta[k], c.expected[k]) << k;
  }
}

TEST(GenMultinomialLogitModel, LogProbabilitiesStayFiniteForExtremePredictors) {
  // Two categories are the binary logit: ln P_1 = ln sigmoid(eta_1), ln P_0 = ln
  // sigmoid(-eta_1) (LinkFunctions, checked against R's plogis).
  for (double e : {-300.0, -40.0, -1.5, 0.0, 0.7, 30.0, 300.0}) {
    const double eta[2] = {0.0, e};
    double prob[2];
    // Both functions get the same log probability by different routes, and the second call swaps
    // the category and with it the sign of e.
    QV_EXPECT_NEAR(MultinomialLogProbability(2, 1, eta, prob), LogSigmoid(e), test::tol::kSpecialFunction);
    QV_EXPECT_NEAR(MultinomialLogProbability(2, 0, eta, prob), LogSigmoid(-e), test::tol::kSpecialFunction);
    EXPECT_TRUE(std::isfinite(prob[0]) && std::isfinite(prob[1]));
    QV_EXPECT_NEAR(prob[0] + prob[1], 1.0, test::tol::kLinearAlgebra);
  }
  // Far beyond what exp can hold: the shifts leave ln P finite.
  const double eta[3] = {0.0, 1000.0, -1000.0};
  double prob[3];
  // The other two terms are exp(-1000) and exp(-2000) relative to the largest. Both underflow to
  // 0, so the log of the sum is exactly 0.
  EXPECT_EQ(MultinomialLogProbability(3, 1, eta, prob), 0.0);
  // The result is the predictor less the largest one, -1000 - 1000. Taking the log of the
  // probability would fail, since exp(-2000) is 0 in a double.
  EXPECT_EQ(MultinomialLogProbability(3, 2, eta, prob), -2000.0);
  EXPECT_EQ(prob[1], 1.0);
}

TEST(GenMultinomialLogitModel, ARecordBeyondTheBoundIsExcludedAndCounted) {
  // One record more with an extreme X1: once the slopes move from 0 its predictors run
  // far beyond the bound and it is left out of the run.
  auto db = MakeProcedureDatabase();
  const int dependent = AddNominalDependent(*db);
  // The last record is outside the sample because its X2 is missing; the values set below complete
  // it, so it enters the run as record 80.
  const std::int64_t extra = db->GetRecordCount() - 1;
  db->SetValue(extra, test::kX1Var, 1e7);
  db->SetValue(extra, test::kX2Var, 0.0);
  db->SetValue(extra, dependent, 2.0);
  db->SetValue(extra, test::kStratumVar, 1.0);
  db->SetValue(extra, test::kPsuVar, 11.0);
  GenMultinomialLogitModel model(MakeMultinomialSpec(*db, dependent, kNoGamma));
  const std::int16_t rc = model.Run();
  EXPECT_EQ(rc, 0) << test::TakeStatusText(model);
  EXPECT_EQ(model.GetExcludedCount(), 1);
  // The run begins with 80 usable records and loses one, so the count ends at 79.
  EXPECT_EQ(model.GetRecordCount(), 79);
  // The exclusion also clears the record's mark in the specification, not just the tally.
  EXPECT_FALSE(model.GetModelSpec()->ValidMarks.Test(static_cast<std::size_t>(extra)));
  const std::string row = model.GetResultTable().GetRow(3).GetCell(0)->GetText();
  EXPECT_EQ(row, "1 observations excluded because of extreme probabilities--a numerical necessity, and an indication "
                 "that there may be a problem");
  for (int i = 0; i < model.GetParameterCount(); ++i) EXPECT_TRUE(std::isfinite(model.GetTheta().At(i, 0)));
}

TEST(GenMultinomialLogitModel, ARunAgainStartsFromAnEmptyTallyAndNoExclusion) {
  // The simulation runner frees the estimation and runs the same object again: the
  // second run must count only its own records and exclusions.
  auto db = MakeProcedureDatabase();
  const int dependent = AddNominalDependent(*db);
  const std::int64_t extra = db->GetRecordCount() - 1;
  db->SetValue(extra, test::kX1Var, 1e7);
  db->SetValue(extra, test::kX2Var, 0.0);
  db->SetValue(extra, dependent, 2.0);
  GenMultinomialLogitModel model(MakeMultinomialSpec(*db, dependent, kNoGamma));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  // The estimates are copied and the simulation line is written before the estimation is freed, so
  // both describe the first run.
  const Matrix first(model.GetTheta());
  std::ostringstream line;
  model.WriteEstimates(line);
  model.FreeEstimation();
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  // A tally carried over from the first run would give 2 here.
  EXPECT_EQ(model.GetExcludedCount(), 1);
  EXPECT_EQ(model.GetRecordCount(), 79);
  EXPECT_TRUE(model.GetTheta().Equals(first));
  // The simulation line: each estimate and its standard error, "%12.6f " each.
  std::istringstream fields(line.str());
  std::vector<double> values;
  for (double x = 0.0; fields >> x;) values.push_back(x);
  // Eight parameters, two blocks of four, with two numbers each.
  ASSERT_EQ(values.size(), 16u);
  // Estimates stand at the even positions and standard errors at the odd ones. Six decimals round
  // by at most half a unit in the last place, which is the 5e-7 allowed.
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(values[static_cast<std::size_t>(2 * i)], first.At(i, 0), 5e-7);
}

TEST(GenMultinomialLogitModel, LabelsForAnyCountsOfPredictors) {
  auto db = MakeProcedureDatabase();
  const int dependent = AddNominalDependent(*db);
  // Three variance predictors and two coefficients per category.
  const Model wide{"", {test::kX1Var}, {test::kX2Var, test::kX3Var, test::kBVar}, {}};
  struct Case {
    bool constant;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {true,
       {"2.000000: Constant", "2.000000: Hours of study", "4.000000: Constant", "4.000000: Hours of study",
        "var: X2", "var: X3", "var: Passed"}},
      {false, {"2.000000: Hours of study", "4.000000: Hours of study", "var: X2", "var: X3", "var: Passed"}},
  };
  for (const Case& c : cases) {
    auto spec = MakeMultinomialSpec(*db, dependent, wide);
    spec->NoConstant = c.constant ? 0 : 1;
    // One pass at the starting values: the labels need the categories only.
    spec->MaxIterations = 1;
    spec->SkipVariance = 1;
    GenMultinomialLogitModel model(std::move(spec));
    ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
    ASSERT_EQ(model.GetParameterCount(), static_cast<int>(c.labels.size()));
    for (std::size_t i = 0; i < c.labels.size(); ++i) EXPECT_EQ(model.NewParameterLabel(static_cast<int>(i)), c.labels[i]);
    // The two category constants are left out of the test; without them every parameter is in.
    EXPECT_EQ(model.GetWaldTestSize(), static_cast<int>(c.labels.size()) - (c.constant ? 2 : 0));
  }
}

TEST(GenMultinomialLogitModel, ConstantsOnlyModelTestsTheConstants) {
  auto db = MakeProcedureDatabase();
  test::ExcludeExtraRecord(*db);
  const int dependent = AddNominalDependent(*db);
  // With no predictors the two constants are the only parameters. Leaving them out of the Wald
  // test as usual would leave nothing to test, so here they are what is tested.
  GenMultinomialLogitModel model(MakeMultinomialSpec(*db, dependent, Model{"", {}, {}, {}}));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  EXPECT_EQ(model.WaldTestIndexes(), (std::vector<int>{0, 1}));
  // The constants are the log odds of the weighted shares against the reference.
  double w1 = 0.0, w2 = 0.0, w4 = 0.0;
  for (std::int64_t r = 0; r < 79; ++r) {
    const double w = db->GetValue(r, test::kWeightVar);
    const double c = db->GetValue(r, dependent);
    (c == 1.0 ? w1 : c == 2.0 ? w2 : w4) += w;
  }
  // With weights in the ratio 2 to 1 for categories 1 and 2, for example, the constant would be
  // ln(1/2), about -0.693.
  QV_EXPECT_NEAR(model.GetTheta().At(0, 0), std::log(w2 / w1), test::tol::kEstimate);
  QV_EXPECT_NEAR(model.GetTheta().At(1, 0), std::log(w4 / w1), test::tol::kEstimate);
}

TEST(GenMultinomialLogitModel, OneCategoryIsRefused) {
  auto db = MakeProcedureDatabase();
  const int same = db->AddNewVariable("SAME", "", 'D', 0, true);
  // One value for all records leaves a reference category and nothing to compare with it.
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, same, 3.0);
  GenMultinomialLogitModel model(MakeMultinomialSpec(*db, same, kNoGamma));
  EXPECT_NE(model.Run(), 0);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_EQ(test::TakeStatusText(model), "The dependent variable must take at least two values");
}

TEST(GenMultinomialLogitModel, NamesCommandsAndPage) {
  auto db = MakeProcedureDatabase();
  GenMultinomialLogitModel model(MakeMultinomialSpec(*db, test::kBVar, kGamma));
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 27);
  EXPECT_EQ(model.GetModelSpec()->GetLongName(), "Multinomial Logit (Generalized)");
  EXPECT_EQ(model.GetShortName(), "MNLogit");
  std::vector<int> ids;
  std::vector<std::string> names;
  int id = 0;
  std::string text;
  model.FirstCommand();
  // NextCommand returns 0 as long as it delivers a command. Only the last two are checked below,
  // so commands listed before them do not matter here.
  while (model.NextCommand(id, text) == 0) {
    ids.push_back(id);
    names.push_back(text);
  }
  // Guards the subtraction below: the size is unsigned, and size() - 2 would wrap to a huge index
  // for a shorter list.
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[ids.size() - 2], 708);
  EXPECT_EQ(names[names.size() - 2], "&T-Tests");
  EXPECT_EQ(ids.back(), 725);
  EXPECT_EQ(names.back(), "&Wald test for multiple parameters");
  ParamInputSpec page;
  model.GetParamInputSpec(page);
  EXPECT_EQ(page.IndependentList, 0x4Du);
  EXPECT_EQ(page.DependentList, 0x8Bu);
  EXPECT_EQ(page.DesignLists, 0x1u);
  EXPECT_EQ(page.ConstantOption, 0x1u);
  EXPECT_EQ(page.CutScores, 0u);
  EXPECT_EQ(page.OptimizationSettings, 0x1u);
  EXPECT_EQ(page.StartValuesButton, 0u);
  EXPECT_EQ(page.ByList, 0x4Du);
  EXPECT_EQ(page.ByCaption, "Variance predictors");
  EXPECT_EQ(page.ReplicateList, 0u);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Compares the table with testdata/procedures/multinomial/<name>.txt; with
// QV_UPDATE_GOLDEN=1 set the golden copy is rewritten instead.
const test::GoldenFiles ExpectGoldenTable("procedures/multinomial/");

TEST(MultinomialGolden, ResultTablesAreTheGoldenText) {
  {
    // Variance predictor, selection and title.
    auto db = MakeProcedureDatabase();
    db->SetFilter("X3 >= 0");
    const int dependent = AddNominalDependent(*db);
    auto spec = MakeMultinomialSpec(*db, dependent, kGamma);
    spec->RunTitle = "Tracks";
    GenMultinomialLogitModel model(std::move(spec));
    ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
    ExpectGoldenTable(model.GetResultTable(), "mnl_gamma");
  }
  {
    // No constant, no variance predictor, and one record excluded.
    auto db = MakeProcedureDatabase();
    const int dependent = AddNominalDependent(*db);
    const std::int64_t extra = db->GetRecordCount() - 1;
    db->SetValue(extra, test::kX1Var, 1e7);
    db->SetValue(extra, test::kX2Var, 0.0);
    db->SetValue(extra, dependent, 2.0);
    auto spec = MakeMultinomialSpec(*db, dependent, kNoGamma);
    spec->NoConstant = 1;
    GenMultinomialLogitModel model(std::move(spec));
    ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
    // Stops before the comparison if nothing was excluded; otherwise a rewrite of the golden copy
    // could store a table without the exclusion line.
    ASSERT_EQ(model.GetExcludedCount(), 1);
    ExpectGoldenTable(model.GetResultTable(), "mnl_excluded_noconstant");
  }
}

}  // namespace
}  // namespace qv
