#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class ModelSpec;
class Prompter;

// The rules of the "Other Model Options" page apart from its widgets: the rows it lists,
// which in-place editor a click on a value opens with its start text, range or choices,
// the check of what was typed, and what the end of an edit stores. The window forwards
// its events to the calls below; an item delegate per editor kind asks EditorFor.
// Values go into the specification's options as soon as an edit ends, not on the
// sheet's OK.
class OptionsPageRules {
 public:
  // The page's tab text.
  static constexpr const char* kPageTitle = "Other Model Options";
  // The context help id the sheet takes while the page is active.
  static constexpr int kHelpId = 7011;

  // The list's two columns, left aligned, with their widths in pixels.
  struct Column {
    const char* title;
    int width;
  };
  static constexpr Column kValueColumn{"Value", 80};
  static constexpr Column kDescriptionColumn{"Description", 256};

  // The in-place editor an option's kind calls for.
  enum class Editor { kRealEdit, kIntegerEdit, kTextEdit, kChoiceCombo, kYesNoCombo };

  // One row of the list: the "Value" column and the "Description" column.
  struct Row {
    std::string value;
    std::string description;
    bool operator==(const Row&) const = default;
  };

  // One entry of a drop-down list: its label and its item data.
  struct Choice {
    std::string label;
    int data = 0;
    bool operator==(const Choice&) const = default;
  };

  // What the window needs to open the editor of one option.
  struct EditorSetup {
    Editor editor = Editor::kTextEdit;
    std::string startText;         // the edits: the text shown when the edit starts
    double minimum = 0.0;          // the number edits: the accepted range, ends included
    double maximum = 0.0;
    std::vector<Choice> choices;   // the combos: their entries in list order
    int selectedData = -1;         // the combos: the item data of the current value
  };

  OptionsPageRules(ModelSpec& spec, Prompter& prompter);

  // Whether a parameter sheet shows the page for this specification at all.
  static bool HasPage(const ModelSpec& spec);

  // The list's rows, one per option in order.
  std::vector<Row> Rows() const;

  // A click on the list at the hit-tested row and column (-1 when the click hit no row):
  // only a row's value column opens an editor.
  bool ClickOpensEditor(int row, int column) const;

  // The editor for option `row`, prepared from its current value.
  EditorSetup EditorFor(int row) const;

  // An edit box over option `row` ended (Enter, Escape, a click outside or a lost
  // capture all end it the same way) with the text typed. The entry is checked by the
  // option's kind; an accepted one is stored (a number clamped by the option), a refused
  // one shows the range message and leaves the option as it was. True when stored.
  bool FinishEdit(int row, std::string_view text);

  // A drop-down list over option `row` ended with the item data of the selected entry,
  // or nothing when no entry is selected. A selection is stored even when it is the
  // current value; no selection leaves the option as it was.
  void FinishChoice(int row, std::optional<int> selectedData);

  // The checks of an edit box in number mode: the accepted value, or nothing.
  static std::optional<int> CheckInteger(std::string_view text, double minimum, double maximum);
  static std::optional<double> CheckReal(std::string_view text, double minimum, double maximum);
  // The message after a refused entry.
  static std::string IntegerRangeMessage(double minimum, double maximum);
  static std::string RealRangeMessage(double minimum, double maximum);

 private:
  ModelSpec& spec_;
  Prompter& prompter_;
};

}  // namespace qv
