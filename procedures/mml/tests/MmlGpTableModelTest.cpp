#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/charts/GraphFigure.h"
#include "numerics/LogisticFamilyDensity.h"
#include "procedures/mml/MmlGpTableModel.h"
#include "procedures/mml/tests/MmlShapeFixture.h"

namespace qv {
namespace {

using namespace test;

// numDeriv's Hessian and Jacobian carry some 1e-7 of relative error into the sandwich.
constexpr Tolerance kNumericVariance{1e-5, 1e-10};

struct GpReference {
  std::vector<double> theta;
  double logLikelihood = 0.0;
  std::vector<std::vector<double>> variance, moments, density;
};

GpReference LoadGp() {
  const auto rows = LoadShapeReference("gp_b2");
  GpReference ref;
  ref.theta = rows.at(0);
  ref.logLikelihood = rows.at(1).at(0);
  ref.variance.assign(rows.begin() + 2, rows.begin() + 6);
  ref.moments.assign(rows.begin() + 6, rows.begin() + 7);
  ref.density.assign(rows.begin() + 7, rows.end());
  return ref;
}

// The table by B over the records of the listed categories of B.
std::unique_ptr<ModelSpec> MakeGpSpec(CEADDatabase& db, std::initializer_list<double> categories = {2.0}) {
  KeepCategoriesOfB(db, categories);
  return MakeMeansSpec(db, {kBCol});
}

// A run whose climb starts from A and G of the wrong sign: the same density, so the
// same optimum, reached only when every pass reflects them first.
class ReflectedStart : public MmlGpTableModel {
 public:
  using MmlGpTableModel::MmlGpTableModel;
  void SetStartValues() override {
    MmlGpTableModel::SetStartValues();
    const int n = GroupCount();
    for (int a = 0; a < n; ++a) {
      Theta().At(a + n, 0) = -0.54;
      Theta().At(a + 2 * n, 0) = -1.0;
    }
  }
};

class MmlGpTableFit : public ::testing::TestWithParam<bool> {};

TEST_P(MmlGpTableFit, EstimatesMatchADirectOptimOfTheSameLikelihood) {
  auto db = MakeMeansDatabase();
  auto spec = MakeGpSpec(*db);
  std::unique_ptr<MmlGpTableModel> model = GetParam() ? std::make_unique<ReflectedStart>(std::move(spec))
                                                      : std::make_unique<MmlGpTableModel>(std::move(spec));
  ASSERT_EQ(model->Run(), 0) << StatusOf(*model);
  EXPECT_TRUE(model->IsConverged());
  EXPECT_EQ(model->GetModelSpec()->MaxIterations, 5000);
  const GpReference ref = LoadGp();
  const Matrix& theta = model->GetTheta();
  ASSERT_EQ(theta.GetRowCount(), 4);
  for (int i = 0; i < 4; ++i) QV_EXPECT_NEAR(theta.At(i, 0), ref.theta[static_cast<std::size_t>(i)], kOptimEstimate) << i;
  QV_EXPECT_NEAR(model->GetLogLikelihood(), ref.logLikelihood, tol::kEstimate);
  Matrix v;
  model->GetVarianceMatrix(v);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      QV_EXPECT_NEAR(v.At(i, j), ref.variance[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                     kNumericVariance)
          << i << "," << j;
  // Mode, the 51-point moments and their delta-method standard errors.
  for (int a = 0; a < 1; ++a) {
    SCOPED_TRACE(a);
    const auto& m = ref.moments[static_cast<std::size_t>(a)];
    QV_EXPECT_NEAR(model->GetDensity(a).Mode(), m[0], kOptimEstimate);
    const GpMoments got = model->GetMoments(a);
    const double values[8] = {got.mean, got.seMean, got.variance, got.seVariance,
                              got.skewness, got.seSkewness, got.kurtosis, got.seKurtosis};
    for (int k = 0; k < 8; ++k)
      QV_EXPECT_NEAR(values[k], m[static_cast<std::size_t>(k + 1)], (k % 2 == 0 ? kOptimEstimate : kNumericVariance))
          << k;
    QV_EXPECT_NEAR(model->GetDensity(a).NumericMean(51), got.mean, tol::kLinearAlgebra);
    // The prior weights are the density normalised over the grid.
    double sum = 0.0;
    for (int j = 0; j < 41; ++j) sum += model->GetDensity(a).Density(model->GetQuadraturePoints().At(j, 0));
    for (int j : {0, 12, 20, 33, 40})
      QV_EXPECT_NEAR(model->GetPriorWeight(a, j), model->GetDensity(a).Density(model->GetQuadraturePoints().At(j, 0)) / sum,
                     tol::kLinearAlgebra);
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, MmlGpTableFit, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ReflectedSigns" : "Positive"; });

TEST(MmlGpTable, DensityOfTheNumericsLayerIsRsAtTheReferenceEstimates) {
  const GpReference ref = LoadGp();
  const CLogisticFamilyDensity d(ref.theta[0], ref.theta[1], ref.theta[2], ref.theta[3]);
  ASSERT_EQ(ref.density.size(), 5u);
  for (const auto& row : ref.density) QV_EXPECT_NEAR(d.Density(row[0]), row[1], tol::kSpecialFunction) << row[0];
}

// Groups are estimated side by side: with B = 3 beside it, the group of B = 2 reaches the
// same estimates, at places a, a + n, a + 2n and a + 3n of θ. (The group of B = 3 climbs
// along a ridge of its likelihood without settling, so the run ends at its pass limit.)
TEST(MmlGpTable, EachGroupTakesItsPlacesInTheEstimateVector) {
  auto db = MakeMeansDatabase();
  MmlGpTableModel model(MakeGpSpec(*db, {2.0, 3.0}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  EXPECT_EQ(model.GroupCount(), 2);
  EXPECT_EQ(model.GetIteration(), 5000);
  EXPECT_FALSE(model.IsConverged());
  const GpReference ref = LoadGp();
  const Matrix& theta = model.GetTheta();
  ASSERT_EQ(theta.GetRowCount(), 8);
  for (int k = 0; k < 4; ++k) QV_EXPECT_NEAR(theta.At(2 * k, 0), ref.theta[static_cast<std::size_t>(k)], kOptimEstimate) << k;
  for (int k : {1, 2}) EXPECT_GT(theta.At(2 + k, 0), 0.0);  // A and G of both groups reflected
  EXPECT_EQ(model.NewParameterLabel(0), "M. B=2.000000");
  EXPECT_EQ(model.NewParameterLabel(7), "H. B=3.000000");
}

TEST(MmlGpTable, CommandsAreThoseThatFitItsEstimates) {
  auto db = MakeMeansDatabase();
  MmlGpTableModel model(MakeGpSpec(*db));
  std::set<int> ids;
  std::string text;
  int id = 0;
  if (model.FirstCommand() == 0)
    while (model.NextCommand(id, text) == 0) ids.insert(id);
  EXPECT_EQ(ids.count(727), 1u);
  EXPECT_EQ(ids.count(708), 1u);
  for (int gone : {701, 703, 711, 721, 723}) EXPECT_EQ(ids.count(gone), 0u) << gone;
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 50);
  EXPECT_EQ(model.GetModelSpec()->GetLongName(), "MML Generalized Parametric Table");
  EXPECT_EQ(model.GetModelSpec()->GetShortName(), "MML GP Tab");
}

TEST(MmlGpTable, GraphDrawsEveryGroupsDensityOverOneCommonRange) {
  auto db = MakeMeansDatabase();
  auto spec = MakeGpSpec(*db, {2.0});
  spec->ModelVariables.Add(kACol);  // two groups, A = 1 and 2, within B = 2
  MmlGpTableModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  std::unique_ptr<GraphFigure[]> figure = model.GraphDistributions(1000);
  ASSERT_NE(figure, nullptr);
  EXPECT_EQ(figure[0].GetCaption(), "Dependent Variable: " + db->GetTestName(1) + ", " + db->GetSubtestName(1, 1));
  ASSERT_EQ(figure[0].GetCurveCount(), 2);
  double low = 1e300, high = -1e300;
  for (int a = 0; a < 2; ++a) {
    double lo = 0, hi = 0;
    model.GetDensity(a).FindRange(&lo, &hi, 150.0);
    low = std::min(low, lo);
    high = std::max(high, hi);
  }
  EXPECT_EQ(figure[0].AbilityAxis().title, "Theta");
  EXPECT_EQ(figure[0].ValueAxis().title, "f(theta)");
  EXPECT_DOUBLE_EQ(figure[0].AbilityAxis().minimum, low);
  EXPECT_DOUBLE_EQ(figure[0].AbilityAxis().maximum, high);
  for (int a = 0; a < 2; ++a) {
    const PlotSeries& s = figure[0].GetCurve(a);
    ASSERT_EQ(s.GetCount(), 1000);
    EXPECT_FALSE(s.HasPoints());
    EXPECT_FALSE(s.HasStandardErrors());
    EXPECT_DOUBLE_EQ(s.GetX(0), low);
    EXPECT_DOUBLE_EQ(s.GetX(999), high);
    EXPECT_EQ(s.GetCurveValue(500), model.GetDensity(a).Density(s.GetX(500)));
  }
  EXPECT_EQ(model.NewParameterLabel(5), "G. B=2.000000, A=2.000000");
}

}  // namespace
}  // namespace qv
