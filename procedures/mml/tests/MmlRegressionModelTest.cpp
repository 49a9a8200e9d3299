#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/BetaDistribution.h"
#include "numerics/NormalDistribution.h"
#include "numerics/Table.h"
#include "numerics/TestStatistic.h"
#include "procedures/mml/MmlRegressionModel.h"
#include "procedures/mml/tests/MmlRegressionFixture.h"
#include "tests/support/GoldenText.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::LoadMmlDataset;
using test::LoadMmlRegressionReference;
using test::MakeMmlRegressionSpec;
using test::MmlGrid;
using test::StatusText;

constexpr double kMissing = MmlKernel::kMissing;
constexpr MmlGrid kRaschGrid{121, -6.0, 12.0};
constexpr MmlGrid kGeneralGrid{61, -6.0, 12.0};
// Agreement with R's maximum of the same objective: the loop stops on the change of
// ln L (see the fixture), and SEs follow the estimates.
constexpr test::Tolerance kObjectiveEstimate{1e-6, 1e-7};
constexpr test::Tolerance kObjectiveStandardError{1e-5, 1e-8};

struct GeneralReference {
  std::vector<double> theta;
  std::vector<std::vector<double>> variance;
  double logL, df, f, df1, df2, p;
  std::vector<std::vector<double>> posteriors;  // record, x'β, mean, variance, SE2
};

GeneralReference LoadGeneral() {
  const auto t = LoadMmlRegressionReference("general_reference.txt");
  GeneralReference ref;
  ref.theta = t.at(0);
  for (int i = 1; i <= 4; ++i) ref.variance.push_back(t.at(static_cast<std::size_t>(i)));
  const auto& w = t.at(5);
  ref.logL = w.at(0);
  ref.df = w.at(1);
  ref.f = w.at(2);
  ref.df1 = w.at(3);
  ref.df2 = w.at(4);
  ref.p = w.at(5);
  for (std::size_t i = 6; i < t.size(); ++i) ref.posteriors.push_back(t[i]);
  return ref;
}

// The general dataset fitted once for the tests that read its results.
class MmlRegressionGeneralFit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = LoadMmlDataset("general.dct").release();
    model_ = new MmlRegressionModel(MakeMmlRegressionSpec(*db_, kGeneralGrid, true));
    runCode_ = model_->Run();
    status_ = StatusText(*model_);
  }
  static void TearDownTestSuite() {
    delete model_;
    delete db_;
    model_ = nullptr;
    db_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(runCode_, 0) << status_; }

  static CEADDatabase* db_;
  static MmlRegressionModel* model_;
  static int runCode_;
  static std::string status_;
};
CEADDatabase* MmlRegressionGeneralFit::db_ = nullptr;
MmlRegressionModel* MmlRegressionGeneralFit::model_ = nullptr;
int MmlRegressionGeneralFit::runCode_ = -1;
std::string MmlRegressionGeneralFit::status_;

// Rasch items (D·a = 1, c = 0), no weights: the random-intercept logit of lme4 with 25
// adaptive quadrature points, and R's maximum of the same objective on the same grid.
TEST(MmlRegression, RaschCaseMatchesTheRandomInterceptLogit) {
  const auto ref = LoadMmlRegressionReference("rasch_reference.txt");
  auto db = LoadMmlDataset("rasch.dct");
  MmlRegressionModel model(MakeMmlRegressionSpec(*db, kRaschGrid, false));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_TRUE(model.IsConverged());
  EXPECT_EQ(model.GetRecordCount(), 400);
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(model.GetTheta().At(j, 0), ref.at(0).at(static_cast<std::size_t>(j)), 1e-5) << "glmer, parameter " << j;
    QV_EXPECT_NEAR(model.GetTheta().At(j, 0), ref.at(1).at(static_cast<std::size_t>(j)), kObjectiveEstimate);
  }
  // The objective is the marginal likelihood itself, so its maximum is glmer's.
  EXPECT_NEAR(model.GetLogLikelihood(), ref.at(2).at(0), 1e-6 * std::abs(ref.at(2).at(0)));
}

// 3PL and partial-credit items, weights, strata and PSUs: the same objective maximised
// in R, and the sandwich with svytotal's variance of the score total.
TEST_F(MmlRegressionGeneralFit, EstimatesAndSandwichVarianceMatchR) {
  const GeneralReference ref = LoadGeneral();
  EXPECT_TRUE(model_->IsConverged());
  // The record with X1 missing and the two without responses are left out.
  EXPECT_EQ(model_->GetRecordCount(), 477);
  QV_EXPECT_NEAR(model_->GetLogLikelihood(), ref.logL, test::tol::kEstimate);
  Matrix v;
  model_->GetVarianceMatrix(v);
  for (int j = 0; j < 4; ++j) {
    QV_EXPECT_NEAR(model_->GetTheta().At(j, 0), ref.theta[static_cast<std::size_t>(j)], kObjectiveEstimate);
    QV_EXPECT_NEAR(std::sqrt(v.At(j, j)), std::sqrt(ref.variance[static_cast<std::size_t>(j)][static_cast<std::size_t>(j)]),
                   kObjectiveStandardError);
    for (int m = 0; m < 4; ++m)
      EXPECT_NEAR(v.At(j, m), ref.variance[static_cast<std::size_t>(j)][static_cast<std::size_t>(m)], 1e-5 * v.At(j, j));
  }
  EXPECT_EQ(model_->GetDegreesOfFreedom(), ref.df);
  QV_EXPECT_NEAR(model_->GetSigma2(), ref.theta[3] * ref.theta[3], kObjectiveEstimate);
}

// The passes run in fixed chunks added in chunk order: one thread and eight give the
// same bits.
TEST_F(MmlRegressionGeneralFit, ResultsDoNotDependOnTheThreadCount) {
  for (const int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    auto db = LoadMmlDataset("general.dct");
    MmlRegressionModel model(MakeMmlRegressionSpec(*db, kGeneralGrid, true));
    model.SetThreadCount(threads);
    ASSERT_EQ(model.Run(), 0) << StatusText(model);
    EXPECT_EQ(model.GetIteration(), model_->GetIteration());
    EXPECT_EQ(model.GetLogLikelihood(), model_->GetLogLikelihood());
    Matrix v1, v2;
    model.GetVarianceMatrix(v1);
    model_->GetVarianceMatrix(v2);
    for (int a = 0; a < 4; ++a) {
      EXPECT_EQ(model.GetTheta().At(a, 0), model_->GetTheta().At(a, 0));
      for (int b = 0; b < 4; ++b) EXPECT_EQ(v1.At(a, b), v2.At(a, b));
    }
  }
}

TEST_F(MmlRegressionGeneralFit, AdjustedWaldTestOfTheSlopes) {
  const GeneralReference ref = LoadGeneral();
  double f = 0, p = 0, df1 = 0, df2 = 0;
  model_->AdjustedWaldTest(f, p, df1, df2);
  EXPECT_EQ(df1, ref.df1);
  EXPECT_EQ(df2, ref.df2);
  QV_EXPECT_NEAR(f, ref.f, kObjectiveStandardError);
  constexpr test::Tolerance kPValue{1e-4, 1e-12};
  QV_EXPECT_NEAR(p, ref.p, kPValue);
}

// Posterior mean and variance by a direct sum in R; SE2 = 3 (v/(v + σ²))² x'V_β x; the
// two records without responses have their prior; the record with X1 missing nothing.
TEST_F(MmlRegressionGeneralFit, PosteriorVariablesMatchADirectSum) {
  const GeneralReference ref = LoadGeneral();
  const int before = db_->GetVariableCount();
  ASSERT_EQ(model_->AddPosteriorVariables(), 0);
  const int mean = db_->FindVariable("POSTM");
  const int variance = db_->FindVariable("POSTV");
  const int error = db_->FindVariable("POSTSE2");
  ASSERT_GE(mean, before);
  ASSERT_GE(variance, before);
  ASSERT_GE(error, before);
  for (int index : {mean, variance, error}) {
    EXPECT_EQ(db_->GetVariable(index)->GetLabel(), "Posteriors");
    EXPECT_EQ(db_->GetVariableKind(index), 0);
  }
  for (const auto& row : ref.posteriors) {
    const auto r = static_cast<std::int64_t>(row[0]);
    SCOPED_TRACE(r);
    QV_EXPECT_NEAR(db_->GetValue(r, mean), row[2], kObjectiveEstimate);
    QV_EXPECT_NEAR(db_->GetValue(r, variance), row[3], kObjectiveEstimate);
    QV_EXPECT_NEAR(db_->GetValue(r, error), row[4], kObjectiveStandardError);
  }
  for (int index : {mean, variance, error}) EXPECT_EQ(db_->GetValue(100, index), kMissing);
  // A second call makes new names rather than writing over the first variables.
  ASSERT_EQ(model_->AddPosteriorVariables(), 0);
  EXPECT_GE(db_->FindVariable("POSTM0"), 0);
  EXPECT_GE(db_->FindVariable("POSTSE20"), 0);
  // Taken names: nothing is written.
  const int count = db_->GetVariableCount();
  EXPECT_EQ(model_->WritePosteriors("POSTM", "", 'D', 0, "NEWSE2", "NEWV"), -1);
  EXPECT_EQ(model_->WritePosteriors("NEWM", "", 'D', 0, "POSTSE2", "NEWV"), -2);
  EXPECT_EQ(model_->WritePosteriors("NEWM", "", 'D', 0, "NEWSE2", "POSTV"), -3);
  EXPECT_EQ(db_->GetVariableCount(), count);
}

TEST_F(MmlRegressionGeneralFit, PredictedValuesAreXBetaOnTheAbilityMetric) {
  const GeneralReference ref = LoadGeneral();
  ASSERT_EQ(model_->CreateResultVariable("PREDICTED", ""), 0);
  const int index = db_->FindVariable("PREDICTED");
  ASSERT_GE(index, 0);
  EXPECT_EQ(db_->GetVariable(index)->GetLabel(), "PREDICTED");  // the name when no label is given
  for (const auto& row : ref.posteriors) QV_EXPECT_NEAR(db_->GetValue(static_cast<std::int64_t>(row[0]), index), row[1], kObjectiveEstimate);
  EXPECT_EQ(db_->GetValue(100, index), kMissing);
  EXPECT_EQ(model_->CreateResultVariable("PREDICTED", "again"), -1);
  EXPECT_EQ(model_->CreatePredictionVariable("~PRED", "", 'D', 1), 0);
  EXPECT_EQ(db_->GetVariableKind(db_->FindVariable("~PRED")), 1);
}

// t-tests on the reporting scale (10, 50): the constant shifted, every estimate and SE
// scaled; the adjusted Wald test stays on the ability metric.
TEST(MmlRegression, TTestsOnTheReportingScale) {
  auto db = LoadMmlDataset("general.dct");
  auto spec = MakeMmlRegressionSpec(*db, kGeneralGrid, true);
  CSubtestSettings* settings = spec->GetOrAddSubtestSettings(1, 1);
  ASSERT_NE(settings, nullptr);
  settings->scale = 10.0;
  settings->location = 50.0;
  MmlRegressionModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  const Matrix& b = model.GetTheta();
  Matrix v;
  model.GetVarianceMatrix(v);
  const double d = model.GetDegreesOfFreedom();

  TestStatistic constant;
  constant.firstIndex = 0;
  constant.secondIndex = -1;
  model.TestAgainstValue(constant, 52.0, 0.5, 7.0, 0);
  QV_EXPECT_NEAR(constant.firstValue, 10 * b.At(0, 0) + 50, test::tol::kLinearAlgebra);
  QV_EXPECT_NEAR(constant.standardError, std::sqrt(100 * v.At(0, 0) + 0.25), test::tol::kLinearAlgebra);
  QV_EXPECT_NEAR(constant.statistic, (10 * b.At(0, 0) + 50 - 52) / std::sqrt(100 * v.At(0, 0) + 0.25),
                 test::tol::kLinearAlgebra);
  EXPECT_EQ(constant.degreesOfFreedom, d + 7.0);
  EXPECT_EQ(constant.firstName, "Constant");
  QV_EXPECT_NEAR(constant.pValue, 2 * TailT(constant.statistic, d + 7.0), test::tol::kProbability);

  TestStatistic normal;
  normal.firstIndex = 1;
  model.TestAgainstValue(normal, 0.0, 0.0, 7.0, TestStatistic::kNormal);
  EXPECT_EQ(normal.firstName, "Prior score");
  QV_EXPECT_NEAR(normal.statistic, b.At(1, 0) / std::sqrt(v.At(1, 1)), test::tol::kLinearAlgebra);

  TestStatistic difference;
  difference.firstIndex = 1;
  difference.secondIndex = 2;
  model.TestDifference(difference);
  const double se = 10 * std::sqrt(v.At(1, 1) + v.At(2, 2) - 2 * v.At(1, 2));
  QV_EXPECT_NEAR(difference.difference, 10 * (b.At(1, 0) - b.At(2, 0)), test::tol::kLinearAlgebra);
  QV_EXPECT_NEAR(difference.standardError, se, test::tol::kLinearAlgebra);
  EXPECT_EQ(difference.degreesOfFreedom, d);
  EXPECT_EQ(difference.secondName, "Second language");
  QV_EXPECT_NEAR(difference.pValue, 2 * TailT(difference.statistic, d), test::tol::kProbability);
}

// Models by their terms: labels, the Wald test's form and the rows of the table.
TEST(MmlRegression, ModelsWithAndWithoutAConstantOrSlopes) {
  struct Case {
    const char* name;
    bool constant;
    bool slopes;
    std::vector<std::string> labels;
  };
  for (const Case& c : {Case{"constant and slopes", true, true, {"Constant", "Prior score", "Second language", "MSE"}},
                        Case{"slopes only", false, true, {"Prior score", "Second language", "MSE"}},
                        Case{"constant only", true, false, {"Constant", "MSE"}}}) {
    SCOPED_TRACE(c.name);
    auto db = LoadMmlDataset("general.dct");
    auto spec = MakeMmlRegressionSpec(*db, kGeneralGrid, true, c.constant);
    if (!c.slopes) spec->ModelVariables.Clear();
    spec->Convergence = 1e-8;
    MmlRegressionModel model(std::move(spec));
    ASSERT_EQ(model.Run(), 0) << StatusText(model);
    ASSERT_EQ(model.GetParameterCount(), static_cast<int>(c.labels.size()));
    for (int i = 0; i < model.GetParameterCount(); ++i) EXPECT_EQ(model.NewParameterLabel(i), c.labels[static_cast<std::size_t>(i)]);
    Matrix v;
    model.GetVarianceMatrix(v);
    const Matrix& b = model.GetTheta();
    const double d = model.GetDegreesOfFreedom();
    double f = 0, p = 0, df1 = 0, df2 = 0;
    model.AdjustedWaldTest(f, p, df1, df2);
    if (!c.slopes) {
      QV_EXPECT_NEAR(f, b.At(0, 0) * b.At(0, 0) / v.At(0, 0), test::tol::kLinearAlgebra);
      EXPECT_EQ(df1, 1.0);
      EXPECT_EQ(df2, d);
    } else {
      // W = b'V_b⁻¹b over the slopes, by the 2 x 2 inverse written out.
      const int s = c.constant ? 1 : 0;
      const double a11 = v.At(s, s), a12 = v.At(s, s + 1), a22 = v.At(s + 1, s + 1);
      const double det = a11 * a22 - a12 * a12;
      const double x = b.At(s, 0), y = b.At(s + 1, 0);
      const double w = (a22 * x * x - 2 * a12 * x * y + a11 * y * y) / det;
      EXPECT_EQ(df1, 2.0);
      EXPECT_EQ(df2, d - 1.0);
      QV_EXPECT_NEAR(f, (d - 1.0) * w / (2.0 * d), test::tol::kDecomposition);
    }
    QV_EXPECT_NEAR(p, FDistUpperTail(df1, df2, f), test::tol::kProbability);
    // Table: title, report, description, headings, the parameters (the goldens hold the
    // whole tables).
    Table& table = model.GetResultTable();
    for (int i = 0; i < model.GetParameterCount(); ++i) {
      const std::string label = c.labels[static_cast<std::size_t>(i)] == "MSE" ? "Root MSE" : c.labels[static_cast<std::size_t>(i)];
      EXPECT_EQ(table.GetRow(4 + i).GetCell(0)->GetText(), label);
    }
  }
}

// Starting values: all given are used as they are; some given are ignored for the
// least-squares start (the latent point estimate on x, σ half the root mean square
// residual), which is worked here from the point-estimate column by normal equations.
TEST(MmlRegression, StartingValues) {
  auto db = LoadMmlDataset("general.dct");
  for (const bool allGiven : {true, false}) {
    SCOPED_TRACE(allGiven);
    auto spec = MakeMmlRegressionSpec(*db, kGeneralGrid, true);
    spec->MaxIterations = 0;
    spec->SkipVariance = 1;
    const std::vector<double> given{0.125, 0.25, -0.375, 0.5};
    spec->StartValues = given;
    spec->StartValueGiven = {1, 1, allGiven ? 1 : 0, 1};
    MmlRegressionModel model(std::move(spec));
    ASSERT_EQ(model.Run(), 0) << StatusText(model);
    const Matrix& b = model.GetTheta();
    if (allGiven) {
      for (int j = 0; j < 4; ++j) EXPECT_EQ(b.At(j, 0), given[static_cast<std::size_t>(j)]);
      continue;
    }
    const int latent = model.GetModelSpec()->FindLatentVariable();
    ASSERT_GE(latent, 0);
    const int x1 = db->FindVariable("X1"), x2 = db->FindVariable("X2");
    double xx[3][3] = {}, xy[3] = {};
    std::vector<std::array<double, 4>> rows;
    // The run's valid records: x present and some response.
    const BitVector& valid = model.GetModelSpec()->ValidMarks;
    for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
      if (!valid.Test(static_cast<std::size_t>(r))) continue;
      const std::array<double, 4> row{1.0, db->GetValue(r, x1), db->GetValue(r, x2), db->GetValue(r, latent)};
      rows.push_back(row);
      for (int a = 0; a < 3; ++a) {
        xy[a] += row[static_cast<std::size_t>(a)] * row[3];
        for (int c = 0; c < 3; ++c) xx[a][c] += row[static_cast<std::size_t>(a)] * row[static_cast<std::size_t>(c)];
      }
    }
    // Cramer's rule for the 3 x 3 normal equations.
    const auto det3 = [](const double m[3][3]) {
      return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
             m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double det = det3(xx);
    double beta[3];
    for (int j = 0; j < 3; ++j) {
      double m[3][3];
      for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c) m[a][c] = c == j ? xy[a] : xx[a][c];
      beta[j] = det3(m) / det;
    }
    double sse = 0.0;
    for (const auto& row : rows) {
      const double e = row[3] - beta[0] - beta[1] * row[1] - beta[2] * row[2];
      sse += e * e;
    }
    for (int j = 0; j < 3; ++j) QV_EXPECT_NEAR(b.At(j, 0), beta[j], test::tol::kDecomposition);
    QV_EXPECT_NEAR(b.At(3, 0), 0.5 * std::sqrt(sse / static_cast<double>(rows.size())), test::tol::kDecomposition);
  }
}

TEST(MmlRegression, NamesCommandsAndParameterPage) {
  auto db = LoadMmlDataset("general.dct");
  MmlRegressionModel model(MakeMmlRegressionSpec(*db, kGeneralGrid, true));
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 1);
  EXPECT_EQ(model.GetModelSpec()->GetLongName(), "MML Regression");
  EXPECT_EQ(model.GetShortName(), "MML REG");
  std::vector<int> ids;
  std::string text725;
  int id = 0;
  std::string text;
  for (model.FirstCommand(); model.NextCommand(id, text) == 0;) {
    ids.push_back(id);
    if (id == 725) text725 = text;
  }
  EXPECT_EQ(ids, (std::vector<int>{724, 720, 718, 719, 714, 717, 701, 703, 708, 711, 725}));
  EXPECT_EQ(text725, "&Wald test for multiple parameters");
  ParamInputSpec page;
  model.GetParamInputSpec(page);
  EXPECT_EQ(page.IndependentList, 0x4Du);
  EXPECT_EQ(page.DependentList, 0xA3u);
  EXPECT_EQ(page.DesignLists, 0x1u);
  EXPECT_EQ(page.ConstantOption, 0x1u);
  EXPECT_EQ(page.CutScores, 0x0u);
  EXPECT_EQ(page.OptimizationSettings, 0x1u);
  EXPECT_EQ(page.StartValuesButton, 0x1u);
  EXPECT_EQ(page.ByList, 0x0u);
  EXPECT_EQ(page.ReplicateList, 0x0u);
  EXPECT_EQ(page.TooFewCasesChoice, 0x0u);
}

// Simulation output: estimate and standard error per parameter, ability metric.
TEST_F(MmlRegressionGeneralFit, WritesEstimatesAndTheirStandardErrors) {
  std::ostringstream out;
  model_->WriteEstimates(out);
  Matrix v;
  model_->GetVarianceMatrix(v);
  std::ostringstream expected;
  char buffer[64];
  for (int j = 0; j < 4; ++j) {
    std::snprintf(buffer, sizeof buffer, "%12.6f ", model_->GetTheta().At(j, 0));
    expected << buffer;
    std::snprintf(buffer, sizeof buffer, "%12.6f ", std::sqrt(v.At(j, j)));
    expected << buffer;
  }
  EXPECT_EQ(out.str(), expected.str());
}

// ---- Golden result tables ---------------------------------------------------------------

// With QV_UPDATE_GOLDEN=1 the golden files are written instead of compared. The names
// carry their extensions.
const test::GoldenFiles ExpectGolden("procedures/mml-regression/", "");

// The log likelihood the report prints, on a fixture small enough to work by hand:
// three records (x, w) = (0, 1), (1, 2), (-1, 1), a grid t = -1, 0, 1 whose point
// columns hold the p_iq below, and one pass at the start values β = (0.2, 0.5) and σ:
//   μ_i = 0.2 + 0.5 x_i,   φ_iq = exp(-(t_q - μ_i)² / (2σ²)),
//   ln L = Σ_i w_i ln( Σ_q φ_iq p_iq / Σ_q φ_iq ),
// the probability of each record's responses when its ability takes the grid's points
// with the normal weights normalised by their sum. Neither the grid's spacing nor a
// factor 1/σ enters it (that factor would shift it by -W ln σ = -4 ln σ); σ = 2 and
// σ = 1/2 put it on either side.
TEST(MmlRegression, PrintedLogLikelihoodIsTheLikelihoodUnderTheNormalisedGridWeights) {
  const double x[3] = {0.0, 1.0, -1.0};
  const double w[3] = {1.0, 2.0, 1.0};
  const double p[3][3] = {{0.2, 0.5, 0.3}, {0.1, 0.3, 0.6}, {0.7, 0.2, 0.1}};
  const double t[3] = {-1.0, 0.0, 1.0};
  for (const double sigma : {2.0, 0.5}) {
    SCOPED_TRACE(sigma);
    auto db = std::make_unique<CEADDatabase>(64, "Tiny");
    for (const char* name : {"X", "W"}) {
      auto v = std::make_unique<CVariable>();
      v->SetName(name);
      v->SetType('D');
      db->InsertVariable(v, true);
    }
    db->AllocateRecords(db->SetNewVariableReserve(8 * 8), 3);
    for (int r = 0; r < 3; ++r) {
      db->SetValue(r, 0, x[r]);
      db->SetValue(r, 1, w[r]);
    }
    auto spec = std::make_unique<ModelSpec>(db.get());
    spec->ModelVariables.Add(0);
    spec->WeightVariable = 1;
    spec->DesignFlags = ModelSpec::kDesignWeight;
    CQuadrecord q;
    q.SetGrid(3, -1.0, 2.0);
    q.SetTestId(1);
    q.SetSubtestId(1);
    spec->Quadrecords.push_back(q);
    spec->StartValues = {0.2, 0.5, sigma};
    spec->StartValueGiven = {1, 1, 1};
    spec->MaxIterations = 1;
    spec->SkipVariance = 1;
    ASSERT_EQ(db->SetUpQuadrature(*spec), 0) << db->GetLastError();
    const CQuadrecord* slot = db->GetQuadratureSlot(db->GetCurrentSlot(0));
    ASSERT_NE(slot, nullptr);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) db->SetValue(r, slot->GetColumns()[k], p[r][k]);

    MmlRegressionModel model(std::move(spec));
    ASSERT_EQ(model.Run(), 0) << StatusText(model);
    ASSERT_EQ(model.GetIteration(), 1);
    double expected = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double mu = 0.2 + 0.5 * x[i];
      double numerator = 0.0, denominator = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double phi = std::exp(-(t[k] - mu) * (t[k] - mu) / (2.0 * sigma * sigma));
        numerator += phi * p[i][k];
        denominator += phi;
      }
      expected += w[i] * std::log(numerator / denominator);
    }
    QV_EXPECT_NEAR(model.ReportedLogLikelihood(), expected, (test::Tolerance{1e-13, 0.0}));

    // The report prints it, and the note under the table says what it is.
    Table& table = model.GetResultTable();
    char printed[64];
    std::snprintf(printed, sizeof printed, "Log Likelihood: %g", expected);
    EXPECT_NE(table.GetRow(1).GetCell(0)->GetText().find(printed), std::string::npos)
        << table.GetRow(1).GetCell(0)->GetText();
    const int last = table.CountNonEmptyRows() - 1;
    EXPECT_EQ(table.GetRow(last).GetCell(0)->GetText(), mmlmodel_messages::kLogLikelihoodNote);
    EXPECT_EQ(table.GetRow(last - 1).GetCell(0)->GetText(), "Root MSE");
  }
}

TEST(MmlRegressionGolden, ResultTables) {
  struct Case {
    const char* file;
    bool constant;
    bool slopes;
    double scale, location;
    const char* title;
  };
  for (const Case& c : {Case{"golden_general.txt", true, true, 1.0, 0.0, "Number sense"},
                        Case{"golden_scaled.txt", true, true, 50.0, 250.0, ""},
                        Case{"golden_noconstant.txt", false, true, 1.0, 0.0, ""},
                        Case{"golden_constant_only.txt", true, false, 1.0, 0.0, ""}}) {
    SCOPED_TRACE(c.file);
    auto db = LoadMmlDataset("general.dct");
    auto spec = MakeMmlRegressionSpec(*db, kGeneralGrid, true, c.constant);
    spec->RunTitle = c.title;
    // The default criterion and limit: the iteration count the report prints then does
    // not hang on the last rounding step of ln L (which differs between builds).
    spec->Convergence = ModelSpec(nullptr).Convergence;
    spec->MaxIterations = ModelSpec(nullptr).MaxIterations;
    if (!c.slopes) spec->ModelVariables.Clear();
    if (c.scale != 1.0) {
      CSubtestSettings* settings = spec->GetOrAddSubtestSettings(1, 1);
      settings->scale = c.scale;
      settings->location = c.location;
    }
    MmlRegressionModel model(std::move(spec));
    ASSERT_EQ(model.Run(), 0) << StatusText(model);
    ExpectGolden(test::GoldenTableText(model.GetResultTable()), c.file);
  }
}

}  // namespace
}  // namespace qv
