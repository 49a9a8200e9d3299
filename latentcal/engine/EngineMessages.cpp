#include "latentcal/engine/EngineMessages.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "numerics/NumberFormat.h"

namespace qv {

namespace {

bool IsFloatingConversion(char c) {
  return c == 'f' || c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G';
}

// The text of one conversion, or false when the value does not suit it.
bool Convert(std::string_view spec, char conversion, const TextArgument& value, std::string& out) {
  if (IsFloatingConversion(conversion)) {
    double x = 0.0;
    if (const auto* d = std::get_if<double>(&value)) {
      x = *d;
    } else if (const auto* n = std::get_if<std::int64_t>(&value)) {
      x = static_cast<double>(*n);
    } else {
      return false;
    }
    const auto format = PrintFormat::Parse(spec);
    if (!format) return false;
    format->AppendTo(out, x);
    return true;
  }
  // The flags and the width, without a length modifier.
  std::string head(spec.substr(0, spec.size() - 1));
  while (!head.empty() && head.back() == 'l') head.pop_back();
  if (conversion == 'd') {
    const auto* n = std::get_if<std::int64_t>(&value);
    if (n == nullptr) return false;
    // Whole numbers print the same in every locale.
    const std::string format = head + "lld";
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<long long>(*n));
    if (length < 0) return false;
    out.append(buffer, static_cast<std::size_t>(std::min<int>(length, static_cast<int>(sizeof buffer) - 1)));
    return true;
  }
  if (conversion == 's') {
    const auto* text = std::get_if<std::string_view>(&value);
    if (text == nullptr) return false;
    const bool left = head.find('-') != std::string::npos;
    std::size_t width = 0;
    for (char c : head) {
      if (c >= '0' && c <= '9') width = width * 10 + static_cast<std::size_t>(c - '0');
    }
    const std::size_t pad = text->size() < width ? width - text->size() : 0;
    if (!left) out.append(pad, ' ');
    out.append(*text);
    if (left) out.append(pad, ' ');
    return true;
  }
  return false;
}

}  // namespace

std::string FormatText(std::string_view format, std::initializer_list<TextArgument> arguments) {
  std::string out;
  out.reserve(format.size() + 32);
  auto next = arguments.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < format.size() && std::string_view("-+ 0#").find(format[end]) != std::string_view::npos) ++end;
    while (end < format.size() && format[end] >= '0' && format[end] <= '9') ++end;
    if (end < format.size() && format[end] == '.') {
      ++end;
      while (end < format.size() && format[end] >= '0' && format[end] <= '9') ++end;
    }
    while (end < format.size() && format[end] == 'l') ++end;
    if (end >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    const std::string_view spec = format.substr(i, end - i + 1);
    const char conversion = format[end];
    if (next == arguments.end() || !Convert(spec, conversion, *next, out)) out.append(spec);
    if (next != arguments.end()) ++next;
    i = end;
  }
  return out;
}

}  // namespace qv
