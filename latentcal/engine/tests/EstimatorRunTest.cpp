#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "latentcal/engine/IRTModelEstimator.h"
#include "latentcal/engine/NormalMixtureStructure.h"
#include "latentcal/engine/tests/CalibrationFixture.h"

namespace qv::test {
namespace {

Simulation MixedTest(int records) {
  Simulation s;
  s.records = records;
  s.items = {{IRTItemSpec::kModel3PL, {1.0, -0.5, 0.2}},  {IRTItemSpec::kModel3PL, {1.3, 0.0, 0.15}},
             {IRTItemSpec::kModel3PL, {0.8, 0.6, 0.25}},  {IRTItemSpec::kModel3PL, {1.5, 1.0, 0.1}},
             {IRTItemSpec::kModelPCL, {1.0, -0.8, 0.1, 0.9}}, {IRTItemSpec::kModelGRL, {0.9, -0.7, 0.8}}};
  return s;
}

// Everything a run leaves that a thread count could change, as bits.
std::vector<std::uint64_t> RunFingerprint(IRTModelEstimator& estimator) {
  std::vector<std::uint64_t> bits;
  const auto add = [&](double x) {
    std::uint64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    bits.push_back(b);
  };
  add(estimator.GetLogLikelihood());
  add(estimator.GetIterations());
  const IRTItemList& items = estimator.GetTestSpec().GetItems();
  for (int j = 0; j < items.GetCount(); ++j) {
    for (int k = 0; k < items.At(j)->GetParameters().GetCount(); ++k) add(items.At(j)->GetParameters().GetValue(k));
  }
  const PopulationStructure& population = *estimator.GetPopulation();
  for (int k = 0; k < population.GetModelParameterCount(); ++k) add(population.GetParameterValue(k));
  const Matrix& V = estimator.GetVariance();
  for (int i = 0; i < V.GetRowCount(); ++i) {
    for (int k = 0; k < V.GetColumnCount(); ++k) add(V.At(i, k));
  }
  return bits;
}

TEST(EstimatorRun, ConvergesOnASimulatedTest) {
  const Simulation s = MixedTest(2000);
  auto db = Simulate(s);
  IRTModelEstimator estimator(MakeSpec(*db, s, false));
  EXPECT_EQ(estimator.Run(), 0);
  std::string status;
  estimator.TakeStatus(status);
  EXPECT_GT(estimator.GetIterations(), 1) << status;
  EXPECT_LT(estimator.GetIterations(), 200) << status;
  EXPECT_TRUE(std::isfinite(estimator.GetLogLikelihood()));
}

// Records in three chunks, two groups with a free mean and variance, weights, strata and
// PSUs, the design-based standard errors: one, two and eight threads give the same bits.
TEST(EstimatorRun, ResultsAreTheSameForAnyThreadCount) {
  Simulation s = MixedTest(9000);
  s.means = {0.0, 0.4};
  s.sds = {1.0, 0.8};
  s.weights = true;
  s.strata = 3;
  s.psusPerStratum = 5;
  s.notPresented = 0.1;
  s.omitted = 0.05;
  auto db = Simulate(s);
  std::vector<std::vector<std::uint64_t>> runs;
  for (int threads : {1, 2, 8}) {
    auto spec = MakeSpec(*db, s, true);
    spec->AddPopulationVariable(db->FindVariable("G"));
    IRTModelEstimator estimator(std::move(spec));
    estimator.SetThreadCount(threads);
    ASSERT_EQ(estimator.Run(), 0);
    ASSERT_EQ(estimator.GetPopulation()->GetParameterCount(), 2);
    runs.push_back(RunFingerprint(estimator));
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0], runs[2]);
}

}  // namespace
}  // namespace qv::test
