#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/run/DesignGroups.h"

namespace qv {
namespace {

using Order = DesignGroups::Order;

// Ten records, by stratum and PSU code:
//   0-1: 2, 5    2: 1, 7    3: -0, 3    4: 2, 4    5: 2, 5    6: 0, 3    7: 0, 0
//   8: 0, -0     9: 1, 7
// Strata 0 and -0 are one, as are PSUs 0 and -0 (records 7 and 8 make one run). PSU 5 of
// stratum 2 and PSU 3 of stratum 0 come back after other records: two runs each.
const double kStratum[] = {2.0, 2.0, 1.0, -0.0, 2.0, 2.0, 0.0, 0.0, 0.0, 1.0};
const double kPsu[] = {5.0, 5.0, 7.0, 3.0, 4.0, 5.0, 3.0, 0.0, -0.0, 7.0};
constexpr std::int64_t kRows = 10;

struct ExpectedStratum {
  double code;
  std::vector<DesignGroups::Run> runs;   // in record order
  std::vector<std::vector<int>> psuRuns;  // by PSU: indexes into the runs
};

struct GroupsCase {
  const char* name;
  bool clusters;
  Order strata;
  Order psus;
  std::vector<ExpectedStratum> expected;
};
void PrintTo(const GroupsCase& c, std::ostream* out) { *out << c.name; }

const GroupsCase kCases[] = {
    // Strata 2, 1, 0 as met; stratum 2's PSUs 5, 4 and stratum 0's PSUs 3, 0 as met.
    {"FirstSeen",
     true,
     Order::kFirstSeen,
     Order::kFirstSeen,
     {{2.0, {{0, 2, 0}, {4, 5, 1}, {5, 6, 0}}, {{0, 2}, {1}}},
      {1.0, {{2, 3, 0}, {9, 10, 0}}, {{0, 1}}},
      {-0.0, {{3, 4, 0}, {6, 7, 0}, {7, 9, 1}}, {{0, 1}, {2}}}}},
    // Strata 0, 1, 2 by code; stratum 0's PSUs 0, 3 and stratum 2's PSUs 4, 5 by code.
    {"Ascending",
     true,
     Order::kAscending,
     Order::kAscending,
     {{-0.0, {{3, 4, 1}, {6, 7, 1}, {7, 9, 0}}, {{2}, {0, 1}}},
      {1.0, {{2, 3, 0}, {9, 10, 0}}, {{0, 1}}},
      {2.0, {{0, 2, 1}, {4, 5, 0}, {5, 6, 1}}, {{1}, {0, 2}}}}},
    {"AscendingStrataPsusAsMet",
     true,
     Order::kAscending,
     Order::kFirstSeen,
     {{-0.0, {{3, 4, 0}, {6, 7, 0}, {7, 9, 1}}, {{0, 1}, {2}}},
      {1.0, {{2, 3, 0}, {9, 10, 0}}, {{0, 1}}},
      {2.0, {{0, 2, 0}, {4, 5, 1}, {5, 6, 0}}, {{0, 2}, {1}}}}},
    // Without clusters every record is a PSU of its own, numbered in record order, and
    // the PSU codes are not read.
    {"WithoutClusters",
     false,
     Order::kFirstSeen,
     Order::kAscending,
     {{2.0, {{0, 1, 0}, {1, 2, 1}, {4, 5, 2}, {5, 6, 3}}, {{0}, {1}, {2}, {3}}},
      {1.0, {{2, 3, 0}, {9, 10, 1}}, {{0}, {1}}},
      {-0.0, {{3, 4, 0}, {6, 7, 1}, {7, 8, 2}, {8, 9, 3}}, {{0}, {1}, {2}, {3}}}}},
};

class DesignGroupsCases : public ::testing::TestWithParam<GroupsCase> {};

TEST_P(DesignGroupsCases, StrataPsusAndRuns) {
  const GroupsCase& c = GetParam();
  DesignGroups groups;
  groups.Form(kStratum, c.clusters ? kPsu : nullptr, kRows, c.clusters, c.strata, c.psus);
  ASSERT_EQ(groups.GetStratumCount(), static_cast<int>(c.expected.size()));
  for (int h = 0; h < groups.GetStratumCount(); ++h) {
    SCOPED_TRACE(h);
    const ExpectedStratum& e = c.expected[static_cast<std::size_t>(h)];
    // The code of the stratum's first record, sign and all.
    EXPECT_EQ(groups.GetStratumCode(h), e.code);
    EXPECT_EQ(std::signbit(groups.GetStratumCode(h)), std::signbit(e.code));
    const auto runs = groups.GetRuns(h);
    ASSERT_EQ(runs.size(), e.runs.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
      EXPECT_EQ(runs[k].first, e.runs[k].first) << k;
      EXPECT_EQ(runs[k].last, e.runs[k].last) << k;
      EXPECT_EQ(runs[k].psu, e.runs[k].psu) << k;
    }
    ASSERT_EQ(groups.GetPsuCount(h), static_cast<int>(e.psuRuns.size()));
    for (int q = 0; q < groups.GetPsuCount(h); ++q) {
      const auto psuRuns = groups.GetPsuRuns(h, q);
      EXPECT_EQ(std::vector<int>(psuRuns.begin(), psuRuns.end()), e.psuRuns[static_cast<std::size_t>(q)]) << q;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DesignGroups, DesignGroupsCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Records that come stratum by stratum: stratum 3 (PSUs 8, 8, 9), then stratum 1 (PSUs
// 4, 2, 4). As met, the runs stay where they are; by code, stratum 1 comes first.
TEST(DesignGroups, StrataThatComeOneAfterAnother) {
  const double stratum[] = {3.0, 3.0, 3.0, 1.0, 1.0, 1.0};
  const double psu[] = {8.0, 8.0, 9.0, 4.0, 2.0, 4.0};
  struct Case {
    Order order;
    std::vector<double> codes;
    std::vector<std::vector<std::int64_t>> firsts;  // by stratum, the runs' first records
    std::vector<std::vector<int>> psus;             // by stratum, the runs' PSUs
  };
  const Case cases[] = {
      {Order::kFirstSeen, {3.0, 1.0}, {{0, 2}, {3, 4, 5}}, {{0, 1}, {0, 1, 0}}},
      {Order::kAscending, {1.0, 3.0}, {{3, 4, 5}, {0, 2}}, {{1, 0, 1}, {0, 1}}},
  };
  for (const Case& c : cases) {
    DesignGroups groups;
    groups.Form(stratum, psu, 6, true, c.order, c.order);
    ASSERT_EQ(groups.GetStratumCount(), 2);
    for (int h = 0; h < 2; ++h) {
      const auto uh = static_cast<std::size_t>(h);
      EXPECT_EQ(groups.GetStratumCode(h), c.codes[uh]);
      std::vector<std::int64_t> firsts;
      std::vector<int> psus;
      for (const DesignGroups::Run& run : groups.GetRuns(h)) {
        firsts.push_back(run.first);
        psus.push_back(run.psu);
      }
      EXPECT_EQ(firsts, c.firsts[uh]) << h;
      EXPECT_EQ(psus, c.psus[uh]) << h;
      EXPECT_EQ(groups.GetPsuCount(h), 2);
    }
  }
}

TEST(DesignGroups, NoRecordsNoStrata) {
  DesignGroups groups;
  groups.Form(kStratum, kPsu, kRows, true, Order::kFirstSeen, Order::kFirstSeen);
  groups.Form(nullptr, nullptr, 0, true, Order::kAscending, Order::kAscending);
  EXPECT_EQ(groups.GetStratumCount(), 0);
}

}  // namespace
}  // namespace qv
