#pragma once

#include <cstdint>
#include <string_view>

#include "data/database/KeySet.h"
#include "estimation/run/DesignVariance.h"
#include "numerics/Matrix.h"

namespace qv {

class qvBaseModel;

namespace design_messages {
inline constexpr std::string_view kInvalidCode = "Stratum or PSU code is not a number";
// A batch of records filed with a count the stratum set cannot take.
inline constexpr std::string_view kInvalidRecordCount = "Invalid record count for a PSU sum";
}  // namespace design_messages

// The key of a stratum or a PSU: a code value. -0.0 and 0.0 are one key. The order is
// descending by code (a.IsLess(b) when b's code is below a's).
class CDoubleKey {
 public:
  CDoubleKey() = default;
  explicit CDoubleKey(double value) { SetValue(value); }
  CDoubleKey(const CDoubleKey& other) = default;
  CDoubleKey& operator=(const CDoubleKey& other) = default;

  void SetValue(double value);
  void CopyFrom(const CDoubleKey& other) { SetValue(other.value_); }
  double GetValue() const noexcept { return value_; }
  std::uint32_t GetHash() const noexcept { return hash_; }
  void Clear() noexcept {
    value_ = 0.0;
    hash_ = 0;
  }
  bool IsEqual(const CDoubleKey& other) const noexcept { return !(value_ < other.value_) && !(value_ > other.value_); }
  bool IsLess(const CDoubleKey& other) const noexcept { return other.value_ < value_; }
  bool IsGreater(const CDoubleKey& other) const noexcept { return other.value_ > value_; }

  // The hash of a code: |high word XOR low word| of its bits, as an unsigned number.
  static std::uint32_t HashOf(double value) noexcept;

 private:
  std::uint32_t hash_ = 0;
  double value_ = 0.0;
};

// One PSU of one stratum: the sum of its records' score vectors and weights.
class CPsuRecord {
 public:
  CPsuRecord() = default;
  CPsuRecord(const CPsuRecord& other) { CopyFrom(other); }
  CPsuRecord& operator=(const CPsuRecord& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  CPsuRecord(double code, double weight, const Matrix& score, int count);

  void Init(int n);
  void Clear();
  void SetKey(double code);
  void AddScore(double weight, const Matrix& score);
  void AddScore(double weight, const double* score);
  // Adds the summed scores and weights of `count` records at once.
  void AddScores(double weightSum, const double* scoreSum, int count);
  void Set(double code, double weight, const Matrix& score, int count);
  bool Get(double& code, double& weight, Matrix& score, int& count) const;
  void CopyFrom(const CPsuRecord& other);
  void GetOuterProduct(Matrix& out) const;

  const CDoubleKey& GetKey() const noexcept { return key_; }
  double GetCode() const noexcept { return code_; }
  int GetParameterCount() const noexcept { return n_; }
  int GetCount() const noexcept { return count_; }
  double GetWeight() const noexcept { return weight_; }
  const Matrix& GetScoreSum() const noexcept { return z_; }

 private:
  CDoubleKey key_;
  int n_ = 0;
  Matrix z_;
  int count_ = 0;
  double code_ = 0.0;
  double weight_ = 0.0;
};

// One stratum: its PSUs (when the design has clusters), the sum of its scores and the
// sum of the outer products of its PSU totals.
//
// The stratum's share of the meat is formed from the scatter of the PSU totals about
// their mean, never as Σ z z' - s s'/n_h: PSU totals that are large next to their
// spread (1e8 + {0, 1, 2}) would lose every digit of the difference in that form. With
// clusters the scatter is taken in two passes over the PSU totals when they are summed;
// without clusters each record is a PSU and is folded into a running mean and scatter
// as it arrives (the records are not kept).
class CStratumRecord : public TKeySet<CPsuRecord, CDoubleKey> {
 public:
  static constexpr int kBucketCount = 512;

  CStratumRecord() { Reset(); }
  explicit CStratumRecord(double code) {
    Reset();
    SetKey(code);
  }

  void SetKey(double code);
  void Init(int n, bool hasCluster);
  void AddScore(double psuCode, double weight, const Matrix& score);
  void AddScore(double psuCode, double weight, const double* score);
  // Files the summed scores and weights of `count` records of one PSU. Without clusters
  // every record is a PSU of its own, so only a single record (count 1) can be filed.
  void AddScores(double psuCode, double weightSum, const double* scoreSum, int count);
  // Sums z z' over the PSUs into the product sum, and (z - z̄)(z - z̄)' into the
  // scatter, and frees the PSU records.
  void SumPsuProducts(bool remove);
  // n_h/(n_h-1) Σ (z - z̄)(z - z̄)' (algebraically M_h - s_h s_h'/n_h), for a stratum
  // of at least two PSUs; zero otherwise.
  void GetStratumMeat(Matrix& out);
  void CopyFrom(const CStratumRecord& other);

  const CDoubleKey& GetKey() const noexcept { return key_; }
  double GetCode() const noexcept { return code_; }
  bool HasCluster() const noexcept { return hasCluster_ != 0; }
  const Matrix& GetScoreSum() const noexcept { return scoreSum_; }
  const Matrix& GetProductSum() const noexcept { return productSum_; }
  // Σ (z - z̄)(z - z̄)' over the PSU totals (without clusters, over the records); with
  // clusters, formed by SumPsuProducts.
  const Matrix& GetScatter() const noexcept { return scatter_; }
  double GetWeight() const noexcept { return weight_; }
  int GetPsuCount() const noexcept { return psuCount_; }
  bool IsFinished() const noexcept { return finished_ != 0; }

 private:
  void Reset();

  CDoubleKey key_;
  std::uint8_t finished_ = 0;
  Matrix work_;
  int n_ = 0;
  CPsuRecord probe_;
  int psuCount_ = 0;
  std::uint8_t hasCluster_ = 1;
  double code_ = 0.0;
  Matrix scoreSum_;
  Matrix productSum_;
  double weight_ = 0.0;
  Matrix scatter_;
  Matrix mean_;  // the running mean of the records' scores, without clusters
};

// The strata of one variance computation and the meat matrix formed from them.
class CStrataSet : public TKeySet<CStratumRecord, CDoubleKey> {
 public:
  static constexpr int kBucketCount = 512;

  CStrataSet();

  void Init(int n, bool hasCluster);
  // Files one record's score vector (n values) under its stratum and PSU. Throws
  // QvException when either code is not a number. Returns 0.
  int AddScore(double stratumCode, double psuCode, double weight, const Matrix& score);
  int AddScore(double stratumCode, double psuCode, double weight, const double* score);
  // Files `count` records of one stratum and PSU at once by their summed weights and
  // score vectors: the same strata, PSU counts, record counts and meat as filing them one
  // by one, up to the rounding of the sums. A set without clusters takes one record at a
  // time (count 1), since each record is its own PSU there. Throws QvException when a
  // code is not a number or the count does not fit. Returns 0.
  int AddScores(double stratumCode, double psuCode, double weightSum, const double* scoreSum, int count);
  // Forms the meat from the strata' scatters (DesignVariance, which also centres a
  // single-PSU stratum's total at its weight share of the overall total); a single-PSU
  // stratum is warned about on `warnings` when given. Returns 0.
  int ComputeMeat(qvBaseModel* warnings);

  const Matrix& GetMeatMatrix() const noexcept { return meat_; }
  const Matrix& GetScoreSum() const noexcept { return scoreSum_; }
  double GetTotalWeight() const noexcept { return totalWeight_; }
  int GetDegreesOfFreedom() const noexcept { return degreesOfFreedom_; }
  int GetPsuCount() const noexcept { return psuTotal_; }
  int GetStratumCount() const noexcept { return stratumCount_; }
  bool IsMeatDone() const noexcept { return meatDone_ != 0; }
  void GetPsuStatistics(int& strata, int& psus, int& largest, int& smallest) const;
  void Clear();

 private:
  std::uint8_t meatDone_ = 0;
  Matrix scoreSum_;
  Matrix meat_;
  int psuTotal_ = 0;
  int degreesOfFreedom_ = 0;
  int stratumCount_ = 0;
  double totalWeight_ = 0.0;
  int n_ = 0;
  std::uint8_t hasCluster_ = 1;
  Matrix outer_;
};

}  // namespace qv
