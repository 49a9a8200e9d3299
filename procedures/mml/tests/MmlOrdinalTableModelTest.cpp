#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/Varcoder.h"
#include "numerics/NormalDistribution.h"
#include "procedures/mml/MmlOrdinalTableModel.h"
#include "procedures/mml/tests/MmlCategoryTablesFixture.h"

namespace qv {
namespace {

using namespace test;
namespace texts = mmlordinal_texts;

std::unique_ptr<MmlCategoryTableModel> MakeOrdinal(std::unique_ptr<ModelSpec> spec) {
  return std::make_unique<MmlOrdinalTableModel>(std::move(spec));
}

// The model with the ordinal variable in `column`.
std::unique_ptr<MmlOrdinalTableModel> SetUpModel(CEADDatabase& db, int column) {
  return SetUpCategoryModel(db, std::make_unique<MmlOrdinalTableModel>(MakeMeansSpec(db, {column})));
}

class OrdinalDerivatives : public ::testing::TestWithParam<CategoryDerivativeCase> {};

// Every score entry against the central difference of the same record's ln L, on a
// spread of records. ρ = 0.6 and 0.9 put weight on the (1 - ρ²)^{3/2} of the ρ
// derivative; a negative increment tests the chain rule through |δ|.
TEST_P(OrdinalDerivatives, ScoresAreTheDerivativesOfTheRecordLogLikelihood) {
  const CategoryDerivativeCase& c = GetParam();
  auto db = MakeMeansDatabase();
  auto model = SetUpModel(*db, ColumnOfCategories(*db, c.categories));
  ASSERT_EQ(model->CategoryCount(), c.categories);
  ASSERT_EQ(c.theta.size(), static_cast<std::size_t>(c.categories + 2));
  ExpectScoresAreDerivatives(*model, c.theta, 53);
}

// θ: μ, σ, ρ, δ_0 ..
INSTANTIATE_TEST_SUITE_P(
    Parameters, OrdinalDerivatives,
    ::testing::Values(CategoryDerivativeCase{"rho06", 3, {0.2, 1.1, 0.6, -0.4, 0.9}},
                      CategoryDerivativeCase{"rho09", 3, {-0.3, 0.8, 0.9, 0.1, 0.5}},
                      CategoryDerivativeCase{"negativeRho", 3, {0.5, 1.3, -0.45, -1.0, 1.6}},
                      CategoryDerivativeCase{"negativeIncrement", 3, {0.1, 0.9, 0.35, -0.2, -0.7}},
                      CategoryDerivativeCase{"fourCategories", 4, {0.0, 1.0, 0.55, -0.6, 0.5, -0.8}}),
    CaseName);

// ρ beyond ±1 is folded back for the tables: 1.2 is used as 0.8 and -1.5 as -0.5, with
// the ρ score changing sign (the fold is a reflection).
TEST(MmlOrdinalTableModel, RhoBeyondOneIsFoldedBack) {
  auto db = MakeMeansDatabase();
  auto model = SetUpModel(*db, kBCol);
  struct Fold {
    double stored, used;
  };
  for (const Fold f : {Fold{1.2, 0.8}, Fold{-1.5, -0.5}}) {
    SCOPED_TRACE(f.stored);
    std::vector<double> stored = {0.1, 1.0, f.stored, -0.3, 0.8};
    std::vector<double> used = {0.1, 1.0, f.used, -0.3, 0.8};
    double a = 0.0, b = 0.0;
    std::vector<double> ga, gb;
    ASSERT_EQ(model->Tabulate(stored.data()), 0);
    ASSERT_EQ(model->EvaluateRow(5, a, ga), 0);
    ASSERT_EQ(model->Tabulate(used.data()), 0);
    ASSERT_EQ(model->EvaluateRow(5, b, gb), 0);
    QV_EXPECT_NEAR(a, b, tol::kExact);
    QV_EXPECT_NEAR(ga[2], -gb[2], tol::kExact);
    QV_EXPECT_NEAR(ga[0], gb[0], tol::kExact);
  }
}

// The category means take the thresholds of the likelihood, through |δ|: a negative
// increment gives the same means as its magnitude. Values: μ + σρ E[Z | a < Z <= b] by
// numerical integration in R (integrate, rel.tol 1e-13) at μ = 0.2, σ = 1.5, ρ = 0.5,
// τ = (-0.3, 0.5).
TEST(MmlOrdinalTableModel, CategoryMeansUseTheThresholdsOfTheLikelihood) {
  const double expected[3] = {-0.548624476643863, 0.271085077628413, 1.055808327776048};
  for (const double increment : {0.8, -0.8}) {
    SCOPED_TRACE(increment);
    const double theta[5] = {0.2, 1.5, 0.5, -0.3, increment};
    const std::vector<double> means = MmlOrdinalTableModel::CategoryMeans(theta, 3);
    ASSERT_EQ(means.size(), 3u);
    for (int j = 0; j < 3; ++j) QV_EXPECT_NEAR(means[static_cast<std::size_t>(j)], expected[j], tol::kEstimate);
  }
}

// The fit on the means fixture against optim in R of the same likelihood, with the
// stratum/PSU sandwich of survey on numDeriv's record scores, and the category means.
TEST(MmlOrdinalTableModel, FitMatchesTheReference) {
  struct Case {
    const char* name;
    int column;
  };
  for (const Case c : {Case{"ordinal_b", kBCol}, Case{"ordinal_a", kACol}}) {
    SCOPED_TRACE(c.name);
    const auto ref = LoadCategoryTableReference(c.name);
    auto db = MakeMeansDatabase();
    MmlOrdinalTableModel model(MakeMeansSpec(*db, {c.column}));
    ASSERT_EQ(model.Run(), 0) << StatusOf(model);
    ExpectFitMatchesReference(model, ref);
    const std::vector<double> means = model.CategoryMeans();
    ASSERT_EQ(means.size(), ref.summaries.at(0).size());
    for (std::size_t j = 0; j < means.size(); ++j) QV_EXPECT_NEAR(means[j], ref.summaries[0][j], kOptimEstimate);
  }
}

// Data drawn from the model itself at 10^4 records: every parameter within two standard
// errors of the value it was drawn with, and the passes give the same estimates to the
// last bit on one thread and on three.
TEST(MmlOrdinalTableModel, RecoversTheParametersItWasDrawnFrom) {
  const double mu = 0.3, sigma = 1.1, rho = 0.6;
  const std::vector<double> tau = {-0.5, 0.7};
  RandomSource random(20261217);
  std::vector<SimulatedRecord> sample(10000);
  for (auto& s : sample) {
    const double u = random.Normal();
    const double e = random.Normal();
    s.theta = mu + sigma * u;
    const double y = rho * u + std::sqrt(1.0 - rho * rho) * e;
    s.category = y <= tau[0] ? 1.0 : (y <= tau[1] ? 2.0 : 3.0);
  }
  auto db = MakeSimulatedDatabase(sample, random);
  ExpectRecoversTheTruth(*db, {mu, sigma, rho, tau[0], tau[1] - tau[0]}, MakeOrdinal);
}

// Starting values: ρ 0.6, the cuts from the cumulative shares of the categories through
// the table-interpolated normal quantile (counts 158, 320, 160 of the 638 records that
// answer items: close to the 25/50/25 split, δ_0 ≈ -0.674 and δ_1 ≈ 1.349).
TEST(MmlOrdinalTableModel, StartingCutsComeFromTheCategoryShares) {
  auto db = MakeMeansDatabase();
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r)
    db->SetValue(r, kDCol, r % 4 == 0 ? 1.0 : (r % 4 == 3 ? 3.0 : 2.0));
  auto spec = MakeMeansSpec(*db, {kDCol});
  spec->WeightVariable = -1;
  spec->DesignFlags = 0;
  MmlOrdinalTableModel model(std::move(spec));
  db->MarkValidRecords(*model.GetModelSpec(), true);
  ASSERT_EQ(model.InitEstimation(), 0);
  model.GatherRecords();
  model.SetStartValues();
  const Varcoder& tally = *model.GetCategoryTally();
  ASSERT_EQ(tally.CellCount(), 3);
  EXPECT_EQ(tally.CellWeight(0), 158.0);
  EXPECT_EQ(tally.CellWeight(1), 320.0);
  const Matrix& theta = model.GetTheta();
  EXPECT_EQ(theta.At(2, 0), 0.6);
  // The cuts are differences of the table quantiles at the cumulative shares, which lie
  // within a few thousandths of the exact quantiles.
  const double t0 = InverseNormalTable(158.0 / 638.0);
  EXPECT_EQ(theta.At(3, 0), t0);
  EXPECT_EQ(theta.At(4, 0), InverseNormalTable(478.0 / 638.0) - t0);
  QV_EXPECT_NEAR(theta.At(3, 0), InverseNormal(158.0 / 638.0), (Tolerance{5e-3, 0.0}));
  QV_EXPECT_NEAR(theta.At(4, 0), InverseNormal(478.0 / 638.0) - InverseNormal(158.0 / 638.0), (Tolerance{5e-3, 0.0}));
  QV_EXPECT_NEAR(theta.At(3, 0), -0.674, (Tolerance{0.02, 0.0}));
  QV_EXPECT_NEAR(theta.At(4, 0), 1.349, (Tolerance{0.02, 0.0}));
}

// Failures end the run with a status and the message, never anything worse.
TEST(MmlOrdinalTableModel, FailuresEndTheRunWithTheirMessage) {
  {
    SCOPED_TRACE("one category");
    ExpectOneCategoryFails(MakeOrdinal);
  }
  {
    SCOPED_TRACE("no grid");
    auto db = MakeMeansDatabase();
    auto spec = MakeMeansSpec(*db, {kBCol});
    spec->Quadrecords.clear();
    MmlOrdinalTableModel model(std::move(spec));
    EXPECT_NE(model.Run(), 0);
    EXPECT_TRUE(model.IsFailed());
  }
  {
    SCOPED_TRACE("sigma zero");
    auto db = MakeMeansDatabase();
    auto model = SetUpModel(*db, kBCol);
    std::vector<double> theta = {0.0, 0.0, 0.5, -0.3, 0.6};
    EXPECT_EQ(model->Tabulate(theta.data()), MmlOrdinalTableModel::kParameterCode);
    EXPECT_EQ(StatusOf(*model), texts::kSigmaNotPositive);
  }
}

// The names, codes and the parameter page.
TEST(MmlOrdinalTableModel, NamesCodesAndPage) {
  auto db = MakeMeansDatabase();
  MmlOrdinalTableModel model(MakeMeansSpec(*db, {kACol}));
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 2);
  EXPECT_EQ(model.GetShortName(), "MML TABO");
  EXPECT_EQ(MmlOrdinalTableModel::ParameterName(0), "Mu");
  EXPECT_EQ(MmlOrdinalTableModel::ParameterName(1), "Sigma");
  EXPECT_EQ(MmlOrdinalTableModel::ParameterName(2), "Rho");
  EXPECT_EQ(MmlOrdinalTableModel::ParameterName(3), "Cut 1 ");
  EXPECT_EQ(MmlOrdinalTableModel::ParameterName(13), "Cut 11");
  ExpectCategoryTablePage(model);
}

// The result tables as text (the category table holds the category means).
TEST(MmlOrdinalTableModel, ResultTablesAreTheGoldenText) {
  auto db = MakeMeansDatabase();
  MmlOrdinalTableModel model(MakeGoldenTableSpec(*db));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  ExpectGoldenTables(model, {"ordinal_means", "ordinal_underlying", "ordinal_variance"});
}

}  // namespace
}  // namespace qv
