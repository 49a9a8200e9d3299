// A record's score and matrix of second derivatives against central differences of the
// same log likelihood ln L_r = ln Σ_q prior_q Π_j P_j, and of the score itself.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "latentcal/engine/IRTModelEstimator.h"
#include "latentcal/engine/NonparametricStructure.h"
#include "latentcal/engine/tests/CalibrationFixture.h"
#include "tests/support/FiniteDifference.h"
#include "tests/support/Tolerance.h"

namespace qv::test {
namespace {

Simulation MixedSample() {
  Simulation s;
  s.records = 400;
  s.seed = 5;
  s.items = {{IRTItemSpec::kModel3PL, {1.0, -0.5, 0.2}},     {IRTItemSpec::kModel3PL, {1.3, 0.4, 0.15}},
             {IRTItemSpec::kModel3PN, {0.9, 0.1, 0.2}},      {IRTItemSpec::kModelPCL, {1.0, -0.8, 0.1, 0.9}},
             {IRTItemSpec::kModelGRL, {0.9, -0.7, 0.8}},     {IRTItemSpec::kModelGRN, {1.1, -0.4, 0.5}}};
  s.means = {0.0, 0.3};
  s.sds = {1.0, 0.9};
  s.notPresented = 0.15;
  s.omitted = 0.1;
  return s;
}

struct RecordDerivatives {
  double logLikelihood;
  Matrix score;
};

RecordDerivatives Evaluate(IRTModelEstimator& estimator, std::size_t i) {
  std::vector<double> joint(static_cast<std::size_t>(estimator.GetData().GetPointCount()));
  const double L = estimator.RecordPosterior(i, joint.data());
  RecordDerivatives out{std::log(L), Matrix()};
  estimator.RecordScore(i, out.score, joint.data(), L);
  return out;
}

// Differences of scores in the thousands by steps of 1e-7 leave about 1e-7 of rounding.
constexpr Tolerance kDifference{1e-6, 1e-6};

// Parameter a moved to x by `set`: ln L_r and the score there by central differences
// against the score's element a and the Hessian's column a.
void CheckParameter(IRTModelEstimator& estimator, std::size_t i, int a, double value,
                    const std::function<void(double)>& set, const Matrix& score, const Matrix& H) {
  const double h = 1e-5 * std::max(std::fabs(value), 1e-2);
  const RecordDerivatives up = (set(value + h), Evaluate(estimator, i));
  const RecordDerivatives down = (set(value - h), Evaluate(estimator, i));
  set(value);
  QV_EXPECT_NEAR((up.logLikelihood - down.logLikelihood) / (2.0 * h), score.At(a, 0), kDifference)
      << "score " << a << " of record " << i;
  for (int b = 0; b < H.GetRowCount(); ++b) {
    QV_EXPECT_NEAR((up.score.At(b, 0) - down.score.At(b, 0)) / (2.0 * h), H.At(b, a), kDifference)
        << "H(" << b << ", " << a << ") of record " << i;
  }
}

void CheckItems(IRTModelEstimator& estimator, std::size_t i) {
  std::vector<double> joint(static_cast<std::size_t>(estimator.GetData().GetPointCount()));
  const double L = estimator.RecordPosterior(i, joint.data());
  Matrix score, H;
  estimator.RecordScore(i, score, joint.data(), L);
  estimator.RecordHessian(i, H, joint.data(), L);
  IRTItemList& items = estimator.GetTestSpec().GetItems();
  int a = 0;
  for (int j = 0; j < items.GetCount(); ++j) {
    IRTParameterSet& set = items.At(j)->GetParameters();
    for (int k = 0; k < set.GetCount(); ++k) {
      if (set.IsFixed(k)) continue;
      CheckParameter(
          estimator, i, a++, set.GetValue(k),
          [&](double x) {
            set.SetValue(k, x);
            estimator.RefreshItem(j);
            estimator.PrepareRecordDerivatives();
          },
          score, H);
    }
  }
}

// Records with and without omitted and missing responses, in both groups.
constexpr std::size_t kRecords[] = {0, 1, 2, 3, 17, 230, 399};

TEST(RecordDerivatives, ItemParametersUnderTheNormalMixture) {
  const Simulation s = MixedSample();
  auto db = Simulate(s);
  auto spec = MakeSpec(*db, s, false);
  spec->AddPopulationVariable(db->FindVariable("G"));
  spec->seMethod = IRTModelEstimator::kAnalyticErrors;
  spec->maxIterations = 10;
  IRTModelEstimator estimator(std::move(spec));
  ASSERT_EQ(estimator.Run(), 0);
  ASSERT_EQ(estimator.GetPopulation()->GetParameterCount(), 2);
  for (std::size_t i : kRecords) CheckItems(estimator, i);
}

// The free masses move the anchors' masses with them; their derivatives, and those
// between them and the items', against the same differences.
TEST(RecordDerivatives, FreeMassesOfTheNonparametricStructure) {
  const Simulation s = MixedSample();
  auto db = Simulate(s);
  auto spec = MakeSpec(*db, s, false);
  spec->AddPopulationVariable(db->FindVariable("G"));
  spec->populationDistribution = 1;
  spec->useStartValuesForPopulation = 1;
  spec->seMethod = IRTModelEstimator::kAnalyticErrors;
  spec->maxIterations = 10;
  IRTModelEstimator estimator(std::move(spec));
  ASSERT_EQ(estimator.Run(), 0);
  auto& structure = dynamic_cast<NonparametricStructure&>(*estimator.GetPopulation());
  ASSERT_EQ(structure.GetGroupCount(), 2);
  // The reference group has three constraints, the other group one.
  EXPECT_EQ(structure.GetConstraintCount(0), 3);
  EXPECT_EQ(structure.GetConstraintCount(1), 1);
  const int PI = estimator.GetItemParameterCount();
  // The run ends on masses divided by their sum, which keeps the moment constraints to
  // rounding only; the anchors' masses are made to meet them, as every move of a free
  // mass below does.
  for (int g = 0; g < structure.GetGroupCount(); ++g) structure.SetFreeMass(g, 0, structure.GetFreeMass(g, 0));
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{230}}) {
    CheckItems(estimator, i);
    std::vector<double> joint(static_cast<std::size_t>(estimator.GetData().GetPointCount()));
    const double L = estimator.RecordPosterior(i, joint.data());
    Matrix score, H;
    estimator.RecordScore(i, score, joint.data(), L);
    estimator.RecordHessian(i, H, joint.data(), L);
    const int g = structure.GetGroupOfRecord(i);
    const int first = PI + structure.CountFreeParametersOfGroups(g);
    const int k = static_cast<int>(structure.GetFreePoints(g).size());
    for (int l : {0, k / 2, k - 1}) {
      CheckParameter(
          estimator, i, first + l, structure.GetFreeMass(g, l), [&](double x) { structure.SetFreeMass(g, l, x); },
          score, H);
    }
  }
}

}  // namespace
}  // namespace qv::test
