#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/spec/ParamInputSpec.h"
#include "procedures/mml/NpMassEstimator.h"
#include "procedures/mml/NpMmlMeansModel.h"
#include "procedures/mml/tests/MmlShapeFixture.h"

namespace qv {
namespace {

using namespace test;

// Masses of an EM run stopped at a change of 1e-13 per step: its distance from the
// optimum is of the order of the slowest direction's rate times that, well under 1e-4.
constexpr Tolerance kEmMass{0.0, 1e-4};
// Against the same optimum polished by Newton steps in R: the run's steepest-ascent loop
// stops on a change of ln L below 1e-13 while still creeping along the flat directions
// of the masses, up to 2e-5 from the optimum; the sandwich at those masses is within a
// part in a thousand of the one at the optimum.
constexpr Tolerance kPolishedMass{0.0, 2e-5};
constexpr Tolerance kMassVariance{1e-3, 1e-11};

std::unique_ptr<NpMmlMeansModel> MakeModel(CEADDatabase& db, std::vector<int> cells) {
  auto spec = MakeMeansSpec(db, std::move(cells));
  spec->SetOptionCount(3);
  spec->SetRealOption(0, npmmlmeans_texts::kDefaultMinimumMass, npmmlmeans_texts::kMinimumMassOption, 1e-9, 0.01);
  spec->SetYesNoOption(1, false, npmmlmeans_texts::kAutoQuadratureOption);
  spec->SetRealOption(2, 0.05, npmmlmeans_texts::kMinimumInformationOption, 0.0, 2.0);
  spec->Convergence = 1e-13;
  // Steepest ascent with reset: its short steps keep every mass of the optimum's support
  // above the minimum on the way, so the run reaches the unrestricted maximum. (Newton
  // steps cut back at the boundary can leave a support point below the minimum early on;
  // the point is then excluded for good and the run ends at the maximum over the smaller
  // support.)
  spec->MethodCode = 2;
  return std::make_unique<NpMmlMeansModel>(std::move(spec));
}

struct NpReference {
  std::vector<std::vector<double>> em, moments, polished, variance;
};

NpReference LoadNp() {
  const auto rows = LoadShapeReference("np_by_a");
  NpReference ref;
  ref.em = {rows[0], rows[1]};
  ref.moments = {rows[2], rows[3]};
  ref.polished = {rows[4], rows[5]};
  ref.variance.assign(rows.begin() + 6, rows.end());
  return ref;
}

TEST(NpMmlMeansModel, MassesMatchTheEmOfTheNonparametricMleAndTheSandwichMatchesSurvey) {
  auto db = MakeMeansDatabase();
  auto model = MakeModel(*db, {kACol});
  ASSERT_EQ(model->Run(), 0) << StatusOf(*model);
  EXPECT_TRUE(model->IsConverged());
  const NpReference ref = LoadNp();
  ASSERT_EQ(model->GroupCount(), 2);
  int free = 0;
  for (int a = 0; a < 2; ++a) {
    SCOPED_TRACE(a);
    const auto& masses = model->GetMasses(a);
    ASSERT_EQ(masses.size(), 41u);
    double sum = 0.0;
    for (int j = 0; j < 41; ++j) {
      SCOPED_TRACE(j);
      const auto uj = static_cast<std::size_t>(j);
      QV_EXPECT_NEAR(masses[uj], ref.em[static_cast<std::size_t>(a)][uj], kEmMass);
      QV_EXPECT_NEAR(masses[uj], ref.polished[static_cast<std::size_t>(a)][uj], kPolishedMass);
      // The support is the reference's: every point it keeps, and no other.
      EXPECT_EQ(model->IsExcluded(a, j), ref.polished[static_cast<std::size_t>(a)][uj] == 0.0);
      sum += masses[uj];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // Mean and variance from the masses.
    const auto& moments = model->GetMoments(a);
    QV_EXPECT_NEAR(moments[0], ref.moments[static_cast<std::size_t>(a)][0], kEmMass);
    QV_EXPECT_NEAR(moments[1] - moments[0] * moments[0], ref.moments[static_cast<std::size_t>(a)][1], kEmMass);
    EXPECT_EQ(model->GetFreeOffset(a), free);
    for (int j = 0; j < 41; ++j)
      if (!model->IsExcluded(a, j) && j != model->GetReferencePoint(a)) ++free;
  }
  // The estimate vector holds the free masses and the variance matrix their sandwich.
  const Matrix& theta = model->GetTheta();
  ASSERT_EQ(theta.GetRowCount(), free);
  Matrix v;
  model->GetVarianceMatrix(v);
  ASSERT_EQ(static_cast<int>(ref.variance.size()), free);
  for (int i = 0; i < free; ++i)
    for (int j = 0; j < free; ++j) {
      SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
      QV_EXPECT_NEAR(v.At(i, j), ref.variance[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                     kMassVariance);
    }
  for (int a = 0, p = 0; a < 2; ++a)
    for (int j = 0; j < 41; ++j)
      if (!model->IsExcluded(a, j) && j != model->GetReferencePoint(a)) {
        EXPECT_EQ(theta.At(p++, 0), model->GetMasses(a)[static_cast<std::size_t>(j)]);
      }
}

TEST(NpMmlMeansModel, MassCovarianceCarriesTheReferenceAsMinusTheSumOfTheOthers) {
  auto db = MakeMeansDatabase();
  auto model = MakeModel(*db, {});
  ASSERT_EQ(model->Run(), 0) << StatusOf(*model);
  ASSERT_EQ(model->GroupCount(), 1);
  const Matrix& c = model->GetMassCovariance(0);
  const int m = c.GetRowCount();
  // The masses sum to 1, so every row of their covariance sums to 0 and the mean's
  // variance is x' C x over the kept points.
  for (int i = 0; i < m; ++i) {
    double row = 0.0, scale = 0.0;
    for (int j = 0; j < m; ++j) {
      row += c.At(i, j);
      scale = std::max(scale, std::abs(c.At(i, j)));
    }
    EXPECT_LE(std::abs(row), 1e-12 * std::max(scale, 1e-300) * m) << i;
  }
  std::vector<double> x;
  for (int j = 0; j < 41; ++j)
    if (!model->IsExcluded(0, j)) x.push_back(model->GetGrid()[static_cast<std::size_t>(j)]);
  ASSERT_EQ(static_cast<int>(x.size()), m);
  double xcx = 0.0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) xcx += x[static_cast<std::size_t>(i)] * c.At(i, j) * x[static_cast<std::size_t>(j)];
  QV_EXPECT_NEAR(model->GetMomentCovariance(0).At(0, 0), xcx, tol::kLinearAlgebra);
  EXPECT_EQ(model->GetModelSpec()->TypeCode, 48);
  EXPECT_EQ(model->GetModelSpec()->GetLongName(), "Nonparametric MML Means");
  EXPECT_EQ(model->GetModelSpec()->GetShortName(), "NP MML Means");
}

// The step of a free mass at exactly 0 that points down is halved until the product
// vanishes: the masses stay where they were, and the factor tells the loop it was no
// full step.
TEST(NpMassEstimator, HalvesAStepUntilNoMassGoesNegative) {
  NpMassEstimator est(3);
  const int a = est.AddGroup();
  const double o[3] = {0.2, 0.5, 0.3};
  est.AddRecord(a, o, 1.0, 0);
  NpMassEstimator::Group& g = est.GetGroup(a);
  g.masses = {0.25, 0.5, 0.25};
  est.ChooseReferences();
  ASSERT_EQ(g.reference, 1);
  ASSERT_EQ(g.free, (std::vector<int>{0, 2}));
  struct Case {
    double t0, t2, factor;
  };
  for (const Case& c : {Case{0.1, -0.1, 1.0}, Case{-0.5, 0.1, 0.5}, Case{-1.0, 0.0, 0.25}}) {
    g.masses = {0.25, 0.5, 0.25};
    Matrix t(2, 1);
    t.At(0, 0) = c.t0;
    t.At(1, 0) = c.t2;
    int retries = 0;
    EXPECT_EQ(est.Update(g, t, [&] { ++retries; }), c.factor);
    EXPECT_EQ(retries, static_cast<int>(std::log2(1.0 / c.factor)));
    EXPECT_DOUBLE_EQ(g.masses[0], 0.25 + c.factor * c.t0);
    EXPECT_DOUBLE_EQ(g.masses[1], 1.0 - g.masses[0] - g.masses[2]);
  }
  g.masses = {0.0, 0.5, 0.5};
  Matrix down(2, 1);
  down.At(0, 0) = -0.3;
  const double factor = est.Update(g, down, {});
  EXPECT_EQ(factor * -0.3, 0.0);
  EXPECT_EQ(g.masses[0], 0.0);
  // Scores of the one record: (o_k - o_r)/L with L = Σ π o, and H = s s'.
  g.masses = {0.25, 0.5, 0.25};
  bool ok = false;
  const double logL = est.Pass(ok);
  ASSERT_TRUE(ok);
  const double l = 0.25 * 0.2 + 0.5 * 0.5 + 0.25 * 0.3;
  EXPECT_DOUBLE_EQ(logL, std::log(l));
  EXPECT_DOUBLE_EQ(g.score.At(0, 0), (0.2 - 0.5) / l);
  EXPECT_DOUBLE_EQ(g.score.At(1, 0), (0.3 - 0.5) / l);
  EXPECT_DOUBLE_EQ(g.product.At(0, 1), (0.2 - 0.5) * (0.3 - 0.5) / (l * l));
  EXPECT_DOUBLE_EQ(g.product.At(1, 0), g.product.At(0, 1));
  // Exclusion: a mass below the minimum goes, the others are renormalised.
  g.masses = {1e-8, 0.6, 0.4 - 1e-8};
  std::vector<int> gone;
  est.Exclude(g, 1e-6, [&](int j) { gone.push_back(j); });
  EXPECT_EQ(gone, std::vector<int>{0});
  EXPECT_EQ(g.excluded[0], 1);
  EXPECT_DOUBLE_EQ(g.masses[1] + g.masses[2], 1.0);
}

TEST(NpMmlMeansModel, PageDefinesItsOptionsAndKeepsTheUsersValues) {
  auto db = MakeMeansDatabase();
  auto spec = std::make_unique<ModelSpec>(db.get());
  NpMmlMeansModel model(std::move(spec));
  ModelSpec& s = *model.GetModelSpec();
  s.MaxIterations = 50;
  ParamInputSpec page;
  model.GetParamInputSpec(page);
  EXPECT_EQ(page.IndependentList, 0x4D);
  EXPECT_EQ(page.DependentList, 0xA3);
  EXPECT_EQ(page.ConstantOption, 0x1);
  EXPECT_EQ(s.MaxIterations, 500);
  EXPECT_EQ(s.Convergence, 0.000001);
  ASSERT_EQ(s.GetOptionCount(), 3);
  EXPECT_EQ(s.GetOptionDescriptions()[0], "Minimum quadrature mass");
  EXPECT_EQ(s.GetOptionDescriptions()[1], "Automatically set quadrature");
  EXPECT_EQ(s.GetOptionDescriptions()[2], "Minimum information for auto quad range");
  EXPECT_EQ(s.GetOption(0).GetReal(), 0.000001);
  EXPECT_TRUE(s.GetOption(1).GetBool());
  EXPECT_EQ(s.GetOption(2).GetReal(), 0.05);
  double low = 0, high = 0;
  s.GetOption(0).GetRealRange(low, high);
  EXPECT_EQ(low, 0.000000001);
  EXPECT_EQ(high, 0.01);
  s.GetOption(0).SetReal(0.001);
  s.GetOption(1).SetBool(false);
  model.GetParamInputSpec(page);
  EXPECT_EQ(s.GetOption(0).GetReal(), 0.001);
  EXPECT_FALSE(s.GetOption(1).GetBool());
  EXPECT_EQ(model.GetMinimumMass(), 0.001);
}

TEST(NpMmlMeansModel, CancelBeforeTheRunEndsItAbortedWithoutResults) {
  auto db = MakeMeansDatabase();
  auto model = MakeModel(*db, {kACol});
  model->Cancel();
  EXPECT_EQ(model->Run(), 2);
  EXPECT_EQ(model->GetRunState(), 1);
  EXPECT_EQ(model->GroupCount(), 0);
}

TEST(NpMmlMeansModel, SmallCellStopsTheRunUnderBothChoices) {
  for (int choice : {0, 1}) {
    SCOPED_TRACE(choice);
    auto db = MakeMeansDatabase();
    auto spec = MakeMeansSpec(*db, {kCCol}, choice);  // C = 3 has four records
    spec->SetOptionCount(3);
    spec->SetYesNoOption(1, false, npmmlmeans_texts::kAutoQuadratureOption);
    NpMmlMeansModel model(std::move(spec));
    EXPECT_NE(model.Run(), 0);
    std::string status;
    model.TakeStatus(status);
    if (choice == 1) {
      EXPECT_EQ(status, npmmlmeans_texts::kTooFewObservations);
    }
    EXPECT_EQ(model.GroupCount(), 0);
  }
}

}  // namespace
}  // namespace qv
