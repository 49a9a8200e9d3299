#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/run/MmlKernel.h"
#include "numerics/Exceptions.h"
#include "numerics/Random.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::tol::kDerivative;
using test::tol::kEstimate;

constexpr double kMissing = DBL_MAX;

// The grid as the run loop lays it out.
std::vector<double> Grid(int count, double minimum, double range) {
  std::vector<double> t(static_cast<std::size_t>(count));
  for (int q = 0; q < count; ++q)
    t[static_cast<std::size_t>(q)] = count > 1 ? minimum + range / (count - 1) * q : minimum;
  return t;
}

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t j = 0; j < a.size(); ++j) s += a[j] * b[j];
  return s;
}

// The record likelihood and its derivatives written exactly as the formulas read, with
// plain exponentials: the reference wherever nothing underflows.
struct Plain {
  double logL;
  std::vector<double> gradient;
};

Plain PlainFormulas(const std::vector<double>& t, const std::vector<double>& x,
                    const std::vector<double>& p, const std::vector<double>& beta, double sigma) {
  const double mu = Dot(beta, x);
  double phiSum = 0.0, s = 0.0, sb = 0.0, ss = 0.0;
  for (std::size_t q = 0; q < t.size(); ++q) {
    const double phi = std::exp(-(t[q] - mu) * (t[q] - mu) / (2.0 * sigma * sigma));
    phiSum += phi;
    s += phi * p[q];
    sb += (t[q] - mu) * phi * p[q];
    ss += ((t[q] - mu) * (t[q] - mu) - sigma * sigma) * phi * p[q];
  }
  const double L = (1.0 / sigma) * s / phiSum;
  Plain out{std::log(L), {}};
  for (double xj : x) out.gradient.push_back(xj * sb / (std::pow(sigma, 3) * L * phiSum));
  out.gradient.push_back(ss / (std::pow(sigma, 4) * L * phiSum));
  return out;
}

// ln Φ by a log-sum-exp written out here, for any mean and σ.
double LogPhi(const std::vector<double>& t, double mu, double sigma) {
  double largest = -std::numeric_limits<double>::infinity();
  for (double tq : t) largest = std::max(largest, -(tq - mu) * (tq - mu) / (2 * sigma * sigma));
  double s = 0.0;
  for (double tq : t) s += std::exp(-(tq - mu) * (tq - mu) / (2 * sigma * sigma) - largest);
  return largest + std::log(s);
}

// Point likelihoods of a record answering a few two-parameter logistic items: positive,
// at most 1, smooth in θ, the shape the quadrature set-up stores.
std::vector<double> ItemLikelihoods(const std::vector<double>& t, RandomSource& random) {
  std::vector<double> p(t.size(), 1.0);
  for (int item = 0; item < 6; ++item) {
    const double a = 0.6 + random.Unit();
    const double b = 3.0 * random.Unit() - 1.5;
    const bool right = random.Unit() < 0.5;
    for (std::size_t q = 0; q < t.size(); ++q) {
      const double prob = 1.0 / (1.0 + std::exp(-1.7 * a * (t[q] - b)));
      p[q] *= right ? prob : 1.0 - prob;
    }
  }
  return p;
}

struct Result {
  MmlStatus status;
  double logL;
  std::vector<double> gradient;
};

Result Evaluate(const MmlKernel& kernel, const std::vector<double>& x, const std::vector<double>& p,
                const std::vector<double>& beta, double sigma) {
  MmlWorkspace workspace(kernel);
  Result r{MmlStatus::kOk, 0.0, std::vector<double>(static_cast<std::size_t>(kernel.ParameterCount()))};
  r.status = kernel.LogLikelihood(x.data(), p.data(), beta.data(), sigma, r.logL, r.gradient, workspace);
  return r;
}

TEST(MmlKernel, GridMatchesTheRunLoopLayout) {
  const MmlKernel kernel(34, -4.0, 8.0, 2);
  const std::vector<double> t = Grid(34, -4.0, 8.0);
  ASSERT_EQ(kernel.PointCount(), 34);
  EXPECT_EQ(kernel.ParameterCount(), 3);
  for (int q = 0; q < 34; ++q) EXPECT_EQ(kernel.Points()[static_cast<std::size_t>(q)], t[static_cast<std::size_t>(q)]);
  EXPECT_EQ(kernel.Points().back(), 4.0);
}

TEST(MmlKernel, RejectsUnusableGrids) {
  EXPECT_THROW(MmlKernel(0, -4.0, 8.0, 1), QvException);
  EXPECT_THROW(MmlKernel(34, -4.0, 0.0, 1), QvException);
  EXPECT_THROW(MmlKernel(34, -4.0, -8.0, 1), QvException);
  EXPECT_THROW(MmlKernel(34, std::nan(""), 8.0, 1), QvException);
  EXPECT_THROW(MmlKernel(34, -4.0, 8.0, -1), QvException);
  EXPECT_NO_THROW(MmlKernel(1, 0.5, 0.0, 1));  // one point needs no range
}

// With every p_q = 1 the weights cancel: L = (1/σ) Φ/Φ = 1/σ whatever β, even where
// the plain formula would divide 0 by 0.
TEST(MmlKernel, AllPointsOneGiveInverseSigma) {
  const MmlKernel kernel(34, -4.0, 8.0, 2);
  const std::vector<double> p(34, 1.0);
  struct Case {
    double b0, b1, sigma;
  };
  for (const Case& c : {Case{0.0, 0.0, 1.0}, Case{0.3, -1.2, 0.7}, Case{2.0, 1.5, 2.5},
                        Case{40.0, 3.0, 0.01}, Case{-25.0, 0.0, 1e-3}, Case{0.1, 0.0, 1e-3}}) {
    SCOPED_TRACE(testing::Message() << "b0 " << c.b0 << " b1 " << c.b1 << " sigma " << c.sigma);
    const Result r = Evaluate(kernel, {1.0, 0.8}, p, {c.b0, c.b1}, c.sigma);
    ASSERT_EQ(r.status, MmlStatus::kOk);
    QV_EXPECT_NEAR(r.logL, -std::log(c.sigma), kEstimate);
  }
}

// Wherever the plain exponentials stay representable, the shifted recurrence gives the
// same likelihood and derivatives; grids of several sizes, σ from well below the point
// spacing to wide, means inside and somewhat outside the grid.
TEST(MmlKernel, MatchesThePlainFormulasWhereTheyDoNotUnderflow) {
  struct GridCase {
    int count;
    double minimum, range;
  };
  RandomSource random(20261217);
  for (const GridCase& g : {GridCase{34, -4.0, 8.0}, GridCase{2, -1.0, 2.0}, GridCase{5, -2.0, 4.0},
                            GridCase{7, -3.0, 6.0}, GridCase{15, -3.0, 5.0},
                            GridCase{81, -6.0, 12.0}}) {
    const MmlKernel kernel(g.count, g.minimum, g.range, 3);
    const std::vector<double> t = Grid(g.count, g.minimum, g.range);
    for (double sigma : {0.12, 0.4, 1.0, 2.7}) {
      for (int rep = 0; rep < 8; ++rep) {
        const std::vector<double> x{1.0, 2.0 * random.Unit() - 1.0, random.Unit()};
        const std::vector<double> beta{5.0 * random.Unit() - 2.5, random.Unit() - 0.5, 0.8};
        const std::vector<double> p = ItemLikelihoods(t, random);
        SCOPED_TRACE(testing::Message() << "points " << g.count << " sigma " << sigma << " rep " << rep);
        const Plain plain = PlainFormulas(t, x, p, beta, sigma);
        ASSERT_TRUE(std::isfinite(plain.logL));
        const Result r = Evaluate(kernel, x, p, beta, sigma);
        ASSERT_EQ(r.status, MmlStatus::kOk);
        QV_EXPECT_NEAR(r.logL, plain.logL, kEstimate);
        for (std::size_t j = 0; j < plain.gradient.size(); ++j)
          QV_EXPECT_NEAR(r.gradient[j], plain.gradient[j], kEstimate);
      }
    }
  }
}

// The derivatives are those of ln L with Φ held constant, that is of
// ln L + ln Φ = ln((1/σ) Σ φ_q p_q). Central differences of the kernel's own ln L plus
// ln Φ (by a separate log-sum-exp) check them, also for records the plain formulas
// cannot evaluate: a mean off the grid with a small σ, and a record whose responses
// rule out every point near its regression mean (the kernel's logarithmic fallback).
TEST(MmlKernel, DerivativesMatchCentralDifferences) {
  const MmlKernel kernel(34, -4.0, 8.0, 2);
  const std::vector<double> t = Grid(34, -4.0, 8.0);
  RandomSource random(7);
  std::vector<double> ruledOut(34, 0.0);
  for (int q = 28; q < 34; ++q) ruledOut[static_cast<std::size_t>(q)] = 0.1 * (q - 27);
  struct Case {
    std::vector<double> x, beta;
    double sigma;
    std::vector<double> p;
  };
  const std::vector<Case> cases{
      {{1.0, 0.5}, {0.2, -0.7}, 0.9, ItemLikelihoods(t, random)},
      {{1.0, -1.3}, {-0.5, 1.1}, 0.25, ItemLikelihoods(t, random)},
      {{1.0, 2.0}, {1.0, 0.4}, 1.8, ItemLikelihoods(t, random)},
      {{1.0, 1.0}, {6.0, 2.0}, 0.1, ItemLikelihoods(t, random)},  // μ = 8: φ_q below 1e-300
      {{1.0, 0.0}, {0.0, 0.0}, 0.05, ruledOut},                    // Σ φ_q p_q below 1e-900
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(testing::Message() << "case " << c);
    const Case& k = cases[c];
    auto constantPhiLogL = [&](std::vector<double> beta, double sigma) {
      const Result r = Evaluate(kernel, k.x, k.p, beta, sigma);
      EXPECT_EQ(r.status, MmlStatus::kOk);
      return r.logL + LogPhi(t, Dot(beta, k.x), sigma);
    };
    const Result at = Evaluate(kernel, k.x, k.p, k.beta, k.sigma);
    ASSERT_EQ(at.status, MmlStatus::kOk);
    ASSERT_TRUE(std::isfinite(at.logL));
    for (std::size_t j = 0; j <= k.beta.size(); ++j) {
      std::vector<double> up = k.beta, down = k.beta;
      double sigmaUp = k.sigma, sigmaDown = k.sigma;
      const double h = 1e-6 * std::max(1.0, j < k.beta.size() ? std::abs(k.beta[j]) : k.sigma);
      if (j < k.beta.size()) {
        up[j] += h;
        down[j] -= h;
      } else {
        sigmaUp += h;
        sigmaDown -= h;
      }
      const double numeric = (constantPhiLogL(up, sigmaUp) - constantPhiLogL(down, sigmaDown)) / (2 * h);
      QV_EXPECT_NEAR(at.gradient[j], numeric, kDerivative);
    }
  }
}

// One point dominates every other by more than e^-700: ln L = ln p_k - ln σ,
// ∂/∂β = x d/σ², ∂/∂σ = (d²/σ² - 1)/σ with d = t_k - μ, where the plain formulas give
// 0/0. A one-point grid is the same closed form for every σ.
TEST(MmlKernel, FarMeanAndTinySigmaGiveTheSinglePointValues) {
  struct Case {
    int count;
    double mu, sigma;
    int nearest;
  };
  const std::vector<Case> cases{
      {34, 50.0, 1e-3, 33},   // far above the grid
      {34, -50.0, 1e-3, 0},   // far below
      {34, 1e4, 0.5, 33},     // far above with an ordinary σ
      {34, -4.0 + 8.0 / 33 + 0.01, 1e-3, 1},  // between points, σ far below the spacing
      {1, 3.0, 0.8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mu " << c.mu << " sigma " << c.sigma);
    const MmlKernel kernel(c.count, -4.0, 8.0, 2);
    const std::vector<double> t = Grid(c.count, -4.0, 8.0);
    std::vector<double> p(t.size());
    for (std::size_t q = 0; q < p.size(); ++q) p[q] = 0.05 + 0.9 * q / p.size();
    const std::vector<double> x{1.0, 2.0};
    const std::vector<double> beta{c.mu - 1.0, 0.5};
    const double mu = Dot(beta, x);
    const Result r = Evaluate(kernel, x, p, beta, c.sigma);
    ASSERT_EQ(r.status, MmlStatus::kOk);
    const double pk = p[static_cast<std::size_t>(c.nearest)];
    const double d = t[static_cast<std::size_t>(c.nearest)] - mu;
    QV_EXPECT_NEAR(r.logL, std::log(pk) - std::log(c.sigma), kEstimate);
    QV_EXPECT_NEAR(r.gradient[0], d / (c.sigma * c.sigma), kEstimate);
    QV_EXPECT_NEAR(r.gradient[1], 2.0 * d / (c.sigma * c.sigma), kEstimate);
    QV_EXPECT_NEAR(r.gradient[2], (d * d / (c.sigma * c.sigma) - 1.0) / c.sigma, kEstimate);

    MmlWorkspace workspace(kernel);
    const MmlPosterior post = kernel.Posterior(x.data(), p.data(), beta.data(), c.sigma, workspace);
    QV_EXPECT_NEAR(post.mean, t[static_cast<std::size_t>(c.nearest)], kEstimate);
    EXPECT_NEAR(post.variance, 0.0, 1e-12);
  }
}

TEST(MmlKernel, ReportsUnusableParametersAndRecords) {
  const MmlKernel kernel(34, -4.0, 8.0, 2);
  const std::vector<double> good(34, 0.5);
  const std::vector<double> x{1.0, 0.3};
  const std::vector<double> beta{0.1, 0.2};
  auto withPoint = [&](double v) {
    std::vector<double> p = good;
    p[17] = v;
    return p;
  };
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string what;
    std::vector<double> x, p, beta;
    double sigma;
    MmlStatus expected;
  };
  const std::vector<Case> cases{
      {"sigma zero", x, good, beta, 0.0, MmlStatus::kNonPositiveSigma},
      {"sigma negative", x, good, beta, -0.5, MmlStatus::kNonPositiveSigma},
      {"sigma NaN", x, good, beta, nan, MmlStatus::kNonPositiveSigma},
      {"sigma infinite", x, good, beta, inf, MmlStatus::kInvalidParameter},
      {"sigma squared underflows", x, good, beta, 1e-160, MmlStatus::kInvalidParameter},
      {"beta NaN", x, good, {0.1, nan}, 1.0, MmlStatus::kInvalidParameter},
      {"beta infinite", x, good, {inf, 0.0}, 1.0, MmlStatus::kInvalidParameter},
      {"x missing", {1.0, kMissing}, good, beta, 1.0, MmlStatus::kMissingInput},
      {"x NaN", {nan, 0.3}, good, beta, 1.0, MmlStatus::kMissingInput},
      {"point missing", x, withPoint(kMissing), beta, 1.0, MmlStatus::kMissingInput},
      {"point negative", x, withPoint(-0.1), beta, 1.0, MmlStatus::kMissingInput},
      {"point NaN", x, withPoint(nan), beta, 1.0, MmlStatus::kMissingInput},
      {"every point zero", x, std::vector<double>(34, 0.0), beta, 1.0, MmlStatus::kZeroLikelihood},
      {"mean beyond any grid", {1.0, 1e300}, good, {0.0, 1e10}, 1.0, MmlStatus::kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MmlWorkspace workspace(kernel);
    double logL = 12.5;
    std::vector<double> gradient(3, 7.0);
    EXPECT_EQ(kernel.LogLikelihood(c.x.data(), c.p.data(), c.beta.data(), c.sigma, logL, gradient, workspace),
              c.expected);
    EXPECT_EQ(logL, 12.5);  // outputs untouched
    EXPECT_EQ(gradient, std::vector<double>(3, 7.0));
    const MmlPosterior post = kernel.Posterior(c.x.data(), c.p.data(), c.beta.data(), c.sigma, workspace);
    EXPECT_EQ(post.mean, kMissing);
    EXPECT_EQ(post.variance, kMissing);
  }
  // A record with likelihood at one point only is still a record.
  std::vector<double> single(34, 0.0);
  single[3] = 1e-200;
  MmlWorkspace workspace(kernel);
  double logL = 0.0;
  EXPECT_EQ(kernel.LogLikelihood(x.data(), single.data(), beta.data(), 1.0, logL, {}, workspace), MmlStatus::kOk);
  EXPECT_TRUE(std::isfinite(logL));
}

TEST(MmlKernel, RejectsAWorkspaceOfASmallerKernel) {
  const MmlKernel small(10, -4.0, 8.0, 1);
  const MmlKernel large(34, -4.0, 8.0, 1);
  MmlWorkspace workspace(small);
  const std::vector<double> p(34, 1.0);
  const double x = 1.0, beta = 0.0;
  double logL = 0.0;
  EXPECT_THROW(large.LogLikelihood(&x, p.data(), &beta, 1.0, logL, {}, workspace), QvException);
}

// The block pass: weighted sums of ln L_i, g_i and g_i g_i' over records laid out
// contiguously, each record's g_i as its score row; compared with the plain formulas
// record by record.
TEST(MmlKernel, BlockSumsWeightedRecordTerms) {
  const int nx = 3, n = nx + 1, count = 25;
  const MmlKernel kernel(34, -4.0, 8.0, nx);
  const std::vector<double> t = Grid(34, -4.0, 8.0);
  RandomSource random(99);
  std::vector<double> xs, ps, ws;
  for (int i = 0; i < count; ++i) {
    xs.insert(xs.end(), {1.0, random.Unit() * 2 - 1, random.Unit()});
    const std::vector<double> p = ItemLikelihoods(t, random);
    ps.insert(ps.end(), p.begin(), p.end());
    ws.push_back(0.5 + 2.0 * random.Unit());
  }
  const std::vector<double> beta{0.3, -0.8, 1.1};
  const double sigma = 0.85;

  double expectedLogL = 0.0;
  std::vector<double> expectedG(n, 0.0), expectedH(n * n, 0.0), expectedScores;
  for (int i = 0; i < count; ++i) {
    const std::vector<double> x(xs.begin() + i * nx, xs.begin() + (i + 1) * nx);
    const std::vector<double> p(ps.begin() + i * 34, ps.begin() + (i + 1) * 34);
    const Plain r = PlainFormulas(t, x, p, beta, sigma);
    expectedLogL += ws[i] * r.logL;
    for (int a = 0; a < n; ++a) {
      expectedG[a] += ws[i] * r.gradient[a];
      for (int b = 0; b < n; ++b) expectedH[a * n + b] += ws[i] * r.gradient[a] * r.gradient[b];
    }
    expectedScores.insert(expectedScores.end(), r.gradient.begin(), r.gradient.end());
  }

  MmlWorkspace workspace(kernel);
  double logL = 1.0;  // the block adds to what is there
  std::vector<double> g(n, 0.0), h(n * n, 0.0), scores(count * n, 0.0);
  const MmlBlock block{static_cast<std::size_t>(count), xs.data(), ps.data(), ws.data()};
  const MmlBlockResult result = kernel.Accumulate(block, beta.data(), sigma, logL, g, h, scores, workspace);
  EXPECT_EQ(result.status, MmlStatus::kOk);
  EXPECT_EQ(result.record, static_cast<std::size_t>(count));
  QV_EXPECT_NEAR(logL, 1.0 + expectedLogL, kEstimate);
  for (int a = 0; a < n; ++a) QV_EXPECT_NEAR(g[a], expectedG[a], kEstimate);
  for (int a = 0; a < n * n; ++a) QV_EXPECT_NEAR(h[a], expectedH[a], kEstimate);
  for (int a = 0; a < count * n; ++a) QV_EXPECT_NEAR(scores[a], expectedScores[a], kEstimate);

  // Unit weights when none are given; the outer product and scores are optional.
  double unweighted = 0.0;
  std::vector<double> gu(n, 0.0);
  const MmlBlock plain{static_cast<std::size_t>(count), xs.data(), ps.data(), nullptr};
  EXPECT_EQ(kernel.Accumulate(plain, beta.data(), sigma, unweighted, gu, {}, {}, workspace).status, MmlStatus::kOk);
  double expectedUnweighted = 0.0;
  for (int i = 0; i < count; ++i) {
    const std::vector<double> x(xs.begin() + i * nx, xs.begin() + (i + 1) * nx);
    const std::vector<double> p(ps.begin() + i * 34, ps.begin() + (i + 1) * 34);
    expectedUnweighted += PlainFormulas(t, x, p, beta, sigma).logL;
  }
  QV_EXPECT_NEAR(unweighted, expectedUnweighted, kEstimate);

  // Per-record values for a caller that adds them itself.
  std::vector<double> each(count, 0.0), rows(count * n, 0.0);
  EXPECT_EQ(kernel.Evaluate(block, beta.data(), sigma, each, rows, workspace).status, MmlStatus::kOk);
  double weighted = 0.0;
  for (int i = 0; i < count; ++i) weighted += ws[i] * each[i];
  QV_EXPECT_NEAR(weighted, expectedLogL, kEstimate);
  for (int a = 0; a < count * n; ++a) QV_EXPECT_NEAR(rows[a], expectedScores[a], kEstimate);
}

TEST(MmlKernel, BlockStopsAtTheFirstFailingRecord) {
  const MmlKernel kernel(34, -4.0, 8.0, 1);
  std::vector<double> xs{1.0, 1.0, 1.0, 1.0};
  std::vector<double> ps(4 * 34, 0.5);
  std::vector<double> ws{1.0, 2.0, kMissing, 1.0};
  const double beta = 0.2;
  MmlWorkspace workspace(kernel);
  double logL = 0.0;
  std::vector<double> g(2, 0.0);
  MmlBlockResult r = kernel.Accumulate({4, xs.data(), ps.data(), ws.data()}, &beta, 1.0, logL, g, {}, {}, workspace);
  EXPECT_EQ(r.status, MmlStatus::kMissingInput);
  EXPECT_EQ(r.record, 2u);
  // The sums hold the two records before it: both have L = 0.5/σ.
  QV_EXPECT_NEAR(logL, 3.0 * std::log(0.5), kEstimate);
  std::vector<double> each(4, 9.0), rows(8, 9.0);
  r = kernel.Evaluate({4, xs.data(), ps.data(), ws.data()}, &beta, 1.0, each, rows, workspace);
  EXPECT_EQ(r.status, MmlStatus::kMissingInput);
  EXPECT_EQ(r.record, 2u);
  QV_EXPECT_NEAR(each[1], std::log(0.5), kEstimate);
  EXPECT_EQ(each[2], 9.0);

  std::fill(ps.begin() + 3 * 34, ps.end(), 0.0);
  ws[2] = 1.0;
  logL = 0.0;
  r = kernel.Accumulate({4, xs.data(), ps.data(), ws.data()}, &beta, 1.0, logL, g, {}, {}, workspace);
  EXPECT_EQ(r.status, MmlStatus::kZeroLikelihood);
  EXPECT_EQ(r.record, 3u);

  r = kernel.Accumulate({4, xs.data(), ps.data(), ws.data()}, &beta, -1.0, logL, g, {}, {}, workspace);
  EXPECT_EQ(r.status, MmlStatus::kNonPositiveSigma);
  EXPECT_EQ(r.record, 0u);

  std::vector<double> shortGradient(1, 0.0);
  EXPECT_THROW(kernel.Accumulate({4, xs.data(), ps.data(), ws.data()}, &beta, 1.0, logL, shortGradient, {}, {},
                                 workspace),
               QvException);
}

// The closed form of the MML fit when each record's point likelihoods are a normal
// density of an observed score: p_q = N(y; t_q, s²), the density of y given θ = t_q.
//
// On an evenly spaced grid of spacing h, h Σ_q f(t_q) equals ∫ f(t) dt for a Gaussian f
// up to terms of order exp(-2π² v / h²) (Poisson summation, v the Gaussian's variance)
// plus the mass outside the grid; with h = 1/16, v >= 0.1 and a grid reaching more than
// eight standard deviations past every mean, both are far below rounding. Then, with
// μ = β'x, r = y - μ and τ² = σ² + s²:
//   Φ = Σ φ_q                     = σ√(2π)/h,
//   φ_q p_q = σ√(2π) N(t_q; μ, σ²) N(y; t_q, s²) = σ√(2π) N(y; μ, τ²) N(t_q; m, v)
//     with m = μ + σ² r/τ² and v = σ² s²/τ², so
//   S0 = Σ φ_q p_q                = (σ√(2π)/h) N(y; μ, τ²),
//   S1/S0 = Σ (t_q - μ) φ_q p_q / S0 = m - μ = σ² r/τ²,
//   S2/S0 = Σ (t_q - μ)² φ_q p_q / S0 = v + (m - μ)² = σ² s²/τ² + σ⁴ r²/τ⁴.
// Hence
//   ln L = -ln σ + ln S0 - ln Φ = ln N(y; μ, τ²) - ln σ,
//   ∂lnL/∂β = x (S1/S0)/σ²      = x r/τ²,
//   ∂lnL/∂σ = (S2/(S0 σ²) - 1)/σ = (σ/τ²)(r²/τ² - 1),
// and the weighted gradient sums vanish where Σ w x r = 0 (β is the weighted
// least-squares fit of y on x) and τ² = Σ w r² / Σ w, that is
//   σ̂² = Σ w r̂² / Σ w - s²
// (the gradient treats Φ as a constant, so this is the maximum of the marginal
// likelihood normalised by the density's constant, not of the -ln σ-shifted ln L).
// The posterior over the grid has mean m and variance v.
class SyntheticNormalScores : public testing::Test {
 protected:
  static constexpr int kRecords = 200;
  static constexpr int kPoints = 321;
  static constexpr double kMinimum = -10.0;
  static constexpr double kRange = 20.0;
  static constexpr double kS = 0.45;

  void SetUp() override {
    RandomSource random(424242);
    const std::vector<double> t = Grid(kPoints, kMinimum, kRange);
    for (int i = 0; i < kRecords; ++i) {
      const double x1 = 2.0 * random.Unit() - 1.0;
      const double x2 = random.Unit() < 0.4 ? 1.0 : 0.0;
      const double yi = 0.4 + 0.9 * x1 - 0.6 * x2 + 0.95 * random.Normal();
      xs.insert(xs.end(), {1.0, x1, x2});
      y.push_back(yi);
      w.push_back(0.5 + 1.5 * random.Unit());
      for (double tq : t)
        ps.push_back(std::exp(-(yi - tq) * (yi - tq) / (2 * kS * kS)) / (kS * std::sqrt(2 * std::numbers::pi)));
    }
    // Weighted least squares by the normal equations (X'WX) β = X'Wy, solved by
    // Gaussian elimination with partial pivoting.
    double a[3][4] = {};
    for (int i = 0; i < kRecords; ++i)
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) a[r][c] += w[i] * xs[i * 3 + r] * xs[i * 3 + c];
        a[r][3] += w[i] * xs[i * 3 + r] * y[i];
      }
    for (int col = 0; col < 3; ++col) {
      int pivot = col;
      for (int r = col + 1; r < 3; ++r)
        if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
      for (int c = 0; c < 4; ++c) std::swap(a[col][c], a[pivot][c]);
      for (int r = 0; r < 3; ++r) {
        if (r == col) continue;
        const double f = a[r][col] / a[col][col];
        for (int c = col; c < 4; ++c) a[r][c] -= f * a[col][c];
      }
    }
    beta = {a[0][3] / a[0][0], a[1][3] / a[1][1], a[2][3] / a[2][2]};
    double rss = 0.0, wsum = 0.0;
    for (int i = 0; i < kRecords; ++i) {
      const double r = y[i] - Mu(i);
      rss += w[i] * r * r;
      wsum += w[i];
    }
    tau2 = rss / wsum;
    sigma = std::sqrt(tau2 - kS * kS);
  }

  double Mu(int i) const { return beta[0] * xs[i * 3] + beta[1] * xs[i * 3 + 1] + beta[2] * xs[i * 3 + 2]; }

  MmlBlock Block() const { return {static_cast<std::size_t>(kRecords), xs.data(), ps.data(), w.data()}; }

  std::vector<double> xs, ps, w, y, beta;
  double tau2 = 0.0, sigma = 0.0;
};

TEST_F(SyntheticNormalScores, GradientVanishesAtTheClosedFormFit) {
  ASSERT_GT(sigma, 0.5);  // the fixture's residual spread is well above s
  const MmlKernel kernel(kPoints, kMinimum, kRange, 3);
  MmlWorkspace workspace(kernel);
  double logL = 0.0;
  std::vector<double> g(4, 0.0), scores(kRecords * 4, 0.0);
  ASSERT_EQ(kernel.Accumulate(Block(), beta.data(), sigma, logL, g, {}, scores, workspace).status, MmlStatus::kOk);

  // Each record's terms have their closed forms too, which is what makes the sums vanish.
  double expectedLogL = 0.0;
  for (int i = 0; i < kRecords; ++i) {
    const double r = y[i] - Mu(i);
    const double lnNormal = -0.5 * std::log(2 * std::numbers::pi * tau2) - r * r / (2 * tau2);
    expectedLogL += w[i] * (lnNormal - std::log(sigma));
    for (int j = 0; j < 3; ++j) QV_EXPECT_NEAR(scores[i * 4 + j], xs[i * 3 + j] * r / tau2, kEstimate);
    QV_EXPECT_NEAR(scores[i * 4 + 3], sigma / tau2 * (r * r / tau2 - 1.0), kEstimate);
  }
  QV_EXPECT_NEAR(logL, expectedLogL, kEstimate);
  // Per-record scores are of order 1 and the weights sum to about 250: sums left at
  // 1e-9 are cancellation of rounding, where a wrong fit leaves order-1 sums.
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(g[j], 0.0, 1e-9) << "parameter " << j;

  // Away from the fit the sums are far from zero, so the check above has teeth.
  std::vector<double> shifted = beta;
  shifted[1] += 0.05;
  std::vector<double> g2(4, 0.0);
  double ignored = 0.0;
  ASSERT_EQ(kernel.Accumulate(Block(), shifted.data(), sigma * 1.05, ignored, g2, {}, {}, workspace).status,
            MmlStatus::kOk);
  EXPECT_GT(std::abs(g2[1]), 1.0);
  EXPECT_GT(std::abs(g2[3]), 1.0);
}

TEST_F(SyntheticNormalScores, PosteriorMomentsMatchTheNormalProduct) {
  const MmlKernel kernel(kPoints, kMinimum, kRange, 3);
  MmlWorkspace workspace(kernel);
  const double v = sigma * sigma * kS * kS / tau2;
  for (int i = 0; i < kRecords; ++i) {
    const MmlPosterior post = kernel.Posterior(&xs[i * 3], &ps[static_cast<std::size_t>(i) * kPoints],
                                               beta.data(), sigma, workspace);
    const double mu = Mu(i);
    QV_EXPECT_NEAR(post.mean, mu + sigma * sigma * (y[i] - mu) / tau2, kEstimate);
    QV_EXPECT_NEAR(post.variance, v, kEstimate);
  }
}

TEST(MmlKernel, PlausibleValueDrawRule) {
  struct Case {
    double m, v, e, err, z, expected;
  };
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases{
      {1.0, 4.0, 0.5, 0.25, -1.0, 1.0 + 2.0 * 0.5 + 0.5 * -1.0},
      {-0.3, 0.0, 1.7, 0.0, 2.0, -0.3},  // no spread: the mean itself
      {0.2, 0.09, -2.0, 0.01, 0.0, 0.2 - 0.6},
      {kMissing, 1.0, 0.5, 0.1, 0.3, kMissing},
      {0.0, kMissing, 0.5, 0.1, 0.3, kMissing},
      {0.0, 1.0, 0.5, kMissing, 0.3, kMissing},
      {nan, 1.0, 0.5, 0.1, 0.3, kMissing},
      {0.0, -1e-3, 0.5, 0.1, 0.3, kMissing},  // a negative variance is no variance
      {0.0, 1.0, 0.5, -0.1, 0.3, kMissing},
      {0.0, 1.0, inf, 0.1, 0.3, kMissing},  // an infinite draw is stored as missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "M " << c.m << " V " << c.v << " E " << c.err);
    const double pv = PlausibleValue(c.m, c.v, c.err, c.e, c.z);
    if (c.expected == kMissing)
      EXPECT_EQ(pv, kMissing);
    else
      QV_EXPECT_NEAR(pv, c.expected, kEstimate);
  }
}


// Records laid out for the block calls, from a fixed generator: model rows {1, x1, x2},
// item-shaped point likelihoods, weights in [0.5, 2.5).
struct Records {
  std::vector<double> xs, ps, ws;
  std::size_t count = 0;
  MmlBlock Block() const { return {count, xs.data(), ps.data(), ws.data()}; }
};

Records MakeRecords(const std::vector<double>& t, std::size_t count, std::uint64_t seed) {
  RandomSource random(seed);
  Records r;
  r.count = count;
  for (std::size_t i = 0; i < count; ++i) {
    // Some means fall outside the grid (x1 up to ±4 with a coefficient near 1).
    r.xs.insert(r.xs.end(), {1.0, 8.0 * random.Unit() - 4.0, random.Unit()});
    const std::vector<double> p = ItemLikelihoods(t, random);
    r.ps.insert(r.ps.end(), p.begin(), p.end());
    r.ws.push_back(0.5 + 2.0 * random.Unit());
  }
  return r;
}

// The posterior moments written out with one exponential per point.
MmlPosterior DirectPosterior(const std::vector<double>& t, const std::vector<double>& p, double mu, double sigma) {
  double s0 = 0.0, s1 = 0.0;
  for (std::size_t q = 0; q < t.size(); ++q) {
    const double w = std::exp(-(t[q] - mu) * (t[q] - mu) / (2 * sigma * sigma)) * p[q];
    s0 += w;
    s1 += w * t[q];
  }
  const double mean = s1 / s0;
  double s2 = 0.0;
  for (std::size_t q = 0; q < t.size(); ++q)
    s2 += std::exp(-(t[q] - mu) * (t[q] - mu) / (2 * sigma * sigma)) * p[q] * (t[q] - mean) * (t[q] - mean);
  return {mean, s2 / s0};
}

// The point loops take the points four at a time from the one nearest μ outwards, with
// a first group that is partly outside the record when the count is not a multiple of
// four. Counts 4 to 9 give every such shape; means at the first and last points, in the
// middle and off both ends put the nearest point in the first, a middle and the last
// group. Each record's ln L, gradient and posterior moments agree with the formulas
// evaluated one exponential per point.
TEST(MmlKernel, PointLoopsMatchDirectEvaluationForEveryGroupShape) {
  RandomSource random(5151);
  for (int count : {4, 5, 6, 7, 8, 9, 34}) {
    const MmlKernel kernel(count, -3.0, 6.0, 2);
    MmlWorkspace workspace(kernel);
    const std::vector<double> t = Grid(count, -3.0, 6.0);
    for (double sigma : {0.45, 0.9, 2.5}) {
      for (double mu : {-3.7, -3.0, -2.9, 0.13, 2.95, 3.0, 3.6}) {
        SCOPED_TRACE(testing::Message() << "points " << count << " sigma " << sigma << " mu " << mu);
        const std::vector<double> p = ItemLikelihoods(t, random);
        const std::vector<double> x{1.0, 0.5};
        const std::vector<double> beta{mu - 0.25, 0.5};
        const Plain plain = PlainFormulas(t, x, p, beta, sigma);
        const Result r = Evaluate(kernel, x, p, beta, sigma);
        ASSERT_EQ(r.status, MmlStatus::kOk);
        QV_EXPECT_NEAR(r.logL, plain.logL, kEstimate);
        for (std::size_t j = 0; j < plain.gradient.size(); ++j) QV_EXPECT_NEAR(r.gradient[j], plain.gradient[j], kEstimate);
        const MmlPosterior post = kernel.Posterior(x.data(), p.data(), beta.data(), sigma, workspace);
        const MmlPosterior direct = DirectPosterior(t, p, mu, sigma);
        QV_EXPECT_NEAR(post.mean, direct.mean, kEstimate);
        QV_EXPECT_NEAR(post.variance, direct.variance, kEstimate);
      }
    }
  }
}

// A point likelihood that is missing, not a number, infinite or negative is found at
// every position of the record, in both compiled forms of the loops; a negative zero is
// a zero.
TEST(MmlKernel, FindsAnUnusablePointLikelihoodAtEveryPosition) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (int count : {5, 8, 34}) {
    for (MmlLoops loops : {MmlLoops::kFastest, MmlLoops::kBaseline}) {
      const MmlKernel kernel(count, -4.0, 8.0, 1, loops);
      for (double beta : {-3.9, 0.1, 3.9}) {
        for (int q = 0; q < count; ++q) {
          for (double bad : {kMissing, inf, nan, -inf, -1.0, -1e-300}) {
            std::vector<double> p(static_cast<std::size_t>(count), 0.3);
            p[static_cast<std::size_t>(q)] = bad;
            const Result r = Evaluate(kernel, {1.0}, p, {beta}, 0.9);
            EXPECT_EQ(r.status, MmlStatus::kMissingInput)
                << "points " << count << " mean " << beta << " position " << q << " value " << bad;
          }
          std::vector<double> p(static_cast<std::size_t>(count), 0.3);
          p[static_cast<std::size_t>(q)] = -0.0;
          EXPECT_EQ(Evaluate(kernel, {1.0}, p, {beta}, 0.9).status, MmlStatus::kOk);
        }
        const std::vector<double> zeros(static_cast<std::size_t>(count), 0.0);
        EXPECT_EQ(Evaluate(kernel, {1.0}, zeros, {beta}, 0.9).status, MmlStatus::kZeroLikelihood);
      }
    }
  }
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The loops compiled for the widest vectors the processor has and for the baseline
// instruction set give the same bits for every record and every σ, edge records
// included. (On a processor without the wider vectors both kernels run the baseline.)
TEST(MmlKernel, BothCompiledFormsOfTheLoopsGiveTheSameBits) {
  for (int count : {7, 34, 41}) {
    const MmlKernel fastest(count, -4.0, 8.0, 3, MmlLoops::kFastest);
    const MmlKernel baseline(count, -4.0, 8.0, 3, MmlLoops::kBaseline);
    EXPECT_FALSE(baseline.UsesWideLoops());
    const std::vector<double> t = Grid(count, -4.0, 8.0);
    const Records records = MakeRecords(t, 300, 77 + static_cast<std::uint64_t>(count));
    const std::vector<double> beta{0.2, 1.05, -0.4};
    for (double sigma : {0.3, 0.8, 1.9}) {
      SCOPED_TRACE(testing::Message() << "points " << count << " sigma " << sigma);
      MmlWorkspace wa(fastest), wb(baseline);
      const std::size_t n = 4;
      std::vector<double> la(records.count), lb(records.count), ga(records.count * n), gb(records.count * n);
      ASSERT_EQ(fastest.Evaluate(records.Block(), beta.data(), sigma, la, ga, wa).status, MmlStatus::kOk);
      ASSERT_EQ(baseline.Evaluate(records.Block(), beta.data(), sigma, lb, gb, wb).status, MmlStatus::kOk);
      for (std::size_t i = 0; i < records.count; ++i) EXPECT_TRUE(SameBits(la[i], lb[i])) << "record " << i;
      for (std::size_t a = 0; a < ga.size(); ++a) EXPECT_TRUE(SameBits(ga[a], gb[a])) << "score " << a;
      for (std::size_t i = 0; i < records.count; i += 7) {
        const double* x = records.xs.data() + i * 3;
        const double* p = records.ps.data() + i * static_cast<std::size_t>(count);
        const MmlPosterior pa = fastest.Posterior(x, p, beta.data(), sigma, wa);
        const MmlPosterior pb = baseline.Posterior(x, p, beta.data(), sigma, wb);
        EXPECT_TRUE(SameBits(pa.mean, pb.mean) && SameBits(pa.variance, pb.variance)) << "record " << i;
      }
    }
  }
}

// One record at a time through a workspace that has seen other σ values gives the same
// bits as the block calls: the per-σ factors a workspace keeps are rebuilt when σ
// changes.
TEST(MmlKernel, SingleRecordsAgreeWithBlocksToTheBitAcrossSigmaChanges) {
  const int count = 34;
  const MmlKernel kernel(count, -4.0, 8.0, 3);
  const std::vector<double> t = Grid(count, -4.0, 8.0);
  const Records records = MakeRecords(t, 40, 4242);
  const std::vector<double> beta{-0.1, 0.9, 0.3};
  MmlWorkspace reused(kernel);
  for (double sigma : {0.7, 1.3, 0.7, 0.25, 1.3}) {
    SCOPED_TRACE(testing::Message() << "sigma " << sigma);
    MmlWorkspace fresh(kernel);
    std::vector<double> each(records.count), rows(records.count * 4);
    ASSERT_EQ(kernel.Evaluate(records.Block(), beta.data(), sigma, each, rows, fresh).status, MmlStatus::kOk);
    for (std::size_t i = 0; i < records.count; ++i) {
      double logL = 0.0;
      std::vector<double> g(4);
      ASSERT_EQ(kernel.LogLikelihood(records.xs.data() + i * 3, records.ps.data() + i * count, beta.data(), sigma,
                                     logL, g, reused),
                MmlStatus::kOk);
      EXPECT_TRUE(SameBits(logL, each[i])) << "record " << i;
      for (std::size_t a = 0; a < 4; ++a) EXPECT_TRUE(SameBits(g[a], rows[i * 4 + a])) << "record " << i;
    }
  }
}

struct PassSums {
  MmlBlockResult result;
  double logL = 0.0;
  std::vector<double> g, h, scores;
};

PassSums ChunkedPass(const MmlKernel& kernel, const MmlBlock& block, const std::vector<double>& beta, double sigma,
                     int threads) {
  const std::size_t n = static_cast<std::size_t>(kernel.ParameterCount());
  PassSums s{{}, 0.0, std::vector<double>(n), std::vector<double>(n * n), std::vector<double>(block.count * n)};
  s.result = kernel.AccumulateChunks(block, beta.data(), sigma, threads, s.logL, s.g, s.h, s.scores);
  return s;
}

void ExpectSameBits(const PassSums& a, const PassSums& b) {
  EXPECT_EQ(a.result.status, b.result.status);
  EXPECT_EQ(a.result.record, b.result.record);
  EXPECT_TRUE(SameBits(a.logL, b.logL));
  for (std::size_t i = 0; i < a.g.size(); ++i) EXPECT_TRUE(SameBits(a.g[i], b.g[i])) << "gradient " << i;
  for (std::size_t i = 0; i < a.h.size(); ++i) EXPECT_TRUE(SameBits(a.h[i], b.h[i])) << "outer " << i;
  for (std::size_t i = 0; i < a.scores.size(); ++i) EXPECT_TRUE(SameBits(a.scores[i], b.scores[i])) << "score " << i;
}

// The pass over fixed chunks gives the same bits on any number of threads, and the sums
// of the single chain of Accumulate to rounding.
TEST(MmlKernel, ChunkedPassIsTheSameForEveryThreadCount) {
  const int count = 9;
  const MmlKernel kernel(count, -4.0, 8.0, 3);
  const std::vector<double> t = Grid(count, -4.0, 8.0);
  const Records records = MakeRecords(t, 2 * MmlKernel::kChunkRecords + 777, 31337);
  const std::vector<double> beta{0.3, 0.8, -0.6};
  const double sigma = 1.1;
  const PassSums one = ChunkedPass(kernel, records.Block(), beta, sigma, 1);
  EXPECT_EQ(one.result.status, MmlStatus::kOk);
  EXPECT_EQ(one.result.record, records.count);
  for (int threads : {2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << "threads " << threads);
    ExpectSameBits(ChunkedPass(kernel, records.Block(), beta, sigma, threads), one);
  }

  MmlWorkspace workspace(kernel);
  PassSums chain{{}, 0.0, std::vector<double>(4), std::vector<double>(16), std::vector<double>(records.count * 4)};
  chain.result = kernel.Accumulate(records.Block(), beta.data(), sigma, chain.logL, chain.g, chain.h, chain.scores,
                                   workspace);
  QV_EXPECT_NEAR(one.logL, chain.logL, kEstimate);
  for (std::size_t a = 0; a < 4; ++a) QV_EXPECT_NEAR(one.g[a], chain.g[a], kEstimate);
  for (std::size_t a = 0; a < 16; ++a) QV_EXPECT_NEAR(one.h[a], chain.h[a], kEstimate);
  // Each record's score is computed the same way in both.
  for (std::size_t a = 0; a < chain.scores.size(); ++a) EXPECT_TRUE(SameBits(one.scores[a], chain.scores[a]));
}

// A failing record in a later chunk: every thread count reports it, and the sums hold
// exactly the records before it (the same chunks, so the same bits as a pass over just
// those records). Unusable parameters fail at record 0, also for an empty block.
TEST(MmlKernel, ChunkedPassStopsAtTheFirstFailingRecordInBlockOrder) {
  const int count = 9;
  const MmlKernel kernel(count, -4.0, 8.0, 3);
  const std::vector<double> t = Grid(count, -4.0, 8.0);
  Records records = MakeRecords(t, 3 * MmlKernel::kChunkRecords, 99);
  const std::size_t failing = 2 * MmlKernel::kChunkRecords + 5;
  records.ws[failing] = kMissing;
  records.ps[(failing + 600) * count + 3] = -1.0;  // a later failure, in the same chunk
  records.ps[(MmlKernel::kChunkRecords + 1) * count + 3] = 0.0;  // zero, still usable
  const std::vector<double> beta{0.3, 0.8, -0.6};
  Records before = records;
  before.count = failing;
  const PassSums expected = ChunkedPass(kernel, before.Block(), beta, 1.1, 1);
  ASSERT_EQ(expected.result.status, MmlStatus::kOk);
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(testing::Message() << "threads " << threads);
    const PassSums s = ChunkedPass(kernel, records.Block(), beta, 1.1, threads);
    EXPECT_EQ(s.result.status, MmlStatus::kMissingInput);
    EXPECT_EQ(s.result.record, failing);
    EXPECT_TRUE(SameBits(s.logL, expected.logL));
    for (std::size_t a = 0; a < 4; ++a) EXPECT_TRUE(SameBits(s.g[a], expected.g[a]));
    for (std::size_t a = 0; a < 16; ++a) EXPECT_TRUE(SameBits(s.h[a], expected.h[a]));
  }
  const PassSums badSigma = ChunkedPass(kernel, records.Block(), beta, -1.0, 4);
  EXPECT_EQ(badSigma.result.status, MmlStatus::kNonPositiveSigma);
  EXPECT_EQ(badSigma.result.record, 0u);
  EXPECT_EQ(badSigma.logL, 0.0);
  Records empty = records;
  empty.count = 0;
  EXPECT_EQ(ChunkedPass(kernel, empty.Block(), beta, 1.1, 4).result.status, MmlStatus::kOk);
  EXPECT_EQ(ChunkedPass(kernel, empty.Block(), beta, 0.0, 4).result.status, MmlStatus::kNonPositiveSigma);
}

// ln L and its derivatives of one record in long double, one exponential per point.
struct Extended {
  long double logL, meanOffset, meanSquare;  // S1/S0 and S2/S0, about μ
};

Extended ExtendedFormulas(const std::vector<double>& t, const double* x, int xLength, const double* p,
                          const std::vector<double>& beta, double sigma, bool density) {
  long double mu = 0.0L;
  for (int j = 0; j < xLength; ++j) mu += static_cast<long double>(beta[static_cast<std::size_t>(j)]) * x[j];
  const long double s = sigma;
  long double phi = 0.0L, s0 = 0.0L, s1 = 0.0L, s2 = 0.0L;
  for (std::size_t q = 0; q < t.size(); ++q) {
    const long double d = static_cast<long double>(t[q]) - mu;
    const long double f = std::exp(-d * d / (2.0L * s * s));
    phi += f;
    s0 += f * p[q];
    s1 += f * p[q] * d;
    s2 += f * p[q] * d * d;
  }
  const long double logL = density ? std::log(s0) - std::log(s) : std::log(s0 / phi) - std::log(s);
  return {logL, s1 / s0, s2 / s0};
}

// The pass builds each record's normal weights from a per-σ table and a per-record
// geometric series, with exponentials and logarithms of its own; a record that series
// cannot hold goes another way. Either way ln L and both derivatives agree with the
// formulas in long double to within a few units in the last place: grids of several
// shapes, σ from below the point spacing to wide, means inside, at the edge of and
// beyond the grid, with and without the density objective, in both compiled forms.
TEST(MmlKernel, RecordTermsAgreeWithExtendedPrecisionToNearRounding) {
  struct GridCase {
    int count;
    double minimum, range;
  };
  RandomSource random(1812);
  for (const GridCase& g : {GridCase{34, -4.0, 8.0}, GridCase{7, -3.0, 6.0}, GridCase{41, -6.0, 12.0},
                            GridCase{15, 0.0, 5.0}}) {
    const std::vector<double> t = Grid(g.count, g.minimum, g.range);
    for (bool density : {false, true}) {
      for (MmlLoops loops : {MmlLoops::kFastest, MmlLoops::kBaseline}) {
        MmlKernel kernel(g.count, g.minimum, g.range, 2, loops);
        kernel.SetDensityObjective(density);
        MmlWorkspace workspace(kernel);
        for (double sigma : {0.07, 0.2, 0.9, 3.0}) {
          for (double where : {0.5, 0.02, 0.98, -0.03, 1.06, 1.4}) {  // fraction of the range
            SCOPED_TRACE(testing::Message() << "points " << g.count << " density " << density << " sigma "
                                            << sigma << " mean at " << where);
            const double mu = g.minimum + where * g.range;
            const std::vector<double> x{1.0, 2.0 * random.Unit() - 1.0};
            const std::vector<double> beta{mu - 0.3 * x[1], 0.3};
            const std::vector<double> p = ItemLikelihoods(t, random);
            const Extended e = ExtendedFormulas(t, x.data(), 2, p.data(), beta, sigma, density);
            const Result r = Evaluate(kernel, x, p, beta, sigma);
            ASSERT_EQ(r.status, MmlStatus::kOk);
            const double s2 = sigma * sigma;
            const double spread = std::sqrt(static_cast<double>(e.meanSquare));
            EXPECT_NEAR(r.logL, static_cast<double>(e.logL), 1e-13 * std::max(1.0, std::abs(static_cast<double>(e.logL))));
            for (int j = 0; j < 2; ++j)
              EXPECT_NEAR(r.gradient[static_cast<std::size_t>(j)], x[static_cast<std::size_t>(j)] * static_cast<double>(e.meanOffset) / s2,
                          1e-13 * std::abs(x[static_cast<std::size_t>(j)]) * std::max(spread, 1.0) / s2);
            EXPECT_NEAR(r.gradient[2], (static_cast<double>(e.meanSquare) / s2 - 1.0) / sigma,
                        1e-13 * (static_cast<double>(e.meanSquare) / s2 + 1.0) / sigma);
          }
        }
      }
    }
  }
}

// A record gives the same bits in a block, wherever it sits among records of every kind
// (ordinary ones, a mean far off the grid, a sum that must be taken in logarithms, a
// mean at the grid's edge), as on its own, in both compiled forms; a block of any
// length stops at its first unusable record.
TEST(MmlKernel, ARecordsResultsDoNotDependOnTheRecordsBesideIt) {
  const int count = 34;
  const std::vector<double> t = Grid(count, -4.0, 8.0);
  RandomSource random(606);
  std::vector<std::vector<double>> pool;  // {x1, p_0 .. p_33}; x = {1, x1}
  auto add = [&](double x1, std::vector<double> p) {
    p.insert(p.begin(), x1);
    pool.push_back(p);
  };
  for (int i = 0; i < 6; ++i) add(4.0 * random.Unit() - 2.0, ItemLikelihoods(t, random));
  add(40.0, ItemLikelihoods(t, random));  // far above the grid
  std::vector<double> tiny = ItemLikelihoods(t, random);
  for (double& v : tiny) v *= 1e-295;  // Σ φ_q p_q below where the shifted sum is trusted
  add(0.1, tiny);
  add(7.6, ItemLikelihoods(t, random));  // mean at the top of the grid
  const std::vector<double> beta{-0.2, 0.55};
  const double sigma = 0.3;
  for (MmlLoops loops : {MmlLoops::kFastest, MmlLoops::kBaseline}) {
    const MmlKernel kernel(count, -4.0, 8.0, 2, loops);
    MmlWorkspace workspace(kernel);
    std::vector<double> alone(pool.size()), aloneG(pool.size() * 3);
    for (std::size_t k = 0; k < pool.size(); ++k) {
      const double x[2] = {1.0, pool[k][0]};
      ASSERT_EQ(kernel.LogLikelihood(x, pool[k].data() + 1, beta.data(), sigma, alone[k],
                                     std::span<double>(aloneG).subspan(k * 3, 3), workspace),
                MmlStatus::kOk);
    }
    for (std::size_t length = 1; length <= 11; ++length) {
      for (int arrangement = 0; arrangement < 6; ++arrangement) {
        SCOPED_TRACE(testing::Message() << "length " << length << " arrangement " << arrangement);
        std::vector<std::size_t> which(length);
        for (std::size_t i = 0; i < length; ++i)
          which[i] = static_cast<std::size_t>(random.Unit() * static_cast<double>(pool.size())) % pool.size();
        std::vector<double> xs, ps, ws;
        for (std::size_t k : which) {
          xs.insert(xs.end(), {1.0, pool[k][0]});
          ps.insert(ps.end(), pool[k].begin() + 1, pool[k].end());
          ws.push_back(1.0);
        }
        std::vector<double> each(length), rows(length * 3);
        ASSERT_EQ(kernel.Evaluate({length, xs.data(), ps.data(), ws.data()}, beta.data(), sigma, each, rows, workspace)
                      .status,
                  MmlStatus::kOk);
        for (std::size_t i = 0; i < length; ++i) {
          EXPECT_TRUE(SameBits(each[i], alone[which[i]])) << "record " << i << " kind " << which[i];
          for (std::size_t a = 0; a < 3; ++a)
            EXPECT_TRUE(SameBits(rows[i * 3 + a], aloneG[which[i] * 3 + a])) << "record " << i << " kind " << which[i];
        }
        // The same block with one record made unusable stops there.
        const std::size_t bad = static_cast<std::size_t>(arrangement) % length;
        ps[bad * count + static_cast<std::size_t>(arrangement) % count] = -1.0;
        const MmlBlockResult r =
            kernel.Evaluate({length, xs.data(), ps.data(), ws.data()}, beta.data(), sigma, each, rows, workspace);
        EXPECT_EQ(r.status, MmlStatus::kMissingInput);
        EXPECT_EQ(r.record, bad);
      }
    }
  }
}

}  // namespace
}  // namespace qv
