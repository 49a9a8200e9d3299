/*
 * Fills message templates in one pass from left to right, without the C formatting functions. An
 * argument is used up only when a conversion of its own sort takes it, and inserted text is not
 * scanned again, so a percent sign inside an argument stays plain text.
 */
#include "data/language/LanguageMessages.h"

#include <array>
#include <charconv>
#include <cmath>

namespace qv {
namespace {

void AppendFixed(std::string& out, double x) {
  if (std::isnan(x)) {
    out += std::signbit(x) ? "-nan" : "nan";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
    return;
  }
  // The largest double has 309 digits before the point; with sign, point and six decimals that is
  // 317 characters, so 400 suffice.
  std::array<char, 400> buffer{};
  const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x,
                               std::chars_format::fixed, 6);
  out.append(buffer.data(), r.ptr);
}

}  // namespace

std::string FormatMessage(std::string_view format, std::initializer_list<MessageArgument> arguments) {
  std::string out;
  out.reserve(format.size() + 32);
  auto next = arguments.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    const char conversion = format[i + 1];
    if (conversion == '%') {
      out += '%';
      ++i;
      continue;
    }
    const bool wantsInt = conversion == 'd';
    const bool wantsText = conversion == 's';
    const bool wantsDouble = conversion == 'f';
    if (next == arguments.end() || (!wantsInt && !wantsText && !wantsDouble)) {
      out += c;
      continue;
    }
    if (wantsInt && std::holds_alternative<int>(*next)) {
      out += std::to_string(std::get<int>(*next));
    } else if (wantsText && std::holds_alternative<std::string_view>(*next)) {
      out += std::get<std::string_view>(*next);
    } else if (wantsDouble && std::holds_alternative<double>(*next)) {
      AppendFixed(out, std::get<double>(*next));
    } else {
      // Only the percent sign is copied and the argument is kept: "%d %s" with the single text "a"
      // gives "%d a".
      out += c;
      continue;
    }
    ++next;
    ++i;
  }
  return out;
}

}  // namespace qv
