/*
 * Holds a named, tagged value in a variant and reads it back, converts its name to a number or
 * writes it as a listing entry. The value setters and Clear change data_ and kind_ together, so a
 * getter can test kind_ and then take the matching alternative without std::get throwing. A
 * mismatch makes a getter return 0 before it touches its out-argument. Names made from numbers and
 * numbers in the listing share the same formatting helpers, and the name readers go through
 * ParseInt and ParseDouble.
 */
#include "data/store/AttributeValue.h"

#include <array>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <limits>
#include <system_error>

namespace qv {
namespace {

std::string FormatInt(int n) { return std::to_string(n); }

// printf "%0.<precision>f", independent of the locale.
std::string FormatFixed(double x, int precision) {
  // A NaN compares false with everything, so its sign has to come from signbit, while an infinity
  // can be tested against 0.
  if (std::isnan(x)) return std::signbit(x) ? "-nan" : "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // The largest double has 309 digits before the point; with a sign, the point and 8 decimals that
  // makes 319 characters, so the precisions used here, 4 and 8, fit and the result needs no error
  // check.
  std::array<char, 400> buffer{};
  const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x,
                               std::chars_format::fixed, precision);
  return std::string(buffer.data(), r.ptr);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number part of a text that starts with a sign: from_chars takes a leading '-' but
// no '+', so a '+' is stepped over, and must then be followed by the number itself.
std::string_view AfterPlus(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this test "+-5" would become "-5" and parse as a number. The empty view returned
    // instead makes both parsers fail.
    if (text.empty() || text.front() == '-' || text.front() == '+') return {};
  }
  return text;
}

}  // namespace

bool ParseInt(std::string_view text, int& out) {
  if (text.empty()) return false;
  const char first = text.front();
  if (!IsDigit(first) && first != '+' && first != '-') return false;
  text = AfterPlus(text);
  if (text.empty()) return false;
  int value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // Both tests are needed: "2147483648" is all digits but out of range for a 32-bit int, and "12x"
  // converts to 12 but stops before the x. The caller's variable is written after both pass.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  out = value;
  return true;
}

bool ParseDouble(std::string_view text, double& out) {
  if (text.empty()) return false;
  const char first = text.front();
  // This turns away an unsigned "inf" or "nan", which from_chars would accept; "-inf" gets past it
  // because of the sign and is caught by the finite test below.
  if (!IsDigit(first) && first != '+' && first != '-' && first != '.') return false;
  text = AfterPlus(text);
  if (text.empty()) return false;
  double value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value,
                                 std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  // "inf" and "nan" are words, not numbers written in a definition.
  if (!std::isfinite(value)) return false;
  out = value;
  return true;
}

AttributeValue::AttributeValue(int n, int tag) : tag_(tag), name_(FormatInt(n)) {}

// Eight decimals limit what NameToDouble can give back: 0.5 is named "0.50000000", but 1e-9 is
// named "0.00000000" and reads as 0. The value itself stays empty, as the number goes into the
// name alone.
AttributeValue::AttributeValue(double x, int tag) : tag_(tag), name_(FormatFixed(x, 8)) {}

void AttributeValue::SetNameFromInt(int n) { name_ = FormatInt(n); }

void AttributeValue::SetNameFromDouble(double x) { name_ = FormatFixed(x, 8); }

int AttributeValue::SetString(std::string_view text) {
  // The copy is made before the old data is replaced, so text may be a view into the string this
  // value already holds.
  data_ = std::string(text);
  kind_ = kText;
  return kText;
}

void AttributeValue::SetInt(int v) {
  // A single integer is stored as a list of one, so GetInts can read it too, and GetInt can read a
  // list of one set through SetInts.
  data_ = std::vector<int>{v};
  kind_ = kIntegers;
}

int AttributeValue::SetInts(std::vector<int> values) {
  data_ = std::move(values);
  kind_ = kIntegers;
  return 1;
}

void AttributeValue::SetDouble(double x) {
  data_ = std::vector<double>{x};
  kind_ = kNumbers;
}

int AttributeValue::SetDoubles(std::vector<double> values) {
  data_ = std::move(values);
  kind_ = kNumbers;
  return 1;
}

void AttributeValue::SetStrings(std::vector<std::string> texts) {
  data_ = std::move(texts);
  kind_ = kTexts;
}

void AttributeValue::SetObject(std::unique_ptr<AttributeObject> object) {
  // A null object is accepted: the kind becomes kObject, but the count is 0 and GetObject returns
  // 0.
  data_ = std::move(object);
  kind_ = kObject;
}

void AttributeValue::Clear() {
  data_ = std::monostate{};
  kind_ = kNone;
}

int AttributeValue::GetCount() const {
  // The case numbers follow the order of the alternatives in Data, here and in GetData; reordering
  // that variant means changing both switches.
  switch (data_.index()) {
    case 1: return 1;
    case 2: return static_cast<int>(std::get<2>(data_).size());
    case 3: return std::get<3>(data_) ? 1 : 0;
    case 4: return static_cast<int>(std::get<4>(data_).size());
    case 5: return static_cast<int>(std::get<5>(data_).size());
    default: return 0;
  }
}

const void* AttributeValue::GetData() const {
  switch (data_.index()) {
    case 1: return std::get<1>(data_).c_str();
    // An empty vector may still return a non-null data(), so emptiness is tested first. An empty
    // text differs: its pointer is not null and leads to the terminating zero.
    case 2: return std::get<2>(data_).empty() ? nullptr : std::get<2>(data_).data();
    case 3: return std::get<3>(data_).get();
    case 4: return std::get<4>(data_).empty() ? nullptr : std::get<4>(data_).data();
    case 5: return std::get<5>(data_).empty() ? nullptr : std::get<5>(data_).data();
    default: return nullptr;
  }
}

int AttributeValue::GetString(std::string& out) const {
  if (kind_ != kText) return 0;
  out = std::get<std::string>(data_);
  return 1;
}

int AttributeValue::GetInt(int& out) const {
  // The count test also protects front(), which is undefined on an empty list. A list of two or
  // more has to be read with GetInts.
  if (kind_ != kIntegers || GetCount() != 1) return 0;
  out = std::get<std::vector<int>>(data_).front();
  return 1;
}

int AttributeValue::GetInt(long& out) const {
  int v = 0;
  if (GetInt(v) == 0) return 0;
  out = v;
  return 1;
}

int AttributeValue::GetInts(std::vector<int>& out) const {
  if (kind_ != kIntegers) return 0;
  out = std::get<std::vector<int>>(data_);
  return 1;
}

int AttributeValue::GetDouble(double& out) const {
  if (kind_ != kNumbers || GetCount() != 1) return 0;
  out = std::get<std::vector<double>>(data_).front();
  return 1;
}

int AttributeValue::GetFloat(float& out) const {
  double x = 0;
  if (GetDouble(x) == 0) return 0;
  // Beyond the single range the rounding gives an infinity, as IEEE rounding does;
  // spelled out because the plain conversion of such a double is undefined.
  if (x > FLT_MAX) out = std::numeric_limits<float>::infinity();
  else if (x < -FLT_MAX) out = -std::numeric_limits<float>::infinity();
  else out = static_cast<float>(x);
  return 1;
}

int AttributeValue::GetDoubles(std::vector<double>& out) const {
  if (kind_ != kNumbers) return 0;
  out = std::get<std::vector<double>>(data_);
  return 1;
}

int AttributeValue::GetStrings(std::vector<std::string>& out) const {
  if (kind_ != kTexts) return 0;
  out = std::get<std::vector<std::string>>(data_);
  return 1;
}

int AttributeValue::GetObject(AttributeObject*& out) const {
  if (kind_ != kObject) return 0;
  AttributeObject* object = std::get<std::unique_ptr<AttributeObject>>(data_).get();
  if (object == nullptr) return 0;
  out = object;
  return 1;
}

bool AttributeValue::NameToInt(int& out) const { return ParseInt(name_, out); }

bool AttributeValue::NameToDouble(double& out) const { return ParseDouble(name_, out); }

void AttributeValue::Dump(std::ostream& out, KeywordTextFunction keywordText) const {
  // Without a lookup function the parentheses after the type stay empty.
  const std::string_view keyword = keywordText ? keywordText(tag_) : std::string_view{};
  // The tag goes through FormatInt because a stream's locale could group its digits.
  out << "\n-- Entry -- Name: " << name_ << ", Type: " << FormatInt(tag_) << " (" << keyword
      << ") ";
  switch (kind_) {
    case kText:
      out << "Value: \"" << std::get<std::string>(data_) << "\" ";
      break;
    case kIntegers: {
      const auto& v = std::get<std::vector<int>>(data_);
      // Spacing differs by position: 1, 2, 3 lists as "Value(s): 1, 2  , 3  ", with two spaces
      // after each value but the first. An empty list writes nothing here.
      for (std::size_t k = 0; k < v.size(); ++k) {
        if (k == 0) out << "Value(s): " << FormatInt(v[k]);
        else out << ", " << FormatInt(v[k]) << "  ";
      }
      break;
    }
    case kTexts: {
      const auto& v = std::get<std::vector<std::string>>(data_);
      for (std::size_t k = 0; k < v.size(); ++k) {
        if (k == 0) out << "Value(s): " << v[k];
        else out << ", " << v[k] << " ";
      }
      break;
    }
    case kNumbers: {
      const auto& v = std::get<std::vector<double>>(data_);
      for (std::size_t k = 0; k < v.size(); ++k) {
        out << (k == 0 ? "Value(s): " : ", ") << FormatFixed(v[k], 4);
      }
      break;
    }
    case kObject:
      out << "is a sequence....";
      if (const auto& object = std::get<std::unique_ptr<AttributeObject>>(data_)) {
        // The nested object gets the same lookup function, so its tags are named from the same
        // table.
        object->Dump(out, keywordText);
      }
      break;
    default:
      break;
  }
}

}  // namespace qv
