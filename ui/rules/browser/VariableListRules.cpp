/*
 * Keeps the rows of a variable list as small records over one shared text buffer and carries out
 * what the user does to them. A fill or an add writes the rows, and sorting, searching and drags
 * read them back through Text and Record. Rows found by Fill hold a variable's index, which edits
 * and commands use to reach the database. Changes to the rows are announced to the observer in
 * before-and-after pairs, or by RowChanged for a single row. Menu commands pass through
 * IsCommandEnabled and then OnCommand, which runs the dialogs and reports dataset changes through
 * the services.
 */
#include "ui/rules/browser/VariableListRules.h"

#include <algorithm>
#include <numeric>

#include "data/database/EADDatabase.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"
#include "app/FrameMessages.h"
#include "ui/rules/browser/VariableListTexts.h"

namespace qv {

namespace txt = variable_list_texts;
namespace cmd = variable_list_command;

namespace {

// The position in this array is the place in the menu; the ids themselves follow no order. A new
// entry also needs its case in IsCommandEnabled, whose default greys it, and in OnCommand, whose
// default does nothing.
constexpr VariableListMenuEntry kMenu[] = {
    {cmd::kNewVariable, txt::kNewVariable},
    {cmd::kDelete, txt::kDelete},
    {cmd::kEditMetadata, txt::kEditMetadata},
    {cmd::kDummyCode, txt::kDummyCode},
    {cmd::kCollapseCategories, txt::kCollapseCategories},
    {cmd::kSetMissingValues, txt::kSetMissingValues},
    {cmd::kSetReplicateWeights, txt::kSetReplicateWeights},
};

struct ColumnLayout {
  std::string_view title;
  int width;
};
// Indexed directly by column number, so the order must stay that of the Column enum and the count
// that of kColumns.
constexpr ColumnLayout kVariableColumns[] = {
    {txt::kNameColumn, 100}, {txt::kDescriptionColumn, 200}, {txt::kTypeColumn, 75}, {txt::kFormatColumn, 50}};
constexpr ColumnLayout kTestColumns[] = {{txt::kTestColumn, 100}};

// Folds ASCII letters only, whatever the locale; bytes from 128 up pass unchanged, so accented
// letters keep their case. Going through unsigned char makes those bytes compare above ASCII
// instead of as negative numbers.
unsigned char Lower(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

unsigned char Upper(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

// The texts compared as the list compares them, case ignored: <0, 0 or >0.
int CompareIgnoringCase(std::string_view a, std::string_view b) {
  // The common length is compared first, and only a tie there lets the shorter text go first:
  // "AGE" comes before "age2". Folding to lower case also decides where '_' (95) falls: below 'a'
  // (97), so "A_B" sorts before "AAB", which folding to upper case would reverse.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = Lower(a[i]);
    const unsigned char y = Lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareIgnoringCase(a, b) == 0;
}

// An empty prefix fits any text, so a search by name for nothing hits row 0 of a list that has
// rows.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && CompareIgnoringCase(text.substr(0, prefix.size()), prefix) == 0;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  const auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                 [](char x, char y) { return Upper(x) == Upper(y); });
  // With an empty text std::search returns the end even for an empty part, so that case is
  // accepted separately.
  return found != text.end() || part.empty();
}

}  // namespace

std::span<const VariableListMenuEntry> VariableListMenu() { return kMenu; }

int GetVariableImageIndex(int code) {
  // Only the low 16 bits count, read as signed: 0x8000 becomes -32768 and so goes on to the bit
  // tests instead of passing as a code of 100 or more. The order of the tests below is the
  // precedence when several bits are set: 48 holds both test (16) and subtest (32) and gets the
  // test image.
  const auto bits = static_cast<std::int16_t>(code);
  if (bits >= 100) return browser_image::kItem;
  if ((bits & BrowserItemRecord::kTest) != 0) return browser_image::kTest;
  if ((bits & BrowserItemRecord::kSubtest) != 0) return browser_image::kSubtest;
  if ((bits & BrowserItemRecord::kItemVariable) != 0) return browser_image::kItem;
  if ((bits & BrowserItemRecord::kSystemVariable) != 0) return browser_image::kSystem;
  if ((bits & BrowserItemRecord::kDesignVariable) != 0) return browser_image::kDesign;
  return browser_image::kUser;
}

// The design flags matter for the user kind alone; a system variable stays a system variable
// whatever its flags. Any kind code other than user and system is shown as an item.
VariableKindImage KindAndImageOf(int kindCode, std::uint8_t designFlags) {
  switch (kindCode) {
    case kKindUser:
      return designFlags != 0 ? VariableKindImage{BrowserItemRecord::kDesignVariable, browser_image::kDesign}
                              : VariableKindImage{BrowserItemRecord::kUserVariable, browser_image::kUser};
    case kKindSystem:
      return {BrowserItemRecord::kSystemVariable, browser_image::kSystem};
    default:
      return {BrowserItemRecord::kItemVariable, browser_image::kItem};
  }
}

ListSortState& SharedListSortState() {
  // Made at the first call and then shared by the lists that are constructed without a sort state
  // of their own.
  static ListSortState state;
  return state;
}

VariableListRules::VariableListRules(Services services, ListSortState& sort) : services_(std::move(services)), sort_(sort) {
  // A new list starts the shared sorting over: its first click on any column sorts up.
  sort_.target = this;
  sort_.column = -1;
  sort_.ascending = true;
}

VariableListRules::~VariableListRules() {
  // Another list may have become the target since, by being made or sorted later; its claim must
  // survive this list's end. The column and direction are left as they are.
  if (sort_.target == this) sort_.target = nullptr;
}

// --- Layout -------------------------------------------------------------------------------

void VariableListRules::SetLayout(int multi, int kindMask) {
  // Rows already in the list stay as they are, and no observer is told: the new layout governs the
  // column count and later adds.
  multi_ = multi;
  kindMask_ = kindMask;
  searchByName_ = true;
}

int VariableListRules::ColumnCount() const {
  // Either bit is enough for the one-column layout, even when the mask also names variable kinds.
  return (kindMask_ & (BrowserItemRecord::kTest | BrowserItemRecord::kSubtest)) != 0 ? 1 : kColumns;
}

std::string_view VariableListRules::ColumnTitle(int column) const {
  if (column < 0 || column >= ColumnCount()) return {};
  return ColumnCount() == 1 ? kTestColumns[0].title : kVariableColumns[column].title;
}

int VariableListRules::ColumnWidth(int column) const {
  if (column < 0 || column >= ColumnCount()) return 0;
  return ColumnCount() == 1 ? kTestColumns[0].width : kVariableColumns[column].width;
}

// --- Rows ---------------------------------------------------------------------------------

VariableListRules::Row::Text VariableListRules::Store(std::string_view text) {
  // A row keeps an offset and a length instead of a view, because the append may move the buffer
  // and would leave views pointing at freed memory. The offset has to be taken before the append.
  Row::Text at{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(text.size())};
  texts_.append(text);
  return at;
}

void VariableListRules::SetText(Row& row, int column, std::string_view text) {
  // The text the cell had before stays in the buffer, no longer referred to, until the next fill
  // or clear.
  row.text[static_cast<std::size_t>(column)] = Store(text);
}

// The view points into texts_, so it holds only until the next text is stored or the list is
// cleared; copy it to keep it longer. The column is checked against the four stored ones, not
// ColumnCount, so a one-column list can still be asked for its other texts.
std::string_view VariableListRules::Text(int row, int column) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= kColumns) return {};
  const Row::Text& at = rows_[static_cast<std::size_t>(row)].text[static_cast<std::size_t>(column)];
  return std::string_view(texts_).substr(at.offset, at.length);
}

VariableListRules::Row VariableListRules::MakeVariableRow(const CVariable& variable, std::int32_t data,
                                                          std::uint16_t kind, int image, std::string_view display) {
  // `filled` is left false here: Fill sets it afterwards, while a row from AddVariableRow keeps it
  // false and so yields no Record.
  Row row;
  row.data = data;
  row.kind = kind;
  row.image = static_cast<std::uint8_t>(image);
  SetText(row, kNameColumn, variable.GetName());
  SetText(row, kDescriptionColumn, display);
  SetText(row, kTypeColumn, variable.GetKindName());
  SetText(row, kFormatColumn, variable.GetPrintFormat());
  return row;
}

template <typename GetVariable>
int VariableListRules::Fill(int count, GetVariable&& variableAt, int filterMask) {
  // The view must hear of the reset while the old rows are still there, and of its end only once
  // the new ones are complete.
  if (observer_ != nullptr) observer_->RowsAboutToBeReset();
  rows_.clear();
  texts_.clear();
  filterMask_ = filterMask;
  rows_.reserve(static_cast<std::size_t>(count));
  // A row carries `i`, the variable's index, not its own row number. With three variables of which
  // the filter rejects the second, rows 0 and 1 carry 0 and 2. Null entries are passed over in the
  // same way and still use up an index.
  for (int i = 0; i < count; ++i) {
    const CVariable* variable = variableAt(i);
    if (variable == nullptr) continue;
    const VariableKindImage kind = KindAndImageOf(variable->GetKind(), variable->GetDesignFlags());
    if ((filterMask & kind.kind) == 0) continue;
    const std::string& label = variable->GetLabel();
    Row row = MakeVariableRow(*variable, i, kind.kind, kind.image, label.empty() ? variable->GetName() : label);
    row.filled = true;
    rows_.push_back(row);
  }
  if (observer_ != nullptr) observer_->RowsReset();
  return 1;
}

int VariableListRules::FillFromDatabase(CEADDatabase* database, int filterMask) {
  // The list borrows the pointer and does not own the database; Detach makes it forget it. A null
  // database gives an empty list.
  database_ = database;
  const CEADDatabase* db = database;
  return Fill(db != nullptr ? db->GetVariableCount() : 0, [db](int i) { return db->GetVariable(i); }, filterMask);
}

int VariableListRules::FillFromVariables(std::span<const CVariable* const> variables, int filterMask) {
  // Without a database, renaming is refused and the menu commands are off; the indices now refer
  // to the caller's span.
  database_ = nullptr;
  return Fill(static_cast<int>(variables.size()), [variables](int i) { return variables[static_cast<std::size_t>(i)]; },
              filterMask);
}

int VariableListRules::ClearRows() {
  if (observer_ != nullptr) observer_->RowsAboutToBeReset();
  // The database and the filter mask are kept, so a later Refill can bring the rows back.
  rows_.clear();
  texts_.clear();
  if (observer_ != nullptr) observer_->RowsReset();
  return 1;
}

void VariableListRules::Detach() {
  ClearRows();
  database_ = nullptr;
  clickedRow_ = -1;
  lastHit_ = -1;
}

int VariableListRules::FindName(std::string_view name) const {
  // A walk over all rows, made once per add, so adding n different names costs on the order of n
  // squared comparisons.
  for (int r = 0; r < RowCount(); ++r) {
    if (EqualIgnoringCase(Text(r, kNameColumn), name)) return r;
  }
  return -1;
}

int VariableListRules::AppendRow(const Row& row) {
  const int at = RowCount();
  if (observer_ != nullptr) observer_->RowsAboutToBeInserted(at, at);
  rows_.push_back(row);
  if (observer_ != nullptr) observer_->RowsInserted();
  return at;
}

int VariableListRules::AddVariableRow(const CVariable& variable, int index) {
  // A single-row list is emptied before the name is looked for, so the lookup finds nothing there
  // and the new row takes the old one's place.
  if (multi_ == 0) ClearRows();
  if (const int existing = FindName(variable.GetName()); existing >= 0) return existing;
  // Any design flag makes the row a design variable here, whatever its kind; Fill, through
  // KindAndImageOf, asks for the user kind as well. The 0 passed on keeps the flags out of the
  // second decision.
  const int code = variable.GetDesignFlags() != 0 ? BrowserItemRecord::kDesignVariable
                                                  : KindAndImageOf(variable.GetKind(), 0).kind;
  // The description is the label as it is: an added row shows no name in its place.
  return AppendRow(MakeVariableRow(variable, index, static_cast<std::uint16_t>(code), GetVariableImageIndex(code),
                                   variable.GetLabel()));
}

int VariableListRules::AddNamedRow(std::string_view text, int value, int kindBits) {
  if (multi_ == 0) ClearRows();
  if (const int existing = FindName(text); existing >= 0) return existing;
  Row row;
  row.data = value;
  // The kind bits are cut to 16 bits for storage, the same width GetVariableImageIndex reads.
  row.kind = static_cast<std::uint16_t>(kindBits);
  row.image = static_cast<std::uint8_t>(GetVariableImageIndex(kindBits));
  SetText(row, kNameColumn, text);
  for (int c = 1; c < kColumns; ++c) SetText(row, c, {});
  return AppendRow(row);
}

// `row` is a place in the list and `index` a variable of the database; the two differ once the
// list is filtered or sorted. The row's name and the value it carries are left alone.
int VariableListRules::UpdateRow(int row, int index) {
  if (database_ == nullptr || row < 0 || row >= RowCount()) return 0;
  const CVariable* variable = database_->GetVariable(index);
  if (variable == nullptr) return 0;
  Row& r = rows_[static_cast<std::size_t>(row)];
  SetText(r, kDescriptionColumn, database_->GetVariableDisplayName(index));
  SetText(r, kTypeColumn, variable->GetKindName());
  SetText(r, kFormatColumn, variable->GetPrintFormat());
  if (observer_ != nullptr) observer_->RowChanged(row);
  return 1;
}

void VariableListRules::RemoveRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  if (observer_ != nullptr) observer_->RowsAboutToBeRemoved(row, row);
  rows_.erase(rows_.begin() + row);
  if (observer_ != nullptr) observer_->RowsRemoved();
}

std::optional<BrowserItemRecord> VariableListRules::Record(int row) const {
  // The value in an added row is whatever its owner gave and need not be a variable's index, so no
  // record is made from it.
  if (row < 0 || row >= RowCount() || !RowAt(row).filled) return std::nullopt;
  const Row& r = RowAt(row);
  return BrowserItemRecord{r.kind, r.data, 0, std::string(Text(row, kNameColumn))};
}

std::vector<BrowserItemRecord> VariableListRules::DragRecords(std::span<const int> rows) const {
  std::vector<int> ordered(rows.begin(), rows.end());
  std::sort(ordered.begin(), ordered.end());
  // unique drops only neighbours that are equal, hence the sort before it: rows 4, 1, 4 become 1,
  // 4. Numbers outside the list drop out in Record.
  ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
  std::vector<BrowserItemRecord> records;
  for (int row : ordered) {
    if (std::optional<BrowserItemRecord> record = Record(row)) records.push_back(std::move(*record));
  }
  return records;
}

int VariableListRules::FindRow(std::int32_t data, std::string_view name, int from) const {
  for (int r = std::max(from, 0); r < RowCount(); ++r) {
    // The name must match exactly, case included, unlike in FindName.
    if (RowAt(r).data == data && Text(r, kNameColumn) == name) return r;
  }
  return -1;
}

// --- Sorting ------------------------------------------------------------------------------

void VariableListRules::SortByColumn(int column) {
  if (column < 0 || column >= ColumnCount()) return;
  sort_.target = this;
  // Has to be worked out before the column is overwritten. As the state is shared, a click on
  // column 0 in one list followed by a click on column 0 in another sorts the second one
  // descending.
  sort_.ascending = column != sort_.column || !sort_.ascending;
  sort_.column = column;
  const bool ascending = sort_.ascending;

  // Sorting row numbers, not rows, gives the view where every row went.
  std::vector<int> order(rows_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const int c = CompareIgnoringCase(Text(a, column), Text(b, column));
    // Both directions use a strict comparison, so equal texts count as neither before nor after
    // each other. Negating the ascending test instead would break the ordering std::stable_sort
    // requires.
    return ascending ? c < 0 : c > 0;
  });
  if (observer_ != nullptr) observer_->RowsAboutToBeReordered();
  std::vector<Row> sorted;
  sorted.reserve(rows_.size());
  std::vector<int> newRowOf(rows_.size());
  // `order` says which old row goes to place k, and newRowOf is its inverse. For names b, c, a
  // ascending, order is 2, 0, 1 and newRowOf is 1, 2, 0: the row that was first is now second.
  for (std::size_t k = 0; k < order.size(); ++k) {
    sorted.push_back(rows_[static_cast<std::size_t>(order[k])]);
    newRowOf[static_cast<std::size_t>(order[k])] = static_cast<int>(k);
  }
  rows_.swap(sorted);
  if (observer_ != nullptr) observer_->RowsReordered(newRowOf);
}

// --- Searching ----------------------------------------------------------------------------

int VariableListRules::Search(std::string_view text, bool continueAfterLastHit) {
  if (!continueAfterLastHit) lastHit_ = -1;
  int hit = -1;
  // A search by name starts at the top even when continuing, so repeating it finds the same row;
  // only the description search moves on. With descriptions matching in rows 2 and 5, continued
  // calls give 2, 5, -1 and then 2 again.
  if (searchByName_) {
    for (int r = 0; r < RowCount(); ++r) {
      if (StartsWithIgnoringCase(Text(r, kNameColumn), text)) {
        hit = r;
        break;
      }
    }
  } else {
    for (int r = lastHit_ + 1; r < RowCount(); ++r) {
      if (ContainsIgnoringCase(Text(r, kDescriptionColumn), text)) {
        hit = r;
        break;
      }
    }
  }
  lastHit_ = hit;
  return hit;
}

// --- Editing ------------------------------------------------------------------------------

bool VariableListRules::IsEditingLocked() const {
  // Without an isRunActive function no run is assumed, and the editing switch alone decides.
  return !editing_ || (services_.isRunActive && services_.isRunActive());
}

// True means that the user has been told and the caller must stop.
bool VariableListRules::SayIfLocked(std::string_view message) {
  if (!IsEditingLocked()) return false;
  services_.prompter.ShowMessage(message);
  return true;
}

// Offsets and row numbers from before this call no longer hold.
void VariableListRules::Refill() { FillFromDatabase(database_, filterMask_); }

VariableListRules::RenameOutcome VariableListRules::Rename(int row, std::string_view text) {
  // Only a filled row can be renamed, since the record's id is the index by which the database
  // knows the variable.
  const std::optional<BrowserItemRecord> record = Record(row);
  if (database_ == nullptr || !record) return RenameOutcome::kRefused;
  // The row shows what was typed at once; what it shows afterwards is the database's.
  SetText(rows_[static_cast<std::size_t>(row)], kNameColumn, text);
  const std::string current = database_->GetVariableName(record->id);
  if (IsEditingLocked()) {
    // The name is put back and the view told before the message is shown.
    SetText(rows_[static_cast<std::size_t>(row)], kNameColumn, current);
    if (observer_ != nullptr) observer_->RowChanged(row);
    SayIfLocked(txt::kCannotRename);
    return RenameOutcome::kLocked;
  }
  const bool renamed = database_->RenameVariable(record->id, text) != 0;
  // Done for a refused name too: it is what takes the typed text out of the row again.
  Refill();
  // A new name is a change of the dataset the document must not lose.
  if (renamed && services_.databaseChanged) services_.databaseChanged();
  return renamed ? RenameOutcome::kRenamed : RenameOutcome::kRefused;
}

// --- Clicks and the context menu ---------------------------------------------------------

bool VariableListRules::OpensContextMenuAt(int row, int x, std::span<const int> columnWidths) {
  // Set even when the menu does not open, so a click beyond the columns still replaces the row
  // clicked before.
  clickedRow_ = row >= 0 && row < RowCount() ? row : -1;
  int right = 0;
  int column = -1;
  for (std::size_t c = 0; c < columnWidths.size(); ++c) {
    right += columnWidths[c];
    // The right edge belongs to the next column. With widths 100, 200, 75 and 50, x = 100 falls in
    // column 1 and x = 310 in column 2 (edges 100, 300, 375), while x = 425 lies past them all and
    // opens nothing.
    if (right > x) {
      column = static_cast<int>(c);
      break;
    }
  }
  if (column < 0 || column >= kColumns) return false;
  return database_ != nullptr;
}

bool VariableListRules::IsCommandEnabled(int id) const {
  if (database_ == nullptr) return false;
  switch (id) {
    case cmd::kSetReplicateWeights:
      // Enabled even while editing is locked; OnCommand then explains the refusal instead of the
      // entry being greyed.
      return true;
    case cmd::kNewVariable:
      return !IsEditingLocked();
    case cmd::kDelete:
    case cmd::kEditMetadata:
    case cmd::kDummyCode:
    case cmd::kCollapseCategories:
    case cmd::kSetMissingValues:
      return !IsEditingLocked() && clickedRow_ >= 0 && clickedRow_ < RowCount();
    default:
      return false;
  }
}

void VariableListRules::SayNotAvailable(std::string_view menuText) {
  services_.prompter.ShowMessage(FormatOutputMessage(frame_messages::kWindowNotBuilt, {menuText}));
}

void VariableListRules::OnCommand(int id) {
  const int row = clickedRow_;
  // Must come before the clicked row is reset, because the test reads it. The reset comes before
  // any dialog runs, so the row cannot linger for a later command, whichever way this one ends.
  const bool enabled = IsCommandEnabled(id);
  clickedRow_ = -1;
  if (!enabled) {
    // Delete on a list without a database takes the row away; nothing else works there.
    if (id == cmd::kDelete && database_ == nullptr && row >= 0 && row < RowCount()) RemoveRow(row);
    return;
  }
  CEADDatabase& db = *database_;
  const std::int32_t variable = row >= 0 ? RowAt(row).data : -1;
  const auto refreshView = [this] {
    if (services_.refreshView) services_.refreshView();
  };
  // A command that changed the dataset marks the document modified, so that closing the
  // program asks to save it; a cancelled or refused one does not.
  const auto after = [this, &refreshView](DataCommandOutcome outcome) {
    if (outcome.changed && services_.databaseChanged) services_.databaseChanged();
    if (outcome.refresh) refreshView();
  };
  switch (id) {
    case cmd::kNewVariable:
      if (!dialogs_.newVariable) return SayNotAvailable(txt::kNewVariable);
      if (dialogs_.newVariable(db)) {
        if (services_.databaseChanged) services_.databaseChanged();
        refreshView();
      }
      return;
    case cmd::kDelete:
      return DeleteRow(row);
    case cmd::kEditMetadata:
      return EditMetadata(row);
    case cmd::kDummyCode:
      if (!dialogs_.dummyCode) return SayNotAvailable(txt::kDummyCode);
      after(DummyCodeVariable(db, variable, dialogs_.dummyCode, services_.prompter));
      return;
    case cmd::kCollapseCategories:
      if (!dialogs_.collapseCategories) return SayNotAvailable(txt::kCollapseCategories);
      after(CollapseCategories(db, variable, dialogs_.collapseCategories, services_.prompter));
      return;
    case cmd::kSetMissingValues:
      if (!dialogs_.setMissingValues) return SayNotAvailable(txt::kSetMissingValues);
      // The first flag is false because only values change, and the list shows none of them.
      after({false, SetMissingValues(db, variable, dialogs_.setMissingValues, services_.prompter)});
      return;
    case cmd::kSetReplicateWeights:
      // Offered whatever the state, but marking replicate weights rewrites design flags
      // that a running procedure reads.
      if (SayIfLocked(txt::kCannotChange)) return;
      if (!dialogs_.setReplicateWeights) return SayNotAvailable(txt::kSetReplicateWeights);
      dialogs_.setReplicateWeights(db);
      return;
    default:
      return;
  }
}

void VariableListRules::DeleteRow(int row) {
  // The whole name: a name cut short would name no variable, and the user's Yes would
  // drop nothing.
  std::string name(Text(row, kNameColumn));
  if (database_ == nullptr) {
    RemoveRow(row);
    return;
  }
  // Any answer but Yes leaves the database and the list untouched, with no notification.
  if (!services_.prompter.AskYesNo(FormatOutputMessage(txt::kReallyDrop, {name}))) return;
  database_->DropVariable(name);
  if (services_.databaseChanged) services_.databaseChanged();
  if (services_.refreshView) services_.refreshView();
}

void VariableListRules::EditMetadata(int row) {
  if (!dialogs_.editMetadata) return SayNotAvailable(txt::kEditMetadata);
  // Read before the sheet opens, since the rows may be replaced while it is up and `row` could
  // then mean another variable.
  const std::int32_t variable = RowAt(row).data;
  dialogs_.editMetadata(*database_, variable);
  // The sheet may have made the browser reload: the variable's row is found again.
  for (int r = 0; r < RowCount(); ++r) {
    // An added row may carry the same number by chance, so only filled rows count. If the variable
    // no longer has a row, nothing is updated.
    if (RowAt(r).filled && RowAt(r).data == variable) {
      UpdateRow(r, variable);
      return;
    }
  }
}

// --- The Delete key -----------------------------------------------------------------------

void VariableListRules::DeleteSelected(std::span<const int> selectedRows) {
  if (selectedRows.empty()) {
    services_.prompter.ShowMessage(txt::kNoItemsSelected);
    return;
  }
  // Asked once for the whole selection: OnCommand would silently skip each locked delete. A list
  // without a database only loses rows, so the lock does not apply to it.
  if (database_ != nullptr && SayIfLocked(txt::kCannotChange)) return;
  // Each row is known by what it carries, since a drop refills the list under the rows.
  struct Pick {
    std::int32_t data;
    std::string name;
  };
  std::vector<int> rows(selectedRows.begin(), selectedRows.end());
  // Takes the rows from top to bottom, whatever order they were selected in.
  std::sort(rows.begin(), rows.end());
  std::vector<Pick> picks;
  for (int row : rows) {
    if (row >= 0 && row < RowCount()) picks.push_back({RowAt(row).data, std::string(Text(row, kNameColumn))});
  }
  for (const Pick& pick : picks) {
    const int row = FindRow(pick.data, pick.name);
    if (row < 0) continue;
    // OnCommand acts on the clicked row and resets it to -1, so it is set anew for each pick. With
    // a database, each pick also gets its own Yes/No question, and a No affects that one alone.
    clickedRow_ = row;
    OnCommand(cmd::kDelete);
  }
}

}  // namespace qv
