#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class CEADDatabase;
class Prompter;

// The rules of "Select Observations", apart from its widgets: the dialog edits the
// database's filter text, the condition every later run applies when it marks its valid
// records. It only checks and stores the text; OK stores a text that reads as a condition,
// and the cancel command ("&Clear", Escape, closing the window) empties the filter.
//
// The filter is read by a run's worker thread while it marks its records, so neither OK
// nor the cancel command touches it while a run is current: the user is told instead.
class SelectObservationsRules {
 public:
  static constexpr std::string_view kCaption = "Select Observations";
  static constexpr int kHelpId = 1310;
  static constexpr std::string_view kVariablesLabel = "Variables";
  static constexpr std::string_view kOperatorsLabel = "Operators/Functions";
  static constexpr std::string_view kCriteriaLabel = "Selection Criteria";
  static constexpr std::string_view kOkButton = "OK";
  static constexpr std::string_view kClearButton = "&Clear";
  static constexpr std::string_view kNotConditional = "Selection Criteria must evaluate\n to a conditional expression";
  static constexpr std::string_view kCannotSelectWhileRunning =
      "Cannot change the selection of observations while a model is running";
  // The operators and functions offered, in the order the list shows them.
  static constexpr std::array<std::string_view, 15> kOperators = {
      "<", "<=", ">", ">=", "=", "<>", "+", "-", "*", "/", "%", "^", "log()", "log10()", "rand(0)"};

  // `runActive` says whether a run is current; none means never.
  SelectObservationsRules(CEADDatabase& database, Prompter& prompter, std::function<bool()> runActive = {});

  // The criteria the dialog opens with: the database's filter text.
  const std::string& InitialCriteria() const { return initial_; }
  // The names the variable list offers: every variable's in dataset order, except the
  // working variables and placeholders, whose names hold "~".
  const std::vector<std::string>& VariableNames() const { return names_; }

  // A double click on an entry of either list: the criteria with one blank and the
  // entry's text appended.
  static std::string AppendEntry(std::string_view criteria, std::string_view entry);

  // OK with the criteria as typed. True when they were stored as the filter and the
  // dialog closes; false when the user was told why not (a parse error, a text that is
  // no condition, a run current), the filter unchanged and the dialog open.
  bool Ok(std::string_view criteria);
  // The cancel command: the filter is emptied (kept, with the message, while a run is
  // current). The dialog closes either way. True when the filter was emptied.
  bool Clear();

 private:
  bool SayIfRunning();

  CEADDatabase& database_;
  Prompter& prompter_;
  std::function<bool()> runActive_;
  std::string initial_;
  std::vector<std::string> names_;
};

}  // namespace qv
