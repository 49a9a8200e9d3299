#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "numerics/BetaDistribution.h"
#include "numerics/NormalDistribution.h"

namespace qv {

class ArchiveReader;
class ArchiveWriter;

// One estimated quantity of a calibration (an item parameter, a group's mean or
// variance): its value and its role, and for a Bayes prior the distribution whose log
// density joins the objective.
//
// Roles: "Fixed" (not estimated), "Start. Values" (the value only starts the
// estimation) and "Bayes prior". The two flags are never both set.
// Distributions: 0 Normal (mean, variance), 1 Log Normal (the normal law of ln x, with no
// 1/x factor), 2 Beta (mean, variance), any other value none.
class IRTPriorSpec {
 public:
  static constexpr int kNormal = 0;
  static constexpr int kLogNormal = 1;
  static constexpr int kBeta = 2;
  // The saved record: three flag bytes, the type and three doubles.
  static constexpr int kRecordBytes = 31;

  IRTPriorSpec() = default;
  IRTPriorSpec(const IRTPriorSpec&) = default;
  IRTPriorSpec& operator=(const IRTPriorSpec&) = default;
  virtual ~IRTPriorSpec() = default;

  double SetValue(double x) { return value_ = x; }
  double GetValue() const { return value_; }
  // Each stores and rebuilds the distribution.
  void SetMean(double m);
  void SetVariance(double v);
  void SetMeanVariance(double m, double v);
  double GetMean() const { return mean_; }
  double GetVariance() const { return variance_; }
  // Stores the type; a Beta type holds the mean inside (0, 1) (0.01 for a mean not above
  // 0, 0.99 for one of 1 or more) and sets the beta law up. The normal law is not rebuilt.
  void SetDistribution(int type);
  int GetDistribution() const { return distribution_; }

  void SetFixed(bool flag);
  void SetStartOnly(bool flag);
  bool IsFixed() const { return isFixed_ != 0; }
  bool IsStartOnly() const { return isStartOnly_ != 0; }
  bool IsBayes() const { return isFixed_ == 0 && isStartOnly_ == 0; }
  bool IsSetUp() const { return isSetUp_ != 0; }

  // Sets the distribution up from the mean and variance.
  void Rebuild();

  // The density at x (Log Normal: the normal density of ln x); 0 for no distribution.
  // Throws when the distribution was never set up.
  double Density(double x) const;
  // First and second derivatives of ln Density in x; 0 unless the role is Bayes prior.
  double LogDensityDerivative(double x) const;
  double LogDensitySecondDerivative(double x) const;

  std::string_view GetDistributionName() const;
  std::string_view GetRoleName() const;

  // Distribution, mean, variance, value, start flag, fixed flag, then a rebuild.
  void CopyFrom(const IRTPriorSpec& other);

  // The 31-byte record: isFixed, isSetUp, isStartOnly (bytes), distribution (int32),
  // mean, value, variance (float64). Reading rebuilds the distribution.
  void Write(ArchiveWriter& out) const;
  void Read(ArchiveReader& in);

 private:
  double value_ = 0.0;
  std::uint8_t isSetUp_ = 0;
  std::uint8_t isStartOnly_ = 1;
  std::uint8_t isFixed_ = 0;
  NormalDistribution normal_;
  CBetaDistribution beta_;
  double mean_ = 0.0;
  double variance_ = 1.0;
  int distribution_ = kNormal;
};

// An ordered list that owns its priors.
class IRTPriorList {
 public:
  int GetCount() const { return static_cast<int>(priors_.size()); }
  IRTPriorSpec* At(int i) const {
    return i >= 0 && i < GetCount() ? priors_[static_cast<std::size_t>(i)].get() : nullptr;
  }
  IRTPriorSpec& Append(std::unique_ptr<IRTPriorSpec> prior);
  void RemoveAll() { priors_.clear(); }

  // int32 count, then each record.
  void Write(ArchiveWriter& out) const;
  // int32 count, then that many records appended; the count is checked against the bytes
  // left before anything is made.
  void Read(ArchiveReader& in);

 private:
  std::vector<std::unique_ptr<IRTPriorSpec>> priors_;
};

}  // namespace qv
