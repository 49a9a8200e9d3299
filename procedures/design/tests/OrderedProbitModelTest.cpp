/*
 * Checks the ordered probit procedure against results from R's svyolr and polr, and its score,
 * information and record terms against independent calculations. Most tests cut Y into four
 * ordered categories, build a specification, run the model and then read its results. Parameters
 * lie in the order the index checks rely on: the free thresholds, the constant if there is one,
 * then the slopes; the first threshold is fixed at 0 and is no parameter. Thresholds must be in
 * ascending order, and the tests cover both a step and starting values that break this. The
 * closing test compares whole result tables with stored text.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/spec/ParamInputSpec.h"
#include "numerics/TestStatistic.h"
#include "procedures/common/LinkFunctions.h"
#include "procedures/design/OrderedProbitModel.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/FiniteDifference.h"
#include "tests/support/GoldenText.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::Design;
using test::MakeProcedureDatabase;
using test::MakeProcedureSpec;

// svyolr's BFGS optimum lies within some 3e-8 of the maximum (its score there is about
// 4e-6), and its variance comes from a Hessian by differences of the gradient.
constexpr test::Tolerance kEstimate{1e-7, 1e-10};
constexpr test::Tolerance kVariance{1e-6, 1e-12};
// The log likelihood is flat at its maximum, so an error of 3e-8 in an estimate changes it by the
// order of 1e-15, far inside this limit.
constexpr test::Tolerance kLogLikelihood{1e-12, 0.0};

std::vector<std::vector<double>> LoadOrdinalReference(const std::string& name) {
  return test::ReadReferenceTable(test::TestDataPath("procedures/ordinal/" + name));
}

// The ordered dependent of tests/reference/ordinal_reference.R: Y cut at 1.8, 2.6 and
// 3.4 into 0 .. 3. Returns its variable index.
int AddOrderedDependent(CEADDatabase& db) {
  const int o = db.AddNewVariable("O", "Score band", 'D', 0, true);
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) {
    const double y = db.GetValue(r, test::kYVar);
    // The comparisons are strict, so a value on a cut goes to the upper category: 1.8 gives 1, and
    // 3.4 gives 3.
    db.SetValue(r, o, y < 1.8 ? 0.0 : y < 2.6 ? 1.0 : y < 3.4 ? 2.0 : 3.0);
  }
  return o;
}

// The parameter is the survey design; it also selects the reference tables by its name.
class OrderedAgainstSvyolr : public ::testing::TestWithParam<Design> {};

TEST_P(OrderedAgainstSvyolr, EstimatesVarianceAndTestsMatch) {
  auto db = MakeProcedureDatabase();
  const int o = AddOrderedDependent(*db);
  OrderedProbitModel model(MakeProcedureSpec(*db, o, GetParam()));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  EXPECT_TRUE(model.IsConverged());
  EXPECT_EQ(model.GetRecordCount(), 79);
  EXPECT_EQ(model.GetCategoryCount(), 4);
  // Four categories need three thresholds. The first is fixed at 0, which leaves two, and the
  // constant and three slopes bring the count to 6.
  ASSERT_EQ(model.GetParameterCount(), 6);

  const std::string prefix = std::string("oprobit_") + test::DesignName(GetParam());
  const auto coef = LoadOrdinalReference(prefix + "_coef.txt");
  const auto vcov = LoadOrdinalReference(prefix + "_vcov.txt");
  // The single row holds, in order, the degrees of freedom, F, its two degrees of freedom, its
  // p-value and the log likelihood.
  const auto tests = LoadOrdinalReference(prefix + "_tests.txt").at(0);
  ASSERT_EQ(coef.size(), 6u);
  EXPECT_EQ(model.GetDegreesOfFreedom(), tests[0]);
  QV_EXPECT_NEAR(model.GetLogLikelihood(), tests[5], kLogLikelihood);
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int i = 0; i < 6; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    QV_EXPECT_NEAR(model.GetTheta().At(i, 0), coef[ui][0], kEstimate);
    for (int j = 0; j < 6; ++j) QV_EXPECT_NEAR(v.At(i, j), vcov[ui][static_cast<std::size_t>(j)], kVariance);
    TestStatistic t;
    t.firstIndex = static_cast<std::int16_t>(i);
    t.secondIndex = -1;
    model.TestAgainstValue(t, 0.0, 0.0, 0.0, TestStatistic::kStudentT);
    // Columns 2 and 3 of the coefficient table are the t statistic and its p-value; column 0 is
    // the estimate.
    QV_EXPECT_NEAR(t.statistic, coef[ui][2], kVariance);
    QV_EXPECT_NEAR(t.pValue, coef[ui][3], test::tol::kDerivedProbability);
  }
  // The Wald test covers the three slopes only: neither the thresholds nor the constant.
  double f = 0.0, p = 0.0, df1 = 0.0, df2 = 0.0;
  model.AdjustedWaldTest(f, p, df1, df2);
  QV_EXPECT_NEAR(f, tests[1], kVariance);
  EXPECT_EQ(df1, tests[2]);
  EXPECT_EQ(df2, tests[3]);
  QV_EXPECT_NEAR(p, tests[4], test::tol::kDerivedProbability);
}

INSTANTIATE_TEST_SUITE_P(Designs, OrderedAgainstSvyolr, ::testing::Values(Design::kFull, Design::kNoStrata),
                         [](const auto& info) { return std::string(test::DesignName(info.param)); });

// Strata and clusters enter the variance, not the point estimates, so both designs have to reach
// the same points from polr, which knows nothing of either.
TEST(OrderedProbitModel, PointsMatchPolrWhateverTheDesign) {
  auto db = MakeProcedureDatabase();
  const int o = AddOrderedDependent(*db);
  const auto points = LoadOrdinalReference("oprobit_polr_points.txt");
  for (Design design : {Design::kFull, Design::kNoCluster}) {
    OrderedProbitModel model(MakeProcedureSpec(*db, o, design));
    ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
    for (int i = 0; i < 6; ++i) {
      QV_EXPECT_NEAR(model.GetTheta().At(i, 0), points[static_cast<std::size_t>(i)][0], kEstimate);
    }
  }
}

// The per-record slots, one record at a time, against the chunk slot on several threads.
class RecordSlotsOnly : public OrderedProbitModel {
 public:
  using OrderedProbitModel::OrderedProbitModel;
  // Returning false sends the run through the per-record slots instead of the chunk slot.
  bool HasRecordEvaluation() const override { return false; }
};

TEST(OrderedProbitModel, RecordSlotsAndChunkSlotAgreeToTheLastBitOnAnyThreadCount) {
  // The sample copied 60 times: 4,740 records in two chunks.
  auto db = test::MakeCopiedProcedureDatabase(60);
  const int o = AddOrderedDependent(*db);
  RecordSlotsOnly serial(MakeProcedureSpec(*db, o));
  serial.SetThreadCount(1);
  ASSERT_EQ(serial.Run(), 0) << test::TakeStatusText(serial);
  Matrix vs;
  serial.GetVarianceMatrix(vs);
  for (int threads : {1, 3, 8}) {
    OrderedProbitModel chunked(MakeProcedureSpec(*db, o));
    chunked.SetThreadCount(threads);
    ASSERT_EQ(chunked.Run(), 0);
    // Exact equality holds only if the sums of the chunks are combined in a fixed order, since
    // floating-point addition depends on the order.
    EXPECT_TRUE(chunked.GetTheta().Equals(serial.GetTheta())) << threads << " threads";
    Matrix vc;
    chunked.GetVarianceMatrix(vc);
    EXPECT_TRUE(vc.Equals(vs)) << threads << " threads";
    EXPECT_EQ(chunked.GetLogLikelihood(), serial.GetLogLikelihood());
    // The passes have to match in number too: a difference in the last bit could otherwise end one
    // run a step earlier.
    EXPECT_EQ(chunked.GetIteration(), serial.GetIteration());
  }
  // Copies of the sample have the sample's estimates.
  const auto points = LoadOrdinalReference("oprobit_polr_points.txt");
  // Sixty copies multiply the log likelihood by 60, which does not move its maximum.
  for (int i = 0; i < 6; ++i) QV_EXPECT_NEAR(serial.GetTheta().At(i, 0), points[static_cast<std::size_t>(i)][0], kEstimate);
}

// A procedure whose estimates the test sets, evaluated by one pass at a time.
class Probe : public OrderedProbitModel {
 public:
  using OrderedProbitModel::OrderedProbitModel;
  using StatModel::Theta;
  // Replaces the computed step by the target that the test has set. While nextStep is empty the
  // estimates stay as they are, so a run ends where it started.
  std::int16_t OptimizationStep() override {
    if (nextStep.GetRowCount() > 0) Theta().Assign(nextStep);
    return 0;
  }
  Matrix nextStep;
};

// Checks the gradient sum against differences of the log likelihood, and the information sum
// against differences of that gradient, with and without a constant.
TEST(OrderedProbitModel, ScoreAndInformationAreTheDerivativesOfTheLogLikelihood) {
  auto db = MakeProcedureDatabase();
  const int o = AddOrderedDependent(*db);
  for (bool constant : {true, false}) {
    SCOPED_TRACE(constant ? "with a constant" : "without a constant");
    auto spec = MakeProcedureSpec(*db, o);
    spec->NoConstant = constant ? 0 : 1;
    spec->SkipVariance = 1;
    Probe model(std::move(spec));
    ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
    const int n = model.GetParameterCount();
    // Away from the maximum, where the score is not zero.
    Matrix at(model.GetTheta());
    // Adds 0.05, 0.10, 0.15 and then 0.05 again. The second threshold moves up more than the
    // first, so the two stay in order.
    for (int i = 0; i < n; ++i) at.At(i, 0) += 0.05 * (i % 3 + 1);
    // Makes one pass at the given estimates and returns the log likelihood; the gradient and
    // information sums of that pass stay in the model until the next one.
    auto pass = [&](const Matrix& theta) {
      model.Theta().Assign(theta);
      EXPECT_EQ(model.RunIterationPass(), 0);
      return model.GetLogLikelihood();
    };
    pass(at);
    const Matrix g(model.GetGradientSum());
    // Both sums are copied here because each pass made for the differences overwrites them.
    const Matrix h(model.GetHessianSum());
    constexpr double kStep = 1e-5;
    for (int i = 0; i < n; ++i) {
      auto lnL = [&](double t) {
        Matrix moved(at);
        moved.At(i, 0) = t;
        return pass(moved);
      };
      QV_EXPECT_NEAR(g.At(i, 0), test::CentralDifference(lnL, at.At(i, 0), kStep), test::tol::kDerivative);
      for (int j = 0; j < n; ++j) {
        // Moves parameter j and reads entry i of the new gradient. The return value of the pass is
        // not needed, but the pass has to run first to refresh the sum.
        auto score = [&](double t) {
          Matrix moved(at);
          moved.At(j, 0) = t;
          pass(moved);
          return model.GetGradientSum().At(i, 0);
        };
        // The information is minus the derivative of the score.
        QV_EXPECT_NEAR(h.At(i, j), -test::CentralDifference(score, at.At(j, 0), kStep), test::tol::kDerivative);
      }
    }
  }
}

TEST(OrderedProbitModel, RecordTermsStayFiniteFarInTheTails) {
  // t, then ln Phi(t) and phi(t) / Phi(t) from R (procedures/reference/links.txt).
  const auto links = test::LoadProcedureReference("links.txt");
  for (const auto& row : links) {
    const double t = row[0];
    SCOPED_TRACE(t);
    // Lowest category: L = Phi(a).
    const OrderedRecordTerms low = EvaluateOrderedRecord(0, 4, t, 0.0);
    // The lowest category has no lower bound, so the 0.0 passed for it plays no part, and the
    // upper ratio is phi(a) / Phi(a).
    QV_EXPECT_NEAR(low.logLikelihood, row[1], test::tol::kTailProbability);
    QV_EXPECT_NEAR(low.upperRatio, row[2], test::tol::kTailProbability);
    // Highest category: L = 1 - Phi(b) = Phi(-b).
    const OrderedRecordTerms high = EvaluateOrderedRecord(3, 4, 0.0, -t);
    // The highest category has no upper bound. Because phi is symmetric, b = -t leads to the same
    // row of the table as the lowest category does.
    QV_EXPECT_NEAR(high.logLikelihood, row[1], test::tol::kTailProbability);
    QV_EXPECT_NEAR(high.lowerRatio, row[2], test::tol::kTailProbability);
  }
  // Middle categories far in either tail: ln(Phi(a) - Phi(b)) and the two ratios from R.
  const auto middle = LoadOrdinalReference("middle_terms.txt");
  ASSERT_FALSE(middle.empty());
  for (const auto& row : middle) {
    SCOPED_TRACE(std::to_string(row[0]) + " " + std::to_string(row[1]));
    // Subtracting two rounded probabilities would fail here: Phi(9) and Phi(10) both round to 1 in
    // a double, so their difference would be 0 and its log infinite.
    const OrderedRecordTerms m = EvaluateOrderedRecord(1, 4, row[0], row[1]);
    QV_EXPECT_NEAR(m.logLikelihood, row[2], test::tol::kTailProbability);
    QV_EXPECT_NEAR(m.upperRatio, row[3], test::tol::kTailProbability);
    QV_EXPECT_NEAR(m.lowerRatio, row[4], test::tol::kTailProbability);
  }
}

TEST(OrderedProbitModel, AStepThatUnordersTheThresholdsIsHalvedUntilTheyAreInOrder) {
  auto db = MakeProcedureDatabase();
  const int o = AddOrderedDependent(*db);
  auto spec = MakeProcedureSpec(*db, o);
  spec->SkipVariance = 1;
  // Two iterations are two passes with one step between them, so the estimates read afterwards
  // show the effect of a single step.
  spec->MaxIterations = 2;
  // Starting values given in full: mu = (1, 2), coefficients 0.
  spec->StartValues = {1.0, 2.0, 0.0, 0.0, 0.0, 0.0};
  spec->StartValueGiven = {1, 1, 1, 1, 1, 1};
  Probe model(std::move(spec));
  // The step to mu = (1, -3) is halved three times: mu_2 = 2 - 5/2 = -0.5, 2 - 5/4 =
  // 0.75, then 2 - 5/8 = 1.375, the first at or above mu_1 = 1. The coefficients go the
  // same way: 0 + 8/8 = 1.
  model.nextStep = Matrix(6, 1);
  model.nextStep.At(0, 0) = 1.0;
  // The target lies 5 below the start of 2 for the second threshold, while the first does not
  // move.
  model.nextStep.At(1, 0) = -3.0;
  for (int i = 2; i < 6; ++i) model.nextStep.At(i, 0) = 8.0;
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  EXPECT_EQ(model.GetTheta().At(0, 0), 1.0);
  // Exact equality is possible because the start, the target and the halved steps are all exact in
  // binary.
  EXPECT_EQ(model.GetTheta().At(1, 0), 1.375);
  // The constant and slopes are shortened by the same factor as the thresholds, so the step keeps
  // its direction.
  for (int i = 2; i < 6; ++i) EXPECT_EQ(model.GetTheta().At(i, 0), 1.0);

  // A first threshold below 0 is out of order as well: the step from (1, 2) to (-4, 2)
  // halves to mu_1 = -1.5, -0.25, then 0.375 (mu_2 stays 2).
  auto spec2 = MakeProcedureSpec(*db, o);
  spec2->SkipVariance = 1;
  spec2->MaxIterations = 2;
  spec2->StartValues = {1.0, 2.0, 0.0, 0.0, 0.0, 0.0};
  spec2->StartValueGiven = {1, 1, 1, 1, 1, 1};
  Probe second(std::move(spec2));
  second.nextStep = Matrix(6, 1);
  second.nextStep.At(0, 0) = -4.0;
  second.nextStep.At(1, 0) = 2.0;
  ASSERT_EQ(second.Run(), 0);
  EXPECT_EQ(second.GetTheta().At(0, 0), 0.375);
  EXPECT_EQ(second.GetTheta().At(1, 0), 2.0);
}

TEST(OrderedProbitModel, StartingValuesOutOfOrderAreRefused) {
  auto db = MakeProcedureDatabase();
  const int o = AddOrderedDependent(*db);
  struct Case {
    std::vector<double> thresholds;
    bool accepted;
  };
  // The second case breaks the order against the first threshold, which is fixed at 0; the third
  // has its second free threshold below the first.
  for (const Case& c : {Case{{0.5, 1.5}, true}, Case{{-0.1, 1.0}, false}, Case{{1.0, 0.5}, false}}) {
    auto spec = MakeProcedureSpec(*db, o);
    spec->StartValues = {c.thresholds[0], c.thresholds[1], 0.0, 0.0, 0.0, 0.0};
    spec->StartValueGiven = {1, 1, 1, 1, 1, 1};
    OrderedProbitModel model(std::move(spec));
    const std::int16_t rc = model.Run();
    if (c.accepted) {
      EXPECT_EQ(rc, 0) << test::TakeStatusText(model);
      const auto points = LoadOrdinalReference("oprobit_polr_points.txt");
      // Accepted starting values change the path but not the end: the fit reaches the same maximum
      // as from the default start.
      QV_EXPECT_NEAR(model.GetTheta().At(0, 0), points[0][0], kEstimate);
    } else {
      EXPECT_EQ(rc, 2);
      EXPECT_EQ(test::TakeStatusText(model), ordered_probit_texts::kStartValuesOutOfOrder);
    }
  }
}

// Builds two dependents from the ordered one, the first with a gap and the second with too few
// values, and expects each to be refused with its own message.
TEST(OrderedProbitModel, CategoriesMustRunFromZeroWithoutGaps) {
  auto db = MakeProcedureDatabase();
  const int o = AddOrderedDependent(*db);
  const int gap = db->AddNewVariable("GAP", "", 'D', 0, true);
  const int two = db->AddNewVariable("TWO", "", 'D', 0, true);
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    const double v = db->GetValue(r, o);
    // 0, 1, 3: category 2 never taken.
    db->SetValue(r, gap, v >= 2.0 ? 3.0 : v);
    // Joining the upper two and the lower two categories leaves only the values 0 and 1.
    db->SetValue(r, two, v >= 2.0 ? 1.0 : 0.0);
  }
  struct Case {
    int dependent;
    const char* status;
  };
  for (const Case& c : {Case{gap, "The dependent variable takes on 3 distinct values, these should be 0 through 2, "
                                  "but it never takes on value 2"},
                        Case{two, "The dependent variable must take at least three values"}}) {
    OrderedProbitModel model(MakeProcedureSpec(*db, c.dependent));
    EXPECT_NE(model.Run(), 0);
    EXPECT_TRUE(model.IsFailed());
    // The check comes before the first iteration, so no estimation work is done on a dependent of
    // this kind.
    EXPECT_EQ(model.GetIteration(), 0);
    EXPECT_EQ(test::TakeStatusText(model), c.status);
  }
}

TEST(OrderedProbitModel, NamesCommandsPageAndLabels) {
  auto db = MakeProcedureDatabase();
  const int o = AddOrderedDependent(*db);
  OrderedProbitModel model(MakeProcedureSpec(*db, o));
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 52);
  EXPECT_EQ(model.GetModelSpec()->GetLongName(), "OrderedProbit");
  EXPECT_EQ(model.GetShortName(), "OPBT");
  std::vector<int> ids;
  std::vector<std::string> names;
  int id = 0;
  std::string text;
  model.FirstCommand();
  while (model.NextCommand(id, text) == 0) {
    ids.push_back(id);
    names.push_back(text);
  }
  // Guards the unsigned subtraction below, which would wrap for a list of fewer than two commands.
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
  EXPECT_EQ(page.OptimizationSettings, 0x1u);
  // The labels and slope positions are read after the run, once the categories and so the number
  // of thresholds are known.
  ASSERT_EQ(model.Run(), 0);
  const std::vector<std::string> labels = {"mu 1", "mu 2", "Constant", "Hours of study", "X2", "X3"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(model.NewParameterLabel(i), labels[static_cast<std::size_t>(i)]);
  // Two thresholds and the constant come first, so the slopes begin at 3.
  EXPECT_EQ(model.SlopeIndexes(), (std::vector<int>{3, 4, 5}));

  // Without a constant the first threshold is still fixed at 0 and the slopes follow
  // the thresholds directly.
  auto spec = MakeProcedureSpec(*db, o);
  spec->NoConstant = 1;
  OrderedProbitModel free(std::move(spec));
  ASSERT_EQ(free.Run(), 0) << test::TakeStatusText(free);
  // Two thresholds and three slopes remain, and the slopes begin at 2.
  EXPECT_EQ(free.GetParameterCount(), 5);
  EXPECT_EQ(free.NewParameterLabel(2), "Hours of study");
  EXPECT_EQ(free.SlopeIndexes(), (std::vector<int>{2, 3, 4}));
}

TEST(OrderedProbitModel, ThresholdsAndConstantOnlyHaveNoWaldTest) {
  auto db = MakeProcedureDatabase();
  test::ExcludeExtraRecord(*db);
  const int o = AddOrderedDependent(*db);
  // The empty list leaves no regressors, so the parameters are two thresholds and the constant.
  OrderedProbitModel model(MakeProcedureSpec(*db, o, Design::kFull, {}));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  // Without regressors the model reproduces the weighted category shares:
  // Phi(tau_j - c) = cumulative share of categories 0 .. j.
  std::vector<double> share(4, 0.0);
  double total = 0.0;
  for (std::int64_t r = 0; r < 79; ++r) {
    const double w = db->GetValue(r, test::kWeightVar);
    // The category value itself serves as the index, which works because the categories run from 0
    // to 3.
    share[static_cast<std::size_t>(db->GetValue(r, o))] += w;
    total += w;
  }
  double cumulative = 0.0;
  // The constant follows the two free thresholds, at index 2.
  const double c = model.GetTheta().At(2, 0);
  for (int j = 0; j < 3; ++j) {
    cumulative += share[static_cast<std::size_t>(j)] / total;
    // The first threshold is the fixed 0, so tau_1 and tau_2 are found at indexes 0 and 1.
    const double tau = j == 0 ? 0.0 : model.GetTheta().At(j - 1, 0);
    // If category 0 had a share of 0.2, for example, Phi(0 - c) = 0.2 would make c about 0.84.
    QV_EXPECT_NEAR(std::exp(LogNormalCdf(tau - c)), cumulative, test::tol::kEstimate);
  }
  const std::string report = model.GetResultTable().GetRow(1).GetCell(0)->GetText();
  // With no slopes there is nothing for the Wald test to cover, so the report must not mention it.
  EXPECT_EQ(report.find("Wald"), std::string::npos) << report;
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Compares the table with testdata/procedures/ordinal/<name>.txt; with QV_UPDATE_GOLDEN=1
// set the golden copy is rewritten instead.
const test::GoldenFiles ExpectGoldenTable("procedures/ordinal/");

TEST(OrderedProbitGolden, ResultTablesAreTheGoldenText) {
  struct Case {
    const char* name;
    bool constant;
    const char* title;
  };
  for (const Case& c : {Case{"oprobit", true, "Score bands"}, Case{"oprobit_noconstant", false, ""}}) {
    SCOPED_TRACE(c.name);
    auto db = MakeProcedureDatabase();
    // The selection is set on the database before the model is built and run, so that it applies
    // to the whole fit.
    db->SetFilter("X3 >= 0");
    const int o = AddOrderedDependent(*db);
    auto spec = MakeProcedureSpec(*db, o);
    spec->NoConstant = c.constant ? 0 : 1;
    spec->RunTitle = c.title;
    OrderedProbitModel model(std::move(spec));
    ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
    // The case name is also the name of the golden text, so renaming a case means renaming its
    // stored copy.
    ExpectGoldenTable(model.GetResultTable(), c.name);
  }
}

}  // namespace
}  // namespace qv
