#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/rules/shell/BrowserItemRecord.h"
#include "ui/rules/browser/VariableDataCommands.h"

namespace qv {

class CEADDatabase;
class CVariable;
class Prompter;

// The commands of the variable list's context menu.
namespace variable_list_command {
inline constexpr int kNewVariable = 32864;
inline constexpr int kDelete = 32865;
inline constexpr int kEditMetadata = 32863;
inline constexpr int kDummyCode = 32892;
inline constexpr int kCollapseCategories = 32894;
inline constexpr int kSetMissingValues = 32904;
inline constexpr int kSetReplicateWeights = 32912;
}  // namespace variable_list_command

// One entry of the context menu: its command and text.
struct VariableListMenuEntry {
  int id;
  std::string_view text;
};
// The context menu in its order.
std::span<const VariableListMenuEntry> VariableListMenu();

// The images of browser items, by their index in the browser's image strip.
namespace browser_image {
inline constexpr int kUser = 0;
inline constexpr int kSystem = 1;
inline constexpr int kDesign = 2;
inline constexpr int kItem = 3;
inline constexpr int kTest = 4;
inline constexpr int kSubtest = 5;
inline constexpr int kCount = 6;
}  // namespace browser_image

// The image of a variable class code (100 and up: an item) or of a set of kind bits: the
// first of test, subtest, item, system, design that the bits name, else user. The code is
// taken as a 16-bit signed number.
int GetVariableImageIndex(int code);

// The kind bit and the image of a variable as the browser shows it: by its class code,
// and a user variable with any design flag is a design variable.
struct VariableKindImage {
  std::uint16_t kind;
  int image;
};
VariableKindImage KindAndImageOf(int kindCode, std::uint8_t designFlags);

// The sorting that every variable list of the program shares: the list sorted (or made)
// last, the column sorted last (-1: none since the last list was made) and the direction.
// Clicking the column sorted last again flips the direction; any other column sorts
// ascending.
struct ListSortState {
  const void* target = nullptr;
  int column = -1;
  bool ascending = true;
};
// The program's one sort state.
ListSortState& SharedListSortState();

// Told of every change of the rows, so that a view over them stays in step.
class VariableListObserver {
 public:
  virtual void RowsAboutToBeReset() {}
  virtual void RowsReset() {}
  virtual void RowsAboutToBeReordered() {}
  // newRowOf[old] is where the row that was at `old` now is.
  virtual void RowsReordered(std::span<const int> newRowOf) { static_cast<void>(newRowOf); }
  virtual void RowsAboutToBeInserted(int first, int last) { static_cast<void>(first), static_cast<void>(last); }
  virtual void RowsInserted() {}
  virtual void RowsAboutToBeRemoved(int first, int last) { static_cast<void>(first), static_cast<void>(last); }
  virtual void RowsRemoved() {}
  virtual void RowChanged(int row) { static_cast<void>(row); }

 protected:
  ~VariableListObserver() = default;
};

// The rules of a list of variables (or of tests and subtests) of an analysis database:
// its rows under a filter of variable kinds, their texts and images, sorting by a column,
// searching, renaming in place, the context menu's enabling and commands, and the Delete
// key. The browser's list and the data dialogs' lists are views over it.
//
// Rows are plain values: their texts sit one after the other in one buffer the list owns,
// so filling, sorting and searching tens of thousands of rows allocates nothing per row.
// User-interface thread only.
class VariableListRules {
 public:
  enum Column { kNameColumn = 0, kDescriptionColumn = 1, kTypeColumn = 2, kFormatColumn = 3 };
  static constexpr int kColumns = 4;

  // One row. A filled row carries the browser record of its variable (its kind bit, its
  // index as id and its name); an added row carries the value its owner gave.
  struct Row {
    std::int32_t data = 0;
    std::uint16_t kind = 0;
    std::uint8_t image = 0;
    bool filled = false;
    // Where each column's text lies in the list's text buffer.
    struct Text {
      std::uint32_t offset = 0;
      std::uint32_t length = 0;
    };
    std::array<Text, kColumns> text{};
  };

  // What the list needs from around it: the messages, whether a run is current (the
  // list takes no edit then), and the windows to tell when the database changed.
  struct Services {
    Prompter& prompter;
    std::function<bool()> isRunActive = {};
    // The dataset changed (a variable added, dropped or renamed, or values recoded or set
    // missing): the main window marks the document changed and refreshes the browser.
    std::function<void()> databaseChanged = {};
    // The list's own view reloads its rows from the document's database.
    std::function<void()> refreshView = {};
  };

  explicit VariableListRules(Services services, ListSortState& sort = SharedListSortState());
  ~VariableListRules();
  VariableListRules(const VariableListRules&) = delete;
  VariableListRules& operator=(const VariableListRules&) = delete;

  void SetObserver(VariableListObserver* observer) { observer_ = observer; }
  VariableDialogs& Dialogs() { return dialogs_; }
  void SetDialogs(VariableDialogs dialogs) { dialogs_ = std::move(dialogs); }

  // --- Layout --------------------------------------------------------------------------
  // Several rows or a single one (each add then replaces it), and the kinds the list
  // holds: with tests (16) or subtests (32) it has one column, else four. Searching goes
  // back to names.
  void SetLayout(int multi, int kindMask);
  int KindMask() const { return kindMask_; }
  bool IsMultiRow() const { return multi_ != 0; }
  int ColumnCount() const;
  std::string_view ColumnTitle(int column) const;
  // The column's width in the list's first layout, in pixels.
  int ColumnWidth(int column) const;

  // --- Rows ----------------------------------------------------------------------------
  // One row per variable of the database whose kind bit the filter has, in index order.
  int FillFromDatabase(CEADDatabase* database, int filterMask);
  // The same over variables held elsewhere, indexed by their place in the span; the list
  // has no database then.
  int FillFromVariables(std::span<const CVariable* const> variables, int filterMask);
  // Empties the list; returns 1.
  int ClearRows();
  // Empties the list and forgets its database, clicked row and last search hit.
  void Detach();
  // A row for the variable, carrying `index`, unless a row of its name is there (case
  // ignored): that row's number is returned then, and nothing changes.
  int AddVariableRow(const CVariable& variable, int index);
  // The same for a name with the image of the kind bits, carrying `value`.
  int AddNamedRow(std::string_view text, int value, int kindBits);
  // Writes the description, type and format of the row anew from the database's
  // variable `index`; returns 1 (0 without a database or such a row or variable).
  int UpdateRow(int row, int index);
  // Removes one row (Delete on a list without a database).
  void RemoveRow(int row);

  CEADDatabase* Database() const { return database_; }
  int FilterMask() const { return filterMask_; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const Row& RowAt(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  std::string_view Text(int row, int column) const;
  // The record a filled row carries; nothing for an added row or no row.
  std::optional<BrowserItemRecord> Record(int row) const;
  // The records of the rows, for a drag: filled rows only, each once, in row order.
  std::vector<BrowserItemRecord> DragRecords(std::span<const int> rows) const;
  // The first row (from `from`) that carries this value and name; -1 when none.
  int FindRow(std::int32_t data, std::string_view name, int from = 0) const;

  // --- Sorting -------------------------------------------------------------------------
  // A click on a column's heading: sorts the rows by the column's text, case ignored,
  // in the shared direction (see ListSortState). Rows of equal text keep their order.
  void SortByColumn(int column);
  bool IsSortTarget() const { return sort_.target == this; }
  // The shared state: the column sorted last and the direction.
  const ListSortState& SortState() const { return sort_; }

  // --- Searching -----------------------------------------------------------------------
  void SetSearchByName(bool byName) { searchByName_ = byName; }
  bool IsSearchByName() const { return searchByName_; }
  // By name: the first row whose name begins with the text, case ignored. By description:
  // from the row after the last hit on (from the top when not continuing), the first row
  // whose description holds the text, case ignored; none past the last row, and the next
  // continued search starts from the top again. The hit (-1: none) becomes the last hit.
  int Search(std::string_view text, bool continueAfterLastHit);
  int LastHit() const { return lastHit_; }

  // --- Editing -------------------------------------------------------------------------
  // Off while the list shows a database being extracted from: no edits then.
  void SetEditing(bool on) { editing_ = on; }
  bool IsEditingOn() const { return editing_; }
  // No edit is taken while a run is current or editing is off.
  bool IsEditingLocked() const;
  // The end of an in-place edit of a row's name. Locked: the row shows its variable's
  // name again and the user is told. Otherwise the database renames the variable as
  // CMetadata::RenameVariable does (a refused name changes nothing) and the list is
  // filled anew either way; a new name is a change of the dataset (databaseChanged).
  enum class RenameOutcome { kRenamed, kRefused, kLocked };
  RenameOutcome Rename(int row, std::string_view text);
  // Whether a row's name may be edited in place: the list shows a database.
  bool CanEditNames() const { return database_ != nullptr; }

  // --- Clicks and the context menu ----------------------------------------------------
  // The row under the last click (-1: none); the menu's commands act on it.
  void SetClickedRow(int row) { clickedRow_ = row; }
  int ClickedRow() const { return clickedRow_; }
  // A right click on row `row` (-1: below the rows) at `x` from the left of the first
  // column, whose widths are given: the row becomes the clicked row. True when the menu
  // opens: the click is left of the last column's right edge, within the four columns,
  // and the list shows a database.
  bool OpensContextMenuAt(int row, int x, std::span<const int> columnWidths);
  // Whether a menu command is offered now. "Set Replicate Weights" always is; the others
  // are greyed while editing is locked, and all but "New Variable" when no row was
  // clicked.
  bool IsCommandEnabled(int id) const;
  // Carries out a menu command on the clicked row, which is -1 afterwards. A command that
  // is greyed does nothing.
  void OnCommand(int id);

  // --- The Delete key ------------------------------------------------------------------
  // The Delete command for each of the selected rows in turn, each found again (by its
  // record) when its turn comes, since every drop refreshes the list. Without a selected
  // row: "No items are selected\n".
  void DeleteSelected(std::span<const int> selectedRows);

 private:
  Row::Text Store(std::string_view text);
  void SetText(Row& row, int column, std::string_view text);
  Row MakeVariableRow(const CVariable& variable, std::int32_t data, std::uint16_t kind, int image,
                      std::string_view display);
  template <typename GetVariable>
  int Fill(int count, GetVariable&& variableAt, int filterMask);
  int AppendRow(const Row& row);
  int FindName(std::string_view name) const;
  bool SayIfLocked(std::string_view message);
  void SayNotAvailable(std::string_view menuText);
  void DeleteRow(int row);
  void EditMetadata(int row);
  void Refill();

  Services services_;
  ListSortState& sort_;
  VariableListObserver* observer_ = nullptr;
  VariableDialogs dialogs_;
  CEADDatabase* database_ = nullptr;
  int filterMask_ = 0;
  int multi_ = 1;
  int kindMask_ = BrowserItemRecord::kAnyVariable;
  bool searchByName_ = true;
  int lastHit_ = -1;
  int clickedRow_ = -1;
  bool editing_ = true;
  std::vector<Row> rows_;
  // Every row's texts, one after the other; a text that changes is written anew at the
  // end, and the buffer starts afresh with every fill.
  std::string texts_;
};

}  // namespace qv
