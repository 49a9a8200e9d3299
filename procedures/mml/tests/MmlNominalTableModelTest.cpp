#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/Exceptions.h"
#include "procedures/mml/MmlNominalTableModel.h"
#include "procedures/mml/tests/MmlCategoryTablesFixture.h"

namespace qv {
namespace {

using namespace test;
namespace texts = mmlnominal_texts;

std::unique_ptr<MmlCategoryTableModel> MakeNominal(std::unique_ptr<ModelSpec> spec) {
  return std::make_unique<MmlNominalTableModel>(std::move(spec), texts::kInnerPoints);
}

std::unique_ptr<MmlNominalTableModel> SetUpModel(CEADDatabase& db, int column) {
  return SetUpCategoryModel(
      db, std::make_unique<MmlNominalTableModel>(MakeMeansSpec(db, {column}), texts::kInnerPoints));
}

class NominalDerivatives : public ::testing::TestWithParam<CategoryDerivativeCase> {};

// Every score entry against the central difference of the same record's ln L, on a
// spread of records.
TEST_P(NominalDerivatives, ScoresAreTheDerivativesOfTheRecordLogLikelihood) {
  const CategoryDerivativeCase& c = GetParam();
  auto db = MakeMeansDatabase();
  auto model = SetUpModel(*db, ColumnOfCategories(*db, c.categories));
  ASSERT_EQ(model->CategoryCount(), c.categories);
  ASSERT_EQ(c.theta.size(), static_cast<std::size_t>(2 * c.categories));
  ExpectScoresAreDerivatives(*model, c.theta, 71);
}

// θ: μ, σ, β_1 .., α_1 ..
INSTANTIATE_TEST_SUITE_P(
    Parameters, NominalDerivatives,
    ::testing::Values(CategoryDerivativeCase{"two", 2, {0.1, 1.2, 0.7, -0.3}},
                      CategoryDerivativeCase{"three", 3, {-0.2, 0.9, 0.5, -0.8, 0.4, 0.2}},
                      CategoryDerivativeCase{"four", 4, {0.3, 1.1, -0.6, 0.9, 0.2, 0.5, -0.4, 0.1}}),
    CaseName);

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
  ExpectFitMatchesReference(model, ref);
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
  ExpectRecoversTheTruth(*db, {mu, sigma, beta[0], beta[1], alpha[0], alpha[1]}, MakeNominal);
}

// Failures end the run with a status and the message; a small category ends it under
// "Abort" with the database's text and only warns under "Warn".
TEST(MmlNominalTableModel, FailuresEndTheRunWithTheirMessage) {
  {
    SCOPED_TRACE("one category");
    ExpectOneCategoryFails(MakeNominal);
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
  ExpectCategoryTablePage(model);
}

// The result tables as text.
TEST(MmlNominalTableModel, ResultTablesAreTheGoldenText) {
  auto db = MakeMeansDatabase();
  MmlNominalTableModel model(MakeGoldenTableSpec(*db), texts::kInnerPoints);
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  ExpectGoldenTables(model, {"nominal_table", "nominal_underlying", "nominal_variance"});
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
