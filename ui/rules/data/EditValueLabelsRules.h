#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/rules/browser/VariablePropertyRules.h"

namespace qv {

class CEADDatabase;
class Prompter;

// One line of the dialog's value-label list: the text it shows and the exact value of its
// pair. The text prints the value with three decimals, so the pair is found again through
// the value kept here, never through the text.
struct ValueLabelPair {
  ValueLabelLine line;
  double value = 0;
  std::string label;
};

// What the entry dialog opens with, and reads back.
struct ValueLabelEntry {
  double value = 0;
  std::string label;
  bool operator==(const ValueLabelEntry&) const = default;
};

// The rules of "Edit Value Labels", apart from its widgets: the analyst chooses or creates
// a value-label format of the database and adds, changes and deletes its pairs. Every
// change takes effect in the database at once; Cancel does not undo it. The format combo
// holds an empty entry and then every format in format order (format i at position i + 1),
// as the Variable Properties page's combo does, so that a position means the same format
// in both.
//
// The formats are read by a run's worker thread, so no change is made while a run is
// current: the user is told instead.
class EditValueLabelsRules {
 public:
  static constexpr std::string_view kCaption = "Edit Value Labels";
  static constexpr int kHelpId = 1350;
  static constexpr std::string_view kFormatLabel = "Format";
  static constexpr std::string_view kFormatNameLabel = "Format name";
  static constexpr std::string_view kLabelValuesLabel = "Label Values";
  static constexpr std::string_view kAddValueButton = "Add a value";
  static constexpr std::string_view kOkButton = "OK";
  static constexpr std::string_view kCancelButton = "Cancel";
  static constexpr std::string_view kSelectFormat = "Select a format to begin";
  static constexpr std::string_view kCreateFormat = "Do you want to create a new format named %s?";
  static constexpr std::string_view kDeleteLabel = "Do you really want to delete this label?";
  static constexpr std::string_view kCannotEditWhileRunning = "Cannot edit value labels while a model is running";

  // `runActive` says whether a run is current; none means never.
  EditValueLabelsRules(CEADDatabase& database, Prompter& prompter, std::function<bool()> runActive = {});

  // Before the dialog starts: the combo position to preselect (-1: none).
  void SetFormatPosition(int position) { preset_ = position; }
  // The dialog's start: the combo is filled and the preset position, if any, chosen.
  void Start();

  const std::vector<FormatChoice>& Choices() const { return choices_; }
  // The selected combo position (-1: none) and the format it stands for (-1: none).
  int SelectedPosition() const { return selected_; }
  int CurrentFormat() const { return current_; }
  // The list's lines, sorted as the list sorts them.
  const std::vector<ValueLabelPair>& Pairs() const { return pairs_; }
  // Whether the dialog changed the database's formats.
  bool IsChanged() const { return changed_; }

  // A selection of the combo at a position (-1: none): the list shows that format's pairs
  // (none for the empty entry).
  void SelectionChanged(int position);

  // The format-name edit lost the focus (or Enter was pressed in it) with this text.
  enum class NameOutcome {
    kNothing,   // the text was blank
    kSelected,  // a format of that name was there and is now selected
    kCreated,   // the user agreed, and the new format is selected
    kDeclined,  // the user said No: nothing changed
    kRefused,   // a run is current: nothing changed
  };
  NameOutcome FormatNameLeft(std::string_view text);

  // "Add a value" (no row) or a double click on a row: what the entry dialog opens with;
  // none when no format is chosen (the user is told to select one) or a run is current.
  std::optional<ValueLabelEntry> BeginEntry(std::optional<int> row = std::nullopt);
  // The entry dialog ended with OK: the value takes the label in the current format,
  // replacing any label it had. False (nothing changed) when refused.
  bool StoreEntry(const ValueLabelEntry& entry);

  // The Delete key on a row: asks, and on Yes removes the row's pair from the format. The
  // row to select afterwards (the same position, or the last row; -1 when the list is
  // empty), or none when nothing was deleted.
  std::optional<int> DeleteRow(int row);

 private:
  bool SayIfRunning();
  void FillChoices();
  void Refill();

  CEADDatabase& database_;
  Prompter& prompter_;
  std::function<bool()> runActive_;
  int preset_ = -1;
  std::vector<FormatChoice> choices_;
  int selected_ = -1;
  int current_ = -1;
  std::vector<ValueLabelPair> pairs_;
  bool changed_ = false;
};

// The value-label entry dialog's rules: the value is a number from kMinValue to kMaxValue.
namespace value_label_entry {
inline constexpr std::string_view kCaption = "Enter value and associated label";
inline constexpr std::string_view kValueLabel = "Value";
inline constexpr std::string_view kLabelLabel = "Label";
inline constexpr double kMinValue = -9999999.99999;
inline constexpr double kMaxValue = 9999999.999999;
inline constexpr std::string_view kEnterNumber = "Please enter a number.";
inline constexpr std::string_view kEnterNumberInRange =
    "Please enter a number between -9999999.99999 and 9999999.999999.";

// The value's text in the value edit: the shortest text that reads back as that very
// value.
std::string ValueText(double value);
// The value the edit's text gives (blanks around it are allowed), or the message that
// refuses it: no number, or a number outside the range.
struct ReadValue {
  std::optional<double> value;
  std::string_view message;
};
ReadValue ReadValueText(std::string_view text);
}  // namespace value_label_entry

}  // namespace qv
