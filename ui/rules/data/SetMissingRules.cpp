/*
 * Turns the typed value and the chosen button into a SetMissingChoice, testing first that the text
 * is a number and then its range, so one refusal shows one message.
 */
#include "ui/rules/data/SetMissingRules.h"

#include "estimation/output/Prompter.h"
#include "ui/rules/data/TransformFields.h"
#include "ui/rules/data/TransformTexts.h"
#include "ui/rules/shell/FieldNumbers.h"

namespace qv {

namespace txt = transform_texts;

std::optional<SetMissingChoice> SetMissingRules::Ok(std::string_view valueText, int comparison,
                                                    Prompter& prompter) {
  const std::optional<double> value = ReadDecimalNumber(TrimBlanks(valueText));
  if (!value) {
    prompter.ShowMessage(txt::kNotANumber);
    return std::nullopt;
  }
  if (*value < kMinimum || *value > kMaximum) {
    prompter.ShowMessage(txt::kMissingValueRange);
    return std::nullopt;
  }
  // A comparison outside 1 to 4, such as 0 or 7, becomes kEqual.
  return SetMissingChoice{*value, comparison >= kEqual && comparison <= kLess ? comparison : kEqual};
}

}  // namespace qv
