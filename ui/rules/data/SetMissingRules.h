#pragma once

#include <optional>
#include <string_view>

#include "ui/rules/browser/VariableDataCommands.h"

namespace qv {

class Prompter;

// The rules of the "Set values to missing" dialog: the comparison its buttons choose
// (1 equal to, checked at start; 2 not equal to; 3 greater than; 4 less than) and the
// range check of its value.
class SetMissingRules {
 public:
  static constexpr int kEqual = 1;
  static constexpr int kNotEqual = 2;
  static constexpr int kGreater = 3;
  static constexpr int kLess = 4;
  static constexpr double kMinimum = -999999999.9;
  static constexpr double kMaximum = 9999999999.9;

  // OK with the value field's text: the choice, or nothing when the text is not a number
  // from kMinimum to kMaximum (its message is shown and the dialog stays open).
  static std::optional<SetMissingChoice> Ok(std::string_view valueText, int comparison, Prompter& prompter);
};

}  // namespace qv
