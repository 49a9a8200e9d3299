/*
 * Carries out three data commands on a database variable: adding dummy variables, collapsing
 * categories into new codes, and setting chosen values missing. Each one gives facts about the
 * variable to a dialog callback, takes an empty result as Cancel, and does its work under a busy
 * cursor. Collapsing depends on order: the categories are tallied first, the dialog's codes then
 * refer to the tally's cells by index, and both the recode and the labels read that same tally.
 * Where a database step is seen to fail, its error is shown and then cleared.
 */
#include "ui/rules/browser/VariableDataCommands.h"

#include <algorithm>
#include <charconv>
#include <variant>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "data/store/IndexList.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"
#include "numerics/NumberFormat.h"
#include "ui/rules/browser/VariableListTexts.h"
#include "ui/rules/shell/FieldText.h"

namespace qv {

namespace txt = variable_list_texts;

namespace {

// A category with this code is left out when the labels of a collapsed variable are built.
constexpr std::uint8_t kMissingCode = 127;

using FormatArgument = std::variant<std::string_view, double, std::int64_t>;

// A message text with its printf conversions ("%s", "%9.3f", "%6d") filled in order from
// the arguments, numbers written without regard to the process locale.
std::string FillConversions(std::string_view format, std::span<const FormatArgument> arguments) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Once the arguments are used up, a further '%' is copied as plain text. Inserted values are
    // not scanned again, so a name holding '%' stays intact.
    if (format[i] != '%' || next >= arguments.size()) {
      out += format[i];
      continue;
    }
    // A conversion ends at the first 's', 'd' or 'f' after the '%', so a text with arguments left
    // to fill cannot use "%%" as an escape.
    const std::size_t end = format.find_first_of("sdf", i + 1);
    if (end == std::string_view::npos) {
      out += format.substr(i);
      break;
    }
    const std::string_view spec = format.substr(i, end - i + 1);
    const FormatArgument& argument = arguments[next++];
    // The argument's type picks the formatting, not the letter; text ignores any width.
    if (const auto* text = std::get_if<std::string_view>(&argument)) {
      out += *text;
    } else if (const auto* number = std::get_if<double>(&argument)) {
      out += FormatDouble(spec, *number);
    } else {
      int width = 0;
      // Reads the digits between '%' and the letter: "%6d" gives 6, while "%d" leaves the width at
      // 0.
      std::from_chars(spec.data() + 1, spec.data() + spec.size() - 1, width);
      out += PaddedInteger(std::get<std::int64_t>(argument), width);
    }
    i = end;
  }
  return out;
}

void ShowAndClearLastError(CEADDatabase& db, Prompter& prompter) {
  prompter.ShowMessage(db.GetLastError());
  db.ClearLastError();
}


}  // namespace

DataCommandOutcome DummyCodeVariable(CEADDatabase& db, int variable,
                                     const std::function<std::optional<DummyCodeChoice>(std::string_view)>& dialog,
                                     Prompter& prompter) {
  const std::optional<DummyCodeChoice> choice = dialog(db.GetVariableName(variable));
  DataCommandOutcome outcome{true, false};
  if (choice) {
    const BusyCursor busy(prompter);
    const int before = db.GetVariableCount();
    // A failure takes back the dummies it added; a variable without categories gets none.
    if (db.CreateDummyVariables(variable, choice->baseName, choice->includeMissing) != 0) {
      ShowAndClearLastError(db, prompter);
    }
    // Comparing counts means that a success which adds nothing is reported as no change.
    outcome.changed = db.GetVariableCount() != before;
  }
  return outcome;
}

DataCommandOutcome CollapseCategories(
    CEADDatabase& db, int variable,
    const std::function<std::optional<CollapseChoice>(const CollapseRequest&)>& dialog, Prompter& prompter) {
  const std::string name = db.GetVariableName(variable);
  // A one-key tally without a cell limit: every category gets its row in the dialog.
  Varcoder tally(50, 1);
  IndexList sources;
  sources.Add(variable);
  int cells = 0;
  if (db.TallyCategories(sources, cells, tally, true) == -1) {
    ShowAndClearLastError(db, prompter);
    return {false, false};
  }
  const ValueLabelFormat* format = db.GetVariableFormat(variable);
  const std::optional<CollapseChoice> choice = dialog(CollapseRequest{name, tally, format});
  if (!choice) return {true, false};

  const BusyCursor busy(prompter);
  DataCommandOutcome outcome{true, false};
  int target = variable;
  if (!choice->modifyExisting) {
    const std::string newName = db.MakeUniqueVariableName(choice->newName);
    const std::string& label = choice->newLabel.empty() ? newName : choice->newLabel;
    target = db.AddNewVariable(newName, label, 'B', kKindUser, true);
    if (target < 0) {
      // The message below replaces the database's own error, which is cleared so that it does not
      // turn up later.
      db.ClearLastError();
      prompter.ShowMessage(txt::kNewNameInUse);
      return {false, false};
    }
    // Set before the recode, because the added variable stays even if the recode fails.
    outcome.changed = true;
  }
  // With modifyExisting the target is the source itself, so its values are overwritten. The labels
  // can still be built afterwards, since they take the old values from the tally.
  if (db.RecodeFromTally(variable, target, tally, choice->codes) != 0) {
    ShowAndClearLastError(db, prompter);
  } else {
    outcome.changed = true;
    if (choice->autoGenerateLabels) {
      BuildCollapsedValueLabels(db, db.GetVariableName(target), choice->codes, tally, format);
    }
  }
  return outcome;
}

// Gives the target a new format with one label per code. Categories sharing a code have their
// labels joined in cell order: "Low" and "Mid" both sent to 1 give "Low, Mid". Returns -1 if the
// target or the format cannot be found, otherwise 0.
int BuildCollapsedValueLabels(CMetadata& metadata, std::string_view targetName, std::span<const std::uint8_t> codes,
                              const Varcoder& tally, const ValueLabelFormat* sourceFormat) {
  const int target = metadata.FindVariable(targetName);
  if (target < 0) return -1;
  const int formatIndex = metadata.FindOrAddFormat(metadata.MakeUniqueFormatName(targetName));
  ValueLabelFormat* format = metadata.GetFormat(formatIndex);
  if (format == nullptr) return -1;
  const std::size_t cells = std::min(codes.size(), static_cast<std::size_t>(tally.CellCount()));
  for (std::size_t i = 0; i < cells; ++i) {
    if (codes[i] == kMissingCode) continue;
    double value = kMissingValue;
    tally.GetCellKey(static_cast<int>(i), &value);
    std::string label;
    // A label from the source format comes first, even for the missing value; the fixed missing
    // text and the formatted number are fallbacks.
    if (const std::string* old = sourceFormat != nullptr ? sourceFormat->Lookup(value) : nullptr) {
      label = *old;
    } else if (value == kMissingValue) {
      label = variable_list_texts::kMissingLabel;
    } else {
      label = FormatDouble("%12.4f", value);
    }
    // The codes are signed bytes, as the recode stores them.
    const double code = static_cast<std::int8_t>(codes[i]);
    if (const std::string* existing = format->Lookup(code)) label = *existing + ", " + label;
    format->SetLabel(code, label, true);
  }
  metadata.SetVariableFormat(target, formatIndex);
  return 0;
}

bool SetMissingValues(CEADDatabase& db, int variable,
                      const std::function<std::optional<SetMissingChoice>(std::string_view)>& dialog,
                      Prompter& prompter) {
  const VariableStatistics statistics = db.GetVariableStatistics(variable);
  const std::optional<SetMissingChoice> choice =
      dialog(SetMissingInfoText(db.GetVariableName(variable), db.GetVariableDisplayName(variable), statistics));
  if (!choice) return false;
  std::int64_t changed = 0;
  {
    // The inner block ends the busy cursor before the message is shown.
    const BusyCursor busy(prompter);
    changed = db.SetMissingWhere(variable, choice->value, choice->comparison);
  }
  const FormatArgument count[] = {changed};
  // The count is reported even when it is 0, though the function then returns false.
  prompter.ShowMessage(FillConversions(txt::kValuesSetMissing, count));
  return changed > 0;
}

std::string SetMissingInfoText(std::string_view name, std::string_view displayName, const VariableStatistics& s) {
  // The order must match the conversions in the text, which are filled by position.
  const FormatArgument arguments[] = {name, displayName, s.min, s.max, s.mean, s.deviation, s.valid, s.missing};
  return FillConversions(txt::kMissingInfo, arguments);
}

}  // namespace qv
