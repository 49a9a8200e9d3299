/*
 * Parses and checks the fields of the conversion dialog and copies them into one choice for the
 * caller. Checks that need a single field come before the comparison of the two bounds, which
 * needs both numbers parsed.
 */
#include "ui/rules/data/ScoreConversionRules.h"

#include "estimation/output/Prompter.h"
#include "ui/rules/data/FieldChecks.h"
#include "ui/rules/data/ScoreDialogTexts.h"

namespace qv {

std::optional<ConversionChoice> ScoreConversionRules::Accept(const Fields& fields, Prompter& prompter) {
  const std::optional<double> minimum = CheckNumberField(fields.minimumScore, kScoreLow, kScoreHigh, prompter);
  if (!minimum) return std::nullopt;
  const std::optional<double> maximum = CheckNumberField(fields.maximumScore, kScoreLow, kScoreHigh, prompter);
  if (!maximum) return std::nullopt;
  const std::optional<int> responses =
      CheckIntegerField(fields.minimumResponses, kResponsesLow, kResponsesHigh, prompter);
  if (!responses) return std::nullopt;
  // Equal bounds are refused as well, since 2 is not more than 2. Written as a negation, the test
  // would also refuse a NaN.
  if (!(*maximum > *minimum)) {
    prompter.ShowMessage(score_dialog_texts::kBoundsOrder);
    return std::nullopt;
  }
  // A score variable needs a name: without one the new variable could not be told apart
  // or found again.
  const std::string name = Trimmed(LimitedText(fields.name, kNameLimit));
  // An empty name matters only when scores are added; otherwise it passes into the choice as it
  // is.
  if (fields.addScores && name.empty()) {
    prompter.ShowMessage(score_dialog_texts::kMustSupplyName);
    return std::nullopt;
  }
  ConversionChoice choice;
  choice.channel = fields.channel;
  choice.addScores = fields.addScores;
  choice.name = name;
  // The label is cut to its limit but, unlike the name, not trimmed, and it may be empty.
  choice.label = LimitedText(fields.label, kLabelLimit);
  choice.minimumScore = *minimum;
  choice.maximumScore = *maximum;
  choice.minimumResponses = *responses;
  return choice;
}

}  // namespace qv
