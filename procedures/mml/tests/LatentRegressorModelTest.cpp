// The models with the latent ability as a regressor (regression and probit) against
// tests/reference/latent_regressor_reference.R: the records' scores against central
// differences of ln L at random parameters, the estimates and sandwich standard errors
// (the summed score outer products as the bread) against an independent maximisation
// in R on a small design fixture,
// recovery of the generating values at 10^4 records, thread-count independence, the
// starting values, the failures and the result tables as golden text.

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Table.h"
#include "procedures/mml/MmlProbitLatentIndepModel.h"
#include "procedures/mml/MmlRegLatentIndepModel.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/FiniteDifference.h"
#include "tests/support/GoldenText.h"
#include "tests/support/SpecTestSupport.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

namespace texts = latentregressor_texts;

std::string LatentData(const std::string& name) {
  return test::TestDataPath("procedures/latent-regressor/" + name).string();
}

std::unique_ptr<CEADDatabase> LoadLatentDataset(const std::string& dictionary) {
  return test::LoadDictionaryDatabase(LatentData(dictionary));
}

// The outcome, then X1 and X2 (or the covariates given), on the 41 points of [-5, 5] of
// subtest 1 of test 1; the design variables when the dataset has them.
std::unique_ptr<ModelSpec> MakeSpec(CEADDatabase& db, const char* outcome, bool design, bool constant = true,
                                    std::vector<std::string> covariates = {"X1", "X2"}) {
  // The spec gets the database by address, so db has to outlive the model that takes over the
  // spec. The tests here declare db first, which makes it the last of the two to be destroyed.
  auto spec = std::make_unique<ModelSpec>(&db);
  // The outcome has to come first: DependentCount = 1 marks the leading entry as the dependent
  // variable and what follows as covariates. Their order also fixes the order of the coefficients,
  // which the tests rely on when they index theta.
  spec->ModelVariables.Add(db.FindVariable(outcome));
  for (const std::string& name : covariates) spec->ModelVariables.Add(db.FindVariable(name));
  spec->DependentCount = 1;
  // The flag is the negation of the argument: constant = true stores 0. With the constant kept and
  // X1, X2 as covariates the model row has three entries, (1, X1, X2), so the regression has 3 + 3
  // + 3 = 9 parameters and the probit 8.
  spec->NoConstant = constant ? 0 : 1;
  if (design) test::SetFullDesign(*spec, db.FindVariable("STRATUM"), db.FindVariable("PSU"), db.FindVariable("W"));
  // The last argument is the width of the range, not its upper end: 41 points from -5 over a width
  // of 10 are 10 / 40 = 0.25 apart and end at 5.
  spec->Quadrecords.push_back(test::GridRecord(41, -5.0, 10.0));
  // ln L is some thousands here: changes of 1e-10 are a few hundred rounding steps. The
  // outer-product steps close in linearly, each pass gaining a fixed share of what is
  // left, so a change of 1e-10 leaves the estimates within about 1e-7 of the maximum.
  spec->Convergence = 1e-10;
  // Only a cap. The reference and recovery tests also assert IsConverged(), so a run that stopped
  // here without meeting the criterion would fail them instead of passing with unfinished
  // estimates.
  spec->MaxIterations = 200;
  return spec;
}

// Called in the failure message of most assertions on Run(), so that a failed run reports the
// model's own words beside the return code.
std::string StatusText(qvBaseModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

// The square root of the j-th diagonal element of the model's variance matrix, with j counted in
// the order of the estimate vector. The whole matrix is fetched on each call, which is fine for
// these few parameters.
double StandardError(const StatModel& model, int j) {
  Matrix v;
  model.GetVarianceMatrix(v);
  return std::sqrt(v.At(j, j));
}

// ---- Derivatives of one record ------------------------------------------------------

// One record's terms through the model's own function, for either model.
struct RecordCase {
  // Shapes of one record for the derivative test. xLength is the k of the layout used throughout:
  // b in 0 .. k-1, c in k .. 2k-1, λ at 2k, s_t at 2k+1 and, for the regression only, s_e at 2k+2.
  const char* name;
  bool probit;
  int xLength;
  double outcome;  // y, or the sign for the probit
  double spread;   // scale of the random coefficients (large: far in the probit's tails)
};

// Puts both models' static RecordTerms behind one signature, so that the derivative test need not
// be written twice. The caller supplies g with one element per parameter. The work vector is local
// and starts empty on each call, so no scratch values carry over from one evaluation to the next.
std::int16_t Terms(const RecordCase& c, const std::vector<double>& x, const std::vector<double>& lp,
                   const std::vector<double>& t, const std::vector<double>& theta, double& logL, double* g) {
  std::vector<double> work;
  const int q = static_cast<int>(t.size());
  return c.probit ? MmlProbitLatentIndepModel::RecordTerms(c.outcome, x.data(), c.xLength, lp.data(), t.data(), q,
                                                           theta.data(), logL, g, work)
                  : MmlRegLatentIndepModel::RecordTerms(c.outcome, x.data(), c.xLength, lp.data(), t.data(), q,
                                                        theta.data(), logL, g, work);
}

// The score against central differences of ln L at random parameters, model rows and
// point likelihoods (those of a few 3PL responses at a random ability, so that they are
// peaked as real ones are).
TEST(LatentRegressorRecord, ScoreIsTheDerivativeOfLnL) {
  // The row lengths run from 0 to 3 so that the index arithmetic is tried at its edges: with no
  // row b and c vanish and theta is just λ, s_t, s_e. The last case multiplies the random
  // coefficients by 6 to push the normal probability towards 0, where a score formed as density
  // over probability is hardest to compute.
  const RecordCase cases[] = {
      {"regression, constant and two covariates", false, 3, 1.7, 0.6},
      {"regression, two covariates", false, 2, -0.4, 0.6},
      {"regression, constant only", false, 1, 2.5, 0.6},
      {"regression, no row", false, 0, 0.3, 0.6},
      {"probit, event", true, 3, 1.0, 0.6},
      {"probit, non-event", true, 3, -1.0, 0.6},
      {"probit, constant only", true, 1, 1.0, 0.6},
      {"probit, far in the lower tail", true, 2, -1.0, 6.0},
  };
  // The fixed seed makes the draws repeatable. All cases share one generator, so adding, removing
  // or reordering a case changes the random parameters of those after it.
  std::mt19937_64 random(20261217);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> t(31);
  // 31 points 0.3 apart, from -4.5 to -4.5 + 0.3 · 30 = 4.5.
  for (int i = 0; i < 31; ++i) t[static_cast<std::size_t>(i)] = -4.5 + 0.3 * i;
  constexpr double kStep = 1e-5;
  for (const RecordCase& c : cases) {
    for (int draw = 0; draw < 4; ++draw) {
      SCOPED_TRACE(std::string(c.name) + ", draw " + std::to_string(draw));
      const int k = c.xLength;
      // Two coefficient blocks of k, then λ and s_t, and s_e for the regression. With k = 3 that
      // is 9 parameters for the regression and 8 for the probit; with k = 0 the regression still
      // has 3.
      const int n = 2 * k + (c.probit ? 2 : 3);
      std::vector<double> x(static_cast<std::size_t>(k));
      // Column 0 is the constant 1 except when k is 2, the length used by the cases without a
      // constant, where both columns are random.
      for (int a = 0; a < k; ++a) x[static_cast<std::size_t>(a)] = a == 0 && k != 2 ? 1.0 : normal(random);
      std::vector<double> theta(static_cast<std::size_t>(n));
      for (int j = 0; j < 2 * k + 1; ++j) theta[static_cast<std::size_t>(j)] = c.spread * normal(random);
      // The standard deviations are drawn from [0.5, 1.5) here and [0.4, 1.4) below, well away
      // from 0. The difference step of 1e-5 therefore cannot carry them to a value at which the
      // record is refused.
      theta[static_cast<std::size_t>(2 * k + 1)] = 0.5 + uniform(random);
      if (!c.probit) theta[static_cast<std::size_t>(2 * k + 2)] = 0.4 + uniform(random);
      const double ability = normal(random);
      std::vector<double> lp(t.size(), 0.0);
      for (int item = 0; item < 8; ++item) {
        const double b = -1.5 + 3.0 * uniform(random);
        const bool right = uniform(random) < 1.0 / (1.0 + std::exp(-(ability - b)));
        for (std::size_t i = 0; i < t.size(); ++i) {
          // The floor of 0.1 keeps p above 0, and on this grid with b in [-1.5, 1.5) it also stays
          // below 1, so both logarithms are finite. Each of the 8 items adds its term at every
          // point, which leaves lp as the log likelihood of the whole response pattern given the
          // ability.
          const double p = 0.1 + 0.9 / (1.0 + std::exp(-(t[i] - b)));
          lp[i] += std::log(right ? p : 1.0 - p);
        }
      }
      double logL = 0.0;
      std::vector<double> g(static_cast<std::size_t>(n));
      // The analytic score is taken once, at the unperturbed theta, and ASSERT stops the test here
      // if the record is refused, since the comparisons below would then mean nothing.
      ASSERT_EQ(Terms(c, x, lp, t, theta, logL, g.data()), 0);
      ASSERT_TRUE(std::isfinite(logL));
      for (int j = 0; j < n; ++j) {
        // ln L as a function of parameter j alone. It works on a copy of theta, so the other
        // parameters stay at their drawn values, and it sends the score to a separate vector
        // because g must keep the one being checked.
        auto lnL = [&](double v) {
          std::vector<double> at(theta);
          at[static_cast<std::size_t>(j)] = v;
          double out = 0.0;
          std::vector<double> unused(static_cast<std::size_t>(n));
          EXPECT_EQ(Terms(c, x, lp, t, at, out, unused.data()), 0);
          return out;
        };
        QV_EXPECT_NEAR(g[static_cast<std::size_t>(j)],
                       test::CentralDifference(lnL, theta[static_cast<std::size_t>(j)], kStep), test::tol::kDerivative)
            << "score " << j;
      }
    }
  }
}

// ln L against a plain sum over the points, where nothing underflows.
TEST(LatentRegressorRecord, LogLikelihoodIsThePlainSumOverThePoints) {
  const std::vector<double> t{-2.0, -1.0, 0.0, 1.0, 2.0};
  const std::vector<double> l{0.05, 0.2, 0.4, 0.3, 0.1};
  std::vector<double> lp;
  for (double v : l) lp.push_back(std::log(v));
  const std::vector<double> x{1.0, 0.5};
  std::vector<double> work;
  {
    // With x = (1, 0.5) the outcome mean without the ability term is 0.2 - 0.3 · 0.5 = 0.05, and
    // the ability mean is 0.1 + 0.4 · 0.5 = 0.3. They are written out by hand below so that the
    // check does not depend on the model's own indexing.
    const std::vector<double> theta{0.2, -0.3, 0.1, 0.4, 0.6, 0.9, 0.7};  // b, c, λ, s_t, s_e
    const double y = 0.8, muY = 0.2 - 0.15, muT = 0.1 + 0.2;
    double plain = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      // r is the outcome's residual at this point, with λ = 0.6, and v the point's distance from
      // the ability mean. The two exponents are those of the normal densities with s_e = 0.7 and
      // s_t = 0.9.
      const double r = y - muY - 0.6 * t[i], v = t[i] - muT;
      plain += l[i] * std::exp(-r * r / (2 * 0.7 * 0.7) - v * v / (2 * 0.9 * 0.9));
    }
    // The densities' 1/s factors do not depend on the point, so they are applied once after the
    // sum. The factors 1/√(2π) are absent, which pins down the convention of RecordTerms: its ln L
    // leaves those constants out.
    plain /= 0.7 * 0.9;
    double logL = 0.0;
    std::vector<double> g(7);
    ASSERT_EQ(MmlRegLatentIndepModel::RecordTerms(y, x.data(), 2, lp.data(), t.data(), 5, theta.data(), logL,
                                                  g.data(), work),
              0);
    QV_EXPECT_NEAR(logL, std::log(plain), test::tol::kLinearAlgebra);
  }
  {
    const std::vector<double> theta{0.2, -0.3, 0.1, 0.4, 0.6, 0.9};  // b, c, λ, s_t
    const double eta = 0.2 - 0.15, muT = 0.1 + 0.2;
    // Both outcomes go through the same formula. Since Φ(-u) = 1 - Φ(u), turning the sign of the
    // linear predictor turns the probability of an event into that of a non-event.
    for (const double sign : {1.0, -1.0}) {
      double plain = 0.0;
      for (std::size_t i = 0; i < t.size(); ++i) {
        const double u = sign * (eta + 0.6 * t[i]), v = t[i] - muT;
        // 0.5 · erfc(-u / √2) is the standard normal distribution function Φ(u). Only the ability
        // density has a scale here, so the sum is divided by s_t = 0.9 alone, again without
        // 1/√(2π).
        plain += l[i] * 0.5 * std::erfc(-u / std::sqrt(2.0)) * std::exp(-v * v / (2 * 0.9 * 0.9));
      }
      plain /= 0.9;
      double logL = 0.0;
      std::vector<double> g(6);
      ASSERT_EQ(MmlProbitLatentIndepModel::RecordTerms(sign, x.data(), 2, lp.data(), t.data(), 5, theta.data(), logL,
                                                       g.data(), work),
                0);
      QV_EXPECT_NEAR(logL, std::log(plain), test::tol::kLinearAlgebra);
    }
  }
}

// Each case spoils one input and leaves the others usable, so each has to be caught by itself.
// Both models must answer with the same code rather than return a ln L that is infinite or not a
// number, which would spoil any sum over records it entered.
TEST(LatentRegressorRecord, RecordsThatCannotBeEvaluatedAreRefused) {
  const std::vector<double> t{-1.0, 0.0, 1.0};
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> x{1.0};
  struct Case {
    const char* name;
    std::vector<double> lp;
    double y;
    double sd;
  };
  for (const Case& c : {Case{"every point likelihood 0", {-inf, -inf, -inf}, 1.0, 1.0},
                        Case{"a missing point likelihood", {-1.0, nan, -1.0}, 1.0, 1.0},
                        Case{"a missing outcome", {-1.0, -1.0, -1.0}, nan, 1.0},
                        Case{"a standard deviation of 0", {-1.0, -1.0, -1.0}, 1.0, 0.0}}) {
    SCOPED_TRACE(c.name);
    std::vector<double> work, g(5);
    double logL = 0.0;
    // One coefficient each for b and c, then λ, then the deviations. c.sd fills both s_t and s_e,
    // so the zero case makes both of them 0; the probit's vector below has only s_t.
    const std::vector<double> reg{0.1, 0.2, 0.5, c.sd, c.sd};
    EXPECT_EQ(MmlRegLatentIndepModel::RecordTerms(c.y, x.data(), 1, c.lp.data(), t.data(), 3, reg.data(), logL,
                                                  g.data(), work),
              LatentRegressorModel::kRecordNotUsableCode);
    const std::vector<double> probit{0.1, 0.2, 0.5, c.sd};
    // A missing outcome is handed on as a missing sign, because a comparison with NaN is false and
    // would quietly turn it into one of the two categories. Any other y in these cases counts as
    // an event.
    const double sign = std::isnan(c.y) ? c.y : 1.0;
    EXPECT_EQ(MmlProbitLatentIndepModel::RecordTerms(sign, x.data(), 1, c.lp.data(), t.data(), 3, probit.data(), logL,
                                                     g.data(), work),
              LatentRegressorModel::kRecordNotUsableCode);
  }
}

// The probit reads only the outcome's sign: 1/2 coding is all events.
TEST(LatentRegressorRecord, ProbitOutcomeIsItsSign) {
  // The boundary is at 0, which belongs to the non-events: 0 and -1 give -1, while 0.25, 1 and 2
  // give 1.
  const std::array<std::pair<double, double>, 5> cases{{{1.0, 1.0}, {2.0, 1.0}, {0.0, -1.0}, {-1.0, -1.0}, {0.25, 1.0}}};
  for (const auto& [y, sign] : cases) EXPECT_EQ(MmlProbitLatentIndepModel::OutcomeSign(y), sign) << y;
}

// ---- Runs against R ----------------------------------------------------------------

// Estimates within 1e-6 of R's maximum of the same objective; standard errors from R's
// sandwich with the weighted sum of the records' score outer products as the bread.
constexpr test::Tolerance kReferenceEstimate{1e-6, 1e-7};
constexpr test::Tolerance kReferenceStandardError{1e-5, 1e-8};

// One fit as read from the reference file. The variance is the full matrix row by row, in the same
// parameter order as theta.
struct ReferenceFit {
  std::vector<double> theta;
  std::vector<std::vector<double>> variance;
  double logL;
  double df;
};

// Both fits sit in one table, one after the other: the estimates, n variance rows, then a row with
// ln L and the degrees of freedom. The regression has n = 9 and fills rows 0 to 10, so the probit
// starts at row 11 and with n = 8 ends at row 20. Changing the parameter count of the first block
// moves the second.
ReferenceFit LoadReference(bool probit) {
  const auto t = test::ReadReferenceTable(LatentData("small_reference.txt"));
  const std::size_t first = probit ? 11 : 0;
  const std::size_t n = probit ? 8 : 9;
  ReferenceFit ref;
  ref.theta = t.at(first);
  for (std::size_t i = 1; i <= n; ++i) ref.variance.push_back(t.at(first + i));
  ref.logL = t.at(first + n + 1).at(0);
  ref.df = t.at(first + n + 1).at(1);
  return ref;
}

template <typename Model>
void ExpectMatchesReference(const char* outcome, bool probit, std::int64_t records) {
  // The reference is for the small fixture with its full design and the default row (1, X1, X2).
  // MakeSpec must go on producing that model, or the numbers here no longer describe the same
  // objective.
  const ReferenceFit ref = LoadReference(probit);
  auto db = LoadLatentDataset("small.dct");
  Model model(MakeSpec(*db, outcome, true));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_TRUE(model.IsConverged());
  EXPECT_EQ(model.GetRecordCount(), records);
  const int n = model.GetParameterCount();
  ASSERT_EQ(n, static_cast<int>(ref.theta.size()));
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int j = 0; j < n; ++j) {
    SCOPED_TRACE(j);
    QV_EXPECT_NEAR(model.GetTheta().At(j, 0), ref.theta[static_cast<std::size_t>(j)], kReferenceEstimate);
    QV_EXPECT_NEAR(std::sqrt(v.At(j, j)),
                   std::sqrt(ref.variance[static_cast<std::size_t>(j)][static_cast<std::size_t>(j)]),
                   kReferenceStandardError);
    // The whole matrix is compared, not only the diagonal. The tolerance is scaled by the two
    // standard errors, so an entry may be off by 1e-5 on the correlation scale whatever the units
    // of the parameters; a purely relative tolerance would be too strict for covariances near 0.
    for (int l = 0; l < n; ++l)
      EXPECT_NEAR(v.At(j, l), ref.variance[static_cast<std::size_t>(j)][static_cast<std::size_t>(l)],
                  1e-5 * std::sqrt(v.At(j, j) * v.At(l, l)));
  }
  QV_EXPECT_NEAR(model.GetLogLikelihood(), ref.logL, test::tol::kEstimate);
  EXPECT_EQ(model.GetDegreesOfFreedom(), ref.df);
}

TEST(MmlRegLatentIndepModel, EstimatesAndSandwichMatchR) {
  // The record with y missing is left out.
  ExpectMatchesReference<MmlRegLatentIndepModel>("Y", false, 399);
}

TEST(MmlProbitLatentIndepModel, EstimatesAndSandwichMatchR) {
  // The probit run uses 400 records, one more than the regression, because the record left out
  // there lacks Y and not YB.
  ExpectMatchesReference<MmlProbitLatentIndepModel>("YB", true, 400);
}

// ---- Recovery and threads at 10^4 records ----------------------------------------------

template <typename Model>
void ExpectRecoveryOnAnyThreadCount(const char* outcome, const std::vector<double>& truth) {
  // Empty until the single-threaded run has filled it; the run with three threads is then compared
  // against it. Each run loads the data and builds its model anew.
  std::vector<double> first;
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    auto db = LoadLatentDataset("large.dct");
    auto spec = MakeSpec(*db, outcome, false);
    spec->Convergence = 1e-8;
    Model model(std::move(spec));
    model.SetThreadCount(threads);
    ASSERT_EQ(model.Run(), 0) << StatusText(model);
    ASSERT_TRUE(model.IsConverged());
    EXPECT_EQ(model.GetRecordCount(), 10000);
    const int n = model.GetParameterCount();
    ASSERT_EQ(n, static_cast<int>(truth.size()));
    std::vector<double> bits;
    for (int j = 0; j < n; ++j) {
      const double estimate = model.GetTheta().At(j, 0);
      const double se = StandardError(model, j);
      // The estimates differ from the generating values by sampling error, so the bound is two of
      // the model's own standard errors. That would fail now and then on fresh random data, but
      // the data set is a fixed file and the outcome of the check is fixed with it.
      EXPECT_LT(std::abs(estimate - truth[static_cast<std::size_t>(j)]), 2.0 * se)
          << model.NewParameterLabel(j) << " " << j << ": " << estimate << " (" << se << ")";
      // Collects 2n + 2 numbers: each estimate followed by its standard error, then ln L and the
      // iteration count. They are compared with exact equality, so a sum whose order depended on
      // the threads would show up even in the last bit.
      bits.push_back(estimate);
      bits.push_back(se);
    }
    bits.push_back(model.GetLogLikelihood());
    bits.push_back(model.GetIteration());
    // The chunks are fixed and added in chunk order: the same bits on any thread count.
    if (first.empty()) {
      first = bits;
    } else {
      for (std::size_t i = 0; i < bits.size(); ++i) EXPECT_EQ(bits[i], first[i]) << i;
    }
  }
}

TEST(MmlRegLatentIndepModel, RecoversTheGeneratingValuesOnAnyThreadCount) {
  // In vector order: b = (1.0, 0.4, 0.25), c = (0.2, 0.5, -0.3), λ = 0.7, s_t = 0.8, s_e = 0.6.
  // The probit's list below has the same layout without s_e.
  ExpectRecoveryOnAnyThreadCount<MmlRegLatentIndepModel>("Y", {1.0, 0.4, 0.25, 0.2, 0.5, -0.3, 0.7, 0.8, 0.6});
}

TEST(MmlProbitLatentIndepModel, RecoversTheGeneratingValuesOnAnyThreadCount) {
  ExpectRecoveryOnAnyThreadCount<MmlProbitLatentIndepModel>("YB", {-0.3, 0.3, -0.2, 0.2, 0.5, -0.3, 0.8, 0.8});
}

// ---- Starting values ---------------------------------------------------------------------

// Least squares of the outcome on (1, X1, X2, latent point estimate) by the normal
// equations, solved here by Gaussian elimination.
std::vector<double> LeastSquares(CEADDatabase& db, const BitVector& valid, const char* outcome, int latent,
                                 double& meanSquare) {
  const int y = db.FindVariable(outcome), x1 = db.FindVariable("X1"), x2 = db.FindVariable("X2");
  // The augmented normal equations: columns 0 to 3 hold X'X and column 4 holds X'y, so one
  // elimination handles both. The rows are kept as well, because the residuals need a second pass
  // once the coefficients are known.
  double a[4][5] = {};
  std::vector<std::array<double, 5>> rows;
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) {
    // Only records marked valid enter, so that the fit uses the same cases as the model whose
    // starting values it checks.
    if (!valid.Test(static_cast<std::size_t>(r))) continue;
    const std::array<double, 5> row{1.0, db.GetValue(r, x1), db.GetValue(r, x2), db.GetValue(r, latent),
                                    db.GetValue(r, y)};
    rows.push_back(row);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 5; ++j) a[i][j] += row[static_cast<std::size_t>(i)] * row[static_cast<std::size_t>(j)];
  }
  // Forward elimination without row exchanges. This is sound because X'X is positive definite as
  // long as the four columns are linearly independent, which keeps each pivot above 0; with
  // collinear columns a pivot would vanish and the division fail.
  for (int p = 0; p < 4; ++p)
    for (int i = p + 1; i < 4; ++i) {
      const double f = a[i][p] / a[p][p];
      for (int j = p; j < 5; ++j) a[i][j] -= f * a[p][j];
    }
  std::vector<double> beta(4);
  // Back substitution from the last row up: row i needs the coefficients after it, which are
  // already solved.
  for (int i = 3; i >= 0; --i) {
    double s = a[i][4];
    for (int j = i + 1; j < 4; ++j) s -= a[i][j] * beta[static_cast<std::size_t>(j)];
    beta[static_cast<std::size_t>(i)] = s / a[i][i];
  }
  double sse = 0.0;
  for (const auto& row : rows) {
    double e = row[4];
    for (int i = 0; i < 4; ++i) e -= beta[static_cast<std::size_t>(i)] * row[static_cast<std::size_t>(i)];
    sse += e * e;
  }
  // Divided by the number of rows, not by the residual degrees of freedom (rows minus 4), since
  // the starting value of s_e checked against it uses that divisor.
  meanSquare = sse / static_cast<double>(rows.size());
  return beta;
}

TEST(LatentRegressorModel, StartingValues) {
  struct Case {
    const char* outcome;
    bool probit;
    bool allGiven;
  };
  for (const Case& c : {Case{"Y", false, true}, Case{"Y", false, false}, Case{"YB", true, true},
                        Case{"YB", true, false}}) {
    SCOPED_TRACE(std::string(c.outcome) + (c.allGiven ? ", all given" : ", least squares"));
    auto db = LoadLatentDataset("small.dct");
    auto spec = MakeSpec(*db, c.outcome, true);
    // With no iterations allowed the run ends with theta still at its starting values, which is
    // what lets the test read them. The variance is not needed and is skipped.
    spec->MaxIterations = 0;
    spec->SkipVariance = 1;
    const int n = c.probit ? 8 : 9;
    std::vector<double> given;
    // Multiples of 1/8 (0.125, 0.25, ...) are exact in binary and differ from one another, so
    // exact comparison is possible and a value put in the wrong place is noticed.
    for (int j = 0; j < n; ++j) given.push_back(0.125 * (j + 1));
    spec->StartValues = given;
    spec->StartValueGiven.assign(static_cast<std::size_t>(n), 1);
    // Withdrawing one value, the third of b, is enough to drop them all: the expectations below
    // are the least-squares values for every parameter, not just for the one that is missing.
    if (!c.allGiven) spec->StartValueGiven[2] = 0;
    std::unique_ptr<LatentRegressorModel> model;
    if (c.probit)
      model = std::make_unique<MmlProbitLatentIndepModel>(std::move(spec));
    else
      model = std::make_unique<MmlRegLatentIndepModel>(std::move(spec));
    ASSERT_EQ(model->Run(), 0) << StatusText(*model);
    const Matrix& theta = model->GetTheta();
    if (c.allGiven) {
      for (int j = 0; j < n; ++j) EXPECT_EQ(theta.At(j, 0), given[static_cast<std::size_t>(j)]);
      continue;
    }
    // Looked up after the run, together with ValidMarks below, because both are read from the spec
    // as the model has left it. The latent variable's column supplies the fourth regressor of the
    // check.
    const int latent = model->GetModelSpec()->FindLatentVariable();
    ASSERT_GE(latent, 0);
    double meanSquare = 0.0;
    const auto beta = LeastSquares(*db, model->GetModelSpec()->ValidMarks, c.outcome, latent, meanSquare);
    // b and λ from the fit as they stand (the probit's too: linear-probability
    // coefficients, not rescaled), c = 0, s_t = 1, s_e its root mean square error.
    for (int j = 0; j < 3; ++j) QV_EXPECT_NEAR(theta.At(j, 0), beta[static_cast<std::size_t>(j)], test::tol::kDecomposition);
    for (int j = 3; j < 6; ++j) EXPECT_EQ(theta.At(j, 0), 0.0);
    // The latent estimate is the last regressor, so its coefficient is beta[3], while in theta λ
    // comes after both blocks of three, at index 6.
    QV_EXPECT_NEAR(theta.At(6, 0), beta[3], test::tol::kDecomposition);
    EXPECT_EQ(theta.At(7, 0), 1.0);
    if (!c.probit) {
      QV_EXPECT_NEAR(theta.At(8, 0), std::sqrt(meanSquare), test::tol::kDecomposition);
    }
  }
}

// ---- Failures and reflections -----------------------------------------------------------

TEST(LatentRegressorModel, NegativeStandardDeviationsAreReflectedAndZeroEndsTheRun) {
  auto db = LoadLatentDataset("small.dct");
  MmlRegLatentIndepModel model(MakeSpec(*db, "Y", true));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  // The reference is to the model's own vector, so values written through it are what the next
  // pass evaluates, and what the pass changes is visible here. With three model columns s_t is at
  // index 7 and s_e at index 8.
  Matrix& theta = const_cast<Matrix&>(model.GetTheta());
  const double st = theta.At(7, 0), se = theta.At(8, 0);
  const double logL = model.GetLogLikelihood();
  theta.At(7, 0) = -st;
  theta.At(8, 0) = -se;
  // The pass evaluates ln L at the theta it finds. Turning both signs back restores the bits of
  // the finished run, so ln L is expected to be identical and not merely close.
  ASSERT_EQ(model.RunIterationPass(), 0);
  EXPECT_EQ(theta.At(7, 0), st);
  EXPECT_EQ(theta.At(8, 0), se);
  EXPECT_EQ(model.GetLogLikelihood(), logL);
  // Zero has no reflection that would help, so the pass has to end with its code and leave the
  // message in the status.
  theta.At(8, 0) = 0.0;
  EXPECT_EQ(model.RunIterationPass(), LatentRegressorModel::kSdNotPositiveCode);
  EXPECT_EQ(StatusText(model), texts::kSdNotPositive);
}

TEST(LatentRegressorModel, ARunWithoutSubtestFailsWithItsMessage) {
  auto db = LoadLatentDataset("small.dct");
  auto spec = MakeSpec(*db, "Y", true);
  // The rest of the spec stays usable, so the missing quadrature record is the only possible cause
  // of the failure. The test then checks all the ways a caller can learn of it: the return code,
  // the failed flag, the absence of results and the message.
  spec->Quadrecords.clear();
  MmlRegLatentIndepModel model(std::move(spec));
  EXPECT_NE(model.Run(), 0);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_FALSE(model.HasResults());
  EXPECT_EQ(StatusText(model), texts::kNeedsSubtest);
}

// ---- Names, page, labels, simulation output ----------------------------------------------

TEST(LatentRegressorModel, NamesCommandsAndParameterPage) {
  auto db = LoadLatentDataset("small.dct");
  struct Case {
    std::unique_ptr<LatentRegressorModel> model;
    int code;
    const char* longName;
    const char* shortName;
  };
  Case cases[2];
  cases[0] = {std::make_unique<MmlRegLatentIndepModel>(MakeSpec(*db, "Y", true)), 46, "MML Reg Indep", "MMLRegI"};
  cases[1] = {std::make_unique<MmlProbitLatentIndepModel>(MakeSpec(*db, "YB", true)), 47, "MML Probit (Latent indep)",
              "MMLProbitI"};
  for (Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.model->GetModelSpec()->TypeCode, c.code);
    EXPECT_EQ(c.model->GetModelSpec()->GetLongName(), c.longName);
    EXPECT_EQ(c.model->GetShortName(), c.shortName);
    std::vector<int> ids;
    std::vector<std::string> names;
    int id = 0;
    std::string text;
    // FirstCommand rewinds the list, and NextCommand returns 0 as long as it has filled id and
    // text with a further entry. The order counts: names[6] and names[7] are the texts of the ids
    // 708 and 725.
    for (c.model->FirstCommand(); c.model->NextCommand(id, text) == 0;) {
      ids.push_back(id);
      names.push_back(text);
    }
    EXPECT_EQ(ids, (std::vector<int>{724, 720, 718, 719, 714, 717, 708, 725}));
    EXPECT_EQ(names[6], "&T-Tests");
    EXPECT_EQ(names[7], "&Wald test for multiple parameters");
    ParamInputSpec page;
    c.model->GetParamInputSpec(page);
    EXPECT_EQ(page.IndependentList, 0x4Du);
    EXPECT_EQ(page.DependentList, 0x8Bu);
    EXPECT_EQ(page.DesignLists, 0x1u);
    EXPECT_EQ(page.ConstantOption, 0x1u);
    EXPECT_EQ(page.CutScores, 0x0u);
    EXPECT_EQ(page.OptimizationSettings, 0x1u);
    EXPECT_EQ(page.StartValuesButton, 0x0u);
    EXPECT_EQ(page.ByList, 0xA3u);
    EXPECT_EQ(page.ByCaption, "Independent Subtest");
    EXPECT_EQ(page.ReplicateList, 0x0u);
    EXPECT_EQ(page.TooFewCasesChoice, 0x0u);
  }
}

TEST(LatentRegressorModel, ParameterLabelsByModelAndTerms) {
  struct Case {
    const char* name;
    bool probit;
    bool constant;
    std::vector<std::string> covariates;
    std::vector<std::string> labels;
  };
  // The labels follow the estimate vector, so the terms of the model row appear twice, first for b
  // and then for c. For the probit with a constant and X2 that is k = 2, with λ at index 4 and s_t
  // at index 5, six labels in all.
  const Case cases[] = {
      {"regression", false, true, {"X1", "X2"},
       {"Constant", "Prior score", "Second language", "Constant", "Prior score", "Second language", "Latent trait",
        "SD latent trait", "SD residual"}},
      {"regression without constant", false, false, {"X1"},
       {"Prior score", "Prior score", "Latent trait", "SD latent trait", "SD residual"}},
      {"regression, constant only", false, true, {},
       {"Constant", "Constant", "Latent trait", "SD latent trait", "SD residual"}},
      {"probit", true, true, {"X2"},
       {"Constant", "Second language", "Constant", "Second language", "Latent trait", "SD latent trait"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = LoadLatentDataset("small.dct");
    auto spec = MakeSpec(*db, c.probit ? "YB" : "Y", true, c.constant, c.covariates);
    spec->Convergence = 1e-8;
    std::unique_ptr<LatentRegressorModel> model;
    if (c.probit)
      model = std::make_unique<MmlProbitLatentIndepModel>(std::move(spec));
    else
      model = std::make_unique<MmlRegLatentIndepModel>(std::move(spec));
    ASSERT_EQ(model->Run(), 0) << StatusText(*model);
    ASSERT_EQ(model->GetParameterCount(), static_cast<int>(c.labels.size()));
    for (int i = 0; i < model->GetParameterCount(); ++i)
      EXPECT_EQ(model->NewParameterLabel(i), c.labels[static_cast<std::size_t>(i)]) << i;
    for (int j = 0; j < model->GetParameterCount(); ++j) EXPECT_GT(StandardError(*model, j), 0.0) << j;
    // The table's rows after the headings: the outcome equation (b, λ, with the
    // regression its "Root MSE"), the ability equation's heading, c and "Root MSE" of s_t;
    // every coefficient's estimate cell carries its parameter index, the two standard
    // deviations' do not.
    struct Row {
      std::string label;
      int index;  // -1: not an estimate row
      bool marked;
    };
    const int k = static_cast<int>(c.covariates.size()) + (c.constant ? 1 : 0);
    // The table is not in vector order: s_e, last in the vector, is printed with the outcome
    // equation, ahead of c and s_t. The regression with k = 3 gives 3 + 1 + 1 + 1 + 3 + 1 = 10
    // rows, the probit one fewer because it has no residual deviation.
    std::vector<Row> rows;
    for (int j = 0; j < k; ++j) rows.push_back({c.labels[static_cast<std::size_t>(j)], j, true});
    rows.push_back({"Mathematics, Number", 2 * k, true});
    if (!c.probit) rows.push_back({"Root MSE", 2 * k + 2, false});
    rows.push_back({"Latent trait against other regressors: Mathematics, Number", -1, false});
    for (int j = 0; j < k; ++j) rows.push_back({c.labels[static_cast<std::size_t>(k + j)], k + j, true});
    rows.push_back({"Root MSE", 2 * k + 1, false});
    Table& table = model->GetResultTable();
    // The rows start at index 4, so the one after the last expected row must be empty; a surplus
    // row would otherwise go unnoticed, since the loop looks only at the expected ones.
    EXPECT_EQ(table.GetRow(4 + static_cast<int>(rows.size())).CountNonEmptyCells(), 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      SCOPED_TRACE(r);
      TableRow& line = table.GetRow(4 + static_cast<int>(r));
      EXPECT_EQ(line.GetCell(0)->GetText(), rows[r].label);
      // The heading of the ability equation is checked for its label only, as it has no estimate
      // behind it.
      if (rows[r].index < 0) continue;
      EXPECT_EQ(line.GetCell(1)->GetValue(), model->GetTheta().At(rows[r].index, 0));
      EXPECT_EQ(line.GetCell(1)->IsEstimate(), rows[r].marked);
      if (rows[r].marked) {
        EXPECT_EQ(line.GetCell(1)->GetEstimateIndex(), rows[r].index);
      }
      EXPECT_EQ(line.GetCell(2)->GetValue(), StandardError(*model, rows[r].index));
    }
  }
}

// Simulation output: every estimate with its standard error, in vector order.
TEST(LatentRegressorModel, WritesEstimatesAndStandardErrors) {
  auto db = LoadLatentDataset("small.dct");
  MmlProbitLatentIndepModel model(MakeSpec(*db, "YB", true));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  std::ostringstream out, missing;
  model.WriteEstimates(out);
  model.WriteMissingEstimates(missing);
  std::string expected, expectedMissing;
  char buffer[64];
  for (int j = 0; j < 8; ++j) {
    std::snprintf(buffer, sizeof buffer, "%12.6f %12.6f ", model.GetTheta().At(j, 0), StandardError(model, j));
    expected += buffer;
    // The missing-value text has the same layout as a real pair, 12 + 1 + 12 + 1 = 26 characters
    // per parameter, so a failed replication takes as many columns in the output as a successful
    // one: 8 · 26 = 208 here.
    expectedMissing += "99999.999900 99999.999900 ";
  }
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(missing.str(), expectedMissing);
}

// ---- Golden result tables -----------------------------------------------------------------

// With QV_UPDATE_GOLDEN=1 the golden files are written instead of compared.
TEST(LatentRegressorGolden, ResultTables) {
  struct Case {
    const char* file;
    bool probit;
    bool constant;
    const char* title;
  };
  for (const Case& c : {Case{"golden_regression.txt", false, true, "Grades on number sense"},
                        Case{"golden_regression_noconstant.txt", false, false, ""},
                        Case{"golden_probit.txt", true, true, ""}}) {
    SCOPED_TRACE(c.file);
    auto db = LoadLatentDataset("small.dct");
    auto spec = MakeSpec(*db, c.probit ? "YB" : "Y", true, c.constant);
    spec->RunTitle = c.title;
    // A criterion far above the rounding of ln L, so that the iteration count the report
    // prints does not hang on last bits, and tight enough for the printed digits.
    spec->Convergence = 1e-7;
    std::unique_ptr<LatentRegressorModel> model;
    if (c.probit)
      model = std::make_unique<MmlProbitLatentIndepModel>(std::move(spec));
    else
      model = std::make_unique<MmlRegLatentIndepModel>(std::move(spec));
    ASSERT_EQ(model->Run(), 0) << StatusText(*model);
    // Compares the whole rendered table, so a change of wording, number format or row order shows
    // up here even when the estimates have not moved.
    test::ExpectGoldenTable(model->GetResultTable(), LatentData("golden/" + std::string(c.file)));
  }
}

}  // namespace
}  // namespace qv
