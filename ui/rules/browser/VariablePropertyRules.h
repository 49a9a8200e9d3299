#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class CEADDatabase;
class CMetadata;
class CQvDoc;
class CVariable;
class ItemPropertiesRules;
class Prompter;
class ValueLabelFormat;

// --- The two small format controls ------------------------------------------------------

// One line of a value-label list: "%10.3f \t%s" with the value and its label, at most
// 255 characters, and the value's integer part (truncated toward zero) as the line's row
// value.
struct ValueLabelLine {
  static constexpr std::size_t kMaxLength = 255;
  std::string text;
  std::int32_t rowValue = 0;
  bool operator==(const ValueLabelLine&) const = default;
};

// The lines of a format's labels in the order the list shows them: the list sorts its
// lines as text, ignoring case. None for a null format.
std::vector<ValueLabelLine> ValueLabelLines(const ValueLabelFormat* format);
// The line for one value and label.
ValueLabelLine MakeValueLabelLine(double value, std::string_view label);
// Whether one line sorts before another in the list: as text, ignoring case.
bool ValueLabelLineBefore(std::string_view a, std::string_view b);
// The label of a line: its text from the first tab on, with blanks and tabs trimmed from
// both ends ("" when the line has no tab).
std::string LabelOfValueLabelLine(std::string_view line);

// One entry of a format combo box: the format's name and its index (-1 for the empty
// entry).
struct FormatChoice {
  std::string text;
  int formatIndex = -1;
  bool operator==(const FormatChoice&) const = default;
};

// The entries of a format combo box: an empty entry first, then every value-label
// format's name in the database's format order, so that format i sits at position i + 1
// whatever the combo's sorting.
std::vector<FormatChoice> FormatChoices(const CMetadata& metadata);

// --- The Variable Properties page ----------------------------------------------------------

// The design role the page offers, in the order of its radio buttons.
enum class DesignRole : int { kNone = 0, kWeight = 1, kCluster = 2, kStrata = 3 };

// The rules of the sheet's first page, apart from its widgets: what it shows of the
// sheet's copy of the variable and how each control's action changes the copy. The page
// never touches the database's own variable; the sheet hands the copy over on OK.
class VariablePropertiesPageRules {
 public:
  enum class FormatMode { kDisplay, kLabels };

  static constexpr std::string_view kCaption = "Variable Properties";
  static constexpr std::string_view kNoValueLabelSelected = "No Value Label Selected";
  static constexpr std::string_view kCannotChangeDisplayFormat =
      "You can't really change the display format.  In the future this option will allow you to "
      "change the output format";
  // The button that opens the Edit Value Labels dialog, and its name in messages.
  static constexpr std::string_view kEditLabelsButton = "&Edit Labels";
  static constexpr std::string_view kEditLabelsName = "Edit Labels";
  // How much of the print format edit is read when it loses the focus.
  static constexpr std::size_t kPrintFormatReadLength = 128;

  // Opens the page on the copy: every control as it first shows. The description edit
  // shows the copy's label and, as every edit of it, passes it through
  // DescriptionEdited, so a label with blanks at its ends is trimmed at once (a change).
  VariablePropertiesPageRules(CEADDatabase& database, CVariable& copy, Prompter& prompter);

  // --- What the page shows -------------------------------------------------------------
  const std::string& Name() const { return name_; }
  const std::string& KindName() const { return kindName_; }
  // The text the description edit was opened with.
  const std::string& DescriptionText() const { return descriptionText_; }
  FormatMode Mode() const { return mode_; }
  // The copy's print format (its format text, else the type's default), which the edit
  // beside "Format:" shows in display mode.
  std::string PrintFormatText() const;
  // The combo's entries and the selected position (-1: none); meaningful in labels mode.
  const std::vector<FormatChoice>& Choices() const { return choices_; }
  int SelectedPosition() const { return selected_; }
  // The list box's lines, and whether it takes input.
  const std::vector<ValueLabelLine>& Lines() const { return lines_; }
  bool IsListEnabled() const { return listEnabled_; }
  DesignRole ChosenRole() const { return chosen_; }
  DesignRole FoundRole() const { return found_; }
  // Whether an edit of the page changed the copy.
  bool IsChanged() const { return changed_; }

  // --- The controls' actions -------------------------------------------------------------
  // "Display": display mode; the list is emptied and disabled. The copy keeps its format.
  void DisplayClicked();
  // "Labels": labels mode; the combo is filled again and, when the copy's format index
  // names a format, selects it and the list shows its labels.
  void LabelsClicked();
  // A selection of the combo confirmed at a position (-1: nothing selected, which is
  // refused with "No Value Label Selected"): the entry's format becomes the copy's, a
  // change when it differs; the list shows its labels (none for the empty entry).
  void FormatChosen(int position);
  // "&Edit Labels" (or a double click in the list) where the program has no Edit Value
  // Labels dialog: the user is told it is not available.
  void EditLabelsUnavailable();
  // The Edit Value Labels dialog ended with OK at a position of its format list: the
  // combo is filled again (formats may have been added) and the position is chosen.
  void LabelsEdited(int position);
  // Every change of the description: the text trimmed at both ends becomes the copy's
  // label when it differs from it (case counts), a change.
  void DescriptionEdited(std::string_view text);
  // The print format edit lost the focus with this text: the print format cannot be
  // changed here, so a text other than the print format (case ignored) brings the
  // message and the text to put back; nothing otherwise.
  std::optional<std::string> PrintFormatLeft(std::string_view text);
  // The radio buttons read into the chosen role.
  void SetChosenRole(DesignRole role) { chosen_ = role; }
  // When the chosen role differs from the one found, the copy's design flags become the
  // role's single bit (the whole byte replaced; None clears it) and the page counts as
  // changed; true then.
  bool ApplyDesignRole();

  // The role a design-flag byte shows, compared as a whole byte: 0x02 Weight, 0x04
  // Strata, 0x08 Cluster, anything else None (a replicate weight among them).
  static DesignRole RoleOfFlags(std::uint8_t flags);
  static std::uint8_t FlagsOfRole(DesignRole role);

 private:
  void FillChoices();
  // The position of the entry whose text is the copy's format's name (case ignored), -1
  // when none.
  int PositionOfCopysFormat() const;
  void ShowFormat(int formatIndex);

  CEADDatabase& database_;
  CVariable& copy_;
  Prompter& prompter_;
  std::string name_;
  std::string kindName_;
  std::string descriptionText_;
  FormatMode mode_ = FormatMode::kDisplay;
  std::vector<FormatChoice> choices_;
  int selected_ = -1;
  std::vector<ValueLabelLine> lines_;
  bool listEnabled_ = true;
  DesignRole chosen_ = DesignRole::kNone;
  DesignRole found_ = DesignRole::kNone;
  bool changed_ = false;
};

// --- The sheet ----------------------------------------------------------------------------

// The rules of the "Edit Metadata" sheet, apart from its widgets: the copy of one variable
// that its pages edit (made as an object of the variable's class, item parameters and
// all), the Variable Properties page and, for an item variable, the Item Properties page,
// and what OK writes back.
class VariablePropertySheetRules {
 public:
  static constexpr std::string_view kCaption = "Edit Metadata";
  static constexpr int kHelpId = 1342;
  // A run reads the variables and item models on its worker thread, so the copy must not
  // replace the variable while one is current. Worded as the shell's other refusals
  // while a run is current.
  static constexpr std::string_view kCannotEditWhileRunning = "Cannot edit metadata while a model is running";

  // Opens the sheet on variable `index` of the database. An index that names no variable
  // gives a sheet on an empty variable whose OK writes nothing back.
  VariablePropertySheetRules(CEADDatabase& database, int index, Prompter& prompter);
  ~VariablePropertySheetRules();
  VariablePropertySheetRules(const VariablePropertySheetRules&) = delete;
  VariablePropertySheetRules& operator=(const VariablePropertySheetRules&) = delete;

  // The document whose database the sheet edits: OK marks it changed and has its views
  // reload, and is refused while its run is current. Without one, OK does neither.
  void SetDocument(CQvDoc* document) { document_ = document; }

  int Index() const { return index_; }
  int Kind() const { return kind_; }
  // The copy, while the sheet holds it (null once OK has handed it to the database).
  const CVariable* Copy() const { return copy_.get(); }
  VariablePropertiesPageRules& PropertiesPage() { return *page_; }
  // The Item Properties page; null unless the variable is an item.
  ItemPropertiesRules* ItemPage() { return itemPage_.get(); }

  // OK: refused with its message while a run is current (false; nothing is written and
  // the sheet stays open). Otherwise the document is marked changed, the chosen role is
  // applied, and when a page changed the copy replaces the variable, after the role's
  // flags were cleared from every other variable that had them when the role changed
  // (a role belongs to one variable); when the item page changed, every subtest's item
  // list is rebuilt; the document's views reload. True.
  bool Ok();
  // Whether OK put the copy in place of the variable.
  bool Replaced() const { return replaced_; }

 private:
  CEADDatabase& database_;
  int index_;
  Prompter& prompter_;
  CQvDoc* document_ = nullptr;
  int kind_ = 0;
  bool hasVariable_ = false;
  std::unique_ptr<CVariable> copy_;
  std::unique_ptr<VariablePropertiesPageRules> page_;
  std::unique_ptr<ItemPropertiesRules> itemPage_;
  bool replaced_ = false;
};

}  // namespace qv
