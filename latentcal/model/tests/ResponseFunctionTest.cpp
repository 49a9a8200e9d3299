#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "latentcal/model/DichotomousModels.h"
#include "latentcal/model/IRTItemSpec.h"
#include "latentcal/model/IRTPriorDefaults.h"
#include "latentcal/model/tests/ItemTestSupport.h"
#include "numerics/Exceptions.h"
#include "numerics/Matrix.h"
#include "numerics/NormalDistribution.h"
#include "numerics/Random.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::MakeModelItem;
namespace tol = test::tol;

// The five-point central difference (error of order h^4): probabilities in the tails are
// differences of numbers near 1, whose rounding the plain central difference, needing a
// far smaller step, would magnify past the tolerance.
constexpr double kStep = 1e-3;
template <typename F>
double CentralDifference(F&& f, double x, double h) {
  return (f(x - 2.0 * h) - 8.0 * f(x - h) + 8.0 * f(x + h) - f(x + 2.0 * h)) / (12.0 * h);
}

// ---------------------------------------------------------------- independent closed forms

double Expit(double x) { return 1.0 / (1.0 + std::exp(-x)); }
double Phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// P_k(θ) written straight from each model's definition.
double ClosedForm(int model, const std::vector<double>& p, double D, int k, double theta) {
  const int K = static_cast<int>(p.size());
  switch (model) {
    // The wrong answer's probability (1 - c)(1 - F(u)) with 1 - F(u) = F(-u).
    case IRTItemSpec::kModel3PL: {
      const double u = D * p[0] * (theta - p[1]);
      return k == 1 ? p[2] + (1.0 - p[2]) * Expit(u) : (1.0 - p[2]) * Expit(-u);
    }
    case IRTItemSpec::kModel3PN: {
      const double u = p[0] * (theta - p[1]);
      return k == 1 ? p[2] + (1.0 - p[2]) * Phi(u) : (1.0 - p[2]) * Phi(-u);
    }
    case IRTItemSpec::kModelGRN:
    case IRTItemSpec::kModelGRL: {
      // Probability of a response in category j - 1 or below.
      const auto below = [&](int j) {
        if (j <= 0) return 0.0;
        if (j >= K) return 1.0;
        const double z = D * p[0] * (p[static_cast<std::size_t>(j)] - theta);
        return model == IRTItemSpec::kModelGRN ? Phi(z) : Expit(z);
      };
      return below(k + 1) - below(k);
    }
    case IRTItemSpec::kModelPCL: {
      std::vector<double> w(static_cast<std::size_t>(K));
      double total = 0.0;
      for (int i = 0; i < K; ++i) {
        double eta = 0.0;
        for (int v = 1; v <= i; ++v) eta += D * p[0] * (theta - p[static_cast<std::size_t>(v)]);
        total += w[static_cast<std::size_t>(i)] = std::exp(eta);
      }
      return w[static_cast<std::size_t>(k)] / total;
    }
    default:
      return 0.0;
  }
}

struct ModelCase {
  const char* name;
  int model;
  int categories;
  double D;
};

// Every response model, the normal ogive also at a scale other than 1 (where its
// derivatives must still be those of the probability it computes).
const std::vector<ModelCase> kModels = {
    {"3PL", IRTItemSpec::kModel3PL, 2, 1.7}, {"3PN D=1", IRTItemSpec::kModel3PN, 2, 1.0},
    {"3PN D=1.7", IRTItemSpec::kModel3PN, 2, 1.7}, {"PCL K=4", IRTItemSpec::kModelPCL, 4, 1.7},
    {"PCL K=2", IRTItemSpec::kModelPCL, 2, 1.0}, {"GRN K=3", IRTItemSpec::kModelGRN, 3, 1.0},
    {"GRL K=4", IRTItemSpec::kModelGRL, 4, 1.7}, {"GRL K=5", IRTItemSpec::kModelGRL, 5, 1.0},
};
const std::vector<double> kThetas = {-2.5, -0.7, 0.0, 1.3, 3.0};

// Probabilities against the closed forms; scores, second derivatives of ln P and the
// derivative of P against central differences, for each model at random parameters and
// each point.
TEST(ResponseFunction, ProbabilitiesAndDerivativesAtRandomParameters) {
  RandomSource random(20261218);
  for (const ModelCase& m : kModels) {
    for (int draw = 0; draw < 3; ++draw) {
      const std::vector<double> values = test::RandomParameters(m.model, m.categories, random);
      auto item = MakeModelItem(m.model, values, m.D);
      const IRTResponseModel& model = *item->GetResponseModel();
      IRTParameterSet& set = item->GetParameters();
      const int n = set.GetCount();
      for (double theta : kThetas) {
        SCOPED_TRACE(std::string(m.name) + " draw " + std::to_string(draw) + " theta " + std::to_string(theta));
        double sum = 0.0;
        for (int k = 0; k < m.categories; ++k) {
          const double P = model.Probability(k, theta, *item);
          QV_EXPECT_NEAR(P, ClosedForm(m.model, values, m.D, k, theta), tol::kEstimate);
          sum += P;
        }
        QV_EXPECT_NEAR(sum, 1.0, tol::kEstimate);

        for (int k = 0; k < m.categories; ++k) {
          for (int j = 0; j < n; ++j) {
            const double x = set.GetValue(j);
            const auto at = [&](double v, const std::function<double()>& f) {
              set.SetValue(j, v);
              const double r = f();
              set.SetValue(j, x);
              return r;
            };
            const double logP = CentralDifference(
                [&](double v) { return at(v, [&] { return std::log(model.Probability(k, theta, *item)); }); }, x,
                kStep);
            QV_EXPECT_NEAR(model.Score(j, k, theta, *item), logP, tol::kDerivative);
            for (int i = 0; i < n; ++i) {
              const double second = CentralDifference(
                  [&](double v) { return at(v, [&] { return model.Score(i, k, theta, *item); }); }, x, kStep);
              QV_EXPECT_NEAR(model.LogHessian(i, j, k, theta, *item), second, tol::kDerivative);
            }
          }
        }
      }
    }
  }
}

// The item's derivatives of P over its free parameters on the grid: the gradient and
// the second-derivative matrix (from the model's ln P Hessian) against central
// differences of P, for every category and for the omitted code of a 3PL.
TEST(ResponseFunction, ProbabilityGradientAndSecondDerivativeOfTheItem) {
  RandomSource random(77);
  const std::vector<double> grid = {-2.0, -0.5, 0.4, 1.9};
  for (const ModelCase& m : kModels) {
    SCOPED_TRACE(m.name);
    auto item = MakeModelItem(m.model, test::RandomParameters(m.model, m.categories, random), m.D);
    item->ComputeProbabilities(grid.data(), static_cast<int>(grid.size()));
    IRTParameterSet& set = item->GetParameters();
    std::vector<int> codes;
    for (int k = 0; k < m.categories; ++k) codes.push_back(k);
    if (m.model == IRTItemSpec::kModel3PL) codes.push_back(item->GetOmittedCode());
    for (int code : codes) {
      for (int q = 0; q < static_cast<int>(grid.size()); ++q) {
        Matrix g, h;
        item->CopyProbabilityGradient(g, code, q);
        item->CopyProbabilitySecondDerivative(h, code, q);
        // P of a code as the item defines it, recomputed at changed parameters.
        const auto P = [&] {
          item->RecomputeProbabilities();
          return item->CategoryProbability(code, q);
        };
        for (int j = 0; j < set.GetCount(); ++j) {
          const double x = set.GetValue(j);
          const auto moved = [&](double v, const std::function<double()>& f) {
            set.SetValue(j, v);
            const double r = f();
            set.SetValue(j, x);
            item->RecomputeProbabilities();
            return r;
          };
          QV_EXPECT_NEAR(g.At(j, 0), CentralDifference([&](double v) { return moved(v, P); }, x, kStep),
                         tol::kDerivative);
          // A record's weighted score: w times the derivative of ln P, added from a start
          // position on.
          Matrix scores(set.GetCount() + 2, 1);
          scores.Fill(1.0);
          EXPECT_EQ(item->AddWeightedScore(code, q, 2.5, scores, 2), set.GetCount());
          QV_EXPECT_NEAR(scores.At(j + 2, 0) - 1.0,
                         2.5 * CentralDifference([&](double v) { return moved(v, [&] { return std::log(P()); }); },
                                                 x, kStep),
                         tol::kDerivative);
          EXPECT_EQ(scores.At(1, 0), 1.0);
          for (int i = 0; i < set.GetCount(); ++i) {
            const double d2 = CentralDifference(
                [&](double v) {
                  return moved(v, [&] {
                    item->RecomputeProbabilities();
                    Matrix gi;
                    item->CopyProbabilityGradient(gi, code, q);
                    return gi.At(i, 0);
                  });
                },
                x, kStep);
            QV_EXPECT_NEAR(h.At(i, j), d2, tol::kDerivative);
          }
        }
      }
    }
  }
}

// An item on a grid with expected counts and Bayes priors on every parameter its model
// allows: the objective, its gradient and its exact Hessian.
struct ObjectiveFixture {
  std::unique_ptr<IRTItemSpec> item;
  std::vector<double> grid;

  ObjectiveFixture(const ModelCase& m, RandomSource& random, bool fixGuessing = false) {
    item = MakeModelItem(m.model, test::RandomParameters(m.model, m.categories, random), m.D);
    for (int i = 0; i < 9; ++i) grid.push_back(-3.0 + 0.75 * i);
    // Priors: the slope log-normal, locations normal, guessing beta.
    for (int j = 0; j < item->GetParameterCount(); ++j) {
      IRTPriorSpec& prior = *item->GetPrior(j);
      const double value = prior.GetValue();
      const bool guessing =
          j == 2 && (m.model == IRTItemSpec::kModel3PL || m.model == IRTItemSpec::kModel3PN);
      if (guessing) {
        prior.SetDistribution(IRTPriorSpec::kBeta);
        prior.SetMeanVariance(0.2, 0.01);
      } else {
        prior.SetDistribution(j == 0 ? IRTPriorSpec::kLogNormal : IRTPriorSpec::kNormal);
        prior.SetMeanVariance(j == 0 ? 0.1 : 0.3, j == 0 ? 0.5 : 2.0);
      }
      prior.SetStartOnly(false);
      if (guessing && fixGuessing) prior.SetFixed(true);
      prior.SetValue(value);
    }
    item->SetUpParameterSet();
    item->ComputeProbabilities(grid.data(), static_cast<int>(grid.size()));
    item->AllocateExpectedCounts(std::vector<double>(grid.size(), 0.0), static_cast<int>(grid.size()));
    for (int q = 0; q < static_cast<int>(grid.size()); ++q) {
      for (int k = 0; k < item->GetCategoryCount(); ++k) item->ExpectedCount(q, k) = 20.0 * random.Unit();
    }
  }

  const IRTResponseModel& model() const { return *item->GetResponseModel(); }
  // Moves free parameter j, evaluates, puts it back.
  double With(int j, double v, const std::function<double()>& f) {
    IRTParameterSet& set = item->GetParameters();
    const double x = set.GetValue(j);
    set.SetValue(j, v);
    const double r = f();
    set.SetValue(j, x);
    return r;
  }
  std::vector<int> FreeIndexes() const {
    std::vector<int> free;
    for (int j = 0; j < item->GetParameters().GetCount(); ++j) {
      if (!item->GetParameters().IsFixed(j)) free.push_back(j);
    }
    return free;
  }
};

TEST(ResponseFunction, ObjectiveGradientAndExactHessianMatchCentralDifferences) {
  RandomSource random(4242);
  for (bool fixGuessing : {false, true}) {
    for (const ModelCase& m : kModels) {
      SCOPED_TRACE(std::string(m.name) + (fixGuessing ? " guessing fixed" : ""));
      ObjectiveFixture f(m, random, fixGuessing);
      const std::vector<int> free = f.FreeIndexes();
      Matrix gradient, hessian;
      f.model().ObjectiveGradient(gradient, *f.item);
      // An iteration that raised F by 0.005 turns the Hessian exact.
      f.item->ResetIterationState();
      f.item->RecordIteration(1.0);
      f.item->RecordIteration(1.005);
      f.model().ObjectiveHessian(hessian, *f.item);
      ASSERT_EQ(gradient.GetRowCount(), static_cast<int>(free.size()));
      for (std::size_t a = 0; a < free.size(); ++a) {
        const int j = free[a];
        const double x = f.item->GetParameters().GetValue(j);
        const double dF = CentralDifference(
            [&](double v) { return f.With(j, v, [&] { return f.model().ObjectiveValue(*f.item); }); }, x, kStep);
        QV_EXPECT_NEAR(gradient.At(static_cast<int>(a), 0), dF, tol::kDerivative);
        // The likelihood part alone is the objective derivative.
        const double prior = f.item->GetPrior(j)->LogDensityDerivative(x);
        QV_EXPECT_NEAR(f.model().ObjectiveDerivative(j, *f.item) + prior, dF, tol::kDerivative);
        for (std::size_t b = 0; b < free.size(); ++b) {
          const double d2F = CentralDifference(
              [&](double v) {
                return f.With(j, v, [&] {
                  Matrix g;
                  f.model().ObjectiveGradient(g, *f.item);
                  return g.At(static_cast<int>(b), 0);
                });
              },
              x, kStep);
          QV_EXPECT_NEAR(hessian.At(static_cast<int>(b), static_cast<int>(a)), d2F, tol::kDerivative);
        }
      }
    }
  }
}

// The Hessian is exact only after an iteration that raised F by more than 0 and less
// than 0.01; otherwise it is minus the count-weighted sum of the scores' outer products,
// plus the priors' second derivatives.
TEST(ResponseFunction, HessianFormFollowsTheLastChangeOfTheObjective) {
  RandomSource random(9);
  ObjectiveFixture f(kModels[0], random);
  const std::vector<int> free = f.FreeIndexes();
  const int n = static_cast<int>(free.size());
  Matrix outer(n, n);
  for (int q = 0; q < static_cast<int>(f.grid.size()); ++q) {
    for (int k = 0; k < 2; ++k) {
      const double theta = f.grid[static_cast<std::size_t>(q)];
      std::vector<double> s;
      // Scores by central differences of ln P.
      for (int j : free) {
        const double x = f.item->GetParameters().GetValue(j);
        s.push_back(CentralDifference(
            [&](double v) { return f.With(j, v, [&] { return std::log(f.model().Probability(k, theta, *f.item)); }); },
            x, kStep));
      }
      for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
          outer.At(a, b) -= f.item->ExpectedCount(q, k) * s[static_cast<std::size_t>(a)] * s[static_cast<std::size_t>(b)];
        }
      }
    }
  }
  for (int a = 0; a < n; ++a) {
    const int j = free[static_cast<std::size_t>(a)];
    outer.At(a, a) += f.item->GetPrior(j)->LogDensitySecondDerivative(f.item->GetParameters().GetValue(j));
  }
  struct Case {
    double change;
    bool exact;
  };
  for (const Case& c : std::vector<Case>{{0.005, true}, {0.0, false}, {-0.003, false}, {0.01, false}, {0.5, false}}) {
    SCOPED_TRACE(c.change);
    f.item->ResetIterationState();
    f.item->RecordIteration(1.0);
    f.item->RecordIteration(1.0 + c.change);
    Matrix h;
    f.model().ObjectiveHessian(h, *f.item);
    bool matchesOuter = true;
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) matchesOuter = matchesOuter && test::Near(h.At(a, b), outer.At(a, b), tol::kDerivative);
    }
    EXPECT_EQ(matchesOuter, !c.exact);
  }
}

// Expected counts drawn from known parameters (N_q times the model's probabilities) put
// the likelihood's maximum at those parameters: repeated M-steps from other values find
// them, and no iteration lowers the objective.
TEST(ResponseFunction, MaximisationRecoversTheParametersTheCountsCameFrom) {
  struct Case {
    const char* name;
    int model;
    std::vector<double> truth;
    std::vector<double> start;
    double D;
  };
  const std::vector<Case> cases = {
      {"2PL", IRTItemSpec::kModel3PL, {1.2, 0.4, 0.0}, {0.8, -0.3, 0.0}, 1.7},
      {"3PN", IRTItemSpec::kModel3PN, {0.9, -0.5, 0.0}, {1.4, 0.2, 0.0}, 1.0},
      {"GRL", IRTItemSpec::kModelGRL, {1.1, -0.8, 0.3, 1.2}, {0.7, -0.5, 0.0, 0.6}, 1.7},
      {"GRN", IRTItemSpec::kModelGRN, {0.8, -0.6, 0.7}, {1.2, -0.2, 0.2}, 1.0},
      {"PCL", IRTItemSpec::kModelPCL, {0.9, -0.7, 0.2, 0.9}, {1.3, -0.1, 0.0, 0.4}, 1.7},
  };
  std::vector<double> grid;
  for (int i = 0; i < 21; ++i) grid.push_back(-4.0 + 0.4 * i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto truth = MakeModelItem(c.model, c.truth, c.D);
    auto item = MakeModelItem(c.model, c.start, c.D);
    if (c.model == IRTItemSpec::kModel3PL || c.model == IRTItemSpec::kModel3PN) {
      item->GetPrior(2)->SetFixed(true);
      item->SetUpParameterSet();
    }
    item->ComputeProbabilities(grid.data(), static_cast<int>(grid.size()));
    item->AllocateExpectedCounts(std::vector<double>(grid.size(), 0.0), static_cast<int>(grid.size()));
    for (int q = 0; q < static_cast<int>(grid.size()); ++q) {
      const double N = 1000.0 * NormalPdf(grid[static_cast<std::size_t>(q)]);
      for (int k = 0; k < item->GetCategoryCount(); ++k) {
        item->ExpectedCount(q, k) = N * ClosedForm(c.model, c.truth, c.D, k, grid[static_cast<std::size_t>(q)]);
      }
    }
    static_cast<void>(truth);
    double last = item->GetResponseModel()->ObjectiveValue(*item);
    for (int round = 0; round < 400; ++round) {
      item->Maximize(1e-12, 1e-10);
      const double now = item->GetResponseModel()->ObjectiveValue(*item);
      EXPECT_GE(now, last - 1e-9);
      last = now;
    }
    for (int j = 0; j < static_cast<int>(c.truth.size()); ++j) {
      EXPECT_NEAR(item->GetParameters().GetValue(j), c.truth[static_cast<std::size_t>(j)], 1e-5) << j;
    }
  }
}

// A maximisation whose steps cannot be computed ends at once with the run failure text,
// naming the item and its parameters.
TEST(ResponseFunction, AMaximisationThatCannotStepStopsWithTheFailureText) {
  auto item = MakeModelItem(IRTItemSpec::kModel3PL, {1.0, 0.5, 0.2});
  item->SetName("ITEM7");
  item->SetModel(999);
  try {
    item->Maximize(1e-4, 1e-4);
    FAIL() << "no failure";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Failed to maximize likelihood wrt item parameters: ITEM7\nParameters: 1.000000,0.500000,0.200000,");
  }
}

// An item with every parameter fixed only records its objective: nothing moves, and its
// maximisation ends at the second iteration, the first whose objective did not change.
TEST(ResponseFunction, AnItemWithEveryParameterFixedOnlyRecordsItsObjective) {
  RandomSource random(3);
  ObjectiveFixture f(kModels[0], random);
  for (int j = 0; j < 3; ++j) f.item->GetPrior(j)->SetFixed(true);
  f.item->SetUpParameterSet();
  f.item->ResetIterationState();
  EXPECT_EQ(f.model().IterateItem(*f.item), 0);
  EXPECT_EQ(f.item->GetIterationCount(), 1);
  EXPECT_EQ(f.item->GetObjective(), f.model().ObjectiveValue(*f.item));
  EXPECT_EQ(f.item->Maximize(1e-4, 1e-4), 0);
  EXPECT_EQ(f.item->GetIterationCount(), 2);
  EXPECT_EQ(f.item->GetObjectiveChange(), 0.0);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(f.item->GetParameters().GetValue(j), f.item->GetPrior(j)->GetValue());
}

// ---------------------------------------------------------------- hand-worked cases

TEST(ResponseFunction, HandWorkedProbabilities) {
  auto logistic = MakeModelItem(IRTItemSpec::kModel3PL, {1.0, 0.0, 0.0}, 1.7);
  EXPECT_DOUBLE_EQ(logistic->GetResponseModel()->Probability(1, 0.0, *logistic), 0.5);
  EXPECT_DOUBLE_EQ(logistic->GetResponseModel()->Probability(0, 0.0, *logistic), 0.5);

  auto grn = MakeModelItem(IRTItemSpec::kModelGRN, {1.0, 0.0}, 1.0);
  EXPECT_NEAR(grn->GetResponseModel()->Probability(0, 0.0, *grn), 0.5, 1e-15);
  EXPECT_NEAR(grn->GetResponseModel()->Probability(1, 0.0, *grn), 0.5, 1e-15);

  auto grl = MakeModelItem(IRTItemSpec::kModelGRL, {1.0, -1.0, 1.0}, 1.7);
  const IRTResponseModel& g = *grl->GetResponseModel();
  const double end = 1.0 / (1.0 + std::exp(1.7));
  EXPECT_NEAR(g.Probability(0, 0.0, *grl), end, 1e-15);
  EXPECT_NEAR(g.Probability(2, 0.0, *grl), end, 1e-15);
  EXPECT_NEAR(g.Probability(1, 0.0, *grl), 1.0 - 2.0 * end, 1e-15);
  // Thresholds out of order leave the middle category the floor.
  auto crossed = MakeModelItem(IRTItemSpec::kModelGRL, {1.0, 1.0, -1.0}, 1.7);
  EXPECT_EQ(crossed->GetResponseModel()->Probability(1, 0.0, *crossed), 1e-20);

  auto pcl = MakeModelItem(IRTItemSpec::kModelPCL, {1.3, 0.4, 0.4, 0.4}, 1.7);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(pcl->GetResponseModel()->Probability(k, 0.4, *pcl), 0.25, 1e-15);

  // The normal ogive's probabilities never fall below 1e-20.
  auto far = MakeModelItem(IRTItemSpec::kModel3PN, {5.0, 0.0, 0.0}, 1.0);
  EXPECT_EQ(far->GetResponseModel()->Probability(1, -30.0, *far), 1e-20);
  EXPECT_EQ(far->GetResponseModel()->Probability(0, 30.0, *far), 1e-20);
}

// The 3PL's answer for an omitted response, by treatment and number of options, at
// P = 0.5 and at P = 0.8.
TEST(ResponseFunction, OmittedResponseProbabilityRules) {
  struct Case {
    int treatment;
    int r;
    double P;
    double expected;
  };
  const std::vector<Case> cases = {
      {0, 4, 0.5, 0.5},
      {0, 4, 0.8, std::pow(0.2, 0.75) * std::pow(0.8, 0.25)},
      {0, 2, 0.8, std::sqrt(0.2 * 0.8)},
      {0, 0, 0.8, 0.2},
      {1, 4, 0.8, 0.2},
      {2, 4, 0.8, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.treatment) + "/" + std::to_string(c.r) + "/" + std::to_string(c.P));
    // b chosen so that P(0) = c.P with a = 1, c = 0, D = 1.
    auto item = MakeModelItem(IRTItemSpec::kModel3PL, {1.0, -std::log(c.P / (1.0 - c.P)), 0.0}, 1.0, c.r, c.treatment);
    EXPECT_NEAR(item->GetResponseModel()->Probability(item->GetOmittedCode(), 0.0, *item), c.expected, 1e-14);
    // Any other code that is no category counts 1.
    EXPECT_EQ(item->GetResponseModel()->Probability(9, 0.0, *item), 1.0);
  }
}

TEST(ResponseFunction, BoundsAndRepair) {
  IRTResponseModel3PL dichotomous;
  EXPECT_EQ(dichotomous.GetLowerBound(2), 0.0);
  EXPECT_EQ(dichotomous.GetUpperBound(2), 0.99999);
  EXPECT_EQ(dichotomous.GetLowerBound(1), -10.0);
  EXPECT_EQ(dichotomous.GetUpperBound(0), 10.0);
  EXPECT_EQ(dichotomous.GetParameterName(1), "Location Parameter (b)");
  EXPECT_EQ(dichotomous.GetParameterName(5), "Parameter 5");

  struct Case {
    int model;
    std::vector<double> before;
    std::vector<bool> fixed;
    std::vector<double> after;
  };
  const std::vector<Case> cases = {
      {IRTItemSpec::kModel3PL, {-0.8, -3.0, 1.25}, {false, false, false}, {0.8, -3.0, 0.25}},
      {IRTItemSpec::kModel3PL, {0.0, 1.0, -0.1}, {false, false, false}, {0.0, 1.0, 0.1}},
      {IRTItemSpec::kModel3PN, {1.0, 0.0, 1.0}, {false, false, false}, {1.0, 0.0, 1.0}},
      {IRTItemSpec::kModel3PL, {-0.8, 0.0, 1.3}, {true, false, true}, {-0.8, 0.0, 1.3}},
      {IRTItemSpec::kModelGRN, {0.0, -0.5, -1.0, 0.3}, {false, false, false, false}, {0.001, -0.5, 0.0, 0.3}},
      {IRTItemSpec::kModelGRL, {-2.0, 1.0, 0.5}, {false, true, false}, {2.0, 1.0, 1.5}},
      {IRTItemSpec::kModelPCL, {-1.0, 1.0, 0.5}, {false, false, false}, {-1.0, 1.0, 0.5}},
  };
  for (const Case& c : cases) {
    auto item = MakeModelItem(c.model, c.before);
    for (std::size_t j = 0; j < c.fixed.size(); ++j) {
      if (c.fixed[j]) item->GetPrior(static_cast<int>(j))->SetFixed(true);
    }
    item->SetUpParameterSet();
    item->GetResponseModel()->RepairParameters(item->GetParameters());
    for (std::size_t j = 0; j < c.after.size(); ++j) {
      EXPECT_NEAR(item->GetParameters().GetValue(static_cast<int>(j)), c.after[j], 1e-15) << c.model << " " << j;
    }
  }
}

// Start values and priors from the scheme: the location from the proportion right, the
// guessing prior from the number of options, thresholds from cumulative proportions.
TEST(ResponseFunction, StartValuesFromTheCounts) {
  IRTPriorDefaults scheme;
  // 3PL, r = 4 (g = 1/4): 20 right of 100 gives p below g and the start 2.0; r = 0
  // (g = 0) with half right gives InverseNormal(0.5) = 0.
  struct Case {
    int r;
    double n0, n1;
    double location;
  };
  for (const Case& c : std::vector<Case>{{4, 80.0, 20.0, 2.0}, {0, 50.0, 50.0, InverseNormalTable(0.5)},
                                         {0, 25.0, 75.0, InverseNormalTable(0.25)}}) {
    IRTItemSpec item;
    item.SetResponseOptions(c.r);
    item.SetObservedCodes({0, 1}, {c.n0, c.n1});
    item.SetModel(IRTItemSpec::kModel3PL);
    item.SetUpParameters(scheme);
    EXPECT_NEAR(item.GetParameters().GetValue(1), c.location, 1e-15) << c.r << " " << c.n1;
    if (c.r == 0) {
      EXPECT_TRUE(item.GetPrior(2)->IsFixed());
      EXPECT_EQ(item.GetParameters().GetValue(2), 0.0);
    } else {
      EXPECT_EQ(item.GetParameters().GetValue(2), 0.25);
      EXPECT_TRUE(item.GetPrior(2)->IsBayes());
      EXPECT_EQ(item.GetPrior(2)->GetDistributionName(), "Beta");
    }
    EXPECT_EQ(item.GetParameters().GetValue(0), 1.0);
  }

  // Graded models: d_j from the share of responses below category j; the logistic ones
  // rescaled by 1.7/D.
  for (double D : {1.0, 1.7}) {
    IRTItemSpec grn, grl;
    for (IRTItemSpec* item : {&grn, &grl}) {
      item->SetScale(D);
      item->SetObservedCodes({0, 1, 2}, {20.0, 50.0, 30.0});
    }
    grn.SetModel(IRTItemSpec::kModelGRN);
    grl.SetModel(IRTItemSpec::kModelGRL);
    grn.SetUpParameters(scheme);
    grl.SetUpParameters(scheme);
    EXPECT_NEAR(grn.GetParameters().GetValue(1), InverseNormalTable(0.2), 1e-15);
    EXPECT_NEAR(grn.GetParameters().GetValue(2), InverseNormalTable(0.7), 1e-15);
    EXPECT_NEAR(grl.GetParameters().GetValue(2), InverseNormalTable(0.7) * 1.7 / D, 1e-14);
  }

  // Partial credit: equal neighbouring counts start d_1 at 0.
  IRTItemSpec pcl;
  pcl.SetObservedCodes({0, 1, 2}, {40.0, 40.0, 20.0});
  pcl.SetModel(IRTItemSpec::kModelPCL);
  pcl.SetUpParameters(scheme);
  EXPECT_NEAR(pcl.GetParameters().GetValue(1), InverseNormalTable(0.5), 1e-15);
  EXPECT_NEAR(pcl.GetParameters().GetValue(1), 0.0, 1e-5);
  const double z = InverseNormalTable(0.4);
  EXPECT_NEAR(pcl.GetParameters().GetValue(2),
              InverseNormalTable(20.0 / 60.0) + NormalPdf(z) / NormalCdf(-z), 1e-14);
}

}  // namespace
}  // namespace qv
