// The nonparametric population structure: its constraints and anchors, the switch from
// normal densities to free masses, point dropping, both mass algorithms and the
// variances after a run.
#include <gtest/gtest.h>

#include <cmath>

#include "latentcal/engine/IRTModelEstimator.h"
#include "latentcal/engine/NonparametricStructure.h"
#include "latentcal/engine/tests/CalibrationFixture.h"
#include "tests/support/Tolerance.h"

namespace qv::test {
namespace {

Simulation TwoGroups() {
  Simulation s;
  s.records = 600;
  s.seed = 9;
  s.items = {{IRTItemSpec::kModel3PL, {1.0, -0.5, 0.2}},  {IRTItemSpec::kModel3PL, {1.3, 0.0, 0.15}},
             {IRTItemSpec::kModel3PL, {0.8, 0.6, 0.25}},  {IRTItemSpec::kModel3PL, {1.5, 1.0, 0.1}},
             {IRTItemSpec::kModelPCL, {1.0, -0.8, 0.1, 0.9}}, {IRTItemSpec::kModelGRL, {0.9, -0.7, 0.8}}};
  s.means = {0.0, 0.5};
  s.sds = {1.0, 0.8};
  return s;
}

std::unique_ptr<IRTTestSpec> NonparametricSpec(CEADDatabase& db, const Simulation& s) {
  auto spec = MakeSpec(db, s, false);
  spec->AddPopulationVariable(db.FindVariable("G"));
  spec->populationDistribution = 1;
  return spec;
}

NonparametricStructure& Structure(IRTModelEstimator& estimator) {
  return dynamic_cast<NonparametricStructure&>(*estimator.GetPopulation());
}

// Σ w x^k over the group's points, k = 0, 1, 2.
std::array<double, 3> Moments(const NonparametricStructure& np, int g, const std::vector<double>& x) {
  std::array<double, 3> m{0.0, 0.0, 0.0};
  for (std::size_t q = 0; q < x.size(); ++q) {
    const double w = np.GetDensity(static_cast<int>(q), g);
    m[0] += w;
    m[1] += w * x[q];
    m[2] += w * x[q] * x[q];
  }
  return m;
}

// A unit of mass moved to a free point comes off the anchors by their coefficients:
// the masses' sum, and with two or three constraints their first and second moments,
// stay as they were. One constraint: a free mean; two: a fixed mean with the Rasch flag;
// three: a fixed mean without it.
TEST(Nonparametric, AnchorCoefficientsKeepTheConstraints) {
  const Simulation s = TwoGroups();
  auto db = Simulate(s);
  for (bool rasch : {false, true}) {
    auto spec = NonparametricSpec(*db, s);
    spec->raschEstimates = rasch ? 1 : 0;
    IRTModelEstimator estimator(std::move(spec));
    estimator.Initialize();
    NonparametricStructure& np = Structure(estimator);
    const std::vector<double>& x = estimator.GetTestSpec().GetQuadPoints();
    const int Q = static_cast<int>(x.size());
    EXPECT_EQ(np.GetConstraintCount(0), rasch ? 2 : 3);
    EXPECT_EQ(np.GetConstraintCount(1), 1);
    EXPECT_EQ(np.GetAnchor(0, 0), Q / 2);
    EXPECT_EQ(np.GetAnchor(0, 1), Q / 2 - 1);
    EXPECT_EQ(np.GetAnchor(0, 2), Q / 2 + 1);
    for (int g = 0; g < 2; ++g) {
      const int n = np.GetConstraintCount(g);
      EXPECT_EQ(static_cast<int>(np.GetFreePoints(g).size()), Q - n);
      for (int q : np.GetFreePoints(g)) {
        std::array<double, 3> change{1.0, x[static_cast<std::size_t>(q)], x[static_cast<std::size_t>(q)] * x[static_cast<std::size_t>(q)]};
        for (int k = 0; k < n; ++k) {
          const double a = x[static_cast<std::size_t>(np.GetAnchor(g, k))];
          const double c = np.GetAnchorCoefficient(g, k, q);
          change[0] += c;
          change[1] += c * a;
          change[2] += c * a * a;
        }
        for (int k = 0; k < n; ++k) EXPECT_NEAR(change[static_cast<std::size_t>(k)], 0.0, 1e-12) << g << " " << q << " " << k;
      }
    }
    estimator.DropTemporaryVariables();
  }
}

TEST(Nonparametric, AnchorMassesMeetTheConstraints) {
  const Simulation s = TwoGroups();
  auto db = Simulate(s);
  IRTModelEstimator estimator(NonparametricSpec(*db, s));
  estimator.Initialize();
  NonparametricStructure& np = Structure(estimator);
  const std::vector<double>& x = estimator.GetTestSpec().GetQuadPoints();
  np.SetFreeMass(0, 3, np.GetFreeMass(0, 3) + 0.01);
  np.SetFreeMass(1, 7, np.GetFreeMass(1, 7) - 0.002);
  const auto reference = Moments(np, 0, x);
  QV_EXPECT_NEAR(reference[0], 1.0, tol::kLinearAlgebra);
  EXPECT_NEAR(reference[1], 0.0, 1e-12);
  QV_EXPECT_NEAR(reference[2], 1.0, tol::kLinearAlgebra);
  QV_EXPECT_NEAR(Moments(np, 1, x)[0], 1.0, tol::kLinearAlgebra);
  estimator.DropTemporaryVariables();
}

// The masses replace the normal densities once the log likelihood rises by less than
// 100 times the criterion; each group's masses then sum to 1, the reference group keeps
// mean 0 and variance 1 (to the accuracy of the constrained steps), and a free group's
// mean and variance are its masses'.
TEST(Nonparametric, SwitchesToFreeMassesNearConvergence) {
  const Simulation s = TwoGroups();
  auto db = Simulate(s);
  IRTModelEstimator estimator(NonparametricSpec(*db, s));
  ASSERT_EQ(estimator.Run(), 0);
  NonparametricStructure& np = Structure(estimator);
  EXPECT_TRUE(np.IsNonparametric());
  const std::vector<double>& x = estimator.GetTestSpec().GetQuadPoints();
  const auto reference = Moments(np, 0, x);
  QV_EXPECT_NEAR(reference[0], 1.0, tol::kLinearAlgebra);
  EXPECT_NEAR(reference[1], 0.0, 1e-3);
  EXPECT_NEAR(reference[2], 1.0, 1e-3);
  const auto free = Moments(np, 1, x);
  QV_EXPECT_NEAR(free[0], 1.0, tol::kLinearAlgebra);
  double mean = 0.0, variance = 0.0;
  np.GetGroupMoments(1, mean, variance);
  EXPECT_NEAR(mean, 0.5, 0.1);
  EXPECT_NEAR(np.GetParameterValue(1), free[1], 1e-6);
  // The variances of the masses and moments, one row per point that is not dropped.
  for (int g = 0; g < 2; ++g) {
    const int M = static_cast<int>(x.size()) - np.CountDropped(g);
    EXPECT_EQ(np.GetFrequencyVariances(g).GetRowCount(), M);
    EXPECT_EQ(np.GetMomentEstimates(g).GetRowCount(), M);
    QV_EXPECT_NEAR(np.GetMomentEstimates(g).At(0, 0), Moments(np, g, x)[1], tol::kLinearAlgebra);
  }
  // The reference group's mean and second moment are held by its constraints: no
  // variance; the free group's mean has one.
  EXPECT_NEAR(np.GetMomentVariances(0).At(0, 0), 0.0, 1e-12);
  EXPECT_NEAR(np.GetMomentVariances(0).At(1, 1), 0.0, 1e-12);
  EXPECT_GT(np.GetMomentVariances(1).At(0, 0), 1e-6);
  EXPECT_GT(np.GetMeanDifferenceVariances().At(1, 0), 0.0);
  EXPECT_EQ(np.GetMeanDifferenceVariances().At(0, 1), 0.0);
}

// Start values for the population and five points a group: after the first
// nonparametric step no group has more than five points left.
TEST(Nonparametric, KeepsTheAskedNumberOfPoints) {
  const Simulation s = TwoGroups();
  auto db = Simulate(s);
  auto spec = NonparametricSpec(*db, s);
  spec->useStartValuesForPopulation = 1;
  spec->setQuadPointsPerGroup = 1;
  spec->quadPointsPerGroup = 5;
  IRTModelEstimator estimator(std::move(spec));
  ASSERT_EQ(estimator.Run(), 0);
  NonparametricStructure& np = Structure(estimator);
  for (int g = 0; g < 2; ++g) {
    int kept = 0;
    for (int q = 0; q < 30; ++q) {
      if (!np.IsDropped(q, g)) {
        ++kept;
      } else {
        EXPECT_EQ(np.GetDensity(q, g), 0.0);
        EXPECT_EQ(np.GetPriorWeight(q, g), 0.0);
      }
    }
    EXPECT_LE(kept, 5) << g;
    EXPECT_GE(kept, np.GetConstraintCount(g)) << g;
  }
}

// With an iteration limit of 5 or less the masses come from the gradient algorithm.
TEST(Nonparametric, GradientAlgorithmUnderASmallIterationLimit) {
  const Simulation s = TwoGroups();
  auto db = Simulate(s);
  auto spec = NonparametricSpec(*db, s);
  spec->useStartValuesForPopulation = 1;
  spec->maxIterations = 4;
  IRTModelEstimator estimator(std::move(spec));
  ASSERT_EQ(estimator.Run(), 0);
  EXPECT_EQ(estimator.GetIterations(), 4);
  NonparametricStructure& np = Structure(estimator);
  const std::vector<double>& x = estimator.GetTestSpec().GetQuadPoints();
  for (int g = 0; g < 2; ++g) {
    QV_EXPECT_NEAR(Moments(np, g, x)[0], 1.0, tol::kLinearAlgebra);
    for (int q = 0; q < 30; ++q) EXPECT_GE(np.GetDensity(q, g), 0.0) << g << " " << q;
  }
  // The reference group's anchors hold its mean and second moment.
  EXPECT_NEAR(Moments(np, 0, x)[1], 0.0, 1e-6);
  EXPECT_NEAR(Moments(np, 0, x)[2], 1.0, 1e-6);
}

}  // namespace
}  // namespace qv::test
