/*
 * Checks a four-parameter family of densities against its standard logistic case, R tables,
 * numerical integration and central differences. Density includes the normalising constant and
 * UnnormalisedDensity does not; the derivative methods belong to the unnormalised form divided by
 * s, which a helper rebuilds for differencing. Derivatives are checked in two stages: the first
 * ones against differences of that helper, then the second ones against differences of the first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "numerics/LogisticFamilyDensity.h"
#include "numerics/tests/DistributionReference.h"
#include "tests/support/FiniteDifference.h"

namespace qv {
namespace {

using test::LoadDistributionReference;
namespace tol = test::tol;

// Closed forms and values of R's digamma, polygamma and integrate.
constexpr test::Tolerance kDensity{1e-12, 1e-15};

// The field order matches the constructor, the pointer table in Shifted and the list in
// FirstDerivatives. An index from 0 to 3 therefore means the same parameter everywhere, and
// reordering one place alone would compare the wrong derivatives.
struct Parameters {
  double m, s, g, H;
};

// ∫ Density over a range wide enough to hold all but 1e-16 of the mass, by the
// trapezoidal rule, which converges very fast for a smooth density decaying at both ends.
double Integral(const CLogisticFamilyDensity& density) {
  double lo = 0.0, hi = 0.0;
  // The last argument is the ratio of peak to end density, so the range stops where the density
  // has fallen to 1e-17 of its peak or less.
  density.FindRange(&lo, &hi, 1e17);
  const int n = 40000;
  const double step = (hi - lo) / n;
  double sum = 0.5 * (density.Density(lo) + density.Density(hi));
  for (int i = 1; i < n; ++i) sum += density.Density(lo + i * step);
  return sum * step;
}

TEST(LogisticFamilyDensity, DefaultIsTheStandardLogistic) {
  const CLogisticFamilyDensity density;
  EXPECT_EQ(density.Density(0.0), 0.25);
  EXPECT_EQ(density.Mode(), 0.0);
  for (double x : {-30.0, -3.0, 0.4, 2.0, 25.0}) {
    // The density is symmetric about 0, so exp(-|x|) serves both signs and never exceeds 1.
    const double expected = std::exp(-std::fabs(x)) / std::pow(1 + std::exp(-std::fabs(x)), 2);
    QV_EXPECT_NEAR(density.Density(x), expected, kDensity) << x;
    QV_EXPECT_NEAR(density.UnnormalisedDensity(x), expected, kDensity) << x;  // normaliser 1
  }
  double lo = 0.0, hi = 0.0;
  density.FindRange(&lo, &hi, 150.0);  // Density(6) = 0.00247 > 0.25/150 >= Density(7)
  // The limit is 0.25 / 150 = 0.00167. Density(7) = 0.00091 is below it, and the range ends at
  // that whole step, not at the crossing near 6.4.
  EXPECT_EQ(lo, -7.0);
  EXPECT_EQ(hi, 7.0);
}

TEST(LogisticFamilyDensity, MatchesR) {
  for (const auto& row : LoadDistributionReference("logistic_family.txt")) {
    const CLogisticFamilyDensity density(row[0], row[1], row[2], row[3]);
    SCOPED_TRACE(testing::Message()
                 << "m " << row[0] << ", s " << row[1] << ", g " << row[2] << ", H " << row[3]);
    // The ratio is the normalising constant at whatever x it is taken; at the mode both densities
    // are at their largest, well away from underflow.
    const double normalizer = density.Density(row[5]) / density.UnnormalisedDensity(row[5]);
    QV_EXPECT_NEAR(normalizer, row[4], kDensity);
    QV_EXPECT_NEAR(density.Mode(), row[5], kDensity);
    QV_EXPECT_NEAR(density.Density(density.Mode()), row[6], kDensity);
    double lo = 0.0, hi = 0.0;
    density.FindRange(&lo, &hi, 150.0);
    QV_EXPECT_NEAR(lo, row[7], kDensity);
    QV_EXPECT_NEAR(hi, row[8], kDensity);
    QV_EXPECT_NEAR(density.NumericMean(51), row[9], kDensity);
    // Columns 10 to 15 are three pairs, each a point followed by the density expected there.
    for (int k = 0; k < 3; ++k) {
      QV_EXPECT_NEAR(density.Density(row[10 + 2 * k]), row[11 + 2 * k], kDensity)
          << row[10 + 2 * k];
    }
    // The slope of the density vanishes at the mode (dq/dx = -dq/dm).
    EXPECT_NEAR(density.DerivLocation(density.Mode()), 0.0, 1e-12);
  }
}

TEST(LogisticFamilyDensity, IntegratesToOneAlsoForTinySecondShapes) {
  for (const Parameters& p : {Parameters{0.5, 0.7, 2.3, 0.8}, Parameters{-1, 1.5, 0.6, -0.5},
                              Parameters{0, 1, 1.5, -30}, Parameters{1, 0.3, 4, 3}}) {
    // The second shape h is exp(H), so H = -30 makes it about 1e-13. Then u^g and u^(g+h) agree in
    // nearly all digits, and a plain subtraction would keep only about three correct ones.
    const CLogisticFamilyDensity density(p.m, p.s, p.g, p.H);
    EXPECT_NEAR(Integral(density), 1.0, 1e-9) << "H = " << p.H;
    // Guards against the difference of two nearly equal powers collapsing to 0.
    EXPECT_GT(density.Density(density.Mode()), 0.0);
  }
}

TEST(LogisticFamilyDensity, NegativeShapeIsStoredAsItsAbsoluteValue) {
  const CLogisticFamilyDensity negative(0, 1, -2, 0);
  const CLogisticFamilyDensity positive(0, 1, 2, 0);
  double m, s, g, H;
  negative.GetParameters(&m, &s, &g, &H);
  EXPECT_EQ(m, 0.0);
  EXPECT_EQ(s, 1.0);
  EXPECT_EQ(g, 2.0);
  EXPECT_EQ(H, 0.0);
  // Both objects hold the same four numbers and run the same arithmetic, so exact equality is
  // expected.
  for (double x : {-2.0, 0.0, 1.5}) EXPECT_EQ(negative.Density(x), positive.Density(x));
}

TEST(LogisticFamilyDensity, NumericMeanNeedsTwoPoints) {
  const CLogisticFamilyDensity density;
  // Fewer than two points give no interval to integrate over, and the answer is NaN.
  EXPECT_TRUE(std::isnan(density.NumericMean(1)));
  EXPECT_TRUE(std::isnan(density.NumericMean(0)));
}

TEST(LogisticFamilyDensity, FindRangeWithoutAUsableScaleStaysAtTheMode) {
  const CLogisticFamilyDensity flat(0.0, 0.0, 1.0, 0.0);  // would otherwise never move
  // The two start out different, so their equality afterwards shows that the call has set them.
  double lo = 1.0, hi = 2.0;
  flat.FindRange(&lo, &hi, 150.0);
  EXPECT_EQ(lo, hi);
}

TEST(LogisticFamilyDensity, HarmonicAndLogisticQuantile) {
  EXPECT_NEAR(Harmonic(0.0), 0.0, 1e-15);
  QV_EXPECT_NEAR(Harmonic(1.0), 1.0, tol::kSpecialFunction);
  QV_EXPECT_NEAR(Harmonic(3.0), 1.0 + 0.5 + 1.0 / 3.0, tol::kSpecialFunction);
  EXPECT_EQ(LogisticQuantile(1.5, 2.0, 0.5), 1.5);
  // The quantile is m + s log(p / (1 - p)), here log(0.8 / 0.2) = log 4; at p = 0.5 the logarithm
  // is 0 and leaves m exactly.
  QV_EXPECT_NEAR(LogisticQuantile(0.0, 1.0, 0.8), std::log(4.0), tol::kSpecialFunction);
}

// q(x) = (u^g - u^(g+h))/s as a function of the four parameters.
double Q(const Parameters& p, double x) {
  // UnnormalisedDensity leaves out the factor 1/s, but the derivatives include it, so it has to be
  // restored before differencing, above all for the derivative in s.
  return CLogisticFamilyDensity(p.m, p.s, p.g, p.H).UnnormalisedDensity(x) / p.s;
}

Parameters Shifted(Parameters p, int which, double by) {
  // The pointers address the by-value copy, so the caller's parameters stay as they are.
  double* fields[] = {&p.m, &p.s, &p.g, &p.H};
  *fields[which] += by;
  return p;
}

// The four first derivatives of q, in the order m, s, g, H.
std::vector<double> FirstDerivatives(const Parameters& p, double x) {
  const CLogisticFamilyDensity d(p.m, p.s, p.g, p.H);
  return {d.DerivLocation(x), d.DerivScale(x), d.DerivShape(x), d.DerivLogShape2(x)};
}

TEST(LogisticFamilyDensity, DerivativesMatchCentralDifferences) {
  const double h = 1e-5;
  for (const Parameters& p : {Parameters{0.5, 0.7, 2.3, 0.8}, Parameters{-1, 1.5, 0.6, -0.5},
                              Parameters{0, 1, 1, 0}, Parameters{2, 0.5, 3, -6}}) {
    const CLogisticFamilyDensity d(p.m, p.s, p.g, p.H);
    // Points are placed in units of s on both sides of m, so that each parameter set is tested in
    // its body and its tails.
    for (double x : {p.m - 3 * p.s, p.m - 0.4 * p.s, p.m + 0.9 * p.s, p.m + 4 * p.s}) {
      SCOPED_TRACE(testing::Message() << "m " << p.m << ", s " << p.s << ", g " << p.g << ", H "
                                      << p.H << ", x = " << x);
      const std::vector<double> first = FirstDerivatives(p, x);
      // First derivatives against differences of q.
      for (int i = 0; i < 4; ++i) {
        // The difference is taken around t = 0, where t is an offset added to parameter i; h is
        // therefore an absolute step, the same for all four.
        const double numeric =
            test::CentralDifference([&](double t) { return Q(Shifted(p, i, t), x); }, 0.0, h);
        QV_EXPECT_NEAR(first[i], numeric, tol::kDerivative) << "parameter " << i;
      }
      // Second derivatives against differences of the first: entry [i][j] = d²q/(di dj).
      double second[4][4];
      // Mind the output order: the mixed derivative with s comes first and the pure second
      // derivative in m after it, hence [0][1] before [0][0].
      d.SecondDerivsLocation(x, &second[0][1], &second[0][0], &second[0][2], &second[0][3]);
      d.SecondDerivsScale(x, &second[1][1], &second[1][2], &second[1][3]);
      d.SecondDerivsShape(x, &second[2][2], &second[2][3]);
      d.SecondDerivLogShape2(x, &second[3][3]);
      for (int i = 0; i < 4; ++i) {
        // Mixed derivatives are symmetric and only the entries with i <= j have been assigned, so
        // j must start at i.
        for (int j = i; j < 4; ++j) {
          // d/d(parameter i) of the first derivative in parameter j.
          const double numeric = test::CentralDifference(
              [&](double t) { return FirstDerivatives(Shifted(p, i, t), x)[j]; }, 0.0, h);
          QV_EXPECT_NEAR(second[i][j], numeric, tol::kDerivative)
              << "parameters " << i << ", " << j;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qv
