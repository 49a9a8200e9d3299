#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/mml/MmlRegressionModel.h"
#include "procedures/mml/tests/MmlRegressionFixture.h"
#include "tests/support/SpecTestSupport.h"

namespace qv {
namespace {

using test::StatusText;

constexpr double kMissing = MmlKernel::kMissing;
constexpr int kPoints = 41;
constexpr double kMinimum = -5.0;
constexpr double kRange = 10.0;
constexpr int kItems = 20;
// The generating model: θ = 0.5 + 0.8 x + 0.6 e, x and e standard normal, so the
// population of θ has mean 0.5 and variance 0.8² + 0.6² = 1.
constexpr double kBeta0 = 0.5, kBeta1 = 0.8, kSigma = 0.6;

// Records simulated from the model with Rasch items (difficulties evenly over [-2, 2]);
// the test writes each record's point likelihoods Π_j P(u_j | t_q) and its latent point
// estimate Σ t_q p_q / Σ p_q itself, so the procedure sees only those columns.
struct Simulated {
  std::unique_ptr<CEADDatabase> db;
  std::unique_ptr<ModelSpec> spec;
  std::vector<double> x;
};

Simulated Simulate(int n, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  const auto unit = [&] { return (static_cast<double>(engine() >> 11) + 0.5) * 0x1.0p-53; };
  const auto normal = [&] { return std::sqrt(-2.0 * std::log(unit())) * std::cos(2.0 * std::numbers::pi * unit()); };
  Simulated s;
  s.db = std::make_unique<CEADDatabase>(64, "Simulated");
  auto v = std::make_unique<CVariable>();
  v->SetName("X");
  v->SetType('D');
  s.db->InsertVariable(v, true);
  s.db->AllocateRecords(s.db->SetNewVariableReserve(8 * (kPoints + 32)), n);
  s.spec = std::make_unique<ModelSpec>(s.db.get());
  s.spec->ModelVariables.Add(0);
  s.spec->Quadrecords.push_back(test::GridRecord(kPoints, kMinimum, kRange));
  s.spec->Convergence = 1e-9;
  s.spec->MaxIterations = 500;
  EXPECT_EQ(s.db->SetUpQuadrature(*s.spec), 0) << s.db->GetLastError();
  const CQuadrecord* slot = s.db->GetQuadratureSlot(s.db->GetCurrentSlot(0));
  const int latent = s.spec->FindLatentVariable();
  EXPECT_NE(slot, nullptr);
  EXPECT_GE(latent, 0);
  if (slot == nullptr || latent < 0) return s;
  std::vector<double> b(kItems);
  for (int j = 0; j < kItems; ++j) b[static_cast<std::size_t>(j)] = -2.0 + 4.0 * j / (kItems - 1);
  for (int r = 0; r < n; ++r) {
    const double x = normal();
    const double theta = kBeta0 + kBeta1 * x + kSigma * normal();
    s.x.push_back(x);
    s.db->SetValue(r, 0, x);
    std::vector<int> u(kItems);
    for (int j = 0; j < kItems; ++j)
      u[static_cast<std::size_t>(j)] = unit() < 1.0 / (1.0 + std::exp(-(theta - b[static_cast<std::size_t>(j)]))) ? 1 : 0;
    double sum = 0.0, moment = 0.0;
    for (int k = 0; k < kPoints; ++k) {
      const double t = slot->GetPoint(k);
      double p = 1.0;
      for (int j = 0; j < kItems; ++j) {
        const double p1 = 1.0 / (1.0 + std::exp(-(t - b[static_cast<std::size_t>(j)])));
        p *= u[static_cast<std::size_t>(j)] == 1 ? p1 : 1.0 - p1;
      }
      s.db->SetValue(r, slot->GetColumns()[k], p);
      sum += p;
      moment += p * t;
    }
    s.db->SetValue(r, latent, moment / sum);
  }
  return s;
}

// Rubin's combination over the plausible values of one estimate: its mean and the
// standard error sqrt(Ū + (1 + 1/M) B).
struct Combined {
  double estimate;
  double standardError;
};
Combined Combine(const std::vector<double>& q, const std::vector<double>& u) {
  const double m = static_cast<double>(q.size());
  double mean = 0.0, within = 0.0;
  for (std::size_t i = 0; i < q.size(); ++i) {
    mean += q[i] / m;
    within += u[i] / m;
  }
  double between = 0.0;
  for (double v : q) between += (v - mean) * (v - mean) / (m - 1.0);
  return {mean, std::sqrt(within + (1.0 + 1.0 / m) * between)};
}

// On 10^4 records simulated from the model, five plausible values recover the
// population's mean and variance and the regression's coefficients within two standard
// errors (Rubin's combination of the per-value sampling variances).
TEST(MmlRegressionPlausibleValues, RecoverTheGeneratingPopulation) {
  constexpr int n = 10000;
  constexpr int count = 5;
  // Each check below holds with probability about 0.95 for a sound implementation; over
  // seeds 1 to 30 about one run in seven missed one of its four checks, as it should.
  // The seed is fixed, so the test is repeatable.
  Simulated s = Simulate(n, 1);
  MmlRegressionModel model(std::move(s.spec));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  model.SetRandomSeed(4711);
  ASSERT_EQ(model.GeneratePlausibleValues(count, "pv", "Plausible value"), 0);
  CEADDatabase& db = *s.db;
  // Names from the root made unique, labels "label_i"; the posterior variables behind
  // them are system variables.
  const std::vector<std::string> names{"PV", "PV0", "PV1", "PV2", "PV3"};
  std::vector<int> index;
  for (int i = 0; i < count; ++i) {
    const int k = db.FindVariable(names[static_cast<std::size_t>(i)]);
    ASSERT_GE(k, 0) << names[static_cast<std::size_t>(i)];
    EXPECT_EQ(db.GetVariable(k)->GetLabel(), "Plausible value_" + std::to_string(i));
    index.push_back(k);
  }
  for (const char* name : {"~PSTM", "~PSTV", "~PSTSE2"}) {
    const int k = db.FindVariable(name);
    ASSERT_GE(k, 0) << name;
    EXPECT_EQ(db.GetVariableKind(k), 1) << name;
  }

  std::vector<double> means, meanU, variances, varianceU, b0, b0U, b1, b1U;
  double sx = 0.0, sxx = 0.0;
  for (double x : s.x) {
    sx += x;
    sxx += x * x;
  }
  const double xbar = sx / n;
  const double ssx = sxx - n * xbar * xbar;
  for (int k : index) {
    double sum = 0.0, sum2 = 0.0, sxy = 0.0;
    for (int r = 0; r < n; ++r) {
      const double y = db.GetValue(r, k);
      ASSERT_NE(y, kMissing);
      sum += y;
      sum2 += y * y;
      sxy += s.x[static_cast<std::size_t>(r)] * y;
    }
    const double mean = sum / n;
    const double variance = (sum2 - n * mean * mean) / (n - 1);
    means.push_back(mean);
    meanU.push_back(variance / n);
    variances.push_back(variance);
    // The sampling variance of a normal sample's variance.
    varianceU.push_back(2.0 * variance * variance / (n - 1));
    const double slope = (sxy - n * xbar * mean) / ssx;
    const double intercept = mean - slope * xbar;
    double sse = 0.0;
    for (int r = 0; r < n; ++r) {
      const double e = db.GetValue(r, k) - intercept - slope * s.x[static_cast<std::size_t>(r)];
      sse += e * e;
    }
    const double s2 = sse / (n - 2);
    b1.push_back(slope);
    b1U.push_back(s2 / ssx);
    b0.push_back(intercept);
    b0U.push_back(s2 * (1.0 / n + xbar * xbar / ssx));
  }
  const Combined mean = Combine(means, meanU);
  const Combined variance = Combine(variances, varianceU);
  const Combined intercept = Combine(b0, b0U);
  const Combined slope = Combine(b1, b1U);
  EXPECT_LT(std::abs(mean.estimate - kBeta0), 2 * mean.standardError) << mean.estimate << " ± " << mean.standardError;
  EXPECT_LT(std::abs(variance.estimate - (kBeta1 * kBeta1 + kSigma * kSigma)), 2 * variance.standardError)
      << variance.estimate << " ± " << variance.standardError;
  EXPECT_LT(std::abs(intercept.estimate - kBeta0), 2 * intercept.standardError)
      << intercept.estimate << " ± " << intercept.standardError;
  EXPECT_LT(std::abs(slope.estimate - kBeta1), 2 * slope.standardError) << slope.estimate << " ± " << slope.standardError;
  // The standard errors are those of a sample of 10^4, not something looser.
  EXPECT_LT(mean.standardError, 0.02);
  EXPECT_LT(slope.standardError, 0.02);
  // And the model's own estimates recover the generating ones.
  Matrix v;
  model.GetVarianceMatrix(v);
  EXPECT_LT(std::abs(model.GetTheta().At(1, 0) - kBeta1), 2 * std::sqrt(v.At(1, 1)));
  EXPECT_LT(std::abs(model.GetTheta().At(2, 0) - kSigma), 2 * std::sqrt(v.At(2, 2)));
}

// A record whose posterior cannot be formed (every point likelihood 0, or its x
// missing) gets missing posterior variables and plausible values, and every other
// record the very values it gets when that record is fine: the draws stay aligned.
TEST(MmlRegressionPlausibleValues, RecordsWithoutAPosteriorAreMissingAndTheDrawsStayAligned) {
  constexpr int n = 400;
  Simulated a = Simulate(n, 99);
  Simulated b = Simulate(n, 99);
  MmlRegressionModel first(std::move(a.spec));
  MmlRegressionModel second(std::move(b.spec));
  ASSERT_EQ(first.Run(), 0) << StatusText(first);
  ASSERT_EQ(second.Run(), 0) << StatusText(second);
  const CQuadrecord* slot = b.db->GetQuadratureSlot(b.db->GetCurrentSlot(0));
  ASSERT_NE(slot, nullptr);
  constexpr int zero = 7, noX = 12;
  for (int k = 0; k < kPoints; ++k) b.db->SetValue(zero, slot->GetColumns()[k], 0.0);
  b.db->SetValue(noX, 0, kMissing);
  for (MmlRegressionModel* model : {&first, &second}) {
    model->SetRandomSeed(123);
    ASSERT_EQ(model->GeneratePlausibleValues(3, "pv", "PV"), 0);
  }
  std::vector<std::string> names{"PV", "PV0", "PV1", "~PSTM", "~PSTV", "~PSTSE2"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const int ka = a.db->FindVariable(name);
    const int kb = b.db->FindVariable(name);
    ASSERT_GE(ka, 0);
    ASSERT_GE(kb, 0);
    for (int r = 0; r < n; ++r) {
      if (r == zero || r == noX) {
        EXPECT_EQ(b.db->GetValue(r, kb), kMissing) << r;
        EXPECT_NE(a.db->GetValue(r, ka), kMissing) << r;
      } else {
        EXPECT_EQ(b.db->GetValue(r, kb), a.db->GetValue(r, ka)) << r;
      }
    }
  }
}

}  // namespace
}  // namespace qv
