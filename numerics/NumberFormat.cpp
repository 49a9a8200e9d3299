/*
 * Splits a printf-style format once into literal prefix, flags, width, precision, conversion and
 * suffix, then builds the text for a double from those parts. Parsing is strict: it runs left to
 * right over the format, and whatever does not fit makes the result empty. Output starts from the
 * digits of the magnitude alone; the sign is kept apart until the end so that padding can go
 * before it, after it or behind the number. The digits come from std::to_chars, which ignores the
 * locale.
 */
#include "numerics/NumberFormat.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number of at most `limit`; false when it is larger.
bool ReadNumber(std::string_view text, std::size_t& pos, int limit, int& value) {
  // No digits at all counts as success with 0, so "%.f" means precision 0, while "%f" never gets
  // here for its precision and keeps the default 6.
  value = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    value = value * 10 + (text[pos] - '0');
    // Testing after each digit keeps value small before the next multiplication, so a long run of
    // digits cannot overflow int.
    if (value > limit) return false;
    ++pos;
  }
  return true;
}

// Appends literal text, turning %% into %; false on any other '%'.
bool AppendLiteral(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Digits of |value| in fixed or scientific form with the given precision.
std::string Digits(double magnitude, std::chars_format form, int precision) {
  // The longest request is the largest double in fixed form at kMaxPrecision: 309 digits, the
  // point and 100 decimals, 410 characters. Raising kMaxPrecision much further needs a larger
  // buffer, since result.ec is not examined.
  std::array<char, 512> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                    form, precision);
  return std::string(buffer.data(), result.ptr);
}

// Removes trailing zeros of the fraction (and the point when nothing is left), leaving
// any exponent in place.
void StripFractionZeros(std::string& s) {
  const std::size_t point = s.find('.');
  if (point == std::string::npos) return;
  std::size_t exponent = s.find('e');
  if (exponent == std::string::npos) exponent = s.size();
  std::size_t end = exponent;
  while (end > point + 1 && s[end - 1] == '0') --end;
  // "2.000" loses its point too and becomes "2", while "1.500e+10" becomes "1.5e+10".
  if (end == point + 1) --end;
  s.erase(end, exponent - end);
}

}  // namespace

std::optional<PrintFormat> PrintFormat::Parse(std::string_view format) {
  // Find the single conversion: the first '%' not followed by another '%'.
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    start = i;
    break;
  }
  if (start == std::string_view::npos) return std::nullopt;

  PrintFormat f;
  if (!AppendLiteral(format.substr(0, start), f.prefix_)) return std::nullopt;

  std::size_t pos = start + 1;
  // Flags may repeat and come in any order. A leading 0 is consumed here, so "%010.3f" is zero
  // padding with width 10.
  for (; pos < format.size(); ++pos) {
    const char c = format[pos];
    if (c == '-') f.leftAlign_ = true;
    else if (c == '+') f.plusSign_ = true;
    else if (c == ' ') f.blankSign_ = true;
    else if (c == '0') f.zeroPad_ = true;
    else if (c == '#') f.alternate_ = true;
    else break;
  }
  if (!ReadNumber(format, pos, kMaxWidth, f.width_)) return std::nullopt;
  if (pos < format.size() && format[pos] == '.') {
    ++pos;
    if (!ReadNumber(format, pos, kMaxPrecision, f.precision_)) return std::nullopt;
  }
  if (pos < format.size() && format[pos] == 'l') ++pos;
  if (pos >= format.size()) return std::nullopt;
  const char conversion = format[pos];
  switch (conversion) {
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
      f.conversion_ = conversion;
      break;
    default:
      return std::nullopt;
  }
  // A second conversion leaves an unpaired '%' in the suffix, which refuses the whole format.
  if (!AppendLiteral(format.substr(pos + 1), f.suffix_)) return std::nullopt;
  return f;
}

void PrintFormat::AppendTo(std::string& out, double value) const {
  const bool upper = conversion_ == 'F' || conversion_ == 'E' || conversion_ == 'G';
  const char lower = static_cast<char>(upper ? conversion_ - 'A' + 'a' : conversion_);
  std::string body;
  bool finite = std::isfinite(value);
  if (!finite) {
    body = std::isnan(value) ? "nan" : "inf";
  } else if (lower == 'f') {
    body = Digits(std::fabs(value), std::chars_format::fixed, precision_);
    if (alternate_ && precision_ == 0) body += '.';
  } else if (lower == 'e') {
    body = Digits(std::fabs(value), std::chars_format::scientific, precision_);
    if (alternate_ && precision_ == 0) body.insert(1, ".");
  } else {
    // %g: precision P (0 counts as 1); with X the decimal exponent after rounding to P
    // significant digits, fixed with P-1-X decimals when -4 <= X < P, else scientific.
    const int p = precision_ == 0 ? 1 : precision_;
    // The exponent is read from rounded digits because rounding can raise it: 9.9996 with P = 4
    // gives "1.000e+01", so X = 1 and the fixed form "10.00" is stripped to "10".
    const std::string sci = Digits(std::fabs(value), std::chars_format::scientific, p - 1);
    const int x = std::atoi(sci.c_str() + sci.find('e') + 1);
    if (x >= -4 && x < p) {
      body = Digits(std::fabs(value), std::chars_format::fixed, p - 1 - x);
    } else {
      body = sci;
    }
    if (!alternate_) {
      StripFractionZeros(body);
    } else if (body.find('.') == std::string::npos) {
      const std::size_t e = body.find('e');
      body.insert(e == std::string::npos ? body.size() : e, ".");
    }
  }
  if (upper) {
    for (char& c : body) c = ToUpper(c);
  }

  std::string sign;
  // signbit also catches negative zero, and a small negative value that rounds to zero keeps its
  // minus.
  if (std::signbit(value)) sign = "-";
  else if (plusSign_) sign = "+";
  else if (blankSign_) sign = " ";

  out += prefix_;
  const std::size_t length = sign.size() + body.size();
  // The comparison comes first because the unsigned subtraction would wrap when the text is wider
  // than the field.
  const std::size_t pad = width_ > 0 && static_cast<std::size_t>(width_) > length
                              ? static_cast<std::size_t>(width_) - length
                              : 0;
  if (leftAlign_) {
    out += sign;
    out += body;
    out.append(pad, ' ');
  } else if (zeroPad_ && finite) {
    // Zeros go between sign and digits: -3.14159 with "%08.2f" gives "-0003.14". Infinities and
    // NaN are padded with blanks instead.
    out += sign;
    out.append(pad, '0');
    out += body;
  } else {
    out.append(pad, ' ');
    out += sign;
    out += body;
  }
  out += suffix_;
}

std::string PrintFormat::Format(double value) const {
  std::string out;
  AppendTo(out, value);
  return out;
}

std::string FormatDouble(std::string_view format, double value, std::string_view fallback) {
  if (auto parsed = PrintFormat::Parse(format)) return parsed->Format(value);
  // An invalid fallback makes value() throw std::bad_optional_access.
  return PrintFormat::Parse(fallback).value().Format(value);
}

}  // namespace qv
