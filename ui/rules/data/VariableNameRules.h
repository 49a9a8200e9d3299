#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "ui/rules/browser/TestTreeRules.h"

namespace qv {

class Prompter;

// The two small dialogs that ask for a new variable's name and label, apart from their
// widgets. "Name and Label for Variable" (raw scores, the sample indicator) upper-cases
// the name and trims its blanks; "Enter New Variable Name" (predicted values) takes the
// name in capitals and drops the characters a variable name cannot hold.
class VariableNameRules {
 public:
  // "Name and Label for Variable".
  static constexpr std::size_t kNameLimit = 10;
  static constexpr std::size_t kLabelLimit = 100;
  // "Enter New Variable Name".
  static constexpr std::size_t kEnteredNameLimit = 64;
  static constexpr std::size_t kEnteredLabelLimit = 256;
  // The characters "Enter New Variable Name" takes out of a name.
  static constexpr std::string_view kSpecialCharacters = " /,.+-=!@#$%^&*(){}][\"'`\\~|";

  // OK of "Name and Label for Variable": the name upper-cased and trimmed; an empty one
  // is refused with "You must supply a variable name".
  static std::optional<VariableNameChoice> AcceptNameAndLabel(std::string_view name, std::string_view label,
                                                              Prompter& prompter);
  // OK of "Enter New Variable Name": the name in capitals without the special
  // characters; an empty one is refused with its message.
  static std::optional<VariableNameChoice> AcceptEnteredName(std::string_view name, std::string_view label,
                                                             Prompter& prompter);
};

}  // namespace qv
