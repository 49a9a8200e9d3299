/*
 * Checks a typed selection condition and stores its text as the database's filter, or empties the
 * filter. Ok and Clear both ask SayIfRunning first, so neither writes while a run is current. The
 * opening text and the variable names are copied once, in the constructor, and do not follow later
 * changes to the database.
 */
#include "ui/rules/data/SelectObservationsRules.h"

#include <utility>

#include "data/database/EADDatabase.h"
#include "data/language/DatasetExpression.h"
#include "estimation/output/Prompter.h"

namespace qv {

SelectObservationsRules::SelectObservationsRules(CEADDatabase& database, Prompter& prompter,
                                                 std::function<bool()> runActive)
    : database_(database), prompter_(prompter), runActive_(std::move(runActive)), initial_(database.GetFilter()) {
  for (int i = 0; i < database_.GetVariableCount(); ++i) {
    const CVariable* variable = database_.GetVariable(i);
    if (variable == nullptr) continue;
    const std::string& name = variable->GetName();
    if (name.find('~') == std::string::npos) names_.push_back(name);
  }
}

std::string SelectObservationsRules::AppendEntry(std::string_view criteria, std::string_view entry) {
  std::string text(criteria);
  text.push_back(' ');
  text.append(entry);
  return text;
}

bool SelectObservationsRules::SayIfRunning() {
  // An empty callback must be ruled out before the call, since calling an empty std::function
  // throws.
  if (!runActive_ || !runActive_()) return false;
  prompter_.ShowMessage(kCannotSelectWhileRunning);
  return true;
}

bool SelectObservationsRules::Ok(std::string_view criteria) {
  if (SayIfRunning()) return false;
  // Parsing evaluates the text once, on the first record: a division by zero or a missing
  // value met there is no fault of the text and does not stop it being stored.
  DatasetExpression expression(&database_);
  expression.Parse(criteria);
  const int code = expression.GetErrorCode();
  // The range test relies on the faults of the text being numbered together; codes outside it go
  // on to the next check.
  if (code >= ExpressionParser::kSyntaxError && code <= ExpressionParser::kVariableNotFound) {
    prompter_.ShowMessage(ExpressionParser::ErrorText(code));
    return false;
  }
  // A text can parse well and still be no condition: "1 + 2" yields a number, not a true or false
  // answer.
  if (!expression.IsRelational()) {
    prompter_.ShowMessage(kNotConditional);
    return false;
  }
  // The text itself is stored, not the parsed expression, which ends with this call.
  database_.SetFilter(criteria);
  return true;
}

bool SelectObservationsRules::Clear() {
  if (SayIfRunning()) return false;
  database_.SetFilter("");
  return true;
}

}  // namespace qv
