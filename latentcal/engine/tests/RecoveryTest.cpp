// Calibrations of simulated samples of 10^4 examinees recover the generating item
// parameters within their standard errors.
#include <gtest/gtest.h>

#include <cmath>

#include "latentcal/engine/IRTModelEstimator.h"
#include "latentcal/engine/tests/CalibrationFixture.h"

namespace qv::test {
namespace {

struct Recovery {
  int within2 = 0;
  int count = 0;
  double largest = 0.0;
  double sumSquares = 0.0;
};

// (estimate - truth) / SE of every free item parameter.
Recovery Compare(IRTModelEstimator& estimator, const Simulation& s) {
  Recovery out;
  const IRTItemList& items = estimator.GetTestSpec().GetItems();
  const Matrix& V = estimator.GetVariance();
  int index = 0;
  for (int j = 0; j < items.GetCount(); ++j) {
    const IRTParameterSet& set = items.At(j)->GetParameters();
    for (int k = 0; k < set.GetCount(); ++k) {
      if (set.IsFixed(k)) continue;
      const double se = std::sqrt(V.At(index, index));
      const double z = (set.GetValue(k) - s.items[static_cast<std::size_t>(j)].values[static_cast<std::size_t>(k)]) / se;
      ++index;
      ++out.count;
      if (std::fabs(z) <= 2.0) ++out.within2;
      out.largest = std::max(out.largest, std::fabs(z));
      out.sumSquares += z * z;
    }
  }
  return out;
}

// With n parameters, about 95 % of the z values fall within 2 and their mean square is
// near 1; a systematic error in the estimates or in the standard errors moves both.
void ExpectRecovered(const Recovery& r, const std::string& what) {
  ASSERT_GT(r.count, 0) << what;
  EXPECT_GE(r.within2, static_cast<int>(std::floor(0.85 * r.count))) << what;
  EXPECT_LT(r.largest, 4.0) << what;
  const double meanSquare = r.sumSquares / r.count;
  EXPECT_GT(meanSquare, 0.4) << what;
  EXPECT_LT(meanSquare, 1.8) << what;
}

TEST(Recovery, ThreeParameterLogisticItems) {
  Simulation s;
  s.records = 10000;
  s.seed = 11;
  for (int j = 0; j < 12; ++j) {
    s.items.push_back({IRTItemSpec::kModel3PL, {0.7 + 0.08 * j, -1.8 + 0.3 * j, 0.2 + 0.005 * j}});
  }
  auto db = Simulate(s);
  IRTModelEstimator estimator(MakeSpec(*db, s, false));
  ASSERT_EQ(estimator.Run(), 0);
  ExpectRecovered(Compare(estimator, s), "3PL");
}

TEST(Recovery, GradedAndPartialCreditItems) {
  Simulation s;
  s.records = 10000;
  s.seed = 12;
  for (int j = 0; j < 6; ++j) {
    s.items.push_back({IRTItemSpec::kModelGRL, {0.6 + 0.15 * j, -1.0 + 0.1 * j, 0.6 + 0.1 * j}});
    s.items.push_back({IRTItemSpec::kModelPCL, {0.5 + 0.12 * j, -1.2 + 0.2 * j, 0.1 - 0.1 * j, 0.8 + 0.05 * j}});
  }
  auto db = Simulate(s);
  IRTModelEstimator estimator(MakeSpec(*db, s, false));
  ASSERT_EQ(estimator.Run(), 0);
  ExpectRecovered(Compare(estimator, s), "GRL and PCL");
}

}  // namespace
}  // namespace qv::test
