#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/run/BaseModel.h"
#include "estimation/run/DesignRecords.h"
#include "estimation/run/tests/WarningSink.h"
#include "numerics/Exceptions.h"
#include "numerics/Matrix.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::WarningSink;

Matrix Column(std::initializer_list<double> v) {
  Matrix m(static_cast<int>(v.size()), 1);
  int i = 0;
  for (double x : v) m.At(i++, 0) = x;
  return m;
}

// One score per record, worked by hand:
//   stratum 1: PSU 0 (codes 0.0 and -0.0, scores 1 and 2, total 3), PSU 17 (score 5):
//              mean 4, scatter 1 + 1 = 2, times 2/1 -> 4
//   stratum 2: PSU 17 (1), PSU 2 (2), PSU 3 (6): mean 3, scatter 4 + 1 + 9 = 14,
//              times 3/2 -> 21
//   stratum 3: a single PSU with score 4 and weight 1 of a total weight 7, total score
//              S = 21: centred at its weight share, (4 - 21/7)^2 = 1
// M = 26, degrees of freedom 1 + 2 + 1 = 4, PSU total 2 + 3 + 1 = 6.
TEST(DesignRecordsTest, HandWorkedClusteredCase) {
  CStrataSet set;
  set.Init(1, true);
  const std::vector<std::tuple<double, double, double>> records = {
      {1.0, 0.0, 1.0}, {1.0, -0.0, 2.0}, {1.0, 17.0, 5.0}, {2.0, 17.0, 1.0},
      {2.0, 2.0, 2.0}, {2.0, 3.0, 6.0},  {3.0, 9.0, 4.0},
  };
  for (const auto& [stratum, psu, score] : records) EXPECT_EQ(set.AddScore(stratum, psu, 1.0, Column({score})), 0);
  WarningSink sink;
  EXPECT_EQ(set.ComputeMeat(&sink), 0);
  EXPECT_TRUE(set.IsMeatDone());
  QV_EXPECT_NEAR(set.GetMeatMatrix().At(0, 0), 26.0, test::tol::kLinearAlgebra);
  EXPECT_EQ(set.GetDegreesOfFreedom(), 4);
  EXPECT_EQ(set.GetPsuCount(), 6);
  EXPECT_EQ(set.GetStratumCount(), 3);
  EXPECT_EQ(sink.GetWarnings(), "WARNING: Stratum 3 has single PSU (cluster)\n");
  int strata = 0, psus = 0, largest = 0, smallest = 0;
  set.GetPsuStatistics(strata, psus, largest, smallest);
  EXPECT_EQ(std::tie(strata, psus, largest, smallest), std::make_tuple(3, 6, 3, 1));
}

// The stratum code of the single-PSU warning is formatted as %g formats it in the C
// locale, whatever the process locale (the GUI toolkit may switch it to a decimal comma).
TEST(DesignRecordsTest, SinglePsuWarningFormatsTheCodeLikeG) {
  const std::pair<double, const char*> cases[] = {
      {2.5, "2.5"}, {-3.0, "-3"}, {1234567.0, "1.23457e+06"}, {1e-7, "1e-07"}, {0.125, "0.125"}};
  for (const auto& [code, text] : cases) {
    CStrataSet set;
    set.Init(1, true);
    EXPECT_EQ(set.AddScore(code, 1.0, 1.0, Column({1.0})), 0);
    WarningSink sink;
    EXPECT_EQ(set.ComputeMeat(&sink), 0);
    EXPECT_EQ(sink.GetWarnings(), "WARNING: Stratum " + std::string(text) + " has single PSU (cluster)\n");
  }
}

TEST(DesignRecordsTest, WithoutClustersEveryRecordIsAPsu) {
  // One stratum of N records: M = N/(N-1) (sum x x' - s s'/N), worked here directly.
  const std::vector<std::vector<double>> x = {{1.0, 2.0}, {-1.0, 0.5}, {3.0, -2.0}, {0.0, 4.0}};
  CStrataSet set;
  set.Init(2, false);
  for (const auto& r : x) set.AddScore(1.0, 0.0, 1.0, Column({r[0], r[1]}));
  set.ComputeMeat(nullptr);
  const double n = 4.0;
  const double s[2] = {3.0, 4.5};
  const double xx[2][2] = {{1 + 1 + 9 + 0, 2 - 0.5 - 6 + 0}, {2 - 0.5 - 6 + 0, 4 + 0.25 + 4 + 16}};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      QV_EXPECT_NEAR(set.GetMeatMatrix().At(i, j), n / (n - 1) * (xx[i][j] - s[i] * s[j] / n), test::tol::kLinearAlgebra);
    }
  }
  EXPECT_EQ(set.GetDegreesOfFreedom(), 3);
  EXPECT_EQ(set.GetPsuCount(), 4);
}

// A weighted, three-parameter design of several strata of 2-5 PSUs and one stratum
// with a single PSU, against the between-PSU scatter formed here from plain per-PSU sums.
TEST(DesignRecordsTest, MatchesDirectScatterOnRandomDesign) {
  constexpr int n = 3;
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  std::uniform_real_distribution<double> w(0.5, 3.0);
  std::map<double, std::map<double, std::vector<double>>> totals;  // stratum -> psu -> z
  std::map<double, double> stratumWeight;
  std::vector<double> total(n, 0.0);
  double totalWeight = 0.0;
  CStrataSet set;
  set.Init(n, true);
  const int psusPerStratum[] = {2, 3, 5, 4, 1};
  for (int h = 0; h < 5; ++h) {
    const double stratum = 10.0 * (h + 1);
    for (int p = 0; p < psusPerStratum[h]; ++p) {
      const double psu = 100.0 + p;
      for (int r = 0; r < 3 + p; ++r) {
        const double weight = w(rng);
        Matrix score(n, 1);
        for (int k = 0; k < n; ++k) score.At(k, 0) = weight * u(rng);
        set.AddScore(stratum, psu, weight, score);
        auto& z = totals[stratum][psu];
        z.resize(n, 0.0);
        for (int k = 0; k < n; ++k) {
          z[static_cast<std::size_t>(k)] += score.At(k, 0);
          total[static_cast<std::size_t>(k)] += score.At(k, 0);
        }
        stratumWeight[stratum] += weight;
        totalWeight += weight;
      }
    }
  }
  set.ComputeMeat(nullptr);

  double expected[n][n] = {};
  for (const auto& [stratum, psus] : totals) {
    const double nh = static_cast<double>(psus.size());
    if (psus.size() == 1) {
      const auto& z = psus.begin()->second;
      const double share = stratumWeight[stratum] / totalWeight;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          expected[i][j] += (z[i] - share * total[i]) * (z[j] - share * total[j]);
      continue;
    }
    std::vector<double> mean(n, 0.0);
    for (const auto& [code, z] : psus)
      for (int i = 0; i < n; ++i) mean[i] += z[i] / nh;
    for (const auto& [code, z] : psus)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) expected[i][j] += nh / (nh - 1.0) * (z[i] - mean[i]) * (z[j] - mean[j]);
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) QV_EXPECT_NEAR(set.GetMeatMatrix().At(i, j), expected[i][j], test::tol::kLinearAlgebra);
  EXPECT_EQ(set.GetDegreesOfFreedom(), 1 + 2 + 4 + 3 + 1);
  EXPECT_EQ(set.GetPsuCount(), 2 + 3 + 5 + 4 + 1);
  QV_EXPECT_NEAR(set.GetTotalWeight(), totalWeight, test::tol::kLinearAlgebra);
}

// The meat against R's survey package (vcov of svytotal of the scores) on a weighted
// design of strata with 2-5 PSUs; the single-PSU stratum (50) is checked on scores whose
// weighted totals are zero, where its share is its own product in both.
TEST(DesignRecordsTest, MatchesSurveyPackageTotals) {
  const auto records = test::ReadReferenceTable(test::TestDataPath("reference/design/taylor_records.txt"));
  ASSERT_FALSE(records.empty());
  struct Case {
    const char* reference;
    int firstScoreColumn;
    bool includeSinglePsuStratum;
    int degreesOfFreedom;
    int psuTotal;
  };
  const Case cases[] = {
      {"reference/design/taylor_meat_multi.txt", 3, false, 1 + 2 + 4 + 3, 2 + 3 + 5 + 4},
      {"reference/design/taylor_meat_full.txt", 6, true, 1 + 2 + 4 + 3 + 1, 2 + 3 + 5 + 4 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    const auto expected = test::ReadReferenceTable(test::TestDataPath(c.reference));
    ASSERT_EQ(expected.size(), 3u);
    CStrataSet set;
    set.Init(3, true);
    for (const auto& r : records) {
      ASSERT_EQ(r.size(), 9u);
      if (!c.includeSinglePsuStratum && r[0] == 50.0) continue;
      const double w = r[2];
      const auto k = static_cast<std::size_t>(c.firstScoreColumn);
      set.AddScore(r[0], r[1], w, Column({w * r[k], w * r[k + 1], w * r[k + 2]}));
    }
    WarningSink sink;
    set.ComputeMeat(&sink);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        QV_EXPECT_NEAR(set.GetMeatMatrix().At(i, j), expected[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                       test::tol::kLinearAlgebra);
    EXPECT_EQ(set.GetDegreesOfFreedom(), c.degreesOfFreedom);
    EXPECT_EQ(set.GetPsuCount(), c.psuTotal);
    EXPECT_EQ(sink.HasWarnings(), c.includeSinglePsuStratum);
  }
}

// A single-PSU stratum on scores whose overall total is not zero (a totals procedure,
// or any pass away from the solution). Worked by hand:
//   one parameter: stratum 1 PSUs 4.5 and 4.5 (weights 1, 1) have no spread; stratum 2
//     holds one PSU of score 1 and weight 2. W = 4, S = 10, share 2/4: (1 - 5)^2 = 16
//     (z z' - (w_h/W)^2 S S' would give 1 - 25 = -24, a negative variance);
//   two parameters: stratum 1 PSUs (1, 2) and (3, 0), weights 1 and 1: mean (2, 1),
//     scatter [[2, -2], [-2, 2]], times 2 -> [[4, -4], [-4, 4]]; stratum 2 one PSU (2, -1)
//     of weight 2: W = 4, S = (6, 1), d = (2, -1) - (3, 0.5) = (-1, -1.5),
//     d d' = [[1, 1.5], [1.5, 2.25]]. M = [[5, -2.5], [-2.5, 6.25]].
// Either way the lone stratum adds one to the degrees of freedom and to the PSU total.
TEST(DesignRecordsTest, SinglePsuIsCentredAtItsWeightShare) {
  struct Record {
    double stratum, psu, weight;
    std::vector<double> score;
  };
  struct Case {
    const char* name;
    std::vector<Record> records;
    std::vector<std::vector<double>> meat;
  };
  const Case cases[] = {
      {"one parameter", {{1, 1, 1, {4.5}}, {1, 2, 1, {4.5}}, {2, 1, 2, {1.0}}}, {{16.0}}},
      {"two parameters",
       {{1, 1, 1, {1.0, 2.0}}, {1, 2, 1, {3.0, 0.0}}, {2, 1, 2, {2.0, -1.0}}},
       {{5.0, -2.5}, {-2.5, 6.25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.meat.size());
    CStrataSet set;
    set.Init(n, true);
    for (const Record& r : c.records) set.AddScore(r.stratum, r.psu, r.weight, r.score.data());
    WarningSink sink;
    set.ComputeMeat(&sink);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        QV_EXPECT_NEAR(set.GetMeatMatrix().At(i, j), c.meat[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                       test::tol::kLinearAlgebra);
    for (int i = 0; i < n; ++i) EXPECT_GE(set.GetMeatMatrix().At(i, i), 0.0);
    EXPECT_EQ(set.GetDegreesOfFreedom(), 2);
    EXPECT_EQ(set.GetPsuCount(), 3);
    EXPECT_EQ(sink.GetWarnings(), "WARNING: Stratum 2 has single PSU (cluster)\n");
  }
}

// PSU totals far from zero next to their spread: 1e8 + {0, 1, 2} have the scatter 2 and
// the meat 3/2 * 2 = 3 exactly; the form Σ z z' - s s'/n loses it (it gave 0 at 1e8). The
// same holds without clusters, where each record is a PSU.
TEST(DesignRecordsTest, LargeTotalsKeepTheirSpread) {
  for (const double level : {1e4, 1e8, 1e12}) {
    for (const bool clusters : {true, false}) {
      SCOPED_TRACE(testing::Message() << "level " << level << (clusters ? " PSUs" : " records"));
      CStrataSet set;
      set.Init(1, clusters);
      for (int p = 0; p < 3; ++p) {
        const double score = level + p;
        set.AddScore(1.0, static_cast<double>(p), 1.0, &score);
      }
      set.ComputeMeat(nullptr);
      EXPECT_EQ(set.GetMeatMatrix().At(0, 0), 3.0);
    }
  }
}

TEST(DesignRecordsTest, SamePsuCodeInTwoStrataIsTwoPsus) {
  CStrataSet set;
  set.Init(1, true);
  set.AddScore(1.0, 17.0, 1.0, Column({1.0}));
  set.AddScore(2.0, 17.0, 1.0, Column({3.0}));
  set.AddScore(2.0, 18.0, 1.0, Column({5.0}));
  set.ComputeMeat(nullptr);
  EXPECT_EQ(set.GetPsuCount(), 3);
  EXPECT_EQ(set.GetDegreesOfFreedom(), 2);
}

TEST(DesignRecordsTest, NanCodesAreRejected) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  CStrataSet set;
  set.Init(1, true);
  EXPECT_THROW(set.AddScore(nan, 1.0, 1.0, Column({1.0})), QvException);
  EXPECT_THROW(set.AddScore(1.0, nan, 1.0, Column({1.0})), QvException);
  EXPECT_EQ(set.GetStratumCount(), 0);
}

TEST(DesignRecordsTest, EmptySetStatistics) {
  CStrataSet set;
  int strata = -1, psus = -1, largest = -1, smallest = -1;
  set.GetPsuStatistics(strata, psus, largest, smallest);
  EXPECT_EQ(std::tie(strata, psus, largest, smallest), std::make_tuple(0, 0, 0, 99999999));
}

TEST(DesignRecordsTest, KeysFoldSignedZeroAndOrderDescending) {
  const CDoubleKey zero(0.0), negZero(-0.0), one(1.0), two(2.0);
  EXPECT_TRUE(zero.IsEqual(negZero));
  EXPECT_EQ(zero.GetHash(), negZero.GetHash());
  EXPECT_TRUE(two.IsLess(one));  // descending codes
  EXPECT_TRUE(one.IsGreater(two));
  // |high XOR low| of the bits of 1.0 (0x3FF00000'00000000) is 0x3FF00000.
  EXPECT_EQ(one.GetHash(), 0x3FF00000u);
  // -2.0 has the bits 0xC0000000'00000000: as a signed word -0x40000000, magnitude 0x40000000.
  EXPECT_EQ(CDoubleKey(-2.0).GetHash(), 0x40000000u);
}

TEST(DesignRecordsTest, StratumCopyKeepsPsus) {
  CStratumRecord a(5.0);
  a.Init(1, true);
  a.AddScore(1.0, 1.0, Column({2.0}));
  a.AddScore(2.0, 1.0, Column({4.0}));
  CStratumRecord b;
  b.CopyFrom(a);
  Matrix meat;
  b.GetStratumMeat(meat);
  // PSU totals 2 and 4: mean 3, scatter 2, times 2/1.
  QV_EXPECT_NEAR(meat.At(0, 0), 4.0, test::tol::kLinearAlgebra);
  EXPECT_EQ(b.GetCode(), 5.0);
  EXPECT_EQ(b.GetPsuCount(), 2);
}

}  // namespace
}  // namespace qv
