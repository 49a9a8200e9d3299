#include "latentcal/model/IRTPriorSpec.h"

#include <cmath>

#include "latentcal/model/ArchiveCounts.h"
#include "latentcal/model/LatentcalMessages.h"
#include "platform/Archive.h"

namespace qv {

namespace msg = latentcal_messages;

void IRTPriorSpec::SetMean(double m) {
  mean_ = m;
  Rebuild();
}

void IRTPriorSpec::SetVariance(double v) {
  variance_ = v;
  Rebuild();
}

void IRTPriorSpec::SetMeanVariance(double m, double v) {
  mean_ = m;
  variance_ = v;
  Rebuild();
}

void IRTPriorSpec::SetDistribution(int type) {
  distribution_ = type;
  if (type != kBeta) return;
  if (mean_ <= 0.0) mean_ = 0.01;
  if (mean_ >= 1.0) mean_ = 0.99;
  beta_.SetMeanVariance(mean_, variance_);
}

void IRTPriorSpec::SetFixed(bool flag) {
  isFixed_ = flag ? 1 : 0;
  if (flag) isStartOnly_ = 0;
}

void IRTPriorSpec::SetStartOnly(bool flag) {
  isStartOnly_ = flag ? 1 : 0;
  if (flag) isFixed_ = 0;
}

void IRTPriorSpec::Rebuild() {
  if (distribution_ == kBeta) {
    beta_.SetMeanVariance(mean_, variance_);
  } else {
    normal_.SetParameters(mean_, std::sqrt(variance_));
  }
  isSetUp_ = 1;
}

double IRTPriorSpec::Density(double x) const {
  switch (distribution_) {
    case kNormal:
      return normal_.PDF(x);
    case kLogNormal:
      return normal_.PDF(std::log(x));
    case kBeta:
      return beta_.PDF(x);
    default:
      return 0.0;
  }
}

double IRTPriorSpec::LogDensityDerivative(double x) const {
  if (!IsBayes()) return 0.0;
  switch (distribution_) {
    case kNormal:
      return normal_.LogPdfDerivative(x);
    case kLogNormal:
      return normal_.LogPdfDerivative(std::log(x)) / x;
    case kBeta:
      return beta_.LogPdfDerivative(x);
    default:
      return 0.0;
  }
}

double IRTPriorSpec::LogDensitySecondDerivative(double x) const {
  if (!IsBayes()) return 0.0;
  switch (distribution_) {
    case kNormal:
      return normal_.LogPdfSecondDerivative(x);
    case kLogNormal: {
      const double t = std::log(x);
      return (normal_.LogPdfSecondDerivative(t) - normal_.LogPdfDerivative(t)) / (x * x);
    }
    case kBeta:
      return beta_.LogPdfSecondDerivative(x);
    default:
      return 0.0;
  }
}

std::string_view IRTPriorSpec::GetDistributionName() const {
  switch (distribution_) {
    case kNormal:
      return msg::kDistributionNormal;
    case kLogNormal:
      return msg::kDistributionLogNormal;
    case kBeta:
      return msg::kDistributionBeta;
    default:
      return msg::kDistributionNone;
  }
}

std::string_view IRTPriorSpec::GetRoleName() const {
  if (IsFixed()) return msg::kRoleFixed;
  if (IsStartOnly()) return msg::kRoleStartValues;
  return msg::kRoleBayes;
}

void IRTPriorSpec::CopyFrom(const IRTPriorSpec& other) {
  SetDistribution(other.distribution_);
  SetMean(other.mean_);
  SetVariance(other.variance_);
  SetValue(other.value_);
  SetStartOnly(other.IsStartOnly());
  SetFixed(other.IsFixed());
  Rebuild();
}

void IRTPriorSpec::Write(ArchiveWriter& out) const {
  out.WriteUInt8(isFixed_);
  out.WriteUInt8(isSetUp_);
  out.WriteUInt8(isStartOnly_);
  out.WriteInt32(distribution_);
  out.WriteFloat64(mean_);
  out.WriteFloat64(value_);
  out.WriteFloat64(variance_);
}

void IRTPriorSpec::Read(ArchiveReader& in) {
  isFixed_ = in.ReadUInt8();
  isSetUp_ = in.ReadUInt8();
  isStartOnly_ = in.ReadUInt8();
  distribution_ = in.ReadInt32();
  mean_ = in.ReadFloat64();
  value_ = in.ReadFloat64();
  variance_ = in.ReadFloat64();
  Rebuild();
}

IRTPriorSpec& IRTPriorList::Append(std::unique_ptr<IRTPriorSpec> prior) {
  priors_.push_back(std::move(prior));
  return *priors_.back();
}

void IRTPriorList::Write(ArchiveWriter& out) const {
  out.WriteInt32(GetCount());
  for (const auto& prior : priors_) prior->Write(out);
}

void IRTPriorList::Read(ArchiveReader& in) {
  const std::int32_t n = ReadListCount(in, IRTPriorSpec::kRecordBytes, "priors");
  for (std::int32_t i = 0; i < n; ++i) {
    auto prior = std::make_unique<IRTPriorSpec>();
    prior->Read(in);
    priors_.push_back(std::move(prior));
  }
}

}  // namespace qv
