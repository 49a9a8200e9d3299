// The response functions of every item model and their derivatives, against R (plogis,
// pnorm and numDeriv; tests/reference/items_reference.R) and against central
// differences of the items' own log-likelihoods.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "data/store/AttributeValue.h"
#include "data/language/Keywords.h"
#include "data/items/Item.h"
#include "data/items/PolytomousItems.h"
#include "tests/support/ItemFixtures.h"
#include "numerics/Exceptions.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

namespace tol = test::tol;
using Rows = std::vector<std::vector<double>>;

Rows Reference(const std::string& name) {
  return test::ReadReferenceTable(test::TestDataPath("reference/items/" + name));
}

// numDeriv's Richardson differences hold about seven digits, and of log-probabilities
// near -100 (far out on the scale) about 1e-9 absolute; ours are closed forms.
constexpr test::Tolerance kAgainstNumDeriv{1e-6, 2e-9};

// Richardson-extrapolated central difference of f at x (steps h and h / 2).
double CentralDerivative(const std::function<double(double)>& f, double x, double h) {
  const auto d = [&](double s) { return (f(x + s) - f(x - s)) / (2 * s); };
  return (4 * d(h / 2) - d(h)) / 3;
}

// Steps of 2^-7 and 2^-8 keep theta +- h on single-precision numbers for every theta
// below, so that the float argument of Probability sees exactly the theta intended.
constexpr double kProbabilityStep = 1.0 / 128;
constexpr double kDerivativeStep = 1.0 / 1024;

// ---- Dichotomous models --------------------------------------------------------------

TEST(DichotomousItems, ProbabilitiesAndDerivativesMatchR) {
  const Rows rows = Reference("dichotomous.txt");
  ASSERT_EQ(rows.size(), 2u * 12u * 11u);
  for (const auto& row : rows) {
    const int model = static_cast<int>(row[0]);
    const double c = row[4];
    const double theta = row[5];
    const auto it = test::MakeItem(model, row[1], row[2], row[3], c, 0, {});
    const auto where = ::testing::Message() << "model " << model << " a " << row[2] << " b "
                                            << row[3] << " c " << c << " theta " << theta;
    QV_EXPECT_NEAR(it->Probability(0, static_cast<float>(theta)), row[6], tol::kProbability) << where;
    QV_EXPECT_NEAR(it->Probability(1, static_cast<float>(theta)), row[7], tol::kProbability) << where;
    // Responses 0 and 1, and the omitted code 8 (a fractional answer of credit c).
    const int responses[] = {0, 1, 8};
    for (int j = 0; j < 3; ++j) {
      QV_EXPECT_NEAR(it->DLogP(responses[j], theta), row[8 + j], kAgainstNumDeriv)
          << where << " response " << responses[j];
      QV_EXPECT_NEAR(it->D2LogP(responses[j], theta), row[11 + j], kAgainstNumDeriv)
          << where << " response " << responses[j];
    }
  }
}

struct DichotomousCase {
  int model;
  double D, a, b, c;
};

class DichotomousDifferences : public ::testing::TestWithParam<DichotomousCase> {};

// The analytic derivatives are those of u log P(1) + (1 - u) log P(0), including at
// abilities far beyond any grid, where the textbook forms divide 0 by 0.
TEST_P(DichotomousDifferences, DerivativesMatchCentralDifferences) {
  const DichotomousCase& p = GetParam();
  const auto it = test::MakeItem(p.model, p.D, p.a, p.b, p.c, 0, {});
  const double credit = static_cast<float>(p.c);
  for (const double theta : {-15.0, -8.0, -1.5, 0.0, 0.75, 3.0, 8.0, 15.0}) {
    for (const int r : {0, 1, 8}) {
      const double u = r == 8 ? credit : r;
      const auto logL = [&](double t) {
        const float tf = static_cast<float>(t);
        return u * std::log(it->Probability(1, tf)) + (1 - u) * std::log(it->Probability(0, tf));
      };
      const auto d1 = [&](double t) { return it->DLogP(r, t); };
      QV_EXPECT_NEAR(it->DLogP(r, theta), CentralDerivative(logL, theta, kProbabilityStep),
                     tol::kDerivative)
          << "theta " << theta << " response " << r;
      QV_EXPECT_NEAR(it->D2LogP(r, theta), CentralDerivative(d1, theta, kDerivativeStep),
                     tol::kDerivative)
          << "theta " << theta << " response " << r;
    }
  }
}

// Names the case in test names by its parameters; the default would print the bytes of
// the struct, padding included.
void PrintTo(const DichotomousCase& c, std::ostream* os) {
  *os << "model " << c.model << " D " << c.D << " a " << c.a << " b " << c.b << " c " << c.c;
}

INSTANTIATE_TEST_SUITE_P(Models, DichotomousDifferences,
                         ::testing::Values(DichotomousCase{101, 1.7, 1.0, 0.0, 0.2},
                                           DichotomousCase{101, 1.7, 2.0, -1.25, 0.0},
                                           DichotomousCase{101, 1.0, 0.5, 2.5, 0.35},
                                           DichotomousCase{102, 1.0, 1.0, 0.0, 0.2},
                                           DichotomousCase{102, 1.0, 2.0, 1.25, 0.0},
                                           DichotomousCase{102, 1.0, 0.625, -2.0, 0.1}));

// Minus the expected second derivative is the Fisher information of the response:
// (D a)^2 (P - c)^2 (1 - P) / ((1 - c)^2 P) for 3PL, a^2 (1 - c)^2 phi^2 / (P (1 - P)) for
// 3PN.
TEST(DichotomousItems, ExpectedSecondDerivativeIsMinusTheInformation) {
  const float a = 1.25f, b = -0.5f, c = 0.1875f, D = 1.7f;
  const item3pl logistic(a, b, c, 8, D);
  const item3pn normal(a, b, c, 8);
  for (const double theta : {-3.0, -0.5, 0.0, 1.25, 4.0}) {
    const double da = static_cast<double>(D) * a;
    const double L = 1 / (1 + std::exp(-da * (theta - b)));
    const double p = c + (1 - c) * L;
    const double info3pl = da * da * (p - c) * (p - c) * (1 - p) / ((1 - c) * (1 - c) * p);
    QV_EXPECT_NEAR(-logistic.ExpectedSecondDerivative(theta), info3pl, tol::kEstimate) << theta;

    const double x = a * (theta - b);
    const double phi = std::exp(-x * x / 2) / std::sqrt(2 * std::numbers::pi);
    const double q = c + (1 - c) * 0.5 * std::erfc(-x / std::numbers::sqrt2);
    const double info3pn = a * a * (1 - c) * (1 - c) * phi * phi / (q * (1 - q));
    QV_EXPECT_NEAR(-normal.ExpectedSecondDerivative(theta), info3pn, tol::kEstimate) << theta;
  }
}

// Far out the normal-ogive item's probability of the unlikely answer underflows to 0;
// its log-likelihood still has the slope of the normal hazard, about a x, not 0/0.
TEST(DichotomousItems, NormalOgiveDerivativesStayFiniteWhereTheProbabilityUnderflows) {
  const item3pn it(2.0f, 0.0f, 0.0f, 8);
  const double theta = 40.0;  // x = 80: Phi(-80) is below the smallest double
  ASSERT_EQ(it.Probability(0, static_cast<float>(theta)), 0.0);
  const double x = 80.0;
  // phi(x) / (1 - Phi(x)) = x + 1/x - 2/x^3 + 10/x^5 - ...
  const double hazard = x + 1 / x - 2 / std::pow(x, 3) + 10 / std::pow(x, 5);
  QV_EXPECT_NEAR(it.DLogP(0, theta), -2.0 * hazard, tol::kEstimate);
  EXPECT_TRUE(std::isfinite(it.D2LogP(0, theta)));
  EXPECT_LT(it.D2LogP(0, theta), 0.0);
  QV_EXPECT_NEAR(it.DLogP(1, theta), 0.0, tol::kDerivative);
  // The same for the logistic model: its derivatives never overflow.
  const item3pl logistic(2.0f, 0.0f, 0.0f, 8, 1.7f);
  for (const double t : {-500.0, 500.0}) {
    for (const int r : {0, 1}) {
      EXPECT_TRUE(std::isfinite(logistic.DLogP(r, t))) << t << " " << r;
      EXPECT_TRUE(std::isfinite(logistic.D2LogP(r, t))) << t << " " << r;
    }
  }
  const double da = 2.0 * 1.7f;  // the slope of the logistic's log far out is D a
  QV_EXPECT_NEAR(logistic.DLogP(0, 500.0), -da, tol::kEstimate);
  QV_EXPECT_NEAR(logistic.DLogP(1, -500.0), da, tol::kEstimate);
}

// ---- Polytomous models ---------------------------------------------------------------

TEST(PolytomousItems, ProbabilitiesAndDerivativesMatchR) {
  const Rows rows = Reference("polytomous.txt");
  ASSERT_EQ(rows.size(), 3u * 10u * 11u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 16u + 33u);
    const int model = static_cast<int>(row[0]);
    const int m = static_cast<int>(row[4]);
    const double theta = row[15];
    const auto it = test::MakeItem(model, row[1], row[2], row[3], 0, m, test::StepsOf(row, 5, m));
    ASSERT_EQ(it->GetCategories(), m + 1);
    const auto where = ::testing::Message() << "model " << model << " a " << row[2] << " b " << row[3]
                                            << " m " << m << " theta " << theta;
    for (int k = 0; k <= m; ++k) {
      const auto col = static_cast<std::size_t>(16 + k);
      QV_EXPECT_NEAR(it->Probability(k, static_cast<float>(theta)), row[col], tol::kProbability)
          << where << " k " << k;
      QV_EXPECT_NEAR(it->DLogP(k, theta), row[col + 11], kAgainstNumDeriv) << where << " k " << k;
      QV_EXPECT_NEAR(it->D2LogP(k, theta), row[col + 22], kAgainstNumDeriv) << where << " k " << k;
    }
  }
}

struct PolytomousCase {
  int model;
  double D, a, b;
  std::vector<float> steps;
};

class PolytomousDifferences : public ::testing::TestWithParam<PolytomousCase> {};

TEST_P(PolytomousDifferences, DerivativesMatchCentralDifferences) {
  const PolytomousCase& p = GetParam();
  const int m = static_cast<int>(p.steps.size());
  const auto it = test::MakeItem(p.model, p.D, p.a, p.b, 0, m, p.steps);
  double sumAtExtreme = 0.0;
  for (const double theta : {-12.0, -5.5, -1.0, 0.0, 0.25, 2.0, 5.5, 12.0}) {
    double total = 0.0;
    for (int k = 0; k <= m; ++k) {
      total += it->Probability(k, static_cast<float>(theta));
      const auto logP = [&](double t) { return std::log(it->Probability(k, static_cast<float>(t))); };
      const auto d1 = [&](double t) { return it->DLogP(k, t); };
      QV_EXPECT_NEAR(it->DLogP(k, theta), CentralDerivative(logP, theta, kProbabilityStep),
                     tol::kDerivative)
          << "theta " << theta << " k " << k;
      QV_EXPECT_NEAR(it->D2LogP(k, theta), CentralDerivative(d1, theta, kDerivativeStep),
                     tol::kDerivative)
          << "theta " << theta << " k " << k;
    }
    QV_EXPECT_NEAR(total, 1.0, tol::kLinearAlgebra) << "theta " << theta;
    if (std::fabs(theta) == 12.0) sumAtExtreme += total;
  }
  QV_EXPECT_NEAR(sumAtExtreme, 2.0, tol::kLinearAlgebra);
}

// Names the case in test names by its parameters; the default would print the bytes of
// the struct, the heap address of the steps and padding included.
void PrintTo(const PolytomousCase& c, std::ostream* os) {
  *os << "model " << c.model << " D " << c.D << " a " << c.a << " b " << c.b << " with "
      << c.steps.size() << " steps";
}

INSTANTIATE_TEST_SUITE_P(
    Models, PolytomousDifferences,
    ::testing::Values(PolytomousCase{103, 1.7, 1.0, 0.0, {0.5, -0.25}},
                      PolytomousCase{103, 1.0, 2.0, 0.75, {1.5, 0.25, -0.5, -1.75}},
                      PolytomousCase{103, 1.7, 0.5, -1.0, {-2.0, 2.0, -1.0, 1.0, 0.0, 0.5, -0.5, 1.5,
                                                            -1.5, 0.25}},
                      PolytomousCase{106, 1.7, 1.0, 0.0, {1.0, -1.0}},
                      PolytomousCase{106, 1.0, 2.0, 0.5, {1.75, 0.5, 0.375, -1.25}},
                      PolytomousCase{105, 1.0, 1.0, 0.0, {1.0, -1.0}},
                      PolytomousCase{105, 1.0, 1.5, -0.25, {1.25, 0.5, 0.375, -1.5}}));

// Minus the expected second derivative of a partial credit item is (D a)^2 times the
// variance of the category, a closed form from the category probabilities.
TEST(PolytomousItems, PartialCreditExpectedSecondDerivativeIsTheScaledVariance) {
  const std::vector<float> d = {0.5f, -0.25f, 1.0f};
  const itempcl it(1.25f, 0.5f, d, 3, 8, 1.7f);
  for (const double theta : {-2.0, 0.0, 0.75, 3.0}) {
    double s = 0.0, e[4] = {1.0, 0, 0, 0}, total = 1.0;
    const double da = 1.7f * 1.25;
    for (int k = 1; k <= 3; ++k) {
      s += da * (theta - 0.5 + d[static_cast<std::size_t>(k - 1)]);
      e[k] = std::exp(s);
      total += e[k];
    }
    double mean = 0.0, second = 0.0;
    for (int k = 0; k <= 3; ++k) {
      mean += k * e[k] / total;
      second += k * k * e[k] / total;
    }
    QV_EXPECT_NEAR(-it.ExpectedSecondDerivative(theta), da * da * (second - mean * mean),
                   tol::kEstimate)
        << theta;
    QV_EXPECT_NEAR(it.ExpectedScore(theta), mean, tol::kEstimate) << theta;
  }
}

TEST(PolytomousItems, PartialCreditDoesNotOverflowAtExtremeArguments) {
  // D a (theta - b + d) sums to thousands: a plain softmax would divide inf by inf.
  const std::vector<float> d = {1.0f, 0.5f, 0.0f};
  const itempcl it(40.0f, 0.0f, d, 3, 8, 1.7f);
  for (const float theta : {-30.0f, 30.0f}) {
    double total = 0.0;
    for (int k = 0; k <= 3; ++k) {
      const double p = it.Probability(k, theta);
      EXPECT_TRUE(std::isfinite(p)) << theta << " " << k;
      total += p;
      EXPECT_TRUE(std::isfinite(it.DLogP(k, theta))) << theta << " " << k;
      EXPECT_TRUE(std::isfinite(it.D2LogP(k, theta))) << theta << " " << k;
    }
    QV_EXPECT_NEAR(total, 1.0, tol::kLinearAlgebra);
  }
  EXPECT_EQ(it.Probability(3, 30.0f), 1.0);
  EXPECT_EQ(it.Probability(0, -30.0f), 1.0);
}

// A middle graded category of probability exactly 0 (two equal steps) gives the
// numerator instead of 0/0, in both graded forms.
TEST(PolytomousItems, ZeroProbabilityMiddleCategoryGivesNoNaN) {
  const std::vector<float> d = {0.5f, 0.5f, -1.0f};
  const itemgrn normal(1.0f, 0.0f, d, 3, 8);
  const itemgrl logistic(1.0f, 0.0f, d, 3, 8, 1.7f);
  for (const item* it : {static_cast<const item*>(&normal), static_cast<const item*>(&logistic)}) {
    EXPECT_EQ(it->Probability(1, 0.25f), 0.0);
    EXPECT_EQ(it->DLogP(1, 0.25), 0.0);
    EXPECT_EQ(it->D2LogP(1, 0.25), 0.0);
  }
  // The end categories of the normal form keep their hazard slope where Phi underflows.
  const std::vector<float> one = {0.0f};
  const itemgrn far(1.0f, 0.0f, one, 1, 8);
  ASSERT_EQ(far.Probability(0, 60.0f), 0.0);
  const double x = 60.0;
  QV_EXPECT_NEAR(far.DLogP(0, 60.0), -(x + 1 / x - 2 / std::pow(x, 3) + 10 / std::pow(x, 5)),
                 tol::kEstimate);
}

// ---- The cases every reader of the models relies on -----------------------------------

TEST(ItemModels, WorkedValues) {
  const double L1 = 1 / (1 + std::exp(-1.0));
  const double c = 0.2f;  // as the item holds it
  const std::vector<float> zero = {0.0f, 0.0f};
  const std::vector<float> steps = {1.0f, -1.0f};
  const item3pl it(1.0f, 0.0f, 0.2f, 8, 1.7f);
  const itempcl pcl(1.0f, 0.0f, zero, 2, 8, 1.0f);
  const itemgrl grl(1.0f, 0.0f, steps, 2, 8, 1.0f);
  struct Case {
    const char* what;
    double actual, expected;
  } cases[] = {
      {"3PL P(1) at b", it.Probability(1, 0.0f), c + (1 - c) / 2},
      {"3PL P(0) at b", it.Probability(0, 0.0f), (1 - c) / 2},
      {"3PL category 5", it.Probability(5, 0.0f), 1.0},
      {"3PL slope at b, c = 0", item3pl(1.0f, 0.0f, 0.0f, 8, 1.7f).DLogP(1, 0.0), 1.7f / 2.0},
      {"PCL equal steps, category 0", pcl.Probability(0, 0.0f), 1.0 / 3},
      {"PCL equal steps, category 1", pcl.Probability(1, 0.0f), 1.0 / 3},
      {"PCL equal steps, category 2", pcl.Probability(2, 0.0f), 1.0 / 3},
      {"PCL category -1", pcl.Probability(-1, 0.0f), 1.0},
      {"PCL category 3", pcl.Probability(3, 0.0f), 1.0},
      {"GRL category 0", grl.Probability(0, 0.0f), 1 - L1},
      {"GRL category 1", grl.Probability(1, 0.0f), L1 - (1 - L1)},
      {"GRL category 2", grl.Probability(2, 0.0f), 1 - L1},
  };
  for (const Case& x : cases) QV_EXPECT_NEAR(x.actual, x.expected, tol::kProbability) << x.what;
}

TEST(ItemModels, ResponsesOutsideTheCategoriesCarryNoInformation) {
  const std::vector<float> steps = {0.5f, 0.0f, -0.5f};
  const auto a = test::MakeItem(101, 1.7, 1.0, 0.0, 0.2, 0, {});
  const auto b = test::MakeItem(102, 1.0, 1.0, 0.0, 0.2, 0, {});
  const auto c = test::MakeItem(103, 1.7, 1.0, 0.0, 0.0, 3, steps);
  const auto d = test::MakeItem(105, 1.0, 1.0, 0.0, 0.0, 3, steps);
  const auto e = test::MakeItem(106, 1.7, 1.0, 0.0, 0.0, 3, steps);
  for (item* it : {a.get(), b.get(), c.get(), d.get(), e.get()}) {
    it->FillProbabilityTable(34, -4.0f, 8.0f);
    const int top = it->GetCategories();
    for (const int r : {127, -1, top, 9}) {
      EXPECT_EQ(it->TableLikelihood(r, 5), 1.0) << it->GetKind() << " response " << r;
      EXPECT_EQ(it->DLogP(r, 0.3), 0.0) << it->GetKind() << " response " << r;
      EXPECT_EQ(it->D2LogP(r, 0.3), 0.0) << it->GetKind() << " response " << r;
      EXPECT_EQ(it->ObservedScore(r, true), 0.0) << it->GetKind() << " response " << r;
      EXPECT_FALSE(it->IsValidResponse(r));
    }
    for (int r = 0; r < top; ++r) {
      EXPECT_EQ(it->TableLikelihood(r, 5), it->GetProbabilityTable().At(r, 5));
      EXPECT_EQ(it->ObservedScore(r, false), r);
    }
  }
}

TEST(ItemModels, OmittedResponses) {
  // Dichotomous: a fractional correct answer of credit c, (1 - P)^(1 - c) P^c.
  item3pl guess(1.0f, 0.0f, 0.2f, 8, 1.7f);
  guess.FillProbabilityTable(3, -1.0f, 2.0f);  // point 1 is theta = 0, where P = c + (1 - c) / 2
  const double c = 0.2f;
  const double p = c + (1 - c) / 2;  // 0.6 but for c's single precision
  QV_EXPECT_NEAR(guess.TableLikelihood(8, 1), std::pow(1 - p, 1 - c) * std::pow(p, c),
                 tol::kProbability);
  EXPECT_EQ(guess.ObservedScore(8, true), 0.2f);
  EXPECT_EQ(guess.ObservedScore(8, false), 0.0);
  // With c = 0 an omitted answer is a wrong one.
  item3pl plain(1.0f, 0.0f, 0.0f, 8, 1.7f);
  plain.FillProbabilityTable(3, -1.0f, 2.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plain.TableLikelihood(8, i), plain.TableLikelihood(0, i));
  EXPECT_EQ(plain.DLogP(8, 0.4), plain.DLogP(0, 0.4));

  // Polytomous: counted as category 0 in the table, no information in the derivatives.
  const std::vector<float> steps = {0.5f, 0.0f, -0.5f};
  itemgrn graded(1.0f, 0.0f, steps, 3, 8);
  graded.FillProbabilityTable(34, -4.0f, 8.0f);
  EXPECT_EQ(graded.TableLikelihood(8, 20), graded.TableLikelihood(0, 20));
  EXPECT_EQ(graded.DLogP(8, 0.5), 0.0);
  EXPECT_EQ(graded.D2LogP(8, 0.5), 0.0);
  EXPECT_EQ(graded.ObservedScore(8, true), 0.0);
}

TEST(ItemModels, ProbabilityTableFollowsTheGrid) {
  item3pl it;  // as created by class name
  EXPECT_EQ(it.GetPoints(), 0);
  EXPECT_EQ(it.GetProbabilityTable().GetSize(), 0);
  it = item3pl(1.0f, 0.5f, 0.1f, 8, 1.7f);
  it.FillProbabilityTable(34, -4.0f, 8.0f);
  const Matrix& table = it.GetProbabilityTable();
  ASSERT_EQ(table.GetRowCount(), 2);
  ASSERT_EQ(table.GetColumnCount(), 34);
  EXPECT_EQ(it.GetPoints(), 34);
  EXPECT_EQ(it.GetMinimum(), -4.0f);
  EXPECT_EQ(it.GetRange(), 8.0f);
  // The grid is accumulated in single precision from the minimum.
  float theta = -4.0f;
  const float step = 8.0f / 33.0f;
  for (int i = 0; i < 34; ++i) {
    EXPECT_EQ(table.At(0, i), it.Probability(0, theta)) << i;
    EXPECT_EQ(table.At(1, i), it.Probability(1, theta)) << i;
    theta = theta + step;
  }
  EXPECT_EQ(table.At(1, 0), it.Probability(1, -4.0f));
  // A point beyond the filled table is the caller's fault, not a stray read.
  EXPECT_THROW(it.TableLikelihood(1, 34), FatalErrorException);
  EXPECT_THROW(it.TableLikelihood(1, -1), FatalErrorException);
  // No points: nothing filled, the grid recorded.
  it.FillProbabilityTable(0, -2.0f, 4.0f);
  EXPECT_EQ(it.GetPoints(), 0);
  EXPECT_EQ(table.GetColumnCount(), 34);
}

TEST(ItemModels, TableIsRefusedAfterTheStepsGrew) {
  std::vector<float> steps = {0.5f};
  itempcl it(1.0f, 0.0f, steps, 1, 8, 1.7f);
  it.FillProbabilityTable(5, -2.0f, 4.0f);
  AttributeValue step3("IPD3", dict::kIpd1 + 2);
  step3.SetDouble(0.25);
  ASSERT_TRUE(it.SetParameter(step3));
  ASSERT_EQ(it.GetCategories(), 4);
  EXPECT_THROW(it.TableLikelihood(3, 0), FatalErrorException);
  it.FillProbabilityTable(5, -2.0f, 4.0f);
  EXPECT_EQ(it.TableLikelihood(3, 0), it.Probability(3, -2.0f));
}

}  // namespace
}  // namespace qv
