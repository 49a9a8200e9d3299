#include "ui/rules/shell/OutputPrecisionRules.h"

#include <charconv>
#include <string>

#include "estimation/output/OutputChannel.h"
#include "ui/rules/shell/GuiMessages.h"

namespace qv {

int OutputPrecisionRules::InitialField(int setting) {
  return setting < kMinimum ? kAutomaticField : setting;
}

OutputPrecisionRules::Accepted OutputPrecisionRules::Accept(std::string_view fieldText) {
  // Blanks around the number are allowed, as an edit field's integer reading allows them.
  while (!fieldText.empty() && (fieldText.front() == ' ' || fieldText.front() == '\t')) fieldText.remove_prefix(1);
  while (!fieldText.empty() && (fieldText.back() == ' ' || fieldText.back() == '\t')) fieldText.remove_suffix(1);
  if (!fieldText.empty() && fieldText.front() == '+') fieldText.remove_prefix(1);
  int value = 0;
  const char* end = fieldText.data() + fieldText.size();
  const auto [ptr, ec] = std::from_chars(fieldText.data(), end, value);
  if (fieldText.empty() || ec != std::errc() || ptr != end || value < kMinimum || value > kMaximum) {
    return {std::nullopt, FormatOutputMessage(gui_messages::kIntegerRange,
                                              {std::to_string(kMinimum), std::to_string(kMaximum)})};
  }
  return {value, {}};
}

int OutputPrecisionRules::SettingAfter(int result, int current, std::optional<int> accepted) {
  if (result == kClearResult) return kAutomatic;
  if (result == 1 && accepted.has_value()) return *accepted;
  return current;
}

}  // namespace qv
