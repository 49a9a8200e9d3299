#include "ui/rules/shell/FieldNumbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace qv {

std::optional<double> ReadDecimalNumber(std::string_view text) {
  // from_chars reads a minus but no plus, so a plus is taken off here.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace qv
