#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The rules of the output precision dialog, apart from its widgets. The setting is the
// number of decimals every written result table gets, -1 for the procedures' own
// formats (automatic).
class OutputPrecisionRules {
 public:
  static constexpr int kAutomatic = -1;
  static constexpr int kMinimum = 0;
  static constexpr int kMaximum = 10;
  // What the field shows when the setting is automatic.
  static constexpr int kAutomaticField = 4;
  // The dialog's result for its Clear button (OK is 1, Cancel 2).
  static constexpr int kClearResult = 3;

  // The field's first value for the current setting.
  static int InitialField(int setting);

  // The outcome of pressing OK with the field's text: the new setting, or the message
  // that keeps the dialog open (the setting unchanged).
  struct Accepted {
    std::optional<int> setting;
    std::string message;
  };
  static Accepted Accept(std::string_view fieldText);

  // The new setting after the dialog ended with `result` (1 OK with `accepted`, 2 Cancel,
  // 3 Clear): Clear gives automatic whatever the field holds, Cancel keeps `current`.
  static int SettingAfter(int result, int current, std::optional<int> accepted);
};

}  // namespace qv
