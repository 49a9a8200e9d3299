#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv {

// The strata and PSUs of a run's gathered records, for the procedures that sum their
// PSU totals from the records themselves. Records of one PSU usually stand together, so
// they are kept as runs: adjacent records of one stratum and one PSU. A stratum's runs
// are listed in record order, each with its PSU's number in the stratum, and each PSU's
// runs can be listed on their own, so a caller sums a stratum's or a PSU's records in
// record order either way.
//
// -0.0 and 0.0 are one code; a stratum is known by the code of its first record.
// Without clusters every record is a PSU of its own, numbered in record order.
class DesignGroups {
 public:
  enum class Order {
    kFirstSeen,  // in the order of their first records
    kAscending,  // by code
  };

  // Records [first, last) of one PSU, the PSU's number in its stratum.
  struct Run {
    std::int64_t first = 0;
    std::int64_t last = 0;
    int psu = 0;
  };

  // Groups `rows` records by their stratum and PSU codes (the PSU codes are read only
  // with clusters), numbering the strata and each stratum's PSUs in the orders given.
  void Form(const double* stratum, const double* psu, std::int64_t rows, bool clusters, Order strataOrder,
            Order psuOrder);

  int GetStratumCount() const noexcept { return static_cast<int>(codes_.size()); }
  double GetStratumCode(int h) const { return codes_[static_cast<std::size_t>(h)]; }
  int GetPsuCount(int h) const {
    return psuBase_[static_cast<std::size_t>(h) + 1] - psuBase_[static_cast<std::size_t>(h)];
  }
  // The stratum's runs in record order.
  std::span<const Run> GetRuns(int h) const;
  // The runs of PSU q of stratum h, in record order, as indexes into GetRuns(h).
  std::span<const int> GetPsuRuns(int h, int q) const;

 private:
  std::vector<double> codes_;
  std::vector<Run> runs_;                  // by stratum, in record order within one
  std::vector<std::int64_t> runStart_;     // stratum h: runs_[runStart_[h], runStart_[h + 1])
  std::vector<int> psuBase_;               // stratum h's PSUs are psuBase_[h] + q
  std::vector<std::int64_t> psuRunStart_;  // PSU k's runs: psuRuns_[psuRunStart_[k], psuRunStart_[k + 1])
  std::vector<int> psuRuns_;               // without clusters 0, 1, 2, ...: PSU q is run q
  bool clusters_ = true;
};

}  // namespace qv
