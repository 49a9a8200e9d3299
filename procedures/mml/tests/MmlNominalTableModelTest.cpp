#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/Varcoder.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Exceptions.h"
#include "numerics/NormalDistribution.h"
#include "procedures/mml/MmlNominalTableModel.h"
#include "procedures/mml/tests/MmlCategoryTablesFixture.h"
#include "tests/support/FiniteDifference.h"
#include "tests/support/GoldenText.h"

namespace qv {
namespace {

using namespace test;
namespace texts = mmlnominal_texts;

std::unique_ptr<MmlNominalTableModel> SetUpModel(CEADDatabase& db, int column) {
  auto model = std::make_unique<MmlNominalTableModel>(MakeMeansSpec(db, {column}), texts::kInnerPoints);
  db.MarkValidRecords(*model->GetModelSpec(), true);
  EXPECT_EQ(model->InitEstimation(), 0) << StatusOf(*model);
  model->GatherRecords();
  return model;
}

struct DerivativeCase {
  const char* name;
  int categories;              // 2: A; 3: B; 4: a variable of four categories
  std::vector<double> theta;   // μ, σ, β_1 .., α_1 ..
};
void PrintTo(const DerivativeCase& c, std::ostream* out) { *out << c.name; }

class NominalDerivatives : public ::testing::TestWithParam<DerivativeCase> {};

// Every score entry against the central difference of the same record's ln L, on a
// spread of records.
TEST_P(NominalDerivatives, ScoresAreTheDerivativesOfTheRecordLogLikelihood) {
  const DerivativeCase& c = GetParam();
  auto db = MakeMeansDatabase();
  int column = c.categories == 2 ? kACol : kBCol;
  if (c.categories == 4) {
    for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, kDCol, static_cast<double>(r % 4 + 1));
    column = kDCol;
  }
  auto model = SetUpModel(*db, column);
  ASSERT_EQ(model->CategoryCount(), c.categories);
  ASSERT_EQ(c.theta.size(), static_cast<std::size_t>(2 * c.categories));
  const std::int64_t rows = model->Gathered().rowCount;
  for (std::int64_t r = 0; r < rows; r += 71) {
    SCOPED_TRACE(r);
    ASSERT_EQ(model->Tabulate(c.theta.data()), 0);
    double logL = 0.0;
    std::vector<double> score;
    ASSERT_EQ(model->EvaluateRow(r, logL, score), 0);
    for (std::size_t p = 0; p < c.theta.size(); ++p) {
      SCOPED_TRACE(MmlNominalTableModel::ParameterName(static_cast<int>(p), c.categories));
      auto f = [&](double x) {
        std::vector<double> moved = c.theta;
        moved[p] = x;
        EXPECT_EQ(model->Tabulate(moved.data()), 0);
        double value = 0.0;
        std::vector<double> ignored;
        EXPECT_EQ(model->EvaluateRow(r, value, ignored), 0);
        return value;
      };
      QV_EXPECT_NEAR(score[p], CentralDifference(f, c.theta[p], 1e-5), tol::kDerivative);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, NominalDerivatives,
    ::testing::Values(DerivativeCase{"two", 2, {0.1, 1.2, 0.7, -0.3}},
                      DerivativeCase{"three", 3, {-0.2, 0.9, 0.5, -0.8, 0.4, 0.2}},
                      DerivativeCase{"four", 4, {0.3, 1.1, -0.6, 0.9, 0.2, 0.5, -0.4, 0.1}}),
    [](const auto& info) { return std::string(info.param.name); });

// At the starting values (every slope and intercept 0) every category has the same joint
// weight at every ability point, so the category means are all equal; the inner grid
// runs from -4 in single-precision steps of 0.4.
TEST(MmlNominalTableModel, EqualUtilitiesGiveEqualCategories) {
  auto db = MakeMeansDatabase();
  auto model = SetUpModel(*db, kBCol);
  const std::vector<double>& z = model->InnerGrid();
  ASSERT_EQ(z.size(), 21u);
  EXPECT_EQ(z[0], -4.0);
  EXPECT_EQ(z[1], static_cast<double>(0.4f) - 4.0);
  EXPECT_EQ(z[20], 20 * static_cast<double>(0.4f) - 4.0);
  model->SetStartValues();
  const std::vector<NominalCategorySummary> summaries = model->CategorySummaries();
  ASSERT_EQ(summaries.size(), 3u);
  for (const auto& s : summaries) {
    QV_EXPECT_NEAR(s.mean, summaries[0].mean, tol::kLinearAlgebra);
    QV_EXPECT_NEAR(s.variance, summaries[0].variance, tol::kLinearAlgebra);
  }
}

// The fit on the means fixture against optim in R of the same likelihood, with the
// stratum/PSU sandwich of survey on numDeriv's record scores; the category means,
// their delta-method standard errors and the within-category SDs.
TEST(MmlNominalTableModel, FitMatchesTheReference) {
  const auto ref = LoadCategoryTableReference("nominal_b");
  auto db = MakeMeansDatabase();
  MmlNominalTableModel model(MakeMeansSpec(*db, {kBCol}), texts::kInnerPoints);
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  EXPECT_TRUE(model.IsConverged());
  EXPECT_EQ(model.GetRecordCount(), 638);
  const Matrix& theta = model.GetTheta();
  ASSERT_EQ(theta.GetRowCount(), static_cast<int>(ref.theta.size()));
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int i = 0; i < theta.GetRowCount(); ++i) {
    SCOPED_TRACE(i);
    QV_EXPECT_NEAR(theta.At(i, 0), ref.theta[static_cast<std::size_t>(i)], kOptimEstimate);
    for (int j = 0; j < theta.GetRowCount(); ++j)
      QV_EXPECT_NEAR(v.At(i, j), ref.variance[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                     kOptimStandardError);
  }
  QV_EXPECT_NEAR(model.GetLogLikelihood(), ref.logLikelihood, tol::kEstimate);
  const std::vector<NominalCategorySummary> summaries = model.CategorySummaries();
  ASSERT_EQ(summaries.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    QV_EXPECT_NEAR(summaries[k].mean, ref.summaries.at(0).at(k), kOptimEstimate);
    QV_EXPECT_NEAR(std::sqrt(summaries[k].meanVariance), ref.summaries.at(1).at(k), kOptimStandardError);
    QV_EXPECT_NEAR(std::sqrt(summaries[k].variance), ref.summaries.at(2).at(k), kOptimEstimate);
  }
}

// Data drawn from the model itself at 10^4 records (θ normal, the category of largest
// utility plus a standard normal error): every parameter within two standard errors of
// the value it was drawn with, and the same estimates to the last bit on one thread and
// on three.
TEST(MmlNominalTableModel, RecoversTheParametersItWasDrawnFrom) {
  const double mu = -0.2, sigma = 0.9;
  const double beta[2] = {0.8, -0.5};
  const double alpha[2] = {0.2, -0.3};
  RandomSource random(20261218);
  std::vector<SimulatedRecord> sample(10000);
  for (auto& s : sample) {
    s.theta = mu + sigma * random.Normal();
    double best = random.Normal();
    s.category = 1.0;
    for (int k = 0; k < 2; ++k) {
      const double u = beta[k] * s.theta + alpha[k] + random.Normal();
      if (u > best) {
        best = u;
        s.category = k + 2.0;
      }
    }
  }
  auto db = MakeSimulatedDatabase(sample, random);
  const std::vector<double> truth = {mu, sigma, beta[0], beta[1], alpha[0], alpha[1]};
  Matrix first;
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    MmlNominalTableModel model(MakeSimulatedSpec(*db), texts::kInnerPoints);
    model.SetThreadCount(threads);
    ASSERT_EQ(model.Run(), 0) << StatusOf(model);
    ASSERT_TRUE(model.IsConverged());
    Matrix v;
    model.GetVarianceMatrix(v);
    const Matrix& theta = model.GetTheta();
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(MmlNominalTableModel::ParameterName(i, 3));
      EXPECT_LT(std::abs(theta.At(i, 0) - truth[static_cast<std::size_t>(i)]), 2.0 * std::sqrt(v.At(i, i)));
    }
    if (threads == 1) {
      first.Assign(theta);
    } else {
      for (int i = 0; i < 6; ++i) EXPECT_EQ(theta.At(i, 0), first.At(i, 0));
    }
  }
}

// Failures end the run with a status and the message; a small category ends it under
// "Abort" with the database's text and only warns under "Warn".
TEST(MmlNominalTableModel, FailuresEndTheRunWithTheirMessage) {
  {
    SCOPED_TRACE("one category");
    auto db = MakeMeansDatabase();
    for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, kDCol, 7.0);
    MmlNominalTableModel model(MakeMeansSpec(*db, {kDCol}), texts::kInnerPoints);
    EXPECT_NE(model.Run(), 0);
    EXPECT_TRUE(model.IsFailed());
    EXPECT_EQ(StatusOf(model), texts::kFewerThanTwoLevels);
  }
  {
    SCOPED_TRACE("a category of 4 records, Abort");
    auto db = MakeMeansDatabase();
    MmlNominalTableModel model(MakeMeansSpec(*db, {kCCol}, 0), texts::kInnerPoints);
    EXPECT_NE(model.Run(), 0);
    EXPECT_TRUE(model.IsFailed());
    EXPECT_EQ(StatusOf(model).rfind("Run aborted.", 0), 0u);
  }
  {
    SCOPED_TRACE("a category of 4 records, Warn");
    auto db = MakeMeansDatabase();
    auto spec = MakeMeansSpec(*db, {kCCol}, 1);
    spec->MaxIterations = 3;
    MmlNominalTableModel model(std::move(spec), texts::kInnerPoints);
    EXPECT_EQ(model.Run(), 0) << StatusOf(model);
    EXPECT_NE(model.GetWarnings().find("Too few observations/category."), std::string::npos);
  }
  {
    SCOPED_TRACE("a value that is not a category");
    auto db = MakeMeansDatabase();
    auto model = std::make_unique<MmlNominalTableModel>(MakeMeansSpec(*db, {kBCol}), texts::kInnerPoints);
    db->MarkValidRecords(*model->GetModelSpec(), true);
    ASSERT_EQ(model->InitEstimation(), 0);
    db->SetValue(0, kBCol, 9.0);  // after the tally was made
    model->GatherRecords();
    model->SetStartValues();
    EXPECT_EQ(model->RunIterationPass(), MmlNominalTableModel::kCategoryNotFoundCode);
    EXPECT_EQ(StatusOf(*model), texts::kIndexOutOfRange);
  }
  {
    SCOPED_TRACE("fewer than two inner points");
    auto db = MakeMeansDatabase();
    EXPECT_THROW(MmlNominalTableModel(MakeMeansSpec(*db, {kBCol}), 1), QvException);
  }
}

TEST(MmlNominalTableModel, NamesCodesAndPage) {
  auto db = MakeMeansDatabase();
  MmlNominalTableModel model(MakeMeansSpec(*db, {kACol}), texts::kInnerPoints);
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 3);
  EXPECT_EQ(model.GetShortName(), "MML TABN");
  EXPECT_EQ(MmlNominalTableModel::ParameterName(0, 2), "Mu");
  EXPECT_EQ(MmlNominalTableModel::ParameterName(1, 2), "Sigma");
  EXPECT_EQ(MmlNominalTableModel::ParameterName(2, 2), "Beta 1 ");
  EXPECT_EQ(MmlNominalTableModel::ParameterName(3, 2), "Alpha 1 ");
  EXPECT_EQ(MmlNominalTableModel::ParameterName(4, 3), "Alpha 1 ");
  EXPECT_EQ(MmlNominalTableModel::ParameterName(5, 3), "Alpha 2 ");
  ParamInputSpec page;
  model.GetParamInputSpec(page);
  EXPECT_EQ(page.IndependentList, 0x8Bu);
  EXPECT_EQ(page.DependentList, 0xA3u);
  EXPECT_EQ(page.TooFewCasesChoice, 0x1u);
}

// The result tables as text. QV_UPDATE_GOLDEN=1 rewrites the golden files from this run
// (check the difference before keeping them).
TEST(MmlNominalTableModel, ResultTablesAreTheGoldenText) {
  struct Case {
    const char* name;
    int command;  // 0: the category table
  };
  auto db = MakeMeansDatabase();
  auto spec = MakeMeansSpec(*db, {kBCol});
  spec->RunTitle = "Ability by B";
  spec->Convergence = 1e-8;
  CSubtestSettings scale;
  scale.testId = 1;
  scale.subtestId = 1;
  scale.scale = 50.0;
  scale.location = 250.0;
  spec->SubtestSettings.push_back(scale);
  MmlNominalTableModel model(std::move(spec), texts::kInnerPoints);
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  for (const Case c : {Case{"nominal_table", 0}, Case{"nominal_underlying", 709}, Case{"nominal_variance", 710}}) {
    SCOPED_TRACE(c.name);
    Table& table = c.command == 0 ? model.GetResultTable() : model.GetCommandResult(c.command);
    ExpectGoldenTable(table, TestDataPath(std::string("procedures/mml-category-tables/golden/") + c.name + ".txt"));
  }
  // Without a weight variable the count column is headed "N".
  auto db2 = MakeMeansDatabase();
  auto plain = MakeMeansSpec(*db2, {kACol});
  plain->WeightVariable = -1;
  plain->DesignFlags = ModelSpec::kDesignStrata | ModelSpec::kDesignCluster;
  plain->Convergence = 1e-8;
  MmlNominalTableModel unweighted(std::move(plain), texts::kInnerPoints);
  ASSERT_EQ(unweighted.Run(), 0) << StatusOf(unweighted);
  ExpectGoldenTable(unweighted.GetResultTable(),
                    TestDataPath("procedures/mml-category-tables/golden/nominal_table_unweighted.txt"));
}

}  // namespace
}  // namespace qv
