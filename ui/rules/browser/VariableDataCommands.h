#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class CEADDatabase;
class CMetadata;
class Prompter;
class Varcoder;
class ValueLabelFormat;
struct VariableStatistics;

// What the "Dummy code a variable" dialog hands back on OK.
struct DummyCodeChoice {
  // The prefix of the new variables' names, as the dialog gives it (upper-cased).
  std::string baseName;
  // Whether the missing value makes a category of its own.
  bool includeMissing = false;
};

// What the "Collapse Categories" dialog is opened on.
struct CollapseRequest {
  std::string_view variableName;
  // The variable's values, one cell per distinct value in ascending order, the missing
  // value included.
  const Varcoder& tally;
  // The variable's value labels; null when it has none.
  const ValueLabelFormat* format = nullptr;
};

// What the "Collapse Categories" dialog hands back on OK.
struct CollapseChoice {
  // One new code per tally cell, in cell order; 127 makes the cell missing.
  std::vector<std::uint8_t> codes;
  // Recode the variable itself rather than into a new one.
  bool modifyExisting = false;
  // The new variable's name and label (an empty label gives it its name).
  std::string newName;
  std::string newLabel;
  // Whether the target's value labels are built from the categories it collapsed.
  bool autoGenerateLabels = true;
};

// What the "Set values to missing" dialog hands back on OK.
struct SetMissingChoice {
  double value = 0;
  // 1 equal to, 2 not equal to, 3 greater than, 4 less than.
  int comparison = 1;
};

// The dialogs the variable list's commands open. Each is empty until its dialog exists;
// the list then says that the command is not available in this version. A dialog returns
// nothing when it was cancelled.
struct VariableDialogs {
  // "Add New Variable" on the database: true on OK.
  std::function<bool(CEADDatabase&)> newVariable;
  // The variable property sheet on the variable, run modally.
  std::function<void(CEADDatabase&, int variable)> editMetadata;
  // Opened on the variable's name.
  std::function<std::optional<DummyCodeChoice>(std::string_view variableName)> dummyCode;
  std::function<std::optional<CollapseChoice>(const CollapseRequest&)> collapseCategories;
  // Opened on the variable's statistics (SetMissingInfoText).
  std::function<std::optional<SetMissingChoice>(std::string_view info)> setMissingValues;
  // The modeless "Set Replicate Weights" window on the database.
  std::function<void(CEADDatabase&)> setReplicateWeights;
};

// What a data command did: whether the browser is to refresh, and whether the dataset
// changed (the document is then marked modified, so that it is not closed unsaved).
struct DataCommandOutcome {
  bool refresh = false;
  bool changed = false;
};

// The data commands of the variable list's context menu, apart from their dialogs. Each
// runs its dialog through the given function and carries out what it hands back on the
// database; messages go to the prompter, and the wait cursor is the prompter's busy
// state while records are worked through.

// "Dummy Code This Variable": one 0/1 byte variable per category, named after the
// dialog's base name. A failure shows the database's last error and clears it. The
// browser refreshes whatever the outcome; the dataset changed when dummies were added.
DataCommandOutcome DummyCodeVariable(CEADDatabase& db, int variable,
                       const std::function<std::optional<DummyCodeChoice>(std::string_view)>& dialog,
                       Prompter& prompter);

// "Collapse Categories": tallies the variable's values (missing ones included), lets the
// dialog give each category a new code, and recodes the variable into itself or into a
// new byte user variable, whose value labels are then built from the old categories
// (BuildCollapsedValueLabels) unless the dialog says not to. The browser is to refresh
// after the recode and after Cancel, but not when the tally failed (its error is shown
// and cleared) or the new variable could not be added; the dataset changed when the new
// variable was added or the recode was done.
DataCommandOutcome CollapseCategories(CEADDatabase& db, int variable,
                        const std::function<std::optional<CollapseChoice>(const CollapseRequest&)>& dialog,
                        Prompter& prompter);

// The value labels of a collapsed variable: a new format named after the target
// (MakeUniqueFormatName), where each new code other than 127 is labelled with the old
// categories' labels in cell order, joined by ", " (an old value without a label is
// written "%12.4f", the missing value "Missing"), attached to the target. 0, or -1 when
// the target variable is not there.
int BuildCollapsedValueLabels(CMetadata& metadata, std::string_view targetName, std::span<const std::uint8_t> codes,
                              const Varcoder& tally, const ValueLabelFormat* sourceFormat);

// "Set Missing Values": shows the variable's statistics in the dialog and, on OK, sets
// missing every value that compares with the dialog's value as it asks; then says how many
// changed. The browser is not refreshed: no variable's metadata changes. True when any
// value was set missing.
bool SetMissingValues(CEADDatabase& db, int variable,
                      const std::function<std::optional<SetMissingChoice>(std::string_view)>& dialog,
                      Prompter& prompter);

// The dialog's text of the variable's statistics.
std::string SetMissingInfoText(std::string_view name, std::string_view displayName, const VariableStatistics& s);

}  // namespace qv
