/*
 * Checks a gamma law with shape, scale and an additional power against R tables and closed forms,
 * and its refusals by their message text. Many tests turn on the law's state: the constructor with
 * arguments and SetParameters mark the parameters as set, the single-value setters do not, and
 * calculations on an unset law throw. The quantile and the variance are further limited to power
 * 1, while the tails, density and mean accept other powers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

#include "numerics/Exceptions.h"
#include "numerics/GammaDistribution.h"
#include "numerics/tests/DistributionReference.h"

namespace qv {
namespace {

using test::LoadDistributionReference;
using test::ProbabilityTolerance;
namespace tol = test::tol;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The failure reported after the call matters: without it, a refusal that never came would pass
// unnoticed.
void ExpectMessage(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

TEST(GammaDistribution, BothTailsAndDensityMatchR) {
  for (const auto& row : LoadDistributionReference("gamma_distribution.txt")) {
    const CGammaDistribution law(row[0], row[1], row[2]);
    const double x = row[3];
    SCOPED_TRACE(testing::Message() << "shape " << row[0] << ", scale " << row[1] << ", power "
                                    << row[2] << ", x = " << x);
    // Each value takes its tolerance from its own expected size, so a tiny tail is held to a
    // relative bound even where the other tail is close to 1.
    QV_EXPECT_NEAR(law.CDF(x), row[4], ProbabilityTolerance(row[4]));
    QV_EXPECT_NEAR(law.UpperTail(x), row[5], ProbabilityTolerance(row[5]));
    QV_EXPECT_NEAR(law.PDF(x), row[6], ProbabilityTolerance(row[6]));
  }
}

TEST(GammaDistribution, QuantileMatchesR) {
  for (const auto& row : LoadDistributionReference("gamma_quantile.txt")) {
    // Leaving out the third argument gives power 1, the case in which the quantile is available.
    const CGammaDistribution law(row[0], row[1]);
    QV_EXPECT_NEAR(law.InvCDF(row[2]), row[3], tol::kQuantile)
        << "shape " << row[0] << ", scale " << row[1] << ", p = " << row[2];
  }
}

TEST(GammaDistribution, ChiSquareAndExponentialCases) {
  // Shape 1, scale 1 is the exponential law: CDF(1) = 1 - 1/e.
  const CGammaDistribution exponential(1.0, 1.0);
  QV_EXPECT_NEAR(exponential.CDF(1.0), -std::expm1(-1.0), tol::kProbability);
  // exp(-40) is about 4e-18, less than the spacing of doubles near 1, so 1 - CDF could not produce
  // it.
  QV_EXPECT_NEAR(exponential.UpperTail(40.0), std::exp(-40.0), tol::kTailProbability);
  EXPECT_EQ(exponential.CDF(0.0), 0.0);
  EXPECT_EQ(exponential.CDF(-3.0), 0.0);
  EXPECT_EQ(exponential.UpperTail(-3.0), 1.0);
  // Chi-square with 2 degrees of freedom: P(X > x) = exp(-x/2), also far beyond the
  // point where 1 - CDF would be 0.
  const CGammaDistribution chiSquare2(1.0, 2.0);
  // The expected tails run from exp(-2.9957) = 0.05 down to exp(-700), about 1e-304, which is
  // still a normal double.
  for (double x : {5.991465, 100.0, 1400.0}) {
    QV_EXPECT_NEAR(chiSquare2.UpperTail(x), std::exp(-x / 2),
                   ProbabilityTolerance(std::exp(-x / 2)))
        << x;
  }
}

TEST(GammaDistribution, SettingNegativeParametersThrowsAndChangesNothing) {
  CGammaDistribution law;
  ExpectMessage([&] { law.SetParameters(-1.0, 2.0); },
                "Gamma Distribution: Attempt to set negative parameters");
  ExpectMessage([&] { law.SetParameters(1.0, -2.0); },
                "Gamma Distribution: Attempt to set negative parameters");
  // Neither refused call may raise the flag, or the calculations below would run on parameters
  // that were never accepted.
  EXPECT_FALSE(law.ParametersSet());
  ExpectMessage([&] { law.CDF(1.0); }, "Gamma CDF called without first setting parameters");
  ExpectMessage([&] { law.InvCDF(0.5); }, "Gamma CDF called without first setting parameters");

  law.SetParameters(2.0, 3.0);
  ExpectMessage([&] { law.SetParameters(-1.0, 2.0); },
                "Gamma Distribution: Attempt to set negative parameters");
  // The mean shows a partial store: a shape of -1 would give -3, and a scale of 2 would give 4.
  EXPECT_EQ(law.Mean(), 6.0);  // still shape 2, scale 3
}

TEST(GammaDistribution, ZeroParametersAreSetButNotPositive) {
  CGammaDistribution law;
  // The setter refuses negative values but lets zero through; the calculations are where positive
  // parameters are demanded.
  law.SetParameters(0.0, 2.0);
  EXPECT_TRUE(law.ParametersSet());
  ExpectMessage([&] { law.CDF(1.0); }, "Gamma Distribution: parameters not positive");
  ExpectMessage([&] { law.UpperTail(1.0); }, "Gamma Distribution: parameters not positive");
  EXPECT_EQ(law.InvCDF(0.5), 0.0);  // shape 0: all mass at 0
  law.SetParameters(1.0, 0.0);
  // A zero scale is refused by the quantile, unlike the zero shape above, which has the answer 0.
  ExpectMessage([&] { law.InvCDF(0.5); }, "Gamma Distribution: parameters not positive");
}

TEST(GammaDistribution, QuantileRefusals) {
  const CGammaDistribution law(1.0, 1.0);
  // Both ends of the probability range are excluded, and NaN has to be refused although it
  // compares as neither too small nor too large.
  for (double p : {0.0, 1.0, -0.5, kNaN}) {
    ExpectMessage([&] { law.InvCDF(p); }, "Error calculating Gamma InvCDF");
  }
  const CGammaDistribution generalized(1.0, 1.0, 2.0);
  ExpectMessage(
      [&] { generalized.InvCDF(0.5); },
      "Gamma InvCDF not implemented for generalized distribution. Third parameter must=1");
  ExpectMessage(
      [&] { generalized.Variance(); },
      "Gamma Variance not implemented for generalized distribution. Third parameter must=1");
}

TEST(GammaDistribution, MomentsAndScalePerUnitMean) {
  const CGammaDistribution law(2.5, 1.5);
  EXPECT_EQ(law.Mean(), 3.75);
  // Shape times scale squared, 2.5 * 2.25 = 5.625, is exact in binary, so equality holds.
  EXPECT_EQ(law.Variance(), 2.5 * 1.5 * 1.5);
  // Scale divided by mean: 1.5 / 3.75 = 0.4.
  QV_EXPECT_NEAR(law.ScalePerUnitMean(), 0.4, tol::kSpecialFunction);
  // Shape 1, power 2: X = scale sqrt(E) with E exponential, mean scale Γ(3/2).
  const CGammaDistribution rayleigh(1.0, 2.0, 2.0);
  QV_EXPECT_NEAR(rayleigh.Mean(), 2.0 * std::sqrt(std::numbers::pi) / 2, tol::kSpecialFunction);
  QV_EXPECT_NEAR(rayleigh.ScalePerUnitMean(), 2.0 / std::sqrt(std::numbers::pi),
                 tol::kSpecialFunction);

  CGammaDistribution fitted;
  // Mean 3 and variance 4.5 correspond to scale 4.5 / 3 = 1.5 and shape 3 / 1.5 = 2.
  fitted.SetMeanVariance(3.0, 4.5);
  QV_EXPECT_NEAR(fitted.Mean(), 3.0, tol::kSpecialFunction);
  QV_EXPECT_NEAR(fitted.Variance(), 4.5, tol::kSpecialFunction);
}

TEST(GammaDistribution, SettersChangeOneValueAndLeaveTheFlag) {
  CGammaDistribution law;
  EXPECT_EQ(law.SetShape(2.0), 2.0);
  EXPECT_EQ(law.SetScale(3.0), 3.0);
  EXPECT_EQ(law.SetPower(1.0), 1.0);
  EXPECT_EQ(law.GetScale(), 3.0);
  // All three values are in place, yet the law still counts as unset and the CDF below throws.
  EXPECT_FALSE(law.ParametersSet());
  EXPECT_THROW(law.CDF(1.0), QvException);
}

TEST(GammaDistribution, LogLowerIncompleteGammaUsesTheShape) {
  const CGammaDistribution law(3.0, 1.0);
  // γ(3, x) = 2 - (x² + 2x + 2) e^-x
  const double x = 1.7;
  // The logarithm is of γ itself, not of γ divided by Γ(3) = 2, which would lower it by log 2. At
  // 1.7 the value is log(0.4856), about -0.722.
  QV_EXPECT_NEAR(law.LogLowerIncompleteGamma(x), std::log(2 - (x * x + 2 * x + 2) * std::exp(-x)),
                 tol::kSpecialFunction);
}

TEST(GammaDistribution, DerivativesMatchR) {
  for (const auto& row : LoadDistributionReference("gamma_derivatives.txt")) {
    const CGammaDistribution law(row[0], row[1], row[2]);
    const double x = row[3];
    SCOPED_TRACE(testing::Message() << "shape " << row[0] << ", scale " << row[1] << ", power "
                                    << row[2] << ", x = " << x);
    // Columns 4 to 6 hold the CDF derivatives and 7 to 9 those of the log density, both in the
    // order shape, scale, power.
    QV_EXPECT_NEAR(law.CDFShapeDerivative(x), row[4], tol::kDerivative);
    QV_EXPECT_NEAR(law.CDFScaleDerivative(x), row[5], tol::kDerivative);
    QV_EXPECT_NEAR(law.CDFPowerDerivative(x), row[6], tol::kDerivative);
    QV_EXPECT_NEAR(law.LogPdfShapeDerivative(x), row[7], tol::kDerivative);
    QV_EXPECT_NEAR(law.LogPdfScaleDerivative(x), row[8], tol::kDerivative);
    QV_EXPECT_NEAR(law.LogPdfPowerDerivative(x), row[9], tol::kDerivative);
  }
}

}  // namespace
}  // namespace qv
