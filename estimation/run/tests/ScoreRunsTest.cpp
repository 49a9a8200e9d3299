// Filing scores by runs of records of one PSU, and the parallel marking and gathering of
// a run's records: each must give what the one-record-at-a-time path gives.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/run/DesignRecords.h"
#include "estimation/run/StatModel.h"
#include "estimation/run/tests/TestProcedures.h"
#include "numerics/Exceptions.h"
#include "numerics/Matrix.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

// The same numbers added in another grouping.
constexpr test::Tolerance kSameSums{1e-13, 1e-15};
// A sandwich whose scores were added in another order, at a converged estimate.
constexpr test::Tolerance kSameSandwich{1e-9, 1e-15};

struct ScoredRecord {
  double stratum;
  double psu;
  double weight;
  std::vector<double> score;
};

// Per stratum code: per PSU code, its record count.
std::map<double, std::map<double, int>> PsuRecordCounts(const CStrataSet& set) {
  std::map<double, std::map<double, int>> counts;
  set.ForEach([&](const CStratumRecord& stratum) {
    auto& psus = counts[stratum.GetCode()];
    stratum.ForEach([&](const CPsuRecord& psu) { psus[psu.GetCode()] = psu.GetCount(); });
  });
  return counts;
}

void ExpectSameMatrix(const Matrix& actual, const Matrix& expected) {
  ASSERT_EQ(actual.GetRowCount(), expected.GetRowCount());
  ASSERT_EQ(actual.GetColumnCount(), expected.GetColumnCount());
  for (int i = 0; i < actual.GetRowCount(); ++i) {
    for (int j = 0; j < actual.GetColumnCount(); ++j) {
      QV_EXPECT_NEAR(actual.At(i, j), expected.At(i, j), kSameSums) << i << "," << j;
    }
  }
}

// Records in runs: PSUs of 1 to 6 records, a PSU that comes back after another one, a
// PSU coded 0.0 and -0.0, and a stratum of a single PSU.
std::vector<ScoredRecord> RunDesign(int n) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  std::uniform_real_distribution<double> w(0.5, 2.5);
  const std::vector<std::pair<double, double>> runs = {
      {1.0, 10.0}, {1.0, 11.0}, {1.0, 10.0}, {2.0, 0.0},  {2.0, -0.0}, {2.0, 5.0},
      {-0.0, 7.0}, {0.0, 7.0},  {0.0, 8.0},  {3.0, 30.0}, {1.0, 12.0}, {2.0, 0.0}};
  std::vector<ScoredRecord> records;
  int length = 1;
  for (const auto& [stratum, psu] : runs) {
    for (int k = 0; k < length; ++k) {
      ScoredRecord r{stratum, psu, w(rng), std::vector<double>(static_cast<std::size_t>(n))};
      for (double& s : r.score) s = r.weight * u(rng);
      records.push_back(std::move(r));
    }
    length = length % 6 + 1;
  }
  return records;
}

TEST(ScoreRuns, FilingRunsMatchesFilingRecords) {
  constexpr int n = 3;
  const std::vector<ScoredRecord> records = RunDesign(n);
  CStrataSet single;
  single.Init(n, true);
  for (const ScoredRecord& r : records) single.AddScore(r.stratum, r.psu, r.weight, r.score.data());

  // Adjacent records of equal codes summed, as the variance pass does.
  CStrataSet batched;
  batched.Init(n, true);
  for (std::size_t first = 0; first < records.size();) {
    std::size_t last = first + 1;
    double weight = records[first].weight;
    std::vector<double> sum = records[first].score;
    while (last < records.size() && records[last].stratum == records[first].stratum &&
           records[last].psu == records[first].psu) {
      weight += records[last].weight;
      for (int j = 0; j < n; ++j) sum[static_cast<std::size_t>(j)] += records[last].score[static_cast<std::size_t>(j)];
      ++last;
    }
    EXPECT_EQ(batched.AddScores(records[first].stratum, records[first].psu, weight, sum.data(),
                                static_cast<int>(last - first)),
              0);
    first = last;
  }

  EXPECT_EQ(batched.GetStratumCount(), single.GetStratumCount());
  EXPECT_EQ(PsuRecordCounts(batched), PsuRecordCounts(single));
  QV_EXPECT_NEAR(batched.GetTotalWeight(), single.GetTotalWeight(), kSameSums);
  ExpectSameMatrix(batched.GetScoreSum(), single.GetScoreSum());
  int strata[2], psus[2], largest[2], smallest[2];
  single.GetPsuStatistics(strata[0], psus[0], largest[0], smallest[0]);
  batched.GetPsuStatistics(strata[1], psus[1], largest[1], smallest[1]);
  EXPECT_EQ(strata[1], strata[0]);
  EXPECT_EQ(psus[1], psus[0]);
  EXPECT_EQ(largest[1], largest[0]);
  EXPECT_EQ(smallest[1], smallest[0]);

  single.ComputeMeat(nullptr);
  batched.ComputeMeat(nullptr);
  ExpectSameMatrix(batched.GetMeatMatrix(), single.GetMeatMatrix());
  // Strata 1 (PSUs 10, 11, 12), 2 (0 and 5), 0 (7 and 8) and the single-PSU stratum 3.
  EXPECT_EQ(batched.GetStratumCount(), 4);
  EXPECT_EQ(batched.GetDegreesOfFreedom(), 2 + 1 + 1 + 1);
  EXPECT_EQ(batched.GetDegreesOfFreedom(), single.GetDegreesOfFreedom());
  EXPECT_EQ(batched.GetPsuCount(), single.GetPsuCount());
}

TEST(ScoreRuns, CountsTheSetCannotTakeAreRefused) {
  const double score[] = {1.0, 2.0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  CStrataSet clustered;
  clustered.Init(2, true);
  EXPECT_THROW(clustered.AddScores(1.0, 1.0, 1.0, score, 0), QvException);
  EXPECT_THROW(clustered.AddScores(1.0, 1.0, 1.0, score, -3), QvException);
  EXPECT_THROW(clustered.AddScores(nan, 1.0, 2.0, score, 2), QvException);
  EXPECT_THROW(clustered.AddScores(1.0, nan, 2.0, score, 2), QvException);
  EXPECT_EQ(clustered.GetStratumCount(), 0);

  // Without clusters every record is its own PSU: the products of a sum of records are
  // not the sum of their products, so only single records are taken.
  CStrataSet unclustered;
  unclustered.Init(2, false);
  EXPECT_THROW(unclustered.AddScores(1.0, 1.0, 2.0, score, 2), QvException);
  CStrataSet byRecord;
  byRecord.Init(2, false);
  const double other[] = {-1.0, 0.5};
  EXPECT_EQ(unclustered.AddScores(1.0, 0.0, 1.0, score, 1), 0);
  EXPECT_EQ(unclustered.AddScores(1.0, 0.0, 1.0, other, 1), 0);
  byRecord.AddScore(1.0, 0.0, 1.0, score);
  byRecord.AddScore(1.0, 0.0, 1.0, other);
  unclustered.ComputeMeat(nullptr);
  byRecord.ComputeMeat(nullptr);
  EXPECT_EQ(unclustered.GetPsuCount(), 2);
  EXPECT_TRUE(unclustered.GetMeatMatrix().Equals(byRecord.GetMeatMatrix()));
}

// The design sample's records in the order given, or sorted by stratum and PSU so that
// each PSU is one run that crosses chunk boundaries.
std::unique_ptr<CEADDatabase> ReorderedDatabase(const CEADDatabase& source, bool sorted) {
  CEADDatabase& from = const_cast<CEADDatabase&>(source);
  const std::int64_t count = from.GetRecordCount();
  std::vector<std::int64_t> order(static_cast<std::size_t>(count));
  for (std::int64_t r = 0; r < count; ++r) order[static_cast<std::size_t>(r)] = r;
  if (sorted) {
    std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
      const double sa = from.GetValue(a, test::kStratum);
      const double sb = from.GetValue(b, test::kStratum);
      if (sa != sb) return sa < sb;
      return from.GetValue(a, test::kPsu) < from.GetValue(b, test::kPsu);
    });
  }
  auto db = test::MakeDesignDatabase(static_cast<int>((count - 1) / 74));
  for (std::int64_t r = 0; r < count; ++r) {
    for (int j = 0; j < 7; ++j) db->SetValue(r, j, from.GetValue(order[static_cast<std::size_t>(r)], j));
  }
  return db;
}

TEST(ScoreRuns, VarianceDoesNotDependOnRecordOrderOrThreads) {
  // 14,800 records: in the given order a PSU's records are spread over 200 runs; sorted,
  // each PSU is one run of 400 records or more, some across chunks of 4,096.
  auto given = test::MakeDesignDatabase(200);
  auto sorted = ReorderedDatabase(*given, true);
  auto fit = [](CEADDatabase& db, int threads, Matrix& theta, Matrix& variance) {
    test::Logit model(test::MakeRegressionSpec(db, test::kY), true);
    model.SetThreadCount(threads);
    EXPECT_EQ(model.Run(), 0);
    theta.Assign(model.GetTheta());
    model.GetVarianceMatrix(variance);
    return std::make_pair(model.GetDesignDf(), model.GetPsuCount());
  };
  Matrix theta;
  Matrix variance;
  const auto design = fit(*given, 1, theta, variance);
  for (int threads : {1, 3, 8}) {
    Matrix sortedTheta;
    Matrix sortedVariance;
    EXPECT_EQ(fit(*sorted, threads, sortedTheta, sortedVariance), design);
    for (int i = 0; i < 3; ++i) QV_EXPECT_NEAR(sortedTheta.At(i, 0), theta.At(i, 0), test::tol::kEstimate);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) QV_EXPECT_NEAR(sortedVariance.At(i, j), variance.At(i, j), kSameSandwich);
    }
  }
  // The same records in the same order on any thread count give the same bits.
  Matrix one;
  Matrix eight;
  Matrix unused;
  fit(*sorted, 1, unused, one);
  fit(*sorted, 8, unused, eight);
  EXPECT_TRUE(one.Equals(eight));
}

TEST(ScoreRuns, LargeRunsMarkAndGatherTheRecordsOfTheSerialRule) {
  // 44,400 records, so that marking and gathering are cut into several ranges.
  auto db = test::MakeDesignDatabase(600);
  const std::int64_t count = db->GetRecordCount();
  // Records the run must leave out, spread over the ranges.
  const std::vector<std::pair<std::int64_t, int>> holes = {
      {5, test::kY},          {16'383, test::kWeight}, {16'384, test::kStratum},
      {30'000, test::kPsu},   {40'001, test::kX2},     {44'398, test::kX1}};
  for (const auto& [r, column] : holes) db->SetValue(r, column, kMissingValue);
  db->SetValue(20'000, test::kWeight, 0.0);
  db->SetValue(20'001, test::kWeight, -1.0);

  test::Logit model(test::MakeRegressionSpec(*db, test::kY), true);
  model.SetThreadCount(4);
  ASSERT_EQ(model.Run(), 0);
  const GatheredRecords& g = model.Gathered();
  std::vector<std::int64_t> expected;
  for (std::int64_t r = 0; r < count; ++r) {
    bool ok = db->GetValue(r, test::kWeight) > 0.0 && db->GetValue(r, test::kWeight) != kMissingValue;
    for (int column : {test::kY, test::kX1, test::kX2, test::kStratum, test::kPsu}) {
      if (db->GetValue(r, column) == kMissingValue) ok = false;
    }
    if (ok) expected.push_back(r);
  }
  ASSERT_EQ(g.records, expected);
  ASSERT_EQ(g.rowCount, static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(g.rowCount, count - 1 - 8);
  for (std::int64_t i = 0; i < g.rowCount; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    const std::int64_t r = expected[ui];
    ASSERT_EQ(g.Value(i, 0), db->GetValue(r, test::kY)) << i;
    ASSERT_EQ(g.Value(i, 1), db->GetValue(r, test::kX1)) << i;
    ASSERT_EQ(g.Value(i, 2), db->GetValue(r, test::kX2)) << i;
    ASSERT_EQ(g.stratum[ui], db->GetValue(r, test::kStratum)) << i;
    ASSERT_EQ(g.psu[ui], db->GetValue(r, test::kPsu)) << i;
    ASSERT_EQ(g.weight[ui], db->GetValue(r, test::kWeight)) << i;
  }
}

}  // namespace
}  // namespace qv
