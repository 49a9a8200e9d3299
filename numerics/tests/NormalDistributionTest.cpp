/*
 * Checks the normal and Student t functions, and then the NormalDistribution class built on the
 * same law, against reference tables, closed forms and exact values at the ends. Table rows are
 * read by column position, so the layout of a reference file and the indices used here must change
 * together. The tests share only constants and build their own laws, so they can run in any order.
 * Approximate results go through a tolerance, while ends, symmetries and out-of-domain results are
 * compared exactly or tested for NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

#include "numerics/Exceptions.h"
#include "numerics/NormalDistribution.h"
#include "numerics/tests/DistributionReference.h"
#include "tests/support/FiniteDifference.h"

namespace qv {
namespace {

using test::LoadDistributionReference;
using test::ProbabilityTolerance;
namespace tol = test::tol;

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so results expected to be NaN are tested with std::isnan
// and not with EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Truncated and censored moments: the variance of a far cut loses a few digits to
// 1 - λ(λ - z), so they are held a little looser than probabilities.
constexpr test::Tolerance kMoment{1e-11, 1e-13};

// The columns are x, lower tail, upper tail and density. The upper tail is taken as NormalCdf(-x),
// because 1 - NormalCdf(x) loses its digits: at x = 10 the tail is about 7.6e-24, but the
// subtraction gives 0.
TEST(NormalFunctions, CdfUpperTailAndDensityMatchR) {
  for (const auto& row : LoadDistributionReference("normal.txt")) {
    const double x = row[0];
    QV_EXPECT_NEAR(NormalCdf(x), row[1], ProbabilityTolerance(row[1])) << "x = " << x;
    QV_EXPECT_NEAR(NormalCdf(-x), row[2], ProbabilityTolerance(row[2])) << "x = " << x;
    QV_EXPECT_NEAR(NormalPdf(x), row[3], tol::kProbability) << "x = " << x;
  }
}

TEST(NormalFunctions, CdfIsExactAtTheCentreAndAtTheEnds) {
  EXPECT_EQ(NormalCdf(0.0), 0.5);
  EXPECT_EQ(NormalCdf(-kInf), 0.0);
  EXPECT_EQ(NormalCdf(kInf), 1.0);
  EXPECT_TRUE(std::isnan(NormalCdf(kNaN)));
  EXPECT_EQ(NormalPdf(kInf), 0.0);
}

TEST(NormalFunctions, InverseNormalMatchesR) {
  for (const auto& row : LoadDistributionReference("inverse_normal.txt")) {
    QV_EXPECT_NEAR(InverseNormal(row[0]), row[1], tol::kQuantile) << "p = " << row[0];
  }
}

TEST(NormalFunctions, InverseNormalEnds) {
  EXPECT_EQ(InverseNormal(0.5), 0.0);
  EXPECT_EQ(InverseNormal(0.0), -kInf);
  EXPECT_EQ(InverseNormal(1.0), kInf);
  // Not a probability: no quantile, rather than an infinity that looks like one.
  for (double p : {1.5, -0.1, kNaN, kInf}) EXPECT_TRUE(std::isnan(InverseNormal(p))) << p;
}

TEST(NormalFunctions, InverseNormalTableKeepsItsEntries) {
  const auto rows = LoadDistributionReference("inverse_normal_table.txt");
  // An assertion that ends the test, because rows[976] and rows[977] are indexed below and a short
  // table would be read out of bounds.
  ASSERT_EQ(rows.size(), 1003u);
  // Entry i sits at position i/1002; the written entries have ten decimals.
  constexpr test::Tolerance kTableEntry{0.0, 5e-11};
  for (const auto& row : rows) {
    const int i = static_cast<int>(row[0]);
    QV_EXPECT_NEAR(InverseNormalTable(i / 1002.0), row[2], kTableEntry) << "entry " << i;
  }
  // The table ends at finite values, where InverseNormal gives infinities.
  EXPECT_EQ(InverseNormalTable(0.0), -5.0);
  EXPECT_EQ(InverseNormalTable(1.0), 5.0);
  QV_EXPECT_NEAR(InverseNormalTable(0.5), -0.0000047810, kTableEntry);  // p_501 < 1/2

  // Between entries the table interpolates linearly: 0.975 * 1002 = 976.95.
  const double expected = rows[976][2] + 0.95 * (rows[977][2] - rows[976][2]);
  QV_EXPECT_NEAR(InverseNormalTable(0.975), expected, tol::kProbability);
  constexpr test::Tolerance kSevenDecimals{0.0, 5e-8};
  // Literal values pin the table independently of the reference file. They are the table's own
  // coarse results: InverseNormal(0.975) is 1.95996, not 1.97636.
  QV_EXPECT_NEAR(InverseNormalTable(0.975), 1.9763562, kSevenDecimals);
  // 0.001 * 1002 = 1.002, so the result is 0.998 of entry 1 plus 0.002 of entry 2.
  QV_EXPECT_NEAR(InverseNormalTable(0.001), -4.7500972, kSevenDecimals);

  for (double p : {-0.01, 1.01, kNaN}) EXPECT_TRUE(std::isnan(InverseNormalTable(p))) << p;
}

TEST(StudentT, UpperTailMatchesRForEveryDf) {
  for (const auto& row : LoadDistributionReference("student_t.txt")) {
    const double t = row[0];
    const double df = row[1];
    QV_EXPECT_NEAR(TailT(t, df), row[2], ProbabilityTolerance(row[2]))
        << "t = " << t << ", df = " << df;
    // The sign of t does not matter.
    EXPECT_EQ(TailT(-t, df), TailT(t, df)) << "t = " << t << ", df = " << df;
  }
}

TEST(StudentT, TailAtZeroIsOneHalf) {
  for (double df : {0.1, 0.5, 1.0, 10.0, 1e6, kInf}) EXPECT_EQ(TailT(0.0, df), 0.5) << df;
}

TEST(StudentT, HugeDegreesOfFreedomApproachTheNormalTail) {
  // Infinite df is the normal law; at df = 1e20 the difference is of order t^4/df.
  for (double t : {0.5, 1.96, 5.0, 30.0}) {
    // Exact equality: infinite df has to give the very same double as the normal function, not
    // just a close one.
    EXPECT_EQ(TailT(t, kInf), NormalCdf(-t));
    QV_EXPECT_NEAR(TailT(t, 1e20), NormalCdf(-t), tol::kProbability) << t;
    // The square of 1e300 overflows a double, so this also covers df too large for such
    // intermediate products.
    QV_EXPECT_NEAR(TailT(t, 1e300), NormalCdf(-t), tol::kProbability) << t;
  }
  // At df = 1e8 the first term of the expansion in 1/df,
  // P(T > t) = Q(t) + φ(t) (t³ + t) / (4 df) + O(t^7/df²), is exact to double precision.
  for (double t : {1.0, 2.0, 3.0}) {
    const double df = 1e8;
    // At t = 2 the correction is 0.05399 * 10 / 4e8, about 1.35e-9, on a tail of 0.02275.
    const double expected = NormalCdf(-t) + NormalPdf(t) * (t * t * t + t) / (4.0 * df);
    QV_EXPECT_NEAR(TailT(t, df), expected, tol::kProbability) << t;
  }
}

TEST(StudentT, InvalidArgumentsGiveNaN) {
  for (double df : {0.0, -1.0, kNaN}) EXPECT_TRUE(std::isnan(TailT(2.0, df))) << df;
  EXPECT_TRUE(std::isnan(TailT(kNaN, 10.0)));
  // An infinite t is a valid argument with an empty tail, unlike a NaN t or a df that is not
  // positive.
  EXPECT_EQ(TailT(kInf, 3.0), 0.0);
}

TEST(NormalFunctions, AbsValue) {
  EXPECT_EQ(AbsValue(2.5), 2.5);
  EXPECT_EQ(AbsValue(-2.5), 2.5);
  EXPECT_EQ(AbsValue(0.0), 0.0);
}

// A default-constructed law has no parameters set. The truncated, censored and bounded operations
// report the CDF message, even BoundedInvCDF, so the table lists that text for them.
TEST(NormalDistribution, UseBeforeParametersAreSetThrowsItsMessage) {
  const NormalDistribution law;
  const std::string cdf = "Normal CDF called without first setting parameters";
  const struct {
    // The void signature discards the returned double, so calls to different methods fit in one
    // table.
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[&] { law.CDF(0.0); }, cdf},
      {[&] { law.PDF(0.0); }, "Normal PDF called without first setting parameters"},
      {[&] { law.InvCDF(0.5); }, "Normal InvCDF called without first setting parameters"},
      {[&] { law.TruncatedMean(0.0, true); }, cdf},
      {[&] { law.TruncatedVariance(0.0, true); }, cdf},
      {[&] { law.CensoredMean(0.0, false); }, cdf},
      {[&] { law.CensoredVariance(0.0, false); }, cdf},
      {[&] { law.BoundedCDF(1.0, 0.0, true); }, cdf},
      {[&] { law.BoundedInvCDF(0.5, 0.0, true); }, cdf},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Reached only when the call returns normally. The failure is recorded and the loop goes on
      // to the remaining cases.
      ADD_FAILURE() << "no exception, expected: " << c.message;
    } catch (const QvException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // The moments and derivatives do not look at the flag.
  EXPECT_EQ(law.Mean(), 0.0);
  EXPECT_EQ(law.Variance(), 1.0);
  EXPECT_EQ(law.StdDev(), 1.0);
  // The derivative of the log density is -(x - mean) / variance, which is -1 at x = 1 with the
  // default mean 0 and variance 1.
  EXPECT_EQ(law.LogPdfDerivative(1.0), -1.0);
  EXPECT_FALSE(law.ParametersSet());
}

TEST(NormalDistribution, LocationAndScaleApplyToTheStandardLaw) {
  NormalDistribution law;
  // The second parameter is the standard deviation, not the variance: 2.0 here gives Variance()
  // 4.0 below.
  law.SetParameters(1.5, 2.0);
  EXPECT_TRUE(law.ParametersSet());
  for (const auto& row : LoadDistributionReference("normal.txt")) {
    // Mapping the standard point z to 1.5 + 2z lets the standard table serve this law: z = 1
    // becomes x = 3.5 with the same CDF. The density is divided by 2, since the scale stretches
    // the axis.
    const double x = 1.5 + 2.0 * row[0];
    QV_EXPECT_NEAR(law.CDF(x), row[1], ProbabilityTolerance(row[1])) << row[0];
    QV_EXPECT_NEAR(law.PDF(x), row[3] / 2.0, tol::kProbability) << row[0];
  }
  for (const auto& row : LoadDistributionReference("inverse_normal.txt")) {
    QV_EXPECT_NEAR(law.InvCDF(row[0]), 1.5 + 2.0 * row[1], tol::kQuantile) << row[0];
  }
  EXPECT_EQ(law.Mean(), 1.5);
  EXPECT_EQ(law.Variance(), 4.0);
  EXPECT_EQ(law.StdDev(), 2.0);
}

// The columns are mean, standard deviation, cut, side, then truncated mean and variance, then
// censored mean and variance. A non-zero side keeps the part above the cut.
TEST(NormalDistribution, TruncatedAndCensoredMomentsMatchR) {
  for (const auto& row : LoadDistributionReference("truncated_normal.txt")) {
    const NormalDistribution law(row[0], row[1]);
    const double x = row[2];
    const bool above = row[3] != 0.0;
    SCOPED_TRACE(testing::Message() << "N(" << row[0] << ", " << row[1] << "^2) cut at " << x
                                    << (above ? " keeping above" : " keeping below"));
    QV_EXPECT_NEAR(law.TruncatedMean(x, above), row[4], kMoment);
    QV_EXPECT_NEAR(law.TruncatedVariance(x, above), row[5], kMoment);
    QV_EXPECT_NEAR(law.CensoredMean(x, above), row[6], kMoment);
    QV_EXPECT_NEAR(law.CensoredVariance(x, above), row[7], kMoment);
  }
}

TEST(NormalDistribution, CutsBeyondTheDoubleRangeStayFinite) {
  // The kept part has probability 0 (or 1) in double precision: no division by it.
  const NormalDistribution law(0.0, 1.0);
  EXPECT_TRUE(std::isfinite(law.TruncatedMean(60.0, true)));
  // The mean of the part kept above a cut lies beyond the cut, here by about 1/60. Dividing the
  // density by the tail would be 0/0, as both underflow at 60.
  EXPECT_GT(law.TruncatedMean(60.0, true), 60.0);
  EXPECT_LT(law.TruncatedMean(-60.0, false), -60.0);
  // A cut at -60 removes nothing a double can show, so the moments of the whole law come back
  // unchanged.
  EXPECT_EQ(law.TruncatedMean(-60.0, true), 0.0);
  EXPECT_EQ(law.TruncatedVariance(-kInf, true), 1.0);
  EXPECT_EQ(law.CensoredMean(60.0, true), 60.0);  // everything is cut off and put at x
  EXPECT_EQ(law.CensoredVariance(60.0, true), 0.0);
}

// Cutting at the mean leaves half a normal law, whose mean lies sqrt(2/π) standard deviations from
// the cut: 2 + 3 * 0.79788 = 4.3937 above and -0.3937 below.
TEST(NormalDistribution, TruncatedMeanAtTheMeanIsTheHalfNormalMean) {
  const NormalDistribution law(2.0, 3.0);
  const double halfNormalMean = std::sqrt(2.0 / std::numbers::pi);
  QV_EXPECT_NEAR(law.TruncatedMean(2.0, true), 2.0 + 3.0 * halfNormalMean, tol::kProbability);
  QV_EXPECT_NEAR(law.TruncatedMean(2.0, false), 2.0 - 3.0 * halfNormalMean, tol::kProbability);
}

TEST(NormalDistribution, BoundedOperations) {
  const NormalDistribution law(0.0, 1.0);
  // With true the bound is a lower one, with false an upper one. Inside it the plain CDF is
  // returned, not rescaled to the kept part. Outside, and at the lower bound itself, the result is
  // -1, which no probability can equal.
  EXPECT_EQ(law.BoundedCDF(1.0, 0.0, true), law.CDF(1.0));
  EXPECT_EQ(law.BoundedCDF(-1.0, 0.0, true), -1.0);
  EXPECT_EQ(law.BoundedCDF(0.0, 0.0, true), -1.0);
  EXPECT_EQ(law.BoundedCDF(-1.0, 0.0, false), law.CDF(-1.0));
  EXPECT_EQ(law.BoundedCDF(1.0, 0.0, false), -1.0);

  // The inverse clamps instead: the 0.025 quantile, about -1.96, is below the lower bound 0 and
  // becomes 0.
  EXPECT_EQ(law.BoundedInvCDF(0.025, 0.0, true), 0.0);
  QV_EXPECT_NEAR(law.BoundedInvCDF(0.975, 0.0, true), 1.959963984540054, tol::kQuantile);
  EXPECT_EQ(law.BoundedInvCDF(0.975, 0.0, false), 0.0);
  QV_EXPECT_NEAR(law.BoundedInvCDF(0.025, 0.0, false), -1.959963984540054, tol::kQuantile);
  // NaN has to survive the clamp. Comparisons with NaN are false, so a max or min with its
  // arguments in the wrong order would return the bound.
  EXPECT_TRUE(std::isnan(law.BoundedInvCDF(1.5, 0.0, true)));
}

TEST(NormalDistribution, DerivativesMatchCentralDifferences) {
  const NormalDistribution law(0.7, 1.3);
  // The truncation error of a central difference shrinks with h squared, but rounding grows as
  // 1/h, so a much smaller step would make the reference worse.
  const double h = 1e-5;
  // The points lie on both sides of the mean, and 0.7 is the mean itself, where both first
  // derivatives are zero.
  for (double x : {-3.0, -0.4, 0.7, 1.9, 4.2}) {
    const auto logPdf = [&](double v) { return std::log(law.PDF(v)); };
    QV_EXPECT_NEAR(law.PdfDerivative(x),
                   test::CentralDifference([&](double v) { return law.PDF(v); }, x, h),
                   tol::kDerivative)
        << x;
    // Second derivatives are differenced from the analytic first derivatives, which were checked
    // just before. Differencing the density twice would lose far more digits.
    QV_EXPECT_NEAR(law.PdfSecondDerivative(x),
                   test::CentralDifference([&](double v) { return law.PdfDerivative(v); }, x, h),
                   tol::kDerivative)
        << x;
    QV_EXPECT_NEAR(law.LogPdfDerivative(x), test::CentralDifference(logPdf, x, h),
                   tol::kDerivative)
        << x;
    QV_EXPECT_NEAR(law.LogPdfSecondDerivative(x),
                   test::CentralDifference([&](double v) { return law.LogPdfDerivative(v); }, x, h),
                   tol::kDerivative)
        << x;
  }
}

}  // namespace
}  // namespace qv
