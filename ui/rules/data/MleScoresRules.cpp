/*
 * Turns the dialog's typed texts into one checked choice. Each number is parsed and range-checked
 * in turn, then both names are cut and stripped, and the first failure ends the attempt, so the
 * caller gets either a complete choice or nothing.
 */
#include "ui/rules/data/MleScoresRules.h"

#include "estimation/output/Prompter.h"
#include "ui/rules/data/FieldChecks.h"
#include "ui/rules/data/ScoreDialogTexts.h"

namespace qv {

namespace {

std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\t') out += c;
  }
  return out;
}

}  // namespace

std::optional<MleScoresChoice> MleScoresRules::Accept(const Fields& fields, Prompter& prompter) {
  const std::optional<double> criterion = CheckNumberField(fields.criterion, kCriterionLow, kCriterionHigh, prompter);
  if (!criterion) return std::nullopt;
  const std::optional<int> iterations =
      CheckIntegerField(fields.maxIterations, kIterationsLow, kIterationsHigh, prompter);
  if (!iterations) return std::nullopt;
  const std::optional<int> responses = CheckIntegerField(fields.minResponses, kResponsesLow, kResponsesHigh, prompter);
  if (!responses) return std::nullopt;
  MleScoresChoice choice;
  // The cut comes before the blanks go, so blanks use up part of the limit: "  MLEScore1" has
  // eleven characters, is cut to "  MLEScore" and ends as "MLEScore".
  choice.scoreName = WithoutBlanks(LimitedText(fields.scoreName, kNameLimit));
  choice.seName = WithoutBlanks(LimitedText(fields.seName, kNameLimit));
  if (choice.scoreName.empty() || choice.seName.empty()) {
    prompter.ShowMessage(score_dialog_texts::kMleNamesMissing);
    return std::nullopt;
  }
  choice.criterion = *criterion;
  choice.maxIterations = *iterations;
  choice.minResponses = *responses;
  choice.robustSe = fields.robustSe;
  return choice;
}

}  // namespace qv
