#include "classicstat/xml/XmlValues.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace qv::xml_values {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The length of the longest prefix that reads as a decimal real: a sign, digits with at
// most one point (at least one digit), an exponent only when digits follow it.
std::size_t RealPrefix(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && IsDigit(t[i])) {
    ++i;
    ++digits;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) {
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    if (j < t.size() && IsDigit(t[j])) {
      while (j < t.size() && IsDigit(t[j])) ++j;
      i = j;
    }
  }
  return i;
}

}  // namespace

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view TrimName(std::string_view text) {
  const auto strip = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == ',' || c == '.'; };
  while (!text.empty() && strip(text.front())) text.remove_prefix(1);
  while (!text.empty() && strip(text.back())) text.remove_suffix(1);
  return text;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

Read<int> ReadInteger(std::string_view text) {
  const std::string_view t = Trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  long long value = 0;
  std::size_t digits = 0;
  for (; i < t.size() && IsDigit(t[i]); ++i, ++digits) {
    value = value * 10 + (t[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) return {};
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return {};
  Read<int> read{static_cast<int>(value), true};
  if (value == 0) read.given = t == "0" || t == "0.0";
  return read;
}

Read<double> ReadReal(std::string_view text) {
  std::string_view t = Trim(text);
  std::size_t length = RealPrefix(t);
  double value = 0.0;
  if (length > 0) {
    std::string_view number = t.substr(0, length);
    if (number.front() == '+') number.remove_prefix(1);
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return {};
  }
  if (value != 0.0) return {value, true};
  while (!t.empty() && (t.front() == '0' || t.front() == '.')) t.remove_prefix(1);
  return {0.0, t.empty()};
}

bool ReadYes(std::string_view text) { return EqualsIgnoreCase(text, "Yes"); }

std::string Real(double value) {
  if (!std::isfinite(value)) value = -99999.99;
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (ec != std::errc()) return "-99999.990000";
  std::string text(buffer, end);
  // A negative value too small for six decimals is written as zero: "-0.000000" would
  // not read back as a number that is given.
  if (text == "-0.000000") text.erase(0, 1);
  return text;
}

std::string Integer(long long value) { return std::to_string(value); }

std::string PaddedInteger(long long value, int width, bool zeros) {
  std::string digits = std::to_string(value < 0 ? -static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value));
  const std::string sign = value < 0 ? "-" : "";
  const auto used = static_cast<int>(sign.size() + digits.size());
  if (used >= width) return sign + digits;
  const auto pad = static_cast<std::size_t>(width - used);
  if (zeros) return sign + std::string(pad, '0') + digits;
  return std::string(pad, ' ') + sign + digits;
}

}  // namespace qv::xml_values
