#pragma once

#include <optional>
#include <string_view>

namespace qv {

class Prompter;

// The "New Variable Reserve" dialog apart from its widgets: the number of bytes of each
// record kept free for variables added later.
class NewVariableReserveRules {
 public:
  static constexpr int kLow = 100;
  static constexpr int kHigh = 10000;

  // The spin control's first position: the reserve, held to the range, so that the
  // control never starts outside what OK accepts.
  static int SpinStart(int reserve);
  // OK: the reserve typed, or nothing after the range message (the dialog stays open).
  static std::optional<int> Accept(std::string_view text, Prompter& prompter);
};

}  // namespace qv
