#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/Exceptions.h"
#include "procedures/mml/MmlCellKernel.h"
#include "tests/support/FiniteDifference.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::tol::kDerivative;

constexpr double kMissing = DBL_MAX;

// Point likelihoods of an observed score z measured with error s: p_q = dnorm(z; t_q, s).
// On a fine, wide grid the quadrature sum of the normal prior against these is the
// integral, the density of z under N(μ, σ² + s²), so ln L, its derivatives and the
// posterior have closed forms.
std::vector<double> NormalPoints(const MmlCellKernel& kernel, double z, double s) {
  std::vector<double> p;
  for (double t : kernel.Points())
    p.push_back(std::exp(-(z - t) * (z - t) / (2 * s * s)) / (s * std::sqrt(2 * std::numbers::pi)));
  return p;
}

struct ClosedFormCase {
  double mu, sigma, z, s;
};

TEST(MmlCellKernel, RecordMatchesTheClosedFormOfTheMarginalDensity) {
  const ClosedFormCase cases[] = {
      {0.0, 1.0, 0.3, 0.5}, {0.7, 0.6, -1.2, 0.4}, {-1.5, 1.3, 2.0, 0.8}, {2.0, 0.9, 2.5, 0.3}};
  for (const auto& c : cases) {
    // Two cells with their own σ; the record belongs to cell 1.
    MmlCellKernel kernel(481, -12.0, 24.0, 2, true);
    const double theta[] = {0.1, c.mu, 1.0, c.sigma};
    ASSERT_EQ(kernel.SetParameters(theta), MmlStatus::kOk);
    const auto p = NormalPoints(kernel, c.z, c.s);
    double logL = 0, dMu = 0, dSigma = 0;
    ASSERT_EQ(kernel.Record(1, p.data(), logL, dMu, dSigma), MmlStatus::kOk);
    const double tau2 = c.sigma * c.sigma + c.s * c.s;
    const double r = c.z - c.mu;
    const double expected = -0.5 * std::log(2 * std::numbers::pi * tau2) - r * r / (2 * tau2);
    EXPECT_NEAR(logL, expected, 1e-10);
    EXPECT_NEAR(dMu, r / tau2, 1e-9);
    EXPECT_NEAR(dSigma, c.sigma * (r * r / tau2 - 1) / tau2, 1e-9);
    const MmlPosterior post = kernel.Posterior(1, p.data());
    EXPECT_NEAR(post.mean, c.mu + c.sigma * c.sigma / tau2 * r, 1e-9);
    EXPECT_NEAR(post.variance, c.sigma * c.sigma * c.s * c.s / tau2, 1e-9);
  }
}

// The reported derivatives are those of the reported ln L (coarse grid, arbitrary
// positive point likelihoods), for the shared σ and for separate ones.
TEST(MmlCellKernel, ScoresAreTheDerivativesOfTheObjective) {
  std::vector<double> p;
  for (int q = 0; q < 15; ++q) p.push_back(0.05 + 0.9 * std::abs(std::sin(1.7 * q + 0.3)));
  for (bool separate : {false, true}) {
    MmlCellKernel kernel(15, -4.0, 8.0, 3, separate);
    std::vector<double> theta = separate ? std::vector<double>{0.2, -0.4, 1.1, 0.8, 1.3, 0.7}
                                         : std::vector<double>{0.2, -0.4, 1.1, 0.9};
    const int cell = 2;
    auto objective = [&](int index, double value) {
      std::vector<double> t = theta;
      t[static_cast<std::size_t>(index)] = value;
      MmlCellKernel k(15, -4.0, 8.0, 3, separate);
      EXPECT_EQ(k.SetParameters(t.data()), MmlStatus::kOk);
      double logL = 0, a = 0, b = 0;
      EXPECT_EQ(k.Record(cell, p.data(), logL, a, b), MmlStatus::kOk);
      return logL;
    };
    ASSERT_EQ(kernel.SetParameters(theta.data()), MmlStatus::kOk);
    double logL = 0, dMu = 0, dSigma = 0;
    ASSERT_EQ(kernel.Record(cell, p.data(), logL, dMu, dSigma), MmlStatus::kOk);
    const int s = kernel.SigmaIndex(cell);
    const double fdMu = test::CentralDifference([&](double x) { return objective(cell, x); }, theta[cell], 1e-5);
    const double fdSigma =
        test::CentralDifference([&](double x) { return objective(s, x); }, theta[static_cast<std::size_t>(s)], 1e-5);
    QV_EXPECT_NEAR(dMu, fdMu, kDerivative);
    QV_EXPECT_NEAR(dSigma, fdSigma, kDerivative);
    // Parameters of the other cells do not move this record's ln L.
    EXPECT_EQ(objective(0, 5.0), logL);
  }
}

// Point likelihoods far below the smallest double (many items) or a mean far off the
// grid go through the logarithms and give the same ln L shifted and the same scores.
TEST(MmlCellKernel, TinyLikelihoodsAndFarMeansStayExact) {
  MmlCellKernel kernel(41, -5.0, 10.0, 1, false);
  const double theta[] = {0.3, 0.8};
  ASSERT_EQ(kernel.SetParameters(theta), MmlStatus::kOk);
  std::vector<double> p;
  for (int q = 0; q < 41; ++q) p.push_back(0.1 + 0.02 * q);
  std::vector<double> tiny = p;
  for (double& v : tiny) v *= 1e-300;
  double a = 0, b = 0, c = 0, ta = 0, tb = 0, tc = 0;
  ASSERT_EQ(kernel.Record(0, p.data(), a, b, c), MmlStatus::kOk);
  ASSERT_EQ(kernel.Record(0, tiny.data(), ta, tb, tc), MmlStatus::kOk);
  EXPECT_NEAR(ta, a + std::log(1e-300), 1e-10);
  EXPECT_NEAR(tb, b, 1e-12);
  EXPECT_NEAR(tc, c, 1e-12);

  // μ = 60 on a grid ending at 5: every prior weight underflows, but ln L is the log of
  // the nearest point's term (the others are smaller by factors of e^(-h·60/σ²)).
  MmlCellKernel far(41, -5.0, 10.0, 1, false);
  const double off[] = {60.0, 1.0};
  ASSERT_EQ(far.SetParameters(off), MmlStatus::kOk);
  double logL = 0, dMu = 0, dSigma = 0;
  ASSERT_EQ(far.Record(0, p.data(), logL, dMu, dSigma), MmlStatus::kOk);
  // The reference in plain log-sum-exp form, relative to the nearest point's term.
  const auto points = far.Points();
  const double lead = -(points[40] - 60.0) * (points[40] - 60.0) / 2 + std::log(p[40]);
  double s0 = 0, s1 = 0;
  for (int q = 0; q < 41; ++q) {
    const double d = points[static_cast<std::size_t>(q)] - 60.0;
    const double w = std::exp(-d * d / 2 + std::log(p[static_cast<std::size_t>(q)]) - lead);
    s0 += w;
    s1 += w * d;
  }
  EXPECT_NEAR(logL, std::log(0.25 / std::sqrt(2 * std::numbers::pi)) + lead + std::log(s0), 1e-9);
  EXPECT_NEAR(dMu, s1 / s0, 1e-9);
  EXPECT_TRUE(std::isfinite(dSigma));
}

// The prior's mass on the grid, ln(Δ/(σ√(2π)) Σ_q exp(-(t_q - μ)²/(2σ²))): the plain sum
// where it is a normal double, and for a mean so far off the grid that every term
// underflows, the log-sum-exp about the nearest point, the last one (t = 5, Δ = 0.25).
TEST(MmlCellKernel, PriorMassOnTheGridIsTheNormalisingSum) {
  struct Case {
    double mu, sigma;
  };
  for (const Case c : {Case{0.3, 0.8}, Case{-1.0, 2.5}, Case{4.9, 0.05}, Case{60.0, 1.0}}) {
    SCOPED_TRACE(c.mu);
    MmlCellKernel kernel(41, -5.0, 10.0, 2, true);
    const double theta[] = {0.0, c.mu, 1.0, c.sigma};
    ASSERT_EQ(kernel.SetParameters(theta), MmlStatus::kOk);
    const auto points = kernel.Points();
    const double lead = -(points[40] - c.mu) * (points[40] - c.mu) / (2 * c.sigma * c.sigma);
    double sum = 0.0;
    for (const double t : points) sum += std::exp(-(t - c.mu) * (t - c.mu) / (2 * c.sigma * c.sigma) - lead);
    const double expected = std::log(0.25 / (c.sigma * std::sqrt(2 * std::numbers::pi))) + lead + std::log(sum);
    EXPECT_NEAR(kernel.LogPriorMass(1), expected, 1e-12 * std::max(1.0, std::abs(expected)));
    // For a mean inside the grid, the plain sum.
    if (c.mu < 5.0) {
      double plain = 0.0;
      for (const double t : points) plain += std::exp(-(t - c.mu) * (t - c.mu) / (2 * c.sigma * c.sigma));
      EXPECT_NEAR(kernel.LogPriorMass(1), std::log(0.25 / (c.sigma * std::sqrt(2 * std::numbers::pi)) * plain), 1e-12);
    }
  }
}

TEST(MmlCellKernel, RefusesWhatHasNoLikelihood) {
  MmlCellKernel kernel(5, -2.0, 4.0, 2, false);
  struct Case {
    std::vector<double> theta;
    MmlStatus status;
  };
  const Case parameterCases[] = {
      {{0.0, 0.0, 0.0}, MmlStatus::kNonPositiveSigma},
      {{0.0, 0.0, -1.0}, MmlStatus::kNonPositiveSigma},
      {{0.0, 0.0, std::nan("")}, MmlStatus::kNonPositiveSigma},
      {{std::nan(""), 0.0, 1.0}, MmlStatus::kInvalidParameter},
      {{0.0, 0.0, 1e-200}, MmlStatus::kInvalidParameter},
  };
  for (const auto& c : parameterCases) EXPECT_EQ(kernel.SetParameters(c.theta.data()), c.status);
  const double good[] = {0.0, 0.5, 1.0};
  ASSERT_EQ(kernel.SetParameters(good), MmlStatus::kOk);
  struct RecordCase {
    int cell;
    std::vector<double> p;
    MmlStatus status;
  };
  const RecordCase recordCases[] = {
      {0, {0.1, 0.2, kMissing, 0.2, 0.1}, MmlStatus::kMissingInput},
      {0, {0.1, -0.2, 0.3, 0.2, 0.1}, MmlStatus::kMissingInput},
      {0, {0.0, 0.0, 0.0, 0.0, 0.0}, MmlStatus::kZeroLikelihood},
      {2, {0.1, 0.2, 0.3, 0.2, 0.1}, MmlStatus::kMissingInput},
      {-1, {0.1, 0.2, 0.3, 0.2, 0.1}, MmlStatus::kMissingInput},
  };
  for (const auto& c : recordCases) {
    double logL = 7, dMu = 7, dSigma = 7;
    EXPECT_EQ(kernel.Record(c.cell, c.p.data(), logL, dMu, dSigma), c.status);
    EXPECT_EQ(logL, 7);  // nothing written on failure
    const MmlPosterior post = kernel.Posterior(c.cell, c.p.data());
    EXPECT_EQ(post.mean, MmlKernel::kMissing);
    EXPECT_EQ(post.variance, MmlKernel::kMissing);
  }
  EXPECT_THROW(MmlCellKernel(1, 0.0, 1.0, 1, false), QvException);
  EXPECT_THROW(MmlCellKernel(5, 0.0, 0.0, 1, false), QvException);
  EXPECT_THROW(MmlCellKernel(5, 0.0, 1.0, 0, false), QvException);
}

}  // namespace
}  // namespace qv
