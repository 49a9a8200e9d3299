/*
 * Checks both tails of the F distribution and the beta law against R reference tables, closed
 * forms and central differences. Table rows hold the arguments first and the expected values after
 * them; refusals go through a helper that compares the exception text. The derivative checks build
 * on one another: the density is compared with R, its derivatives with differences of that
 * density, and the second log derivative with differences of the first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "numerics/BetaDistribution.h"
#include "numerics/Exceptions.h"
#include "numerics/tests/DistributionReference.h"
#include "tests/support/FiniteDifference.h"

namespace qv {
namespace {

using test::LoadDistributionReference;
using test::ProbabilityTolerance;
namespace tol = test::tol;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A call that returns normally is reported as a failure too; an exception that is not a
// QvException passes through to the test framework.
void ExpectMessage(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

TEST(FDistribution, BothTailsMatchR) {
  for (const auto& row : LoadDistributionReference("f_distribution.txt")) {
    const double d1 = row[0], d2 = row[1], x = row[2];
    SCOPED_TRACE(testing::Message() << "F(" << d1 << ", " << d2 << ") at " << x);
    QV_EXPECT_NEAR(FDistCdf(d1, d2, x), row[3], ProbabilityTolerance(row[3]));
    // The upper tail has its own expected column because 1 - CDF would lose the digits of a tiny
    // tail.
    QV_EXPECT_NEAR(FDistUpperTail(d1, d2, x), row[4], ProbabilityTolerance(row[4]));
  }
}

TEST(FDistribution, EndsAndRefusals) {
  EXPECT_EQ(FDistCdf(3.0, 20.0, 0.0), 0.0);
  EXPECT_EQ(FDistUpperTail(3.0, 20.0, 0.0), 1.0);
  EXPECT_EQ(FDistCdf(3.0, 20.0, kInf), 1.0);
  EXPECT_EQ(FDistUpperTail(3.0, 20.0, kInf), 0.0);
  ExpectMessage([] { FDistCdf(1.0, 10.0, -1.0); }, "Bad x in routine betai");
  ExpectMessage([] { FDistUpperTail(1.0, 10.0, kNaN); }, "Bad x in routine betai");
  // Zero or negative degrees of freedom are expected to give NaN, whereas a bad x throws.
  EXPECT_TRUE(std::isnan(FDistCdf(0.0, 10.0, 2.0)));
  EXPECT_TRUE(std::isnan(FDistUpperTail(3.0, -1.0, 2.0)));
}

TEST(BetaDistribution, UseBeforeParametersAreSetThrowsItsMessage) {
  const CBetaDistribution law;
  ExpectMessage([&] { law.PDF(0.5); }, "Beta PDF called without first setting parameters");
  ExpectMessage([&] { law.Mean(); }, "Beta Mean called without first setting parameters");
  ExpectMessage([&] { law.Variance(); }, "Beta Variance called without first setting parameters");
  EXPECT_FALSE(law.ParametersSet());
}

TEST(BetaDistribution, SettersFromModeSpreadMeanAndCount) {
  CBetaDistribution law;
  law.SetModeAndSpread(0.2, 10.0);
  QV_EXPECT_NEAR(law.GetAlpha(), 2.35, tol::kSpecialFunction);
  QV_EXPECT_NEAR(law.GetBeta(), 6.4, tol::kSpecialFunction);
  // The mode is (alpha - 1) / (alpha + beta - 2) = 1.35 / 6.75 = 0.2.
  QV_EXPECT_NEAR((law.GetAlpha() - 1) / (law.GetAlpha() + law.GetBeta() - 2), 0.2,
                 tol::kSpecialFunction);

  law.SetMeanAndCount(0.25, 20.0);
  // The shapes add up to 18, two less than the count: 0.25 * 18 = 4.5 and 0.75 * 18 = 13.5.
  QV_EXPECT_NEAR(law.GetAlpha(), 4.5, tol::kSpecialFunction);
  QV_EXPECT_NEAR(law.GetBeta(), 13.5, tol::kSpecialFunction);

  law.SetMeanVariance(0.3, 0.01);
  QV_EXPECT_NEAR(law.Mean(), 0.3, tol::kSpecialFunction);
  QV_EXPECT_NEAR(law.Variance(), 0.01, tol::kSpecialFunction);
}

TEST(BetaDistribution, DensityMatchesR) {
  for (const auto& row : LoadDistributionReference("beta_density.txt")) {
    CBetaDistribution law;
    law.SetParameters(row[0], row[1]);
    QV_EXPECT_NEAR(law.PDF(row[2]), row[3], tol::kProbability)
        << "Beta(" << row[0] << ", " << row[1] << ") at " << row[2];
  }
}

TEST(BetaDistribution, MomentsAreClosedForms) {
  CBetaDistribution law;
  law.SetParameters(2.0, 6.0);
  // 2 / (2 + 6) is exact in binary, so equality is asked for; the variance 12 / 576 is not exact
  // and gets a tolerance.
  EXPECT_EQ(law.Mean(), 0.25);
  QV_EXPECT_NEAR(law.Variance(), 12.0 / (64.0 * 9.0), tol::kSpecialFunction);
}

TEST(BetaDistribution, DerivativesMatchCentralDifferences) {
  CBetaDistribution law;
  law.SetModeAndSpread(0.2, 10.0);
  const double mode = 0.2;
  // An expected value of 0 leaves a relative bound without meaning, so this one is absolute.
  EXPECT_NEAR(law.PdfDerivative(mode), 0.0, 1e-13);
  EXPECT_GT(law.PdfDerivative(0.1), 0.0);
  EXPECT_LT(law.PdfDerivative(0.5), 0.0);
  const double h = 1e-6;
  for (double x : {0.05, 0.2, 0.37, 0.8}) {
    const auto logPdf = [&](double v) { return std::log(law.PDF(v)); };
    QV_EXPECT_NEAR(law.PdfDerivative(x),
                   test::CentralDifference([&](double v) { return law.PDF(v); }, x, h),
                   tol::kDerivative)
        << x;
    QV_EXPECT_NEAR(law.LogPdfDerivative(x), test::CentralDifference(logPdf, x, h),
                   tol::kDerivative)
        << x;
    // Differencing the analytic first derivative avoids a second difference of the log density,
    // whose rounding error would grow as 1 / h^2, a factor of 1e12 here.
    QV_EXPECT_NEAR(law.LogPdfSecondDerivative(x),
                   test::CentralDifference([&](double v) { return law.LogPdfDerivative(v); }, x, h),
                   tol::kDerivative)
        << x;
  }
}

}  // namespace
}  // namespace qv
