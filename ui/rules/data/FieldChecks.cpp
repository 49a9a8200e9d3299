/*
 * Turns the text of a dialog field into a number within bounds, or shows a message and returns
 * nothing. Whole numbers are read in 64 bits first and narrowed only after the range test, so an
 * oversized entry is refused and not wrapped.
 */
#include "ui/rules/data/FieldChecks.h"

#include <charconv>
#include <system_error>

#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"
#include "ui/rules/data/ScoreDialogTexts.h"
#include "ui/rules/shell/FieldNumbers.h"
#include "ui/rules/shell/FieldText.h"

namespace qv {

namespace texts = score_dialog_texts;

namespace {

std::string_view TrimmedView(std::string_view text) { return TrimmedField(text, " \t"); }

// The whole text as a whole number (a leading '+' allowed); nothing for anything else,
// including a number too large for 64 bits.
std::optional<long long> ReadWhole(std::string_view text) {
  text = TrimmedView(text);
  // from_chars does not accept a leading plus, so it is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Both tests are needed: "12.5" converts without error but stops at the point, while a number
  // too large for 64 bits is consumed whole and reports an error.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int> CheckIntegerField(std::string_view text, long long low, long long high, Prompter& prompter) {
  const std::optional<long long> value = ReadWhole(text);
  if (!value || *value < low || *value > high) {
    prompter.ShowMessage(FormatOutputMessage(texts::kIntegerRange, {std::to_string(low), std::to_string(high)}));
    return std::nullopt;
  }
  // The cast keeps the value only if low and high themselves fit in an int, which the caller has
  // to ensure.
  return static_cast<int>(*value);
}

std::optional<double> CheckNumberField(std::string_view text, double low, double high, Prompter& prompter) {
  const std::optional<double> value = ReadDecimalNumber(TrimmedView(text));
  // The negated form also refuses a NaN, which compares false with both bounds.
  if (!value || !(*value >= low && *value <= high)) {
    prompter.ShowMessage(FormatOutputMessage(texts::kNumberRange, {FieldNumberText(low), FieldNumberText(high)}));
    return std::nullopt;
  }
  return *value;
}

std::optional<std::uint32_t> CheckUnsignedField(std::string_view text, Prompter& prompter) {
  const std::optional<long long> value = ReadWhole(text);
  // Comparing before the cast matters: 4294967296 would become 0 and -1 would become 4294967295.
  // Zero is accepted.
  if (!value || *value < 0 || *value > 0xFFFFFFFFLL) {
    prompter.ShowMessage(texts::kUnsigned);
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*value);
}

std::string Trimmed(std::string_view text) { return std::string(TrimmedView(text)); }

// A text shorter than the limit comes back whole, because substr stops at the end of the text.
std::string LimitedText(std::string_view text, std::size_t limit) { return std::string(text.substr(0, limit)); }

std::string FieldNumberText(double value) {
  char buffer[64];
  // Fifteen digits hide binary rounding, so the sum 0.1 + 0.2 shows as 0.3. The text may therefore
  // not read back as exactly the same value, unlike that of value_label_entry::ValueText.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace qv
