/*
 * Trims and parses typed fields and fills the marks in text templates; a malformed number comes
 * back as nothing, and telling the user is left to the caller.
 */
#include "ui/rules/data/TransformFields.h"
#include "ui/rules/shell/FieldText.h"

#include <charconv>
#include <system_error>

namespace qv {

std::string_view TrimBlanks(std::string_view text) { return TrimmedField(text, " \t\r\n"); }

std::optional<std::int64_t> ReadWholeInteger(std::string_view text) {
  text = TrimBlanks(text);
  // from_chars reads a minus but no plus.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // "+-5" would otherwise pass, since from_chars accepts the minus left behind.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  // In "12x" reading stops at the x, before end; a value past 64 bits sets ec.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string FillMarks(std::string_view format, std::initializer_list<std::string> arguments) {
  std::string out;
  auto next = arguments.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const bool mark = format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd');
    // Marks beyond the last argument stay as text: "%s of %d" with only "A" gives "A of %d".
    if (mark && next != arguments.end()) {
      out += *next++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace qv
