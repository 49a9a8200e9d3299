/*
 * Turns parallel arrays of stratum and PSU codes into index tables that give a stratum's or a
 * PSU's records as runs. Form scans the records once, cutting them into runs and numbering strata
 * and PSUs as first seen; it then translates those numbers to the orders asked for and lays the
 * runs out by stratum and by PSU. GetRuns and GetPsuRuns are lookups in these tables, so Form has
 * to come first, and a later Form invalidates the spans they returned.
 */
#include "estimation/run/DesignGroups.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <unordered_map>

namespace qv {

namespace {

// -0.0 compares equal to 0.0 and so comes back as 0.0; map keys pass through here so that the sign
// of a zero cannot split a stratum or a PSU.
double FoldedCode(double code) { return code == 0.0 ? 0.0 : code; }

// A PSU is known by its stratum's number and its own code: codes are local to their
// stratum.
struct PsuKey {
  // The first-seen number of the stratum, not its final place, so keys made early in the scan stay
  // valid whatever order is asked for.
  int stratum;
  double code;
  bool operator==(const PsuKey& other) const { return stratum == other.stratum && code == other.code; }
};
struct PsuKeyHash {
  std::size_t operator()(const PsuKey& k) const {
    // For one code, different stratum numbers give different hashes, which helps when codes such
    // as 1, 2, 3 recur from stratum to stratum.
    return std::hash<double>()(k.code) * 1000003u ^ static_cast<std::size_t>(k.stratum);
  }
};

// rank[i]: the place of codes[i] in ascending order of the codes (all distinct).
std::vector<int> AscendingRanks(const std::vector<double>& codes) {
  // Sorts the indexes, then inverts the permutation: codes {3, 1, 2} give order {1, 2, 0} and rank
  // {2, 0, 1}. The comparison needs codes that are not NaN.
  std::vector<int> order(codes.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int x, int y) {
    return codes[static_cast<std::size_t>(x)] < codes[static_cast<std::size_t>(y)];
  });
  std::vector<int> rank(codes.size());
  for (std::size_t k = 0; k < order.size(); ++k) rank[static_cast<std::size_t>(order[k])] = static_cast<int>(k);
  return rank;
}

}  // namespace

void DesignGroups::Form(const double* stratum, const double* psu, std::int64_t rows, bool clusters,
                        Order strataOrder, Order psuOrder) {
  codes_.clear();
  runs_.clear();
  clusters_ = clusters;
  // The runs in record order, with their stratum and PSU numbered as first seen.
  std::vector<Run> runs;
  std::vector<int> runStratum;
  std::vector<int> psuCount;                  // by stratum
  std::vector<std::vector<double>> psuCodes;  // by stratum, by PSU: to rank them by code
  std::unordered_map<double, int> strata;
  std::unordered_map<PsuKey, int, PsuKeyHash> psuIds;
  // Without clusters the PSUs are numbered by record, so psuOrder has no effect.
  const bool rankPsus = clusters && psuOrder == Order::kAscending;
  if (!clusters) {
    runs.reserve(static_cast<std::size_t>(rows));
    runStratum.reserve(static_cast<std::size_t>(rows));
  }
  int h = -1;
  for (std::int64_t i = 0; i < rows;) {
    const auto ui = static_cast<std::size_t>(i);
    std::int64_t last = i + 1;
    // Without clusters a run stays one record long and psu is not read. With them, strata 1 1 1 2
    // and PSUs 5 5 6 5 give the runs [0, 2), [2, 3) and [3, 4).
    while (clusters && last < rows && stratum[static_cast<std::size_t>(last)] == stratum[ui] &&
           psu[static_cast<std::size_t>(last)] == psu[ui]) {
      ++last;
    }
    // Records of a stratum are usually adjacent: the previous run's stratum is tried first.
    if (h < 0 || !(stratum[ui] == codes_[static_cast<std::size_t>(h)])) {
      // The current size is the number a new stratum gets; a stratum that comes back after others
      // finds its old number in the map.
      const auto [at, added] = strata.try_emplace(FoldedCode(stratum[ui]), static_cast<int>(codes_.size()));
      if (added) {
        codes_.push_back(stratum[ui]);
        psuCount.push_back(0);
        psuCodes.emplace_back();
      }
      h = at->second;
    }
    const auto uh = static_cast<std::size_t>(h);
    int q = psuCount[uh];
    if (clusters) {
      // q is the stratum's next free PSU number and is used if the key is new. A PSU with
      // scattered records gets several runs under one number.
      const auto [at, added] = psuIds.try_emplace(PsuKey{h, FoldedCode(psu[ui])}, q);
      if (added) {
        ++psuCount[uh];
        if (rankPsus) psuCodes[uh].push_back(FoldedCode(psu[ui]));
      }
      q = at->second;
    } else {
      ++psuCount[uh];
    }
    runs.push_back({i, last, q});
    runStratum.push_back(h);
    i = last;
  }

  const std::size_t strataCount = codes_.size();
  // Maps a stratum's first-seen number to its final one; the identity serves the first-seen order.
  std::vector<int> stratumRank(strataCount);
  std::iota(stratumRank.begin(), stratumRank.end(), 0);
  if (strataOrder == Order::kAscending) {
    stratumRank = AscendingRanks(codes_);
    std::vector<double> sorted(strataCount);
    for (std::size_t s = 0; s < strataCount; ++s) sorted[static_cast<std::size_t>(stratumRank[s])] = codes_[s];
    codes_ = std::move(sorted);
  }
  std::vector<std::vector<int>> psuRank(strataCount);
  if (rankPsus) {
    for (std::size_t s = 0; s < strataCount; ++s) psuRank[s] = AscendingRanks(psuCodes[s]);
  }

  // Runs by stratum, record order kept: in place when the records come stratum by
  // stratum in the strata's order, else by a counting sort.
  runStart_.assign(strataCount + 1, 0);
  psuBase_.assign(strataCount + 1, 0);
  for (std::size_t s = 0; s < strataCount; ++s) {
    // Counts go one slot to the right so that the running sums below turn them into starts: PSU
    // counts 2 and 3 give {0, 2, 3}, then {0, 2, 5}.
    const auto to = static_cast<std::size_t>(stratumRank[s]) + 1;
    psuBase_[to] = psuCount[s];
  }
  bool inPlace = true;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const int rank = stratumRank[static_cast<std::size_t>(runStratum[r])];
    ++runStart_[static_cast<std::size_t>(rank) + 1];
    if (r > 0 && rank < stratumRank[static_cast<std::size_t>(runStratum[r - 1])]) inPlace = false;
  }
  for (std::size_t s = 0; s < strataCount; ++s) {
    runStart_[s + 1] += runStart_[s];
    psuBase_[s + 1] += psuBase_[s];
  }
  // This has to precede the move of the runs, because runStratum matches them by position in
  // record order.
  if (rankPsus) {
    for (std::size_t r = 0; r < runs.size(); ++r) {
      runs[r].psu = psuRank[static_cast<std::size_t>(runStratum[r])][static_cast<std::size_t>(runs[r].psu)];
    }
  }
  if (inPlace) {
    runs_ = std::move(runs);
  } else {
    runs_.resize(runs.size());
    // The next free slot of each stratum; taking the runs in record order keeps that order within
    // a stratum.
    std::vector<std::int64_t> next(runStart_.begin(), runStart_.end() - 1);
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const auto s = static_cast<std::size_t>(stratumRank[static_cast<std::size_t>(runStratum[r])]);
      runs_[static_cast<std::size_t>(next[s]++)] = runs[r];
    }
  }

  // Each PSU's runs, as indexes into its stratum's runs (a counting sort by PSU).
  // Without clusters PSU q is run q of its stratum.
  psuRunStart_.clear();
  psuRuns_.clear();
  // The run of PSU q has index q in whichever stratum it stands, so one list as long as the
  // largest stratum serves them all.
  if (!clusters) {
    int widest = 0;
    for (std::size_t s = 0; s < strataCount; ++s) widest = std::max(widest, psuBase_[s + 1] - psuBase_[s]);
    psuRuns_.resize(static_cast<std::size_t>(widest));
    std::iota(psuRuns_.begin(), psuRuns_.end(), 0);
    return;
  }
  const auto psus = static_cast<std::size_t>(psuBase_[strataCount]);
  psuRunStart_.assign(psus + 1, 0);
  psuRuns_.resize(runs_.size());
  for (std::size_t s = 0; s < strataCount; ++s) {
    for (std::int64_t r = runStart_[s]; r < runStart_[s + 1]; ++r) {
      // k numbers PSUs across strata: with psuBase_ {0, 2, 5}, PSU 1 of stratum 1 is k = 3.
      const int k = psuBase_[s] + runs_[static_cast<std::size_t>(r)].psu;
      ++psuRunStart_[static_cast<std::size_t>(k) + 1];
    }
  }
  for (std::size_t k = 0; k < psus; ++k) psuRunStart_[k + 1] += psuRunStart_[k];
  std::vector<std::int64_t> next(psuRunStart_.begin(), psuRunStart_.end() - 1);
  for (std::size_t s = 0; s < strataCount; ++s) {
    for (std::int64_t r = runStart_[s]; r < runStart_[s + 1]; ++r) {
      const auto k = static_cast<std::size_t>(psuBase_[s] + runs_[static_cast<std::size_t>(r)].psu);
      // Stored relative to the stratum's first run, to match the span from GetRuns.
      psuRuns_[static_cast<std::size_t>(next[k]++)] = static_cast<int>(r - runStart_[s]);
    }
  }
}

std::span<const DesignGroups::Run> DesignGroups::GetRuns(int h) const {
  const auto uh = static_cast<std::size_t>(h);
  return {runs_.data() + runStart_[uh], static_cast<std::size_t>(runStart_[uh + 1] - runStart_[uh])};
}

// Neither h nor q is range-checked; without clusters h is ignored and the span holds just q.
std::span<const int> DesignGroups::GetPsuRuns(int h, int q) const {
  if (!clusters_) return {psuRuns_.data() + q, 1};
  const auto k = static_cast<std::size_t>(psuBase_[static_cast<std::size_t>(h)] + q);
  return {psuRuns_.data() + psuRunStart_[k], static_cast<std::size_t>(psuRunStart_[k + 1] - psuRunStart_[k])};
}

}  // namespace qv
