// The normal mixture's groups: their free parameters' places, the group M-step with
// one of mean and variance fixed, the floor of the prior weights and the marginal
// distribution.
#include <gtest/gtest.h>

#include <cmath>

#include "latentcal/engine/IRTModelEstimator.h"
#include "latentcal/engine/NormalMixtureStructure.h"
#include "latentcal/engine/tests/CalibrationFixture.h"
#include "numerics/Table.h"
#include "tests/support/Tolerance.h"

namespace qv::test {
namespace {

Simulation ThreeGroups() {
  Simulation s;
  s.records = 900;
  s.seed = 17;
  s.items = {{IRTItemSpec::kModel3PL, {1.0, -0.5, 0.2}}, {IRTItemSpec::kModel3PL, {1.3, 0.4, 0.15}},
             {IRTItemSpec::kModelPCL, {1.0, -0.8, 0.1, 0.9}}, {IRTItemSpec::kModelGRL, {0.9, -0.7, 0.8}}};
  s.means = {0.0, 0.3, -0.4};
  s.sds = {1.0, 0.8, 1.2};
  return s;
}

// Group 1 fixed at N(0, 1); group 2 with its mean fixed at 0.3 and its variance free;
// group 3 with its mean free and its variance fixed at 1.44.
std::unique_ptr<IRTTestSpec> MixedFixing(CEADDatabase& db, const Simulation& s) {
  auto spec = MakeSpec(db, s, false);
  spec->AddPopulationVariable(db.FindVariable("G"));
  PopulationGroups& groups = *spec->GetGroups();
  groups.GetMeanPriors().At(1)->SetValue(0.3);
  groups.GetMeanPriors().At(1)->SetFixed(true);
  groups.GetVariancePriors().At(2)->SetValue(1.44);
  groups.GetVariancePriors().At(2)->SetFixed(true);
  return spec;
}

// Each group's free parameters take their places in the order mean 0, variance 0,
// mean 1, ... whichever of the two is free; the report reads each standard error from
// its own place, and the simulation description and estimates skip the groups whose
// mean is fixed.
TEST(NormalMixture, OneOfMeanAndVarianceFreeIsPlacedByItsFreePosition) {
  const Simulation s = ThreeGroups();
  auto db = Simulate(s);
  IRTModelEstimator estimator(MixedFixing(*db, s));
  ASSERT_EQ(estimator.Run(), 0);
  auto& mixture = dynamic_cast<NormalMixtureStructure&>(*estimator.GetPopulation());
  ASSERT_EQ(mixture.GetGroupCount(), 3);
  EXPECT_EQ(mixture.GetParameterCount(), 2);
  EXPECT_EQ(mixture.GetMeanPosition(0), -1);
  EXPECT_EQ(mixture.GetVariancePosition(0), -1);
  EXPECT_EQ(mixture.GetMeanPosition(1), -1);
  EXPECT_EQ(mixture.GetVariancePosition(1), 0);
  EXPECT_EQ(mixture.GetMeanPosition(2), 1);
  EXPECT_EQ(mixture.GetVariancePosition(2), -1);
  EXPECT_EQ(mixture.GetParameterValue(1), 0.3);
  EXPECT_EQ(mixture.GetParameterValue(5), 1.44);

  const int PI = estimator.GetItemParameterCount();
  const Matrix& V = estimator.GetVariance();
  Table& table = estimator.GetResultTable();
  int first = -1;
  for (int r = 0; r < table.GetRowCount() && first < 0; ++r) {
    const TableCell* cell = table.GetRowIfExists(r).GetCellIfExists(0);
    if (cell != nullptr && cell->GetText() == "Heteroskedastic mixture of normals") first = r + 3;
  }
  ASSERT_GE(first, 0);
  const auto value = [&](int row, int column) { return table.GetRow(row).GetCellIfExists(column)->GetValue(); };
  EXPECT_EQ(value(first + 1, 3), 0.0);
  QV_EXPECT_NEAR(value(first + 1, 5), std::sqrt(V.At(PI, PI)), tol::kExact);
  QV_EXPECT_NEAR(value(first + 2, 3), std::sqrt(V.At(PI + 1, PI + 1)), tol::kExact);
  EXPECT_EQ(value(first + 2, 5), 0.0);

  Table description(10, 3);
  const int rows = mixture.DescribeOutput(description, 0);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(description.GetRow(0).GetCellIfExists(1)->GetText(), "Group 2, mean");
  EXPECT_EQ(description.GetRow(1).GetCellIfExists(1)->GetText(), "Group 2, var");
}

// A fixed mean stays, and the free variance is the expected counts' spread about it.
TEST(NormalMixture, AFreeVarianceAboutAFixedMean) {
  const Simulation s = ThreeGroups();
  auto db = Simulate(s);
  IRTModelEstimator estimator(MixedFixing(*db, s));
  estimator.GetTestSpec().maxIterations = 3;
  ASSERT_EQ(estimator.Run(), 0);
  auto& mixture = dynamic_cast<NormalMixtureStructure&>(*estimator.GetPopulation());
  const std::vector<double>& x = estimator.GetTestSpec().GetQuadPoints();
  double N = 0.0, S2 = 0.0;
  for (int q = 0; q < 30; ++q) {
    N += mixture.GetMass(q, 1);
    S2 += mixture.GetMass(q, 1) * x[static_cast<std::size_t>(q)] * x[static_cast<std::size_t>(q)];
  }
  EXPECT_EQ(mixture.GetParameterValue(1), 0.3);
  QV_EXPECT_NEAR(mixture.GetParameterValue(4), S2 / N - 0.09, tol::kLinearAlgebra);
  EXPECT_GE(mixture.GetMaxChange(), 0.0);
}

// A group far in the tail of the grid keeps a positive prior weight at every point, and
// the marginal distribution is the groups' priors by their counts, summing to 1.
TEST(NormalMixture, PriorWeightsHaveAFloorAndTheMarginalSumsToOne) {
  const Simulation s = ThreeGroups();
  auto db = Simulate(s);
  auto spec = MixedFixing(*db, s);
  spec->GetGroups()->GetMeanPriors().At(2)->SetValue(6.0);
  spec->GetGroups()->GetVariancePriors().At(2)->SetValue(0.01);
  IRTModelEstimator estimator(std::move(spec));
  estimator.Initialize();
  auto& mixture = dynamic_cast<NormalMixtureStructure&>(*estimator.GetPopulation());
  EXPECT_EQ(mixture.GetPriorWeight(0, 2), NormalMixtureStructure::kSmallestWeight);
  EXPECT_GT(mixture.GetPriorWeight(29, 2), 0.9);
  Matrix marginal;
  mixture.GetMarginalDistribution(marginal);
  double sum = 0.0;
  for (int q = 0; q < 30; ++q) sum += marginal.At(q, 0);
  QV_EXPECT_NEAR(sum, 1.0, tol::kLinearAlgebra);
  estimator.DropTemporaryVariables();
}

}  // namespace
}  // namespace qv::test
