#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "numerics/BetaDistribution.h"
#include "numerics/Exceptions.h"
#include "numerics/SpecialFunctions.h"
#include "numerics/tests/DistributionReference.h"

namespace qv {
namespace {

using test::LoadDistributionReference;
using test::ProbabilityTolerance;
namespace tol = test::tol;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEulerGamma = 0.57721566490153286061;
constexpr double kZeta3 = 1.2020569031595942854;

TEST(SpecialFunctions, LogGammaDigammaAndGammaMatchR) {
  for (const auto& row : LoadDistributionReference("gamma_special.txt")) {
    const double x = row[0];
    QV_EXPECT_NEAR(LogGamma(x), row[1], tol::kSpecialFunction) << "x = " << x;
    QV_EXPECT_NEAR(Digamma(x), row[2], tol::kSpecialFunction) << "x = " << x;
    QV_EXPECT_NEAR(GammaFunction(x), row[3], tol::kSpecialFunction) << "x = " << x;
  }
}

TEST(SpecialFunctions, LogGammaKeepsItsRelativeAccuracyAtTheRoots) {
  // Taylor series about 1 and 2 with ζ(2) = π²/6 and ζ(4) = π⁴/90; e is exact in binary
  // and the next terms are below 1e-30 of the value.
  const double zeta2 = std::numbers::pi * std::numbers::pi / 6.0;
  const double zeta4 = zeta2 * zeta2 * 0.4;
  for (double e : {std::ldexp(1.0, -20), -std::ldexp(1.0, -20), std::ldexp(1.0, -40)}) {
    const double at1 =
        -kEulerGamma * e + zeta2 * e * e / 2 - kZeta3 * e * e * e / 3 + zeta4 * e * e * e * e / 4;
    const double at2 = (1 - kEulerGamma) * e + (zeta2 - 1) * e * e / 2 -
                       (kZeta3 - 1) * e * e * e / 3 + (zeta4 - 1) * e * e * e * e / 4;
    QV_EXPECT_NEAR(LogGamma(1.0 + e), at1, tol::kSpecialFunction) << "e = " << e;
    QV_EXPECT_NEAR(LogGamma(2.0 + e), at2, tol::kSpecialFunction) << "e = " << e;
  }
  EXPECT_EQ(LogGamma(1.0), 0.0);
  EXPECT_EQ(LogGamma(2.0), 0.0);
}

TEST(SpecialFunctions, ClosedFormValues) {
  QV_EXPECT_NEAR(LogGamma(5.0), std::log(24.0), tol::kSpecialFunction);
  QV_EXPECT_NEAR(LogGamma(0.5), 0.5 * std::log(std::numbers::pi), tol::kSpecialFunction);
  QV_EXPECT_NEAR(GammaFunction(5.0), 24.0, tol::kSpecialFunction);
  QV_EXPECT_NEAR(GammaFunction(0.5), std::sqrt(std::numbers::pi), tol::kSpecialFunction);
  QV_EXPECT_NEAR(Digamma(1.0), -kEulerGamma, tol::kSpecialFunction);
  QV_EXPECT_NEAR(Digamma(0.5), -kEulerGamma - 2 * std::numbers::ln2, tol::kSpecialFunction);
  // ψ has a root at 1.4616321449683623...; next to it only an absolute error is possible.
  EXPECT_LE(std::fabs(Digamma(1.4616321449683623)), 1e-15);
}

TEST(SpecialFunctions, GammaOfWholeNumbersIsTheFactorial) {
  // Γ(n) = (n - 1)!, up to the largest factorial a double holds.
  double factorial = 1.0;
  for (int n = 1; n <= 171; ++n) {
    QV_EXPECT_NEAR(GammaFunction(n), factorial, tol::kSpecialFunction) << n;
    QV_EXPECT_NEAR(LogGamma(n), std::log(factorial), tol::kSpecialFunction) << n;
    factorial *= n;
  }
  // Γ(x) = 1/x - γ + O(x) near 0.
  QV_EXPECT_NEAR(GammaFunction(1e-300), 1e300, tol::kSpecialFunction);
}

TEST(SpecialFunctions, PolesAndNonNumbers) {
  for (double pole : {0.0, -1.0, -3.0, -1e20}) {
    EXPECT_EQ(LogGamma(pole), kInf) << pole;
    EXPECT_TRUE(std::isnan(Digamma(pole))) << pole;
    EXPECT_TRUE(std::isnan(GammaFunction(pole))) << pole;
  }
  EXPECT_TRUE(std::isnan(LogGamma(kNaN)));
  EXPECT_TRUE(std::isnan(Digamma(kNaN)));
  EXPECT_EQ(GammaFunction(200.0), kInf);
  EXPECT_EQ(LogGamma(kInf), kInf);
}

TEST(SpecialFunctions, LogLowerIncompleteGammaMatchesR) {
  // A logarithm that passes through 0 (where γ(a, x) = 1) has only an absolute accuracy
  // there, of the size of the rounding of ln Γ(a) and a ln x.
  constexpr test::Tolerance kLogarithm{1e-13, 1e-14};
  for (const auto& row : LoadDistributionReference("gamma_distribution.txt")) {
    const double shape = row[0];
    const double u = std::pow(row[3] / row[1], row[2]);
    QV_EXPECT_NEAR(LogLowerIncompleteGamma(shape, u), row[7], kLogarithm)
        << "a = " << shape << ", x = " << u;
  }
  EXPECT_EQ(LogLowerIncompleteGamma(2.0, 0.0), -kInf);
  EXPECT_TRUE(std::isnan(LogLowerIncompleteGamma(0.0, 1.0)));
  EXPECT_TRUE(std::isnan(LogLowerIncompleteGamma(1.0, -1.0)));
}

TEST(SpecialFunctions, LogBetaMatchesR) {
  for (const auto& row : LoadDistributionReference("lbeta.txt")) {
    QV_EXPECT_NEAR(LnBeta(row[0], row[1]), row[2], tol::kSpecialFunction)
        << row[0] << ", " << row[1];
  }
  QV_EXPECT_NEAR(BetaFunction(2.0, 3.0), 1.0 / 12.0, tol::kSpecialFunction);
  EXPECT_TRUE(std::isnan(LnBeta(-1.0, 2.0)));
}

TEST(SpecialFunctions, IncompleteBetaBothTailsMatchR) {
  for (const auto& row : LoadDistributionReference("beta.txt")) {
    const double a = row[0], b = row[1], x = row[2];
    QV_EXPECT_NEAR(betai(a, b, x), row[3], ProbabilityTolerance(row[3]))
        << a << ", " << b << ", " << x;
    QV_EXPECT_NEAR(betaiUpper(a, b, x), row[4], ProbabilityTolerance(row[4]))
        << a << ", " << b << ", " << x;
  }
}

// The smaller tail is computed directly, so that it keeps its relative accuracy
// whatever the shapes: with a first shape far below 1 the upper tail is small over most
// of (0, 1), and formed as 1 - I_x(a, b) it would lose about 1e-16 divided by its size.
constexpr test::Tolerance kSmallShapeTail{1e-13, 0.0};
// Shapes of 1e4 and more: the bound the header states.
constexpr test::Tolerance kLargeShapeTail{5e-12, 0.0};

TEST(SpecialFunctions, IncompleteBetaWithAFirstShapeFarBelowOneMatchesR) {
  for (const auto& row : LoadDistributionReference("beta_small_shape.txt")) {
    const double a = row[0], b = row[1], x = row[2];
    SCOPED_TRACE(testing::Message() << "a = " << a << ", b = " << b << ", x = " << x);
    QV_EXPECT_NEAR(betaiUpper(a, b, x), row[4], kSmallShapeTail);
    QV_EXPECT_NEAR(betai(a, b, x), row[3], kSmallShapeTail);
    // The same with the shapes exchanged: I_(1-x)(b, a) = 1 - I_x(a, b), the small tail
    // now the lower one. 1 - x is exact for x >= 1/2 only.
    if (x >= 0.5) {
      QV_EXPECT_NEAR(betai(b, a, 1.0 - x), row[4], kSmallShapeTail);
      QV_EXPECT_NEAR(betaiUpper(b, a, 1.0 - x), row[3], kSmallShapeTail);
    }
  }
}

TEST(SpecialFunctions, FUpperTailWithFirstDegreesOfFreedomFarBelowOneMatchesR) {
  for (const auto& row : LoadDistributionReference("f_small_df.txt")) {
    const double d1 = row[0], d2 = row[1], x = row[2];
    SCOPED_TRACE(testing::Message() << "F(" << d1 << ", " << d2 << ") at " << x);
    QV_EXPECT_NEAR(FDistUpperTail(d1, d2, x), row[4], kSmallShapeTail);
    QV_EXPECT_NEAR(FDistCdf(d1, d2, x), row[3], kSmallShapeTail);
  }
}

TEST(SpecialFunctions, IncompleteBetaWithLargeShapesMatchesRWithinTheStatedBound) {
  for (const auto& row : LoadDistributionReference("beta_large_shape.txt")) {
    const double a = row[0], b = row[1], x = row[2];
    SCOPED_TRACE(testing::Message() << "a = " << a << ", b = " << b << ", x = " << x);
    QV_EXPECT_NEAR(betai(a, b, x), row[3], kLargeShapeTail);
    QV_EXPECT_NEAR(betaiUpper(a, b, x), row[4], kLargeShapeTail);
  }
}

TEST(SpecialFunctions, IncompleteBetaSmallCases) {
  // I_x(2, 3) = 6x² - 8x³ + 3x⁴ and I_½(a, a) = ½ by symmetry.
  QV_EXPECT_NEAR(betai(2.0, 3.0, 0.4), 0.5248, tol::kProbability);
  QV_EXPECT_NEAR(betai(0.5, 0.5, 0.5), 0.5, tol::kProbability);
  EXPECT_EQ(betai(2.0, 3.0, 0.0), 0.0);
  EXPECT_EQ(betai(2.0, 3.0, 1.0), 1.0);
  EXPECT_EQ(betaiUpper(2.0, 3.0, 0.0), 1.0);
  EXPECT_TRUE(std::isnan(betai(0.0, 3.0, 0.5)));
  EXPECT_TRUE(std::isnan(betai(2.0, kNaN, 0.5)));
  // I_x(a, 1) = x^a, so 1 - I_x(a, 1) = -expm1(a ln x): a closed form for the small
  // upper tail of a small first shape.
  for (double a : {1e-12, 1e-6, 0.3}) {
    for (double x : {1e-200, 0.01, 0.4}) {
      QV_EXPECT_NEAR(betaiUpper(a, 1.0, x), -std::expm1(a * std::log(x)), kSmallShapeTail)
          << a << ", " << x;
    }
  }
}

TEST(SpecialFunctions, IncompleteBetaRefusesAnArgumentOutsideTheUnitInterval) {
  for (double x : {-0.1, 1.1, kNaN}) {
    try {
      betai(2.0, 3.0, x);
      ADD_FAILURE() << "no exception for x = " << x;
    } catch (const QvException& e) {
      EXPECT_EQ(e.Message(), "Bad x in routine betai");
    }
    EXPECT_THROW(betaiUpper(2.0, 3.0, x), QvException);
  }
}

TEST(SpecialFunctions, ContinuedFractionReportsNonConvergence) {
  // The fraction needs about sqrt(max(a, b)) passes near its switch point: far too many
  // here.
  try {
    betacf(1e30, 1e30, 0.5);
    ADD_FAILURE() << "no exception";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), "a or b too big, or MAXIT too small in betacf");
  }
  // And it is the fraction of the incomplete beta: I_x(a, b) = x^a (1-x)^b betacf / (a B).
  const double a = 2.0, b = 3.0, x = 0.2;
  const double front = std::pow(x, a) * std::pow(1 - x, b) / (a * BetaFunction(a, b));
  QV_EXPECT_NEAR(front * betacf(a, b, x), betai(a, b, x), tol::kProbability);
}

TEST(SpecialFunctions, DigammaDifferenceForSmallSteps) {
  // ψ(g + h) - ψ(g) = h ψ'(g) + h²/2 ψ''(g) + ...; ψ'(1) = π²/6, ψ''(1) = -2ζ(3).
  const double h = 1e-12;
  const double expected = h * std::numbers::pi * std::numbers::pi / 6.0 - h * h * kZeta3;
  QV_EXPECT_NEAR(detail::DigammaDifference(1.0, h), expected, tol::kSpecialFunction);
  // ψ(z + 1) = ψ(z) + 1/z three times.
  QV_EXPECT_NEAR(detail::DigammaDifference(2.5, 3.0), 1 / 2.5 + 1 / 3.5 + 1 / 4.5,
                 tol::kSpecialFunction);
}

}  // namespace
}  // namespace qv
