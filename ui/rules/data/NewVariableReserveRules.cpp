/*
 * Holds the spin control's start and the typed reserve to one range; a reserve of 50 starts at
 * 100.
 */
#include "ui/rules/data/NewVariableReserveRules.h"

#include <algorithm>

#include "ui/rules/data/FieldChecks.h"

namespace qv {

int NewVariableReserveRules::SpinStart(int reserve) { return std::clamp(reserve, kLow, kHigh); }

std::optional<int> NewVariableReserveRules::Accept(std::string_view text, Prompter& prompter) {
  return CheckIntegerField(text, kLow, kHigh, prompter);
}

}  // namespace qv
