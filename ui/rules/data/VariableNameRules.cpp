/*
 * Turns the raw name and label of two dialogs into a VariableNameChoice. Both ways limit the texts
 * and put the name in capitals; one then trims the ends, the other drops characters anywhere in
 * the name. The test for an empty name comes last, so a name emptied by the cleaning is refused
 * too.
 */
#include "ui/rules/data/VariableNameRules.h"

#include <cctype>
#include <string>

#include "estimation/output/Prompter.h"
#include "ui/rules/data/FieldChecks.h"
#include "ui/rules/data/ScoreDialogTexts.h"

namespace qv {

namespace {

std::string Capitals(std::string_view text) {
  std::string out(text);
  // toupper is undefined for most negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<VariableNameChoice> VariableNameRules::AcceptNameAndLabel(std::string_view name,
                                                                        std::string_view label,
                                                                        Prompter& prompter) {
  VariableNameChoice choice;
  // The limit is applied before trimming, so leading blanks use up part of it.
  choice.name = Capitals(Trimmed(LimitedText(name, kNameLimit)));
  choice.label = LimitedText(label, kLabelLimit);
  if (choice.name.empty()) {
    prompter.ShowMessage(score_dialog_texts::kMustSupplyName);
    return std::nullopt;
  }
  return choice;
}

std::optional<VariableNameChoice> VariableNameRules::AcceptEnteredName(std::string_view name,
                                                                       std::string_view label,
                                                                       Prompter& prompter) {
  VariableNameChoice choice;
  // The limit is applied before characters are dropped; "my var-1" then ends as "MYVAR1".
  for (char c : Capitals(LimitedText(name, kEnteredNameLimit))) {
    // A tab is a blank too: the name must not hold one either.
    if (c == '\t' || kSpecialCharacters.find(c) != std::string_view::npos) continue;
    choice.name += c;
  }
  choice.label = LimitedText(label, kEnteredLabelLimit);
  if (choice.name.empty()) {
    prompter.ShowMessage(score_dialog_texts::kMustSpecifyName);
    return std::nullopt;
  }
  return choice;
}

}  // namespace qv
