/*
 * Checks the logit and probit models against stored reference numbers and against each other's
 * evaluation paths. A shared builder picks the model for a link, and the parameterized suites run
 * it over sample designs, thread counts, recoded outcomes, a constant-only model and separated
 * data. Two small subclasses alter the models under test: one turns the chunk evaluation off, the
 * other freezes the estimates so that a single pass can be compared with hand-derived sums. The
 * closing tests cover a likelihood too small for a double, and the names, commands, input page and
 * labels.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NormalDistribution.h"
#include "numerics/TestStatistic.h"
#include "procedures/common/LinkFunctions.h"
#include "procedures/design/LogitModel.h"
#include "procedures/design/ProbitModel.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::Design;
using test::LoadProcedureReference;
using test::MakeProcedureDatabase;
using test::MakeProcedureSpec;

// Maximum-likelihood estimates iterated to a change of 1e-15 in ln L against the maximum
// (svyglm finished by Newton steps), and the sandwich at them.
constexpr test::Tolerance kCoefficient{1e-10, 1e-13};
// Despite its name this tolerance also covers the variance matrix, the t statistics and the Wald
// F, which all depend on the sandwich and so agree less closely than the coefficients do.
constexpr test::Tolerance kCoefficientSE{1e-8, 1e-12};
constexpr test::Tolerance kLogLikelihood{1e-12, 0.0};

enum class Link { kLogit, kProbit };

// The caller gets the model through the base the two links share, so one test body serves both.
// The specification is moved into the model and cannot be used after the call; a test that
// compares two models builds one for each.
std::unique_ptr<BinaryResponseModel> MakeModel(Link link, std::unique_ptr<ModelSpec> spec,
                                               RunStatusBlock* status = nullptr) {
  if (link == Link::kLogit) return std::make_unique<LogitModel>(std::move(spec), status);
  return std::make_unique<ProbitModel>(std::move(spec), status);
}

// The result is also the first part of the reference file names, so changing a name here makes the
// tests look for files under the new name.
const char* LinkName(Link link) { return link == Link::kLogit ? "logit" : "probit"; }
// Readable test names.
void PrintTo(Link link, std::ostream* out) { *out << LinkName(link); }

struct Case {
  Link link;
  Design design;
};
void PrintTo(const Case& c, std::ostream* out) { *out << LinkName(c.link) << " " << test::DesignName(c.design); }

class BinaryAgainstSurvey : public ::testing::TestWithParam<Case> {};

// Runs one link under one sample design and compares estimates, variance, t tests, log likelihood
// and adjusted Wald test with the stored results for the same pair.
TEST_P(BinaryAgainstSurvey, EstimatesVarianceAndTestsMatchSvyglm) {
  const Case c = GetParam();
  auto db = MakeProcedureDatabase();
  auto model = MakeModel(c.link, MakeProcedureSpec(*db, test::kBVar, c.design));
  ASSERT_EQ(model->Run(), 0) << test::TakeStatusText(*model);
  EXPECT_TRUE(model->IsConverged());
  EXPECT_FALSE(model->IsFailed());
  EXPECT_EQ(model->GetRunState(), 1);
  EXPECT_EQ(model->GetRecordCount(), 79);

  const std::string prefix = std::string(LinkName(c.link)) + "_" + test::DesignName(c.design);
  const auto coef = LoadProcedureReference(prefix + "_coef.txt");
  const auto vcov = LoadProcedureReference(prefix + "_vcov.txt");
  // The file's first row holds, in order: design degrees of freedom, Wald F, its numerator and
  // denominator degrees of freedom, its p value, and ln L. The indexes below rely on that order.
  const auto tests = LoadProcedureReference(prefix + "_tests.txt").at(0);
  ASSERT_EQ(coef.size(), 4u);
  // Degrees of freedom are compared exactly, here and for the Wald test, because they are counts
  // and carry no rounding error.
  EXPECT_EQ(model->GetDegreesOfFreedom(), tests[0]);
  QV_EXPECT_NEAR(model->GetLogLikelihood(), tests[5], kLogLikelihood);
  Matrix v;
  model->GetVarianceMatrix(v);
  for (int i = 0; i < 4; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    QV_EXPECT_NEAR(model->GetTheta().At(i, 0), coef[ui][0], kCoefficient);
    for (int j = 0; j < 4; ++j) QV_EXPECT_NEAR(v.At(i, j), vcov[ui][static_cast<std::size_t>(j)], kCoefficientSE);
    TestStatistic t;
    t.firstIndex = static_cast<std::int16_t>(i);
    // A second index of -1 leaves only the first parameter in the test, here against the value 0.
    // The results are matched with columns 2 and 3 of the coefficient row, the t statistic and its
    // p value; column 0 is the estimate.
    t.secondIndex = -1;
    model->TestAgainstValue(t, 0.0, 0.0, 0.0, TestStatistic::kStudentT);
    QV_EXPECT_NEAR(t.statistic, coef[ui][2], kCoefficientSE);
    QV_EXPECT_NEAR(t.pValue, coef[ui][3], test::tol::kDerivedProbability);
  }
  double f = 0.0, p = 0.0, df1 = 0.0, df2 = 0.0;
  model->AdjustedWaldTest(f, p, df1, df2);
  QV_EXPECT_NEAR(f, tests[1], kCoefficientSE);
  EXPECT_EQ(df1, tests[2]);
  EXPECT_EQ(df2, tests[3]);
  QV_EXPECT_NEAR(p, tests[4], test::tol::kDerivedProbability);
}

INSTANTIATE_TEST_SUITE_P(
    LinksAndDesigns, BinaryAgainstSurvey,
    ::testing::Values(Case{Link::kLogit, Design::kFull}, Case{Link::kLogit, Design::kNoStrata},
                      Case{Link::kLogit, Design::kNoCluster}, Case{Link::kProbit, Design::kFull},
                      Case{Link::kProbit, Design::kNoStrata}, Case{Link::kProbit, Design::kNoCluster}),
    [](const auto& info) {
      // The parts are joined by an underscore because googletest accepts only letters, digits and
      // underscores in the names of parameterized tests.
      return std::string(LinkName(info.param.link)) + "_" + test::DesignName(info.param.design);
    });

// The per-record slots, run one record at a time by the base, give the same numbers as
// the chunk slot on several threads.
template <class Base>
class RecordSlotsOnly : public Base {
 public:
  using Base::Base;
  // Answering false steers the base to the per-record slots although the derived model still has
  // its chunk slot; nothing else about the model changes.
  bool HasRecordEvaluation() const override { return false; }
};

class BinaryPaths : public ::testing::TestWithParam<Link> {};

// Equality is exact, with no tolerance: both paths must add the same terms in the same order, so
// even a harmless-looking regrouping of a sum in one of them fails here. The iteration count must
// match too.
TEST_P(BinaryPaths, RecordSlotsAndChunkSlotAgreeToTheLastBit) {
  auto db = MakeProcedureDatabase();
  auto chunked = MakeModel(GetParam(), MakeProcedureSpec(*db, test::kBVar));
  chunked->SetThreadCount(4);
  std::unique_ptr<BinaryResponseModel> serial;
  // The wrapper is a template over the model class, so the link has to be turned into a type by a
  // branch; the builder above cannot supply it.
  if (GetParam() == Link::kLogit) {
    serial = std::make_unique<RecordSlotsOnly<LogitModel>>(MakeProcedureSpec(*db, test::kBVar));
  } else {
    serial = std::make_unique<RecordSlotsOnly<ProbitModel>>(MakeProcedureSpec(*db, test::kBVar));
  }
  ASSERT_EQ(chunked->Run(), 0);
  ASSERT_EQ(serial->Run(), 0);
  EXPECT_TRUE(chunked->GetTheta().Equals(serial->GetTheta()));
  Matrix a, b;
  chunked->GetVarianceMatrix(a);
  serial->GetVarianceMatrix(b);
  EXPECT_TRUE(a.Equals(b));
  EXPECT_EQ(chunked->GetLogLikelihood(), serial->GetLogLikelihood());
  EXPECT_EQ(chunked->GetIteration(), serial->GetIteration());
}

TEST_P(BinaryPaths, ResultsDoNotDependOnThreadsOrPath) {
  // The sample copied 60 times: 4,740 records, two chunks, with the sample's estimates.
  auto db = test::MakeCopiedProcedureDatabase(60);
  struct Result {
    Matrix theta;
    Matrix variance;
    double lnL;
  };
  // Builds, runs and reads out one model. The check on the run is EXPECT_EQ because a fatal ASSERT
  // returns without a value, which a lambda that returns a result does not allow.
  auto fit = [&](bool chunks, int threads) {
    std::unique_ptr<BinaryResponseModel> model;
    if (chunks) {
      model = MakeModel(GetParam(), MakeProcedureSpec(*db, test::kBVar));
    } else if (GetParam() == Link::kLogit) {
      model = std::make_unique<RecordSlotsOnly<LogitModel>>(MakeProcedureSpec(*db, test::kBVar));
    } else {
      model = std::make_unique<RecordSlotsOnly<ProbitModel>>(MakeProcedureSpec(*db, test::kBVar));
    }
    model->SetThreadCount(threads);
    EXPECT_EQ(model->Run(), 0);
    Result r;
    // The numbers go into the result's own matrices because the model is destroyed when the lambda
    // returns.
    r.theta.Assign(model->GetTheta());
    model->GetVarianceMatrix(r.variance);
    r.lnL = model->GetLogLikelihood();
    return r;
  };
  // The record path on one thread is the yardstick; the chunk path on 1, 2 and 8 threads must
  // reproduce it to the last bit.
  const Result serial = fit(false, 1);
  for (int threads : {1, 2, 8}) {
    const Result r = fit(true, threads);
    EXPECT_TRUE(r.theta.Equals(serial.theta)) << threads << " threads";
    EXPECT_TRUE(r.variance.Equals(serial.variance)) << threads << " threads";
    EXPECT_EQ(r.lnL, serial.lnL) << threads << " threads";
  }
  const auto coef = LoadProcedureReference(std::string(LinkName(GetParam())) + "_full_coef.txt");
  for (int i = 0; i < 4; ++i) QV_EXPECT_NEAR(serial.theta.At(i, 0), coef[static_cast<std::size_t>(i)][0], test::tol::kEstimate);
}

TEST_P(BinaryPaths, DependentAboveZeroIsASuccess) {
  // Coded 0/2 the outcome is the same; coded -1/1, -1 is a failure.
  auto db = MakeProcedureDatabase();
  const int two = db->AddNewVariable("B2", "", 'D', 0, true);
  const int signs = db->AddNewVariable("BS", "", 'D', 0, true);
  ASSERT_GE(signs, 0);
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    const double b = db->GetValue(r, test::kBVar);
    // An outcome of 0 or 1 becomes 0 or 2 here and -1 or 1 on the next line, so the sign test
    // "above zero" splits the records the same way in all three codings.
    db->SetValue(r, two, 2.0 * b);
    db->SetValue(r, signs, 2.0 * b - 1.0);
  }
  auto reference = MakeModel(GetParam(), MakeProcedureSpec(*db, test::kBVar));
  ASSERT_EQ(reference->Run(), 0);
  for (int dependent : {two, signs}) {
    auto model = MakeModel(GetParam(), MakeProcedureSpec(*db, dependent));
    ASSERT_EQ(model->Run(), 0);
    // The estimates can be compared exactly because the models see identical successes and
    // predictors, hence identical arithmetic.
    EXPECT_TRUE(model->GetTheta().Equals(reference->GetTheta()));
  }
}

TEST_P(BinaryPaths, ConstantOnlyModelHasNoWaldTest) {
  auto db = MakeProcedureDatabase();
  test::ExcludeExtraRecord(*db);
  auto model = MakeModel(GetParam(), MakeProcedureSpec(*db, test::kBVar, Design::kFull, {}));
  ASSERT_EQ(model->Run(), 0);
  // A constant-only logit estimates the log odds of the weighted share of successes, a
  // probit its normal quantile.
  double successes = 0.0, total = 0.0;
  // Sums over the first 79 records, the number a run on this sample uses, after the extra one has
  // been excluded from the model.
  for (std::int64_t r = 0; r < 79; ++r) {
    const double w = db->GetValue(r, test::kWeightVar);
    total += w;
    if (db->GetValue(r, test::kBVar) > 0.0) successes += w;
  }
  const double share = successes / total;
  // With a share of 0.6 the logit constant would be ln(0.6 / 0.4) = 0.405 and the probit constant
  // the normal quantile 0.253.
  const double expected = GetParam() == Link::kLogit ? std::log(share / (1.0 - share)) : InverseNormal(share);
  QV_EXPECT_NEAR(model->GetTheta().At(0, 0), expected, kCoefficient);
  const std::string report = model->GetResultTable().GetRow(1).GetCell(0)->GetText();
  EXPECT_EQ(report.find("Wald"), std::string::npos) << report;
  // With no predictor there is nothing to test jointly, so the test must be left out silently:
  // neither the report nor the warnings may mention it.
  EXPECT_EQ(model->GetWarnings().find("Wald"), std::string::npos) << model->GetWarnings();
}

TEST_P(BinaryPaths, SeparatedDataEndFinishedWithFiniteNumbers) {
  // X1 separates the outcome completely: the estimates grow without bound, the
  // likelihood of every record goes to 1 and the information to 0. The run must end
  // with a state, never with NaN estimates or a crash.
  auto db = MakeProcedureDatabase();
  const int separated = db->AddNewVariable("SEP", "", 'D', 0, true);
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    // The made outcome is 1 exactly where X1 is above zero, so a steep enough slope on X1 predicts
    // each record perfectly.
    db->SetValue(r, separated, db->GetValue(r, test::kX1Var) > 0.0 ? 1.0 : 0.0);
  }
  auto model = MakeModel(GetParam(), MakeProcedureSpec(*db, separated, Design::kFull, {test::kX1Var}));
  const std::int16_t rc = model->Run();
  EXPECT_EQ(model->GetRunState(), 1);
  EXPECT_FALSE(std::isnan(model->GetLogLikelihood()));
  // Either ending is accepted: a run that returns 0 must have a finite-looking constant and slope
  // (not NaN), and one that returns an error must also report itself as failed.
  if (rc == 0) {
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(std::isnan(model->GetTheta().At(i, 0)));
  } else {
    EXPECT_TRUE(model->IsFailed());
  }
}

INSTANTIATE_TEST_SUITE_P(Links, BinaryPaths, ::testing::Values(Link::kLogit, Link::kProbit),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

// A record whose likelihood is far below the smallest double adds its ln L to the pass.
template <class Base>
class FixedEstimates : public Base {
 public:
  using Base::Base;
  using StatModel::Theta;
  // Sets the only parameter to -1, which the two overrides below then keep in place, so the
  // likelihood and gradient read after the run belong to exactly that value.
  void SetStartValues() override { Theta().At(0, 0) = -1.0; }
  std::int16_t BeginIteration() override {
    // One pass at the start values, then stop.
    if (StatModel::GetIteration() > 0) StatModel::SetStop(1);
    return 0;
  }
  // Reports success without moving the estimates.
  std::int16_t OptimizationStep() override { return 0; }
};

TEST(BinaryResponseModel, RecordBelowTheSmallestDoubleStillCounts) {
  // Two records, no constant, b = -1: y = 1 at x = 1000 (eta = -1000) and y = 0 at
  // x = -3 (eta = 3).
  auto db = std::make_unique<CEADDatabase>(16, "Tails");
  for (const char* name : {"X", "Y"}) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  db->AllocateRecords(db->SetNewVariableReserve(16), 2);
  db->SetValue(0, 0, 1000.0);
  db->SetValue(0, 1, 1.0);
  db->SetValue(1, 0, -3.0);
  db->SetValue(1, 1, 0.0);
  auto makeSpec = [&] {
    auto spec = std::make_unique<ModelSpec>(db.get());
    // The dependent variable comes first in the list, so Y (index 1) is added before X (index 0).
    spec->ModelVariables.Add(1);
    spec->ModelVariables.Add(0);
    spec->DependentCount = 1;
    // Without a constant X's coefficient is parameter 0, the one the fixed start value sets.
    spec->NoConstant = 1;
    spec->SkipVariance = 1;
    return spec;
  };
  const auto links = LoadProcedureReference("links.txt");
  // Finds the reference row whose first column is t; the exact comparison works because -1000 has
  // an exact double. Column 1 is the log of the normal distribution function and column 2 the
  // Mills ratio. A missing row is reported as a failure, and the first row is returned only so
  // that the lambda has a value.
  auto row = [&](double t) {
    for (const auto& r : links) {
      if (r[0] == t) return r;
    }
    ADD_FAILURE() << "no reference row for " << t;
    return links[0];
  };
  FixedEstimates<LogitModel> logit(makeSpec());
  ASSERT_EQ(logit.Run(), 0) << test::TakeStatusText(logit);
  // ln P(-1000) = -1000; ln(1 - P(3)) = ln P(-3).
  QV_EXPECT_NEAR(logit.GetLogLikelihood(), -1000.0 + LogSigmoid(-3.0), kLogLikelihood);
  FixedEstimates<ProbitModel> probit(makeSpec());
  ASSERT_EQ(probit.Run(), 0) << test::TakeStatusText(probit);
  // The first term comes from the reference table because the normal distribution function at
  // -1000 underflows to 0 and its logarithm would be minus infinity. At -3 the plain logarithm is
  // accurate.
  QV_EXPECT_NEAR(probit.GetLogLikelihood(), row(-1000.0)[1] + std::log(NormalCdf(-3.0)), kLogLikelihood);
  // The record's gradient is the Mills ratio at -1000 times x.
  QV_EXPECT_NEAR(probit.GetGradientSum().At(0, 0), row(-1000.0)[2] * 1000.0 - 3.0 * -NormalMillsRatio(-3.0),
                 kLogLikelihood);
}

TEST(BinaryResponseModel, NamesCommandsPageAndTable) {
  auto db = MakeProcedureDatabase();
  struct Expected {
    Link link;
    int code;
    const char* longName;
    const char* shortName;
  };
  for (const Expected& e : {Expected{Link::kLogit, 21, "Logit", "LOGIT"}, Expected{Link::kProbit, 9, "Probit", "PRBT"}}) {
    auto model = MakeModel(e.link, MakeProcedureSpec(*db, test::kBVar));
    EXPECT_EQ(model->GetModelSpec()->TypeCode, e.code);
    EXPECT_EQ(model->GetModelSpec()->GetLongName(), e.longName);
    EXPECT_EQ(model->GetShortName(), e.shortName);
    std::vector<int> ids;
    int id = 0;
    // Rewinds the command list before the loop, which reads until the return value is no longer 0.
    model->FirstCommand();
    std::string text;
    std::vector<std::string> texts;
    while (model->NextCommand(id, text) == 0) {
      ids.push_back(id);
      texts.push_back(text);
    }
    // Only the last two commands are checked, in order, so commands listed ahead of them do not
    // disturb the test.
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[ids.size() - 2], 708);
    EXPECT_EQ(texts[texts.size() - 2], "&T-Tests");
    EXPECT_EQ(ids.back(), 725);
    EXPECT_EQ(texts.back(), "&Wald test for multiple parameters");
    ParamInputSpec page;
    model->GetParamInputSpec(page);
    EXPECT_EQ(page.IndependentList, 0x4Du);
    EXPECT_EQ(page.DependentList, 0x8Bu);
    EXPECT_EQ(page.DesignLists, 0x1u);
    EXPECT_EQ(page.ConstantOption, 0x1u);
    EXPECT_EQ(page.OptimizationSettings, 0x1u);
    EXPECT_EQ(model->NewParameterLabel(0), "Constant");
    // Parameter 0 is the constant, so predictor labels start at 1: the first predictor shows its
    // descriptive label, the third its plain name.
    EXPECT_EQ(model->NewParameterLabel(1), "Hours of study");
    EXPECT_EQ(model->NewParameterLabel(3), "X3");
  }
}

}  // namespace
}  // namespace qv
