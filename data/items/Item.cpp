#include "data/items/Item.h"

#include <cmath>
#include <cstdint>

#include "data/store/AttributeValue.h"
#include "data/items/ItemMath.h"
#include "data/language/Keywords.h"
#include "data/items/ItemMessages.h"
#include "numerics/Exceptions.h"
#include "numerics/NormalDistribution.h"
#include "numerics/NumberFormat.h"
#include "platform/Archive.h"

namespace qv {

namespace msg = item_messages;
namespace kw = dict;

// ---- Careful pieces of the response functions ------------------------------------------

namespace item_math {

double Logistic(double x) {
  if (x >= 0) return 1.0 / (1.0 + std::exp(-x));
  const double e = std::exp(x);
  return e / (1.0 + e);
}

double LogisticDensity(double x) {
  const double e = std::exp(-std::fabs(x));
  return e / ((1.0 + e) * (1.0 + e));
}

double LogisticDifference(double x, double y) {
  // L(x) - L(y) = expm1(x - y) L(y) L(-x): no cancellation however close or far out the
  // two are. Beyond exp's range one of them lies deep in a tail, where the plain
  // difference on the far side of the centre loses nothing.
  const double gap = x - y;
  if (gap <= 700.0) return std::expm1(gap) * Logistic(y) * Logistic(-x);
  if (x + y > 0) return Logistic(-y) - Logistic(-x);
  return Logistic(x) - Logistic(y);
}

double NormalDifference(double x, double y) {
  // Upper tails are exact on the right, lower tails on the left.
  if (x + y > 0) return NormalCdf(-y) - NormalCdf(-x);
  return NormalCdf(x) - NormalCdf(y);
}

double NormalHazard(double x) {
  if (x < 30.0) return NormalPdf(x) / NormalCdf(-x);
  // Laplace's continued fraction for the inverse Mills ratio,
  // x + 1/(x + 2/(x + 3/(x + ...))); at x >= 30 forty terms are exact to rounding.
  double t = x;
  for (int k = 40; k >= 1; --k) t = x + k / t;
  return t;
}

}  // namespace item_math

using item_math::Logistic;
using item_math::LogisticDensity;
using item_math::NormalHazard;

namespace {

// The credit u of a dichotomous response in the log-likelihood u log P + (1 - u)
// log(1 - P): c for the omitted code (compared as signed bytes, as responses are
// stored), the response itself for 0 and 1; false for any other response.
bool ResponseCredit(int r, int omittedCode, double c, double& u) {
  if (static_cast<std::int8_t>(r) == static_cast<std::int8_t>(omittedCode)) {
    u = c;
    return true;
  }
  if (r == 0 || r == 1) {
    u = r;
    return true;
  }
  return false;
}

void RequireKind(const CVariable& v, int kind, const ArchiveReader& in) {
  if (v.GetKind() != kind) throw ArchiveError(msg::kBadItemKind, in.Position());
}

void RequireCategories(const item& it, int categories, const ArchiveReader& in) {
  if (it.GetCategories() != categories) {
    throw ArchiveError(msg::kBadCategoryCount, in.Position());
  }
}

}  // namespace

// ---- item ---------------------------------------------------------------------------

constinit const RuntimeClass item::kRuntimeClass{"item", 0, nullptr};

item::item() = default;

item::item(int categories, int omittedCode) : categories_(categories), omittedCode_(omittedCode) {}

item::item(const item& other) : CVariable() { CopyItemPart(other); }

item::~item() = default;

const RuntimeClass& item::GetRuntimeClass() const { return kRuntimeClass; }

void item::SerializeItemPart(ArchiveWriter& out) const {
  out.WriteInt32(categories_);
  out.WriteInt32(points_);
  out.WriteFloat32(minimum_);
  out.WriteFloat32(range_);
  out.WriteInt32(onTest_);
  out.WriteInt32(onSubtest_);
  out.WriteInt32(omittedCode_);
}

void item::SerializeItemPart(ArchiveReader& in) {
  const int categories = in.ReadInt32();
  // Every model has 1 to 11 categories; anything else would size the probability table
  // from a corrupt count.
  if (categories < 1 || categories > 11) throw ArchiveError(msg::kBadCategoryCount, in.Position());
  categories_ = categories;
  points_ = in.ReadInt32();
  minimum_ = in.ReadFloat32();
  range_ = in.ReadFloat32();
  onTest_ = in.ReadInt32();
  onSubtest_ = in.ReadInt32();
  omittedCode_ = in.ReadInt32();
  // The table is not saved: it is empty until the next FillProbabilityTable.
  probabilities_.Resize(0, 0);
}

void item::Serialize(ArchiveWriter& out) const {
  CVariable::Serialize(out);
  SerializeItemPart(out);
}

void item::Serialize(ArchiveReader& in) {
  CVariable::Serialize(in);
  SerializeItemPart(in);
}

bool item::SetParameter(const AttributeValue& token) {
  if (token.GetTag() == kw::kOmitted) {
    int code;
    if (token.GetInt(code) == 1) omittedCode_ = code;
    return true;
  }
  return SetProperty(token);
}

double item::Probability(int, float) const { return 0.0; }
double item::TableLikelihood(int, int) const { return 0.0; }
double item::GetA() const { return 0.0; }
double item::GetB() const { return 0.0; }
double item::GetC() const { return 0.0; }
std::string item::Describe() const { return std::string(msg::kDescribeBase); }
double item::DLogP(int, double) const { return 0.0; }
double item::D2LogP(int, double) const { return 0.0; }
std::string item::CheckText() const { return {}; }

double item::ExpectedSecondDerivative(double theta) const {
  const float t = static_cast<float>(theta);
  double sum = 0.0;
  for (int k = 0; k < categories_; ++k) sum += Probability(k, t) * D2LogP(k, theta);
  return sum;
}

void item::CopyItemPart(const item& other) {
  if (&other == this) return;
  CopyFrom(other);
  categories_ = other.categories_;
  points_ = other.points_;
  minimum_ = other.minimum_;
  range_ = other.range_;
  omittedCode_ = other.omittedCode_;
  probabilities_.CopyValues(other.probabilities_);
  onTest_ = other.onTest_;
  onSubtest_ = other.onSubtest_;
}

void item::FillProbabilityTable(int n, float minimum, float range) {
  points_ = n;
  minimum_ = minimum;
  range_ = range;
  if (n < 1) return;
  const int rows = categories_ > 0 ? categories_ : 0;
  probabilities_.Resize(rows, n);
  // A one-point grid has no step; its only point is the minimum.
  const float step = n > 1 ? range / static_cast<float>(n - 1) : 0.0f;
  double* table = probabilities_.Data();
  float theta = minimum;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < rows; ++k) {
      table[static_cast<std::size_t>(k) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)] =
          Probability(k, theta);
    }
    theta = theta + step;  // accumulated in single precision, as the saved grids were
  }
}

double item::ExpectedScore(double theta) const {
  const float t = static_cast<float>(theta);
  double sum = 0.0;
  for (int k = 1; k < categories_; ++k) sum += k * Probability(k, t);
  return sum;
}

double item::ObservedScore(int r, bool creditOmitted) const {
  if (r >= 0 && r < categories_) return r;
  if (r == omittedCode_ && creditOmitted) return GetC();
  return 0.0;
}

double item::TableEntry(int k, int i) const {
  if (i < 0 || i >= probabilities_.GetColumnCount() || k >= probabilities_.GetRowCount()) {
    FatalError(msg::kTableNotFilled);
  }
  return probabilities_.At(k, i);
}

double item::DichotomousTableLikelihood(int r, int i, double c) const {
  if (r == omittedCode_) {
    // A fractional correct answer of credit c. Row 0 holds 1 - P without the
    // cancellation of forming it from P.
    return std::pow(TableEntry(0, i), 1.0 - c) * std::pow(TableEntry(1, i), c);
  }
  if (r < 0 || r >= categories_) return 1.0;
  return TableEntry(r, i);
}

// ---- item3pl ------------------------------------------------------------------------

constinit const RuntimeClass item3pl::kRuntimeClass{"item3pl", 0, &item::kRuntimeClass};

item3pl::item3pl() : item(2, kDefaultOmittedCode) { SetKind(kKindItem3pl); }

item3pl::item3pl(float ipa, float ipb, float ipc, int omittedCode, float scale)
    : item(2, omittedCode), scale_(scale), ipa_(ipa), ipb_(ipb), ipc_(ipc) {
  SetKind(kKindItem3pl);
}

item3pl::item3pl(const item3pl& other)
    : item(other), scale_(other.scale_), ipa_(other.ipa_), ipb_(other.ipb_), ipc_(other.ipc_) {}

item3pl& item3pl::operator=(const item3pl& other) {
  if (&other == this) return *this;
  CopyItemPart(other);
  ipa_ = other.ipa_;
  ipb_ = other.ipb_;
  ipc_ = other.ipc_;
  scale_ = other.scale_;
  SetKind(kKindItem3pl);
  return *this;
}

const RuntimeClass& item3pl::GetRuntimeClass() const { return kRuntimeClass; }

void item3pl::Serialize(ArchiveWriter& out) const {
  item::Serialize(out);
  out.WriteFloat32(scale_);
  out.WriteFloat32(ipa_);
  out.WriteFloat32(ipb_);
  out.WriteFloat32(ipc_);
}

void item3pl::Serialize(ArchiveReader& in) {
  item::Serialize(in);
  RequireKind(*this, kKindItem3pl, in);
  RequireCategories(*this, 2, in);
  scale_ = in.ReadFloat32();
  ipa_ = in.ReadFloat32();
  ipb_ = in.ReadFloat32();
  ipc_ = in.ReadFloat32();
}

bool item3pl::SetParameter(const AttributeValue& token) {
  switch (token.GetTag()) {
    case kw::kScale:
      token.GetFloat(scale_);
      return true;
    case kw::kIpa:
      token.GetFloat(ipa_);
      return true;
    case kw::kIpb:
      token.GetFloat(ipb_);
      return true;
    case kw::kIpc:
      token.GetFloat(ipc_);
      return true;
    default:
      return item::SetParameter(token);
  }
}

double item3pl::Probability(int k, float theta) const {
  if (k != 0 && k != 1) return 1.0;
  const double c = ipc_;
  const double z = static_cast<double>(scale_) * ipa_ * (static_cast<double>(theta) - ipb_);
  // P(0) = (1 - c) L(-z) directly, rather than 1 - P(1), keeps its digits far above b.
  return k == 1 ? c + (1.0 - c) * Logistic(z) : (1.0 - c) * Logistic(-z);
}

double item3pl::TableLikelihood(int r, int i) const { return DichotomousTableLikelihood(r, i, ipc_); }

std::string item3pl::Describe() const {
  return FormatMessage(msg::kDescribe3pl, {GetName(), ipa_, ipb_, ipc_, scale_, GetOnTest(),
                                        GetOnSubtest(), GetOmittedCode()});
}

// With s = D a (b - theta) and e = exp(s):
//   d/dtheta log L = D a (u / (1 + c e) - 1 / (1 + e))
//   d2/dtheta2 log L = (D a)^2 e (c u / (1 + c e)^2 - 1 / (1 + e)^2).
// Both are evaluated through logistic functions of s (and of s + ln c), which neither
// overflow nor cancel at extreme abilities.
double item3pl::DLogP(int r, double theta) const {
  const double c = ipc_;
  double u;
  if (!ResponseCredit(r, GetOmittedCode(), c, u)) return 0.0;
  const double da = static_cast<double>(scale_) * ipa_;
  const double s = da * (static_cast<double>(ipb_) - theta);
  // P'/P and P'/(1 - P), each divided by D a.
  double right;
  if (c == 0.0) {
    right = Logistic(s);
  } else {
    right = (1.0 - c) * Logistic(-s) / (std::exp(-s) + c);
  }
  const double wrong = Logistic(-s);
  return da * (u * right - (1.0 - u) * wrong);
}

double item3pl::D2LogP(int r, double theta) const {
  const double c = ipc_;
  double u;
  if (!ResponseCredit(r, GetOmittedCode(), c, u)) return 0.0;
  const double da = static_cast<double>(scale_) * ipa_;
  const double s = da * (static_cast<double>(ipb_) - theta);
  // c e / (1 + c e)^2 is the logistic density at s + ln c.
  double guess = 0.0;
  if (c > 0.0) {
    guess = LogisticDensity(s + std::log(c));
  } else if (c != 0.0) {
    const double e = std::exp(s);
    guess = c * e / ((1.0 + c * e) * (1.0 + c * e));
  }
  return da * da * (u * guess - LogisticDensity(s));
}

std::string item3pl::CheckText() const {
  std::string out;
  if (!(ipa_ >= 0)) out += FormatMessage(msg::k3plIpa, {ipa_});
  if (ipb_ > 10 || !(ipb_ >= -10)) out += FormatMessage(msg::k3plIpb, {ipb_});
  if (!(ipc_ >= 0) || ipc_ >= 1) out += FormatMessage(msg::k3plIpc, {ipc_});
  return out;
}

// ---- item3pn ------------------------------------------------------------------------

constinit const RuntimeClass item3pn::kRuntimeClass{"item3pn", 0, &item::kRuntimeClass};

item3pn::item3pn() : item(2, kDefaultOmittedCode) { SetKind(kKindItem3pn); }

item3pn::item3pn(float ipa, float ipb, float ipc, int omittedCode)
    : item(2, omittedCode), ipa_(ipa), ipb_(ipb), ipc_(ipc) {
  SetKind(kKindItem3pn);
}

item3pn::item3pn(const item3pn& other)
    : item(other), ipa_(other.ipa_), ipb_(other.ipb_), ipc_(other.ipc_) {}

const RuntimeClass& item3pn::GetRuntimeClass() const { return kRuntimeClass; }

void item3pn::Serialize(ArchiveWriter& out) const {
  item::Serialize(out);
  out.WriteFloat32(ipa_);
  out.WriteFloat32(ipb_);
  out.WriteFloat32(ipc_);
}

void item3pn::Serialize(ArchiveReader& in) {
  item::Serialize(in);
  RequireKind(*this, kKindItem3pn, in);
  RequireCategories(*this, 2, in);
  ipa_ = in.ReadFloat32();
  ipb_ = in.ReadFloat32();
  ipc_ = in.ReadFloat32();
}

bool item3pn::SetParameter(const AttributeValue& token) {
  switch (token.GetTag()) {
    case kw::kIpa:
      token.GetFloat(ipa_);
      return true;
    case kw::kIpb:
      token.GetFloat(ipb_);
      return true;
    case kw::kIpc:
      token.GetFloat(ipc_);
      return true;
    default:
      return item::SetParameter(token);
  }
}

double item3pn::Probability(int k, float theta) const {
  if (k != 0 && k != 1) return 1.0;
  const double c = ipc_;
  const double x = static_cast<double>(ipa_) * (static_cast<double>(theta) - ipb_);
  return k == 1 ? c + (1.0 - c) * NormalCdf(x) : (1.0 - c) * NormalCdf(-x);
}

double item3pn::TableLikelihood(int r, int i) const { return DichotomousTableLikelihood(r, i, ipc_); }

std::string item3pn::Describe() const {
  return FormatMessage(msg::kDescribe3pn,
                    {GetName(), ipa_, ipb_, ipc_, GetOnTest(), GetOnSubtest(), GetOmittedCode()});
}

// With x = a (theta - b), P = c + (1 - c) Phi(x), P' = (1 - c) a phi(x) and P'' = -a x P':
//   d/dtheta log L = u A - (1 - u) B,  A = P'/P,  B = P'/(1 - P) = a phi(x) / (1 - Phi(x)),
//   d2/dtheta2 log L = -u A (a x + A) + (1 - u) B (a x - B).
// A and B come from the normal hazard, so that neither becomes 0/0 where P or 1 - P
// underflows, and the derivatives are taken at theta itself.
double item3pn::DLogP(int r, double theta) const {
  const double c = ipc_;
  double u;
  if (!ResponseCredit(r, GetOmittedCode(), c, u)) return 0.0;
  const double a = ipa_;
  const double x = a * (theta - static_cast<double>(ipb_));
  const double right =
      c == 0.0 ? a * NormalHazard(-x) : (1.0 - c) * a * NormalPdf(x) / (c + (1.0 - c) * NormalCdf(x));
  const double wrong = a * NormalHazard(x);
  return u * right - (1.0 - u) * wrong;
}

double item3pn::D2LogP(int r, double theta) const {
  const double c = ipc_;
  double u;
  if (!ResponseCredit(r, GetOmittedCode(), c, u)) return 0.0;
  const double a = ipa_;
  const double x = a * (theta - static_cast<double>(ipb_));
  const double right =
      c == 0.0 ? a * NormalHazard(-x) : (1.0 - c) * a * NormalPdf(x) / (c + (1.0 - c) * NormalCdf(x));
  const double wrong = a * NormalHazard(x);
  return -u * right * (a * x + right) + (1.0 - u) * wrong * (a * x - wrong);
}

std::string item3pn::CheckText() const {
  std::string out;
  if (!(ipa_ >= 0)) out += FormatMessage(msg::k3pnIpa, {ipa_});
  if (ipb_ > 10 || !(ipb_ >= -10)) out += FormatMessage(msg::k3pnIpb, {ipb_});
  if (!(ipc_ >= 0) || ipc_ >= 1) out += FormatMessage(msg::k3pnIpc, {ipc_});
  return out;
}

void item3pn::CopyModelPart(const item3pn& other) {
  if (&other == this) return;
  CopyItemPart(other);
  ipa_ = other.ipa_;
  ipb_ = other.ipb_;
  ipc_ = other.ipc_;
  SetOmittedCode(other.GetOmittedCode());
  SetKind(kKindItem3pn);
}

// ---- Creation by class name -----------------------------------------------------------

namespace {

[[maybe_unused]] const bool kRegistered = [] {
  ClassRegistry::RegisterClass<item, CVariable>();
  ClassRegistry::RegisterClass<item3pl, CVariable>();
  ClassRegistry::RegisterClass<item3pn, CVariable>();
  return true;
}();

}  // namespace

}  // namespace qv
