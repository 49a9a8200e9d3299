#include "data/items/PolytomousItems.h"

#include <algorithm>
#include <cmath>

#include "data/store/AttributeValue.h"
#include "data/language/Keywords.h"
#include "data/items/ItemMath.h"
#include "data/items/ItemMessages.h"
#include "numerics/NormalDistribution.h"
#include "platform/Archive.h"

namespace qv {

namespace msg = item_messages;
namespace kw = dict;

using item_math::Logistic;
using item_math::LogisticDensity;
using item_math::LogisticDifference;
using item_math::NormalDifference;
using item_math::NormalHazard;

namespace {

constexpr int kMaxSteps = itempcl::kMaxSteps;

int HeldSteps(int steps) { return std::clamp(steps, 0, kMaxSteps); }

// Copies the first m values of the array into the steps (those it lacks stay unset).
void CopySteps(std::array<float, kMaxSteps>& ipd, std::span<const float> values, int m) {
  const std::size_t n = std::min(values.size(), static_cast<std::size_t>(m));
  std::copy_n(values.begin(), n, ipd.begin());
}

// The step keyword's k (1 .. 10), or 0 for another tag.
int StepOfTag(int tag) {
  return tag >= kw::kIpd1 && tag <= kw::kIpd10 ? tag - kw::kIpd1 + 1 : 0;
}

// The saved step count m and the category count it implies, checked before anything
// is read for it.
int ReadStepCount(ArchiveReader& in, int categories) {
  const int m = in.ReadInt16();
  if (m < 0 || m > kMaxSteps) throw ArchiveError(msg::kBadStepCount, in.Position());
  if (categories != m + 1) throw ArchiveError(msg::kBadCategoryCount, in.Position());
  return m;
}

void RequireKind(const CVariable& v, int kind, const ArchiveReader& in) {
  if (v.GetKind() != kind) throw ArchiveError(msg::kBadItemKind, in.Position());
}

// Whether r is one of the categories 0 .. m.
bool InCategories(int r, int categories, int m) { return r >= 0 && r < categories && r <= m; }

std::string StepList(int m, const std::array<float, kMaxSteps>& ipd) {
  std::string out;
  for (int k = 1; k <= m; ++k) out += FormatMessage(msg::kStepFormat, {k, ipd[static_cast<std::size_t>(k - 1)]});
  return out;
}

std::string StepChecks(int m, const std::array<float, kMaxSteps>& ipd, std::string_view line) {
  std::string out;
  for (int k = 1; k <= m; ++k) {
    const float d = ipd[static_cast<std::size_t>(k - 1)];
    if (d > 10 || !(d >= -10)) out += FormatMessage(line, {d});
  }
  return out;
}

}  // namespace

// ---- itempcl --------------------------------------------------------------------------

constinit const RuntimeClass itempcl::kRuntimeClass{"itempcl", 0, &item::kRuntimeClass};

itempcl::itempcl() : item(1, kDefaultOmittedCode) { SetKind(kKindItemPcl); }

itempcl::itempcl(float ipa, float ipb, std::span<const float> ipd, int steps, int omittedCode,
                 float scale)
    : item(HeldSteps(steps) + 1, omittedCode),
      ipa_(ipa),
      ipb_(ipb),
      steps_(static_cast<std::int16_t>(HeldSteps(steps))),
      scale_(scale) {
  CopySteps(ipd_, ipd, steps_);
  SetKind(kKindItemPcl);
}

itempcl::itempcl(const itempcl& other) : itempcl() { CopyModelPart(other); }

const RuntimeClass& itempcl::GetRuntimeClass() const { return kRuntimeClass; }

void itempcl::Serialize(ArchiveWriter& out) const {
  item::Serialize(out);
  out.WriteFloat32(ipa_);
  out.WriteFloat32(ipb_);
  out.WriteInt16(steps_);
  out.WriteFloat32(scale_);
  for (int k = 0; k < steps_; ++k) out.WriteFloat32(ipd_[static_cast<std::size_t>(k)]);
}

void itempcl::Serialize(ArchiveReader& in) {
  item::Serialize(in);
  RequireKind(*this, kKindItemPcl, in);
  ipa_ = in.ReadFloat32();
  ipb_ = in.ReadFloat32();
  const int m = ReadStepCount(in, GetCategories());
  scale_ = in.ReadFloat32();
  ipd_.fill(kUnset);
  for (int k = 0; k < m; ++k) ipd_[static_cast<std::size_t>(k)] = in.ReadFloat32();
  steps_ = static_cast<std::int16_t>(m);
}

bool itempcl::SetParameter(const AttributeValue& token) {
  const int tag = token.GetTag();
  if (const int k = StepOfTag(tag); k > 0) {
    if (token.GetFloat(ipd_[static_cast<std::size_t>(k - 1)]) == 1 && steps_ < k) {
      steps_ = static_cast<std::int16_t>(k);
      SetCategories(k + 1);
    }
    return true;
  }
  switch (tag) {
    case kw::kScale:
      token.GetFloat(scale_);
      return true;
    case kw::kIpa:
      token.GetFloat(ipa_);
      return true;
    case kw::kIpb:
      token.GetFloat(ipb_);
      return true;
    default:
      return item::SetParameter(token);
  }
}

double itempcl::Categories(double theta, std::span<double, kMaxSteps + 1> p) const {
  const double da = static_cast<double>(scale_) * ipa_;
  const int m = steps_;
  // Cumulative sums of the step terms; the probabilities are their softmax, formed
  // after subtracting the largest, so that no exponential overflows.
  double sum = 0.0;
  double largest = 0.0;
  p[0] = 0.0;
  for (int v = 1; v <= m; ++v) {
    sum += da * (theta - ipb_ + ipd_[static_cast<std::size_t>(v - 1)]);
    p[static_cast<std::size_t>(v)] = sum;
    largest = std::max(largest, sum);
  }
  double total = 0.0;
  for (int j = 0; j <= m; ++j) {
    p[static_cast<std::size_t>(j)] = std::exp(p[static_cast<std::size_t>(j)] - largest);
    total += p[static_cast<std::size_t>(j)];
  }
  for (int j = 0; j <= m; ++j) p[static_cast<std::size_t>(j)] /= total;
  return da;
}

double itempcl::Probability(int k, float theta) const {
  if (!InCategories(k, GetCategories(), steps_)) return 1.0;
  std::array<double, kMaxSteps + 1> p;
  Categories(theta, p);
  return p[static_cast<std::size_t>(k)];
}

double itempcl::TableLikelihood(int r, int i) const {
  if (r == GetOmittedCode()) return TableEntry(0, i);
  if (!InCategories(r, GetCategories(), steps_)) return 1.0;
  return TableEntry(r, i);
}

std::string itempcl::Describe() const {
  return FormatMessage(msg::kDescribePcl, {GetName(), GetOnTest(), GetOnSubtest(), ipa_, ipb_, scale_,
                                        GetOmittedCode()}) +
         StepList(steps_, ipd_);
}

// d/dtheta log P(r) = D a (r - E1) and d2/dtheta2 = -(D a)^2 Var, with E1 and Var the
// mean and variance of the category under the model at theta; the variance is summed
// about the mean rather than formed as E2 - E1^2.
double itempcl::DLogP(int r, double theta) const {
  if (!InCategories(r, GetCategories(), steps_)) return 0.0;
  std::array<double, kMaxSteps + 1> p;
  const double da = Categories(theta, p);
  double mean = 0.0;
  for (int k = 1; k <= steps_; ++k) mean += k * p[static_cast<std::size_t>(k)];
  return da * (r - mean);
}

double itempcl::D2LogP(int r, double theta) const {
  if (!InCategories(r, GetCategories(), steps_)) return 0.0;
  std::array<double, kMaxSteps + 1> p;
  const double da = Categories(theta, p);
  double mean = 0.0;
  for (int k = 1; k <= steps_; ++k) mean += k * p[static_cast<std::size_t>(k)];
  double variance = 0.0;
  for (int k = 0; k <= steps_; ++k) variance += p[static_cast<std::size_t>(k)] * (k - mean) * (k - mean);
  return -da * da * variance;
}

std::string itempcl::CheckText() const {
  std::string out;
  if (!(ipa_ >= 0)) out += FormatMessage(msg::kPclIpa, {ipa_});
  if (ipb_ > 10 || !(ipb_ >= -10)) out += FormatMessage(msg::kPclIpb, {ipb_});
  return out + StepChecks(steps_, ipd_, msg::kPclIpd);
}

void itempcl::CopyModelPart(const itempcl& other) {
  if (&other == this) return;
  CopyItemPart(other);
  ipa_ = other.ipa_;
  ipb_ = other.ipb_;
  steps_ = other.steps_;
  ipd_ = other.ipd_;
  scale_ = other.scale_;
  SetKind(kKindItemPcl);
}

// ---- itemgr ---------------------------------------------------------------------------

constinit const RuntimeClass itemgr::kRuntimeClass{"itemgr", 0, &item::kRuntimeClass};

itemgr::itemgr() : item(1, kDefaultOmittedCode) {}

itemgr::itemgr(float ipa, float ipb, std::span<const float> ipd, int steps, int omittedCode)
    : item(HeldSteps(steps) + 1, omittedCode),
      ipa_(ipa),
      ipb_(ipb),
      steps_(static_cast<std::int16_t>(HeldSteps(steps))) {
  CopySteps(ipd_, ipd, steps_);
}

itemgr::itemgr(const itemgr& other) : itemgr() { CopyModelPart(other); }

const RuntimeClass& itemgr::GetRuntimeClass() const { return kRuntimeClass; }

void itemgr::SerializeModelPart(ArchiveWriter& out) const {
  out.WriteFloat32(ipa_);
  out.WriteFloat32(ipb_);
  out.WriteInt16(steps_);
  for (int k = 0; k < steps_; ++k) out.WriteFloat32(ipd_[static_cast<std::size_t>(k)]);
}

void itemgr::SerializeModelPart(ArchiveReader& in) {
  ipa_ = in.ReadFloat32();
  ipb_ = in.ReadFloat32();
  const int m = ReadStepCount(in, GetCategories());
  ipd_.fill(kUnset);
  for (int k = 0; k < m; ++k) ipd_[static_cast<std::size_t>(k)] = in.ReadFloat32();
  steps_ = static_cast<std::int16_t>(m);
}

void itemgr::Serialize(ArchiveWriter& out) const {
  item::Serialize(out);
  SerializeModelPart(out);
}

void itemgr::Serialize(ArchiveReader& in) {
  item::Serialize(in);
  SerializeModelPart(in);
}

bool itemgr::SetParameter(const AttributeValue& token) {
  const int tag = token.GetTag();
  if (const int k = StepOfTag(tag); k > 0) {
    if (token.GetFloat(ipd_[static_cast<std::size_t>(k - 1)]) == 1 && steps_ < k) {
      steps_ = static_cast<std::int16_t>(k);
      SetCategories(k + 1);
    }
    return true;
  }
  switch (tag) {
    case kw::kIpa:
      token.GetFloat(ipa_);
      return true;
    case kw::kIpb:
      token.GetFloat(ipb_);
      return true;
    default:
      return item::SetParameter(token);
  }
}

double itemgr::TableLikelihood(int r, int i) const {
  if (r == GetOmittedCode()) return TableEntry(0, i);
  if (!InCategories(r, GetCategories(), steps_)) return 1.0;
  return TableEntry(r, i);
}

std::string itemgr::Describe() const { return {}; }

std::string itemgr::CheckText() const {
  std::string out;
  if (!(ipa_ >= 0)) out += FormatMessage(msg::kGrIpa, {ipa_});
  if (ipb_ > 10 || !(ipb_ >= -10)) out += FormatMessage(msg::kGrIpb, {ipb_});
  return out + StepChecks(steps_, ipd_, msg::kGrIpd);
}

void itemgr::CopyModelPart(const itemgr& other) {
  if (&other == this) return;
  CopyItemPart(other);
  ipa_ = other.ipa_;
  ipb_ = other.ipb_;
  steps_ = other.steps_;
  ipd_ = other.ipd_;
  scale_ = other.scale_;
}

// ---- itemgrl --------------------------------------------------------------------------

constinit const RuntimeClass itemgrl::kRuntimeClass{"itemgrl", 0, &itemgr::kRuntimeClass};

itemgrl::itemgrl() : itemgr() {
  SetScale(kDefaultScale);
  SetKind(kKindItemGrl);
}

itemgrl::itemgrl(float ipa, float ipb, std::span<const float> ipd, int steps, int omittedCode,
                 float scale)
    : itemgr(ipa, ipb, ipd, steps, omittedCode) {
  SetScale(scale);
  SetKind(kKindItemGrl);
}

itemgrl::itemgrl(const itemgrl& other) : itemgrl() { Assign(other); }

const RuntimeClass& itemgrl::GetRuntimeClass() const { return kRuntimeClass; }

void itemgrl::Serialize(ArchiveWriter& out) const {
  itemgr::Serialize(out);
  out.WriteFloat32(GetScale());
}

void itemgrl::Serialize(ArchiveReader& in) {
  item::Serialize(in);
  RequireKind(*this, kKindItemGrl, in);
  SerializeModelPart(in);
  SetScale(in.ReadFloat32());
}

bool itemgrl::SetParameter(const AttributeValue& token) {
  if (token.GetTag() == kw::kScale) {
    float scale;
    if (token.GetFloat(scale) == 1) SetScale(scale);
    return true;
  }
  return itemgr::SetParameter(token);
}

// F_k = L(z_k), z_k = D a (b - d_k - theta). The end categories use P(0) = L(z_1) and
// P(m) = L(-z_m); a middle one the difference F_(k+1) - F_k formed without cancellation.
double itemgrl::Probability(int k, float theta) const {
  const int m = GetSteps();
  if (!InCategories(k, GetCategories(), m)) return 1.0;
  if (m == 0) return 1.0;
  const double da = static_cast<double>(GetScale()) * Ipa();
  const auto z = [&](int j) { return da * (static_cast<double>(Ipb()) - Step(j) - theta); };
  if (k == 0) return Logistic(z(1));
  if (k == m) return Logistic(-z(m));
  return LogisticDifference(z(k + 1), z(k));
}

std::string itemgrl::Describe() const {
  return FormatMessage(msg::kDescribeGrl,
                    {GetName(), GetOnTest(), GetOnSubtest(), Ipa(), Ipb(), GetOmittedCode()}) +
         StepList(GetSteps(), GetIpd());
}

// With f = L (1 - L) the logistic density and f' = f (1 - 2L) its derivative:
//   r = 0:      d log P = -D a (1 - F_1),      d2 = -(D a)^2 f(z_1)
//   r = m:      d log P =  D a F_m,            d2 = -(D a)^2 f(z_m)
//   otherwise:  d log P = D a (f_r - f_(r+1)) / P,
//               d2 = (D a)^2 (f'(z_(r+1)) - f'(z_r)) / P - (d log P)^2,
// with P = F_(r+1) - F_r. A category whose probability is exactly 0 gives the
// numerator for the first derivative and -(d log P)^2 for the second, as the normal
// form does, instead of a division by zero.
double itemgrl::DLogP(int r, double theta) const {
  const int m = GetSteps();
  if (!InCategories(r, GetCategories(), m) || m == 0) return 0.0;
  const double da = static_cast<double>(GetScale()) * Ipa();
  const auto z = [&](int j) { return da * (static_cast<double>(Ipb()) - Step(j) - theta); };
  if (r == 0) return -da * Logistic(-z(1));
  if (r == m) return da * Logistic(z(m));
  const double numerator = da * (LogisticDensity(z(r)) - LogisticDensity(z(r + 1)));
  const double p = LogisticDifference(z(r + 1), z(r));
  return p == 0.0 ? numerator : numerator / p;
}

double itemgrl::D2LogP(int r, double theta) const {
  const int m = GetSteps();
  if (!InCategories(r, GetCategories(), m) || m == 0) return 0.0;
  const double da = static_cast<double>(GetScale()) * Ipa();
  const auto z = [&](int j) { return da * (static_cast<double>(Ipb()) - Step(j) - theta); };
  if (r == 0) return -da * da * LogisticDensity(z(1));
  if (r == m) return -da * da * LogisticDensity(z(m));
  // f'(z) = f(z) (1 - 2 L(z)) = -f(z) tanh(z / 2).
  const auto slope = [](double x) { return -LogisticDensity(x) * std::tanh(0.5 * x); };
  const double d1 = DLogP(r, theta);
  const double p = LogisticDifference(z(r + 1), z(r));
  if (p == 0.0) return -d1 * d1;
  return da * da * (slope(z(r + 1)) - slope(z(r))) / p - d1 * d1;
}

void itemgrl::Assign(const itemgr& other) {
  CopyModelPart(other);
  SetKind(kKindItemGrl);
}

// ---- itemgrn --------------------------------------------------------------------------

itemgrn::itemgrn() : itemgr() { SetKind(kKindItemGrn); }

itemgrn::itemgrn(float ipa, float ipb, std::span<const float> ipd, int steps, int omittedCode)
    : itemgr(ipa, ipb, ipd, steps, omittedCode) {
  SetKind(kKindItemGrn);
}

itemgrn::itemgrn(const itemgrn& other) : itemgrn() { Assign(other); }

void itemgrn::Serialize(ArchiveWriter& out) const { itemgr::Serialize(out); }

void itemgrn::Serialize(ArchiveReader& in) {
  item::Serialize(in);
  RequireKind(*this, kKindItemGrn, in);
  SerializeModelPart(in);
}

// F_k = Phi(x_k), x_k = a (b - d_k - theta); P(0) = Phi(x_1), P(m) = Phi(-x_m).
double itemgrn::Probability(int k, float theta) const {
  const int m = GetSteps();
  if (!InCategories(k, GetCategories(), m)) return 1.0;
  if (m == 0) return 1.0;
  const double a = Ipa();
  const auto x = [&](int j) { return a * (static_cast<double>(Ipb()) - Step(j) - theta); };
  if (k == 0) return NormalCdf(x(1));
  if (k == m) return NormalCdf(-x(m));
  return NormalDifference(x(k + 1), x(k));
}

std::string itemgrn::Describe() const {
  return FormatMessage(msg::kDescribeGrn,
                    {GetName(), GetOnTest(), GetOnSubtest(), Ipa(), Ipb(), GetOmittedCode()}) +
         StepList(GetSteps(), GetIpd());
}

// With H the normal hazard phi(x) / (1 - Phi(x)), so that phi(x) / Phi(x) = H(-x):
//   r = 0:  d log P = -a H(-x_1),   d2 = -a^2 H(-x_1) (x_1 + H(-x_1))
//   r = m:  d log P =  a H(x_m),    d2 = -a^2 H(x_m) (H(x_m) - x_m)
//   otherwise, with P = Phi(x_(r+1)) - Phi(x_r):
//           d log P = a (phi(x_r) - phi(x_(r+1))) / P,
//           d2 = a^2 (x_r phi(x_r) - x_(r+1) phi(x_(r+1))) / P - (d log P)^2.
// The end categories never divide by an underflowed probability; a middle category of
// probability exactly 0 gives the numerator, and -(d log P)^2 for the second derivative.
double itemgrn::DLogP(int r, double theta) const {
  const int m = GetSteps();
  if (!InCategories(r, GetCategories(), m) || m == 0) return 0.0;
  const double a = Ipa();
  const auto x = [&](int j) { return a * (static_cast<double>(Ipb()) - Step(j) - theta); };
  if (r == 0) return -a * NormalHazard(-x(1));
  if (r == m) return a * NormalHazard(x(m));
  const double numerator = a * (NormalPdf(x(r)) - NormalPdf(x(r + 1)));
  const double p = NormalDifference(x(r + 1), x(r));
  return p == 0.0 ? numerator : numerator / p;
}

double itemgrn::D2LogP(int r, double theta) const {
  const int m = GetSteps();
  if (!InCategories(r, GetCategories(), m) || m == 0) return 0.0;
  const double a = Ipa();
  const auto x = [&](int j) { return a * (static_cast<double>(Ipb()) - Step(j) - theta); };
  if (r == 0) {
    const double x1 = x(1);
    const double h = NormalHazard(-x1);
    return -a * a * h * (x1 + h);
  }
  if (r == m) {
    const double xm = x(m);
    const double h = NormalHazard(xm);
    return -a * a * h * (h - xm);
  }
  const double d1 = DLogP(r, theta);
  const double p = NormalDifference(x(r + 1), x(r));
  if (p == 0.0) return -d1 * d1;
  const double xr = x(r);
  const double xs = x(r + 1);
  return a * a * (xr * NormalPdf(xr) - xs * NormalPdf(xs)) / p - d1 * d1;
}

void itemgrn::Assign(const itemgr& other) {
  CopyModelPart(other);
  SetKind(kKindItemGrn);
}

// ---- Creation by class name -----------------------------------------------------------

namespace {

[[maybe_unused]] const bool kRegistered = [] {
  ClassRegistry::RegisterClass<itempcl, CVariable>();
  ClassRegistry::RegisterClass<itemgr, CVariable>();
  ClassRegistry::RegisterClass<itemgrl, CVariable>();
  return true;
}();

}  // namespace

}  // namespace qv
