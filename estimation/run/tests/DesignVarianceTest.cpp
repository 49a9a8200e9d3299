#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/run/DesignVariance.h"
#include "estimation/run/tests/WarningSink.h"
#include "numerics/Matrix.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::WarningSink;

// One stratum of a design: its code and weight and its PSU totals (p values each).
struct Stratum {
  double code;
  double weight;
  std::vector<std::vector<double>> psus;
};

struct Design {
  int p;
  std::vector<Stratum> strata;
};

// The ways a caller can hand a stratum over.
enum class Form {
  kScatter,         // the scatter of the PSU totals, formed here
  kPsus,            // the PSU totals, dense
  kSparsePsus,      // the PSU totals' non-zero entries, as raw moments
  kRecordProducts,  // Σ z z' of the PSU totals, as for records that are PSUs
};

struct FormCase {
  const char* name;
  Form form;
  DesignVariance::Accumulation accumulation;
};
void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }

constexpr DesignVariance::Accumulation kInOrder = DesignVariance::Accumulation::kInOrder;
constexpr DesignVariance::Accumulation kSymmetric = DesignVariance::Accumulation::kSymmetric;

const FormCase kForms[] = {
    {"ScatterInOrder", Form::kScatter, kInOrder},
    {"ScatterSymmetric", Form::kScatter, kSymmetric},
    {"PsusInOrder", Form::kPsus, kInOrder},
    {"PsusSymmetric", Form::kPsus, kSymmetric},
    {"SparsePsusInOrder", Form::kSparsePsus, kInOrder},
    {"SparsePsusSymmetric", Form::kSparsePsus, kSymmetric},
    {"RecordProductsInOrder", Form::kRecordProducts, kInOrder},
    {"RecordProductsSymmetric", Form::kRecordProducts, kSymmetric},
};

std::vector<double> StratumTotal(const Stratum& stratum, int p) {
  std::vector<double> total(static_cast<std::size_t>(p), 0.0);
  for (const auto& z : stratum.psus)
    for (std::size_t i = 0; i < total.size(); ++i) total[i] += z[i];
  return total;
}

std::vector<int> NonZero(const std::vector<double>& v) {
  std::vector<int> cells;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] != 0.0) cells.push_back(static_cast<int>(i));
  return cells;
}

// Forms the meat of the design through the form asked for.
DesignVariance Meat(const Design& design, const FormCase& c, qvBaseModel* warnings, int threads = 1) {
  const auto up = static_cast<std::size_t>(design.p);
  std::vector<double> overall(up, 0.0);
  double weight = 0.0;
  for (const Stratum& stratum : design.strata) {
    const std::vector<double> total = StratumTotal(stratum, design.p);
    for (std::size_t i = 0; i < up; ++i) overall[i] += total[i];
    weight += stratum.weight;
  }
  std::vector<int> every(up);
  for (std::size_t i = 0; i < up; ++i) every[i] = static_cast<int>(i);
  DesignVariance variance;
  variance.Begin(design.p, overall.data(), weight, warnings, c.accumulation);
  for (const Stratum& stratum : design.strata) {
    const std::vector<double> total = StratumTotal(stratum, design.p);
    const int n = static_cast<int>(stratum.psus.size());
    switch (c.form) {
      case Form::kScatter: {
        Matrix scatter(design.p, design.p);
        for (const auto& z : stratum.psus)
          for (std::size_t i = 0; i < up; ++i)
            for (std::size_t j = 0; j < up; ++j)
              scatter.Data()[i * up + j] += (z[i] - total[i] / n) * (z[j] - total[j] / n);
        variance.AddStratumScatter(stratum.code, n, scatter, total.data(), stratum.weight);
        break;
      }
      case Form::kPsus: {
        std::vector<const double*> psus;
        for (const auto& z : stratum.psus) psus.push_back(z.data());
        variance.AddStratumPsus(stratum.code, psus, total.data(), stratum.weight, every);
        break;
      }
      case Form::kSparsePsus: {
        variance.BeginStratum(stratum.code, n);
        for (const auto& z : stratum.psus) {
          const std::vector<int> cells = NonZero(z);
          std::vector<double> values;
          for (int cell : cells) values.push_back(z[static_cast<std::size_t>(cell)]);
          variance.AddPsuTotal(cells, values);
        }
        variance.EndStratum(total.data(), stratum.weight, NonZero(total));
        break;
      }
      case Form::kRecordProducts: {
        variance.BeginStratum(stratum.code, n);
        for (std::size_t i = 0; i < up; ++i) {
          for (std::size_t j = 0; j < up; ++j) {
            double product = 0.0;
            for (const auto& z : stratum.psus) product += z[i] * z[j];
            variance.AddRecordProduct(static_cast<int>(i), static_cast<int>(j), product);
          }
        }
        variance.EndStratum(total.data(), stratum.weight, every);
        break;
      }
    }
  }
  variance.Finish(threads);
  return variance;
}

class DesignVarianceForms : public ::testing::TestWithParam<FormCase> {};

// Worked by hand, two parameters:
//   stratum 1: PSU totals (1, 2), (3, 0), (2, 1), weight 2 in all. Total (6, 3), mean
//     (2, 1), deviations (-1, 1), (1, -1), (0, 0): scatter [[2, -2], [-2, 2]], times 3/2
//     -> [[3, -3], [-3, 3]]. As raw moments: Σ z z' = [[14, 4], [4, 5]], times 3/2 is
//     [[21, 6], [6, 7.5]], less (3/2)/3 s s' = [[18, 9], [9, 4.5]]: the same.
//   stratum 2: a single PSU (2, -1) of weight 2. The overall total S = (8, 2) and weight
//     W = 4 make its share 1/2: d = (2, -1) - (4, 1) = (-2, -2), d d' = [[4, 4], [4, 4]].
//   stratum 3: a single PSU of weight 0 and score (0, 0): share 0/4, d = 0, nothing.
// M = [[7, 1], [1, 7]]; degrees of freedom 2 + 1 + 1 = 4, PSUs 3 + 1 + 1 = 5, and both
// single-PSU strata warned about.
TEST_P(DesignVarianceForms, HandWorkedDesign) {
  const Design design{2,
                      {{1.0, 2.0, {{1.0, 2.0}, {3.0, 0.0}, {2.0, 1.0}}},
                       {2.0, 2.0, {{2.0, -1.0}}},
                       {3.0, 0.0, {{0.0, 0.0}}}}};
  WarningSink sink;
  const DesignVariance variance = Meat(design, GetParam(), &sink);
  const double expected[2][2] = {{7.0, 1.0}, {1.0, 7.0}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) QV_EXPECT_NEAR(variance.GetMeat().At(i, j), expected[i][j], test::tol::kLinearAlgebra);
  EXPECT_EQ(variance.GetCounts().strata, 3);
  EXPECT_EQ(variance.GetCounts().psus, 5);
  EXPECT_EQ(variance.GetCounts().degreesOfFreedom, 4);
  EXPECT_EQ(sink.GetWarnings(),
            "WARNING: Stratum 2 has single PSU (cluster)\nWARNING: Stratum 3 has single PSU (cluster)\n");
}

// Every weight zero (W = 0): a single PSU's share w_h/W would be 0/0 and fill the meat
// with NaN. Its share is zero instead, so it adds its own total's outer product:
//   stratum 5: a single PSU of score 2 -> 2 * 2 = 4;
//   stratum 6: a single PSU of score 0 -> nothing;
//   stratum 7: PSUs 1 and 3 -> mean 2, scatter 2, times 2/1 = 4.
// M = 8.
TEST_P(DesignVarianceForms, ZeroOverallWeightGivesNoNan) {
  const Design design{1, {{5.0, 0.0, {{2.0}}}, {6.0, 0.0, {{0.0}}}, {7.0, 0.0, {{1.0}, {3.0}}}}};
  const DesignVariance variance = Meat(design, GetParam(), nullptr);
  QV_EXPECT_NEAR(variance.GetMeat().At(0, 0), 8.0, test::tol::kLinearAlgebra);
  EXPECT_EQ(variance.GetCounts().degreesOfFreedom, 3);
}

// Twelve strata of one to five PSUs, six parameters, PSU totals with a few non-zero
// entries each (as a record's weight in its cell makes them), against the definition
// worked here directly: n/(n-1) Σ (z - z̄)(z - z̄)' per stratum, a single PSU centred
// at its weight share of the overall total.
TEST_P(DesignVarianceForms, MatchesTheDefinitionOnASparseDesign) {
  constexpr int p = 6;
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> cell(0, p - 1);
  std::uniform_real_distribution<double> w(0.5, 3.0);
  const int psuCounts[] = {2, 1, 3, 5, 2, 4, 1, 2, 3, 1, 5, 2};
  Design design{p, {}};
  for (int h = 0; h < 12; ++h) {
    Stratum stratum{10.0 + h, 0.0, {}};
    for (int q = 0; q < psuCounts[h]; ++q) {
      std::vector<double> z(p, 0.0);
      for (int r = 0; r < 1 + q % 3; ++r) {
        const double weight = w(rng);
        z[static_cast<std::size_t>(cell(rng))] += weight;
        stratum.weight += weight;
      }
      stratum.psus.push_back(z);
    }
    design.strata.push_back(stratum);
  }

  std::vector<double> overall(p, 0.0);
  double weight = 0.0;
  for (const Stratum& stratum : design.strata) {
    weight += stratum.weight;
    for (const auto& z : stratum.psus)
      for (int i = 0; i < p; ++i) overall[i] += z[i];
  }
  double expected[p][p] = {};
  int df = 0;
  for (const Stratum& stratum : design.strata) {
    const double n = static_cast<double>(stratum.psus.size());
    std::vector<double> mean(p, 0.0);
    for (const auto& z : stratum.psus)
      for (int i = 0; i < p; ++i) mean[i] += z[i] / n;
    if (stratum.psus.size() == 1) {
      const double share = stratum.weight / weight;
      for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) expected[i][j] += (mean[i] - share * overall[i]) * (mean[j] - share * overall[j]);
      df += 1;
      continue;
    }
    for (const auto& z : stratum.psus)
      for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) expected[i][j] += n / (n - 1.0) * (z[i] - mean[i]) * (z[j] - mean[j]);
    df += static_cast<int>(n) - 1;
  }

  const DesignVariance variance = Meat(design, GetParam(), nullptr);
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) QV_EXPECT_NEAR(variance.GetMeat().At(i, j), expected[i][j], test::tol::kLinearAlgebra);
  EXPECT_EQ(variance.GetCounts().degreesOfFreedom, df);
  EXPECT_EQ(variance.GetCounts().psus, 2 + 1 + 3 + 5 + 2 + 4 + 1 + 2 + 3 + 1 + 5 + 2);
  EXPECT_EQ(variance.GetCounts().strata, 12);
}

INSTANTIATE_TEST_SUITE_P(DesignVariance, DesignVarianceForms, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// The symmetric meat of a design wider than a block of rows is the same to the bit on
// one thread or several, and exactly symmetric.
TEST(DesignVariance, SymmetricMeatIsTheSameOnAnyThreadCount) {
  constexpr int p = 19;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  Design design{p, {}};
  for (int h = 0; h < 6; ++h) {
    Stratum stratum{static_cast<double>(h), 1.0 + h, {}};
    for (int q = 0; q < 1 + h % 4; ++q) {
      std::vector<double> z(p);
      for (double& x : z) x = u(rng);
      stratum.psus.push_back(z);
    }
    design.strata.push_back(stratum);
  }
  for (const FormCase& c : {FormCase{"Psus", Form::kPsus, kSymmetric},
                            FormCase{"SparsePsus", Form::kSparsePsus, kSymmetric},
                            FormCase{"RecordProducts", Form::kRecordProducts, kSymmetric}}) {
    SCOPED_TRACE(c.name);
    const Matrix one = Meat(design, c, nullptr, 1).GetMeat();
    for (int threads : {2, 3, 8}) {
      const Matrix many = Meat(design, c, nullptr, threads).GetMeat();
      for (int k = 0; k < p * p; ++k) ASSERT_EQ(many.Data()[k], one.Data()[k]) << threads << " threads, element " << k;
    }
    for (int i = 0; i < p; ++i)
      for (int j = 0; j < i; ++j) EXPECT_EQ(one.At(i, j), one.At(j, i));
  }
}

TEST(DesignVariance, SpreadFactorAndWeightShare) {
  EXPECT_EQ(DesignVariance::SpreadFactor(0), 0.0);
  EXPECT_EQ(DesignVariance::SpreadFactor(1), 0.0);
  EXPECT_EQ(DesignVariance::SpreadFactor(2), 2.0);
  EXPECT_EQ(DesignVariance::SpreadFactor(5), 1.25);
  EXPECT_EQ(DesignVariance::WeightShare(1.0, 4.0), 0.25);
  EXPECT_EQ(DesignVariance::WeightShare(0.0, 4.0), 0.0);
  EXPECT_EQ(DesignVariance::WeightShare(0.0, 0.0), 0.0);
  EXPECT_EQ(DesignVariance::WeightShare(1.0, -2.0), 0.0);
}

}  // namespace
}  // namespace qv
