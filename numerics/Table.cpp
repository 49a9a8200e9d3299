/*
 * Stores a table as a grid of cells that can be reached both by row and by column, and grows,
 * styles, copies and appends such grids. Each row line owns its cells, while the column lines hold
 * plain pointers to those same cells, so a change made through one is seen through the other.
 * Building and growing therefore create a cell through its row first and then share it with the
 * column. Style, format and width calls walk the rows and reach only cells that exist at that
 * moment, so they come after building. Text is produced on demand from the stored value and format
 * of a cell.
 */
#include "numerics/Table.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>

#include "numerics/NumberFormat.h"

namespace qv {

using namespace style_bits;

namespace {

// These compile-time checks tie each named style word to its alignment, font flags and two
// colours, so changing a constant or the bit layout that Compose uses stops the build instead of
// silently restyling tables.
static_assert(table_style::kHeading == Compose(kAlignCenter | kBold, kDarkRed, kWhite));
static_assert(table_style::kNote ==
              Compose(kAlignLeft | kItalic | kPreformatted, kWhite, kNavy));
static_assert(table_style::kLabel == Compose(kAlignLeft | kBold, kLightGrey, kBlack));
static_assert(table_style::kBanner == Compose(kAlignCenter | kItalic, kWhite, kDarkRed));
static_assert(table_style::kBody == Compose(kAlignLeft, kWhite, kBlack));
static_assert(table_style::kHighlight == Compose(kAlignLeft, kYellow, kBlack));
static_assert(table_style::kRemark == Compose(kAlignLeft, kWhite, kDarkRed));
static_assert(table_style::kSubheading == Compose(kAlignCenter | kBold, kLightGrey, kBlack));
static_assert(table_style::kTableDefault == Compose(kAlignLeft, kBlack, kWhite));

// Shared by every empty cell; const, so no table can change what another prints.
const std::string& EmptyCellText() {
  static const std::string text(kEmptyCellText);
  return text;
}

// Copies the whole cell: its value of its own kind, format, style with the estimate
// mark and index, span and width. A number stays a number, so that a copy printed with
// other decimals (the output precision) shows the number rounded once, not the text it
// printed in the original.
void CopyCell(const TableCell& from, TableCell& to) { to = from; }

// n, reduced so that count + n stays an int.
int ClampGrowth(int count, int n) { return std::min(n, INT_MAX - count); }

}  // namespace

// Returns nullopt for an unknown kind, which lets the SetKind methods leave the existing styles
// alone instead of falling back to some default.
std::optional<StyleWord> StyleOfRowKind(int kind) {
  switch (kind) {
    case kHeadingRow: return table_style::kHeading;
    case kNoteRow: return table_style::kNote;
    case kLabelRow: return table_style::kLabel;
    case kBannerRow: return table_style::kBanner;
    case kBodyRow: return table_style::kBody;
    case kHighlightRow: return table_style::kHighlight;
    case kRemarkRow: return table_style::kRemark;
    case kSubheadingRow: return table_style::kSubheading;
    default: return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------
// TableCell

void TableCell::SetValueKind(CellKind kind) {
  // Emplacing discards the old value even when the kind stays the same, so the cell always ends up
  // with an empty string, a zero or nothing.
  switch (kind) {
    case CellKind::kText: value_.emplace<std::string>(); break;
    case CellKind::kFloat: value_.emplace<float>(0.0f); break;
    case CellKind::kDouble: value_.emplace<double>(0.0); break;
    case CellKind::kShort: value_.emplace<std::int16_t>(std::int16_t{0}); break;
    case CellKind::kInt: value_.emplace<std::int32_t>(0); break;
    case CellKind::kEmpty:
    default: value_.emplace<std::monostate>(); break;
  }
}

void TableCell::SetText(std::string_view text) {
  // A cell that already holds text reuses its string; any other kind is replaced, which also
  // switches the cell's kind to text.
  if (auto* stored = std::get_if<std::string>(&value_)) {
    stored->assign(text);
  } else {
    value_.emplace<std::string>(text);
  }
}

// The numeric setters change value and kind together but leave the format alone, so a format set
// earlier also applies to the new number.
void TableCell::SetDouble(double x) { value_.emplace<double>(x); }
void TableCell::SetFloat(float x) { value_.emplace<float>(x); }
void TableCell::SetShort(std::int16_t x) { value_.emplace<std::int16_t>(x); }
void TableCell::SetInt(std::int32_t x) { value_.emplace<std::int32_t>(x); }

// Widens whichever number is stored to double; text and empty cells give 0.0, so a caller that
// must tell them from a real zero has to check the kind.
double TableCell::GetValue() const {
  switch (GetKind()) {
    case CellKind::kFloat: return static_cast<double>(std::get<float>(value_));
    case CellKind::kDouble: return std::get<double>(value_);
    case CellKind::kShort: return static_cast<double>(std::get<std::int16_t>(value_));
    case CellKind::kInt: return static_cast<double>(std::get<std::int32_t>(value_));
    default: return 0.0;
  }
}

// Text and empty cells return a stored string, whereas a number is formatted afresh on each call
// into printed_. The returned reference then points at that buffer, so the next call on the same
// numeric cell overwrites what the earlier one returned.
const std::string& TableCell::GetText() const {
  switch (GetKind()) {
    case CellKind::kEmpty: return EmptyCellText();
    case CellKind::kText: return std::get<std::string>(value_);
    default: break;
  }
  const std::string_view format = format_ ? std::string_view(*format_) : kDefaultNumberFormat;
  printed_ = FormatDouble(format, GetValue(), kDefaultNumberFormat);
  return printed_;
}

void TableCell::SetFormat(std::optional<std::string_view> format) {
  if (format) {
    // Built before assigning: the view may point into the current format.
    format_ = std::string(*format);
  } else {
    // Without a format of its own the cell goes back to kDefaultNumberFormat in GetText.
    format_.reset();
  }
}

// Builds a fixed-point format, for example "%.3f" for n = 3, and replaces any format set before.
void TableCell::SetDecimals(int n) { format_ = "%." + std::to_string(n) + "f"; }

// The mark is kept as bits inside the style word, so setting or clearing it leaves the other style
// bits as they were. The index is stored in both cases, even when the mark is cleared.
void TableCell::SetEstimateIndex(bool isEstimate, std::int32_t index) {
  if (isEstimate) {
    style_ = static_cast<StyleWord>(style_ | kEstimateMark);
  } else {
    style_ = static_cast<StyleWord>(style_ & ~kEstimateMark);
  }
  estimateIndex_ = index;
}

// ---------------------------------------------------------------------------------------
// TableRow

TableRow::TableRow(Orientation orientation, int slots)
    : orientation_(orientation), slots_(static_cast<std::size_t>(std::max(slots, 0)), nullptr) {}

// Frees only the cells in owned_; pointers in slots_ that came from ShareCell belong to another
// line and are left alone.
TableRow::~TableRow() = default;

// Creates the cell when the slot is empty or lies past the end, growing the line as needed, so
// only a negative index gives nullptr. Use GetCellIfExists to look without creating.
TableCell* TableRow::GetCell(int i) {
  if (i < 0) return nullptr;
  if (TableCell* cell = GetCellIfExists(i)) return cell;
  return SetCellAt(i, std::make_unique<TableCell>());
}

TableCell* TableRow::GetCellIfExists(int i) {
  if (i < 0 || i >= GetCellCount()) return nullptr;
  return slots_[static_cast<std::size_t>(i)];
}

const TableCell* TableRow::GetCellIfExists(int i) const {
  if (i < 0 || i >= GetCellCount()) return nullptr;
  return slots_[static_cast<std::size_t>(i)];
}

// For example, with 10 slots and i = 10 the line grows to 10 + 1 + 10 / 5 = 13 slots. The extra
// slots stay null until a cell is placed there, so the slot count can exceed the number of cells.
void TableRow::EnsureSlot(int i) {
  const std::size_t count = slots_.size();
  const auto index = static_cast<std::size_t>(i);
  if (index < count) return;
  // Grows by the missing slots plus a fifth of the current count, so a line written
  // cell by cell past its end does not grow one slot at a time.
  const std::size_t wanted = index + 1 + count / 5;
  slots_.resize(std::min<std::size_t>(wanted, INT_MAX), nullptr);
}

// Never replaces a cell: for an occupied slot it returns nullptr and the cell passed in is
// destroyed. Cells live on the heap behind owned_, so pointers to them stay valid when slots_ or
// owned_ reallocates.
TableCell* TableRow::SetCellAt(int i, std::unique_ptr<TableCell> cell) {
  if (i < 0 || !cell) return nullptr;
  EnsureSlot(i);
  TableCell*& slot = slots_[static_cast<std::size_t>(i)];
  if (slot != nullptr) return nullptr;
  slot = cell.get();
  owned_.push_back(std::move(cell));
  return slot;
}

// Stores the pointer without taking ownership, so the owning line must outlive every use of this
// one. An occupied slot is refused, as in SetCellAt.
TableCell* TableRow::ShareCell(int i, TableCell* cell) {
  if (i < 0 || cell == nullptr) return nullptr;
  EnsureSlot(i);
  TableCell*& slot = slots_[static_cast<std::size_t>(i)];
  if (slot != nullptr) return nullptr;
  slot = cell;
  return slot;
}

// Adds exactly n null slots, without the spare fifth of EnsureSlot, which keeps row and column
// lengths in step; the sum is capped at INT_MAX.
void TableRow::Grow(int n) {
  if (n <= 0) return;
  slots_.resize(slots_.size() + static_cast<std::size_t>(ClampGrowth(GetCellCount(), n)), nullptr);
}

// The range is half-open, [first, last), and is clipped to the line. Null slots are skipped, not
// filled, so a cell created later does not pick up this style.
void TableRow::SetStyles(int first, int last, StyleWord style) {
  first = std::max(first, 0);
  last = std::min(last, GetCellCount());
  for (int i = first; i < last; ++i) {
    if (TableCell* cell = slots_[static_cast<std::size_t>(i)]) cell->SetStyle(style);
  }
}

void TableRow::SetStyle(StyleWord style) { SetStyles(0, GetCellCount(), style); }

void TableRow::SetKind(int kind) {
  if (const auto style = StyleOfRowKind(kind)) SetStyle(*style);
}

void TableRow::SetFormats(int first, int last, std::optional<std::string_view> format) {
  first = std::max(first, 0);
  last = std::min(last, GetCellCount());
  for (int i = first; i < last; ++i) {
    if (TableCell* cell = slots_[static_cast<std::size_t>(i)]) cell->SetFormat(format);
  }
}

void TableRow::SetFormat(std::optional<std::string_view> format) {
  SetFormats(0, GetCellCount(), format);
}

void TableRow::SetDecimals(int n) {
  for (TableCell* cell : slots_) {
    if (cell) cell->SetDecimals(n);
  }
}

// Counting stops at the first null slot, so cells beyond such a gap are not counted; an empty cell
// is passed over and does not end the count.
int TableRow::CountNonEmptyCells() const {
  int count = 0;
  for (const TableCell* cell : slots_) {
    if (!cell) break;
    if (!cell->IsEmpty()) ++count;
  }
  return count;
}

// Follows the same rule as CountNonEmptyCells: a null slot ends the search, even when filled cells
// lie behind it.
bool TableRow::HasNonEmptyFrom(int i) const {
  if (i < 0) return false;
  for (auto k = static_cast<std::size_t>(i); k < slots_.size() && slots_[k]; ++k) {
    if (!slots_[k]->IsEmpty()) return true;
  }
  return false;
}

// Shares the line equally among its non-empty cells using integer division: 7 slots with 3 filled
// cells give each a span of 7 / 3 = 2 and a width of 100 / 3 = 33. With one filled cell or none
// the divisor is 1, which also avoids dividing by zero.
void TableRow::ComputeWidths() {
  const int nonEmpty = CountNonEmptyCells();
  const int divisor = nonEmpty >= 2 ? nonEmpty : 1;
  for (TableCell* cell : slots_) {
    if (!cell) break;
    if (cell->IsEmpty()) {
      cell->SetSpan(1);
      cell->SetWidth(100);
    } else {
      cell->SetSpan(GetCellCount() / divisor);
      cell->SetWidth(100 / divisor);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Table

Table::Table(int rows, int columns) {
  // Negative sizes count as zero. The style follows Build because ApplyStyle reaches only cells
  // that already exist.
  Build(std::max(rows, 0), std::max(columns, 0));
  ApplyStyle(style_);
}

Table::Table(const Table& other) { CopyFrom(other); }

Table& Table::operator=(const Table& other) {
  CopyFrom(other);
  return *this;
}

Table::~Table() { DestroyRows(); }

void Table::Build(int rows, int columns) {
  rows_.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    rows_.push_back(std::make_unique<TableRow>(TableRow::Orientation::kRow, columns));
  }
  // Rows start with null slots; this call creates their cells while linking them to the columns,
  // so a finished table has no gaps.
  AddColumnLines(columns);
}

void Table::DestroyRows() {
  // Column lines first: only they refer to cells another line owns.
  columns_.clear();
  rows_.clear();
}

// Keeps the dimensions but replaces every line and cell, so references and pointers obtained
// earlier no longer hold.
void Table::Reset() {
  const int rows = GetRowCount();
  const int columns = GetColumnCount();
  DestroyRows();
  Build(rows, columns);
}

// A row that was already written past the last column has its existing cell at j adopted by the
// new column, because GetCell creates one only where the slot is null.
void Table::AddColumnLines(int n) {
  n = ClampGrowth(GetColumnCount(), n);
  const int rows = GetRowCount();
  for (int k = 0; k < n; ++k) {
    const int j = GetColumnCount();
    auto column = std::make_unique<TableRow>(TableRow::Orientation::kColumn, rows);
    for (int i = 0; i < rows; ++i) {
      TableRow& row = *rows_[static_cast<std::size_t>(i)];
      // A widened table keeps its rows exactly as long as its columns, as a built one
      // is; a row that already reaches past them keeps its length.
      if (row.GetCellCount() <= j) row.Grow(j + 1 - row.GetCellCount());
      column->ShareCell(i, row.GetCell(j));
    }
    columns_.push_back(std::move(column));
  }
}

void Table::AddRowLines(int n, std::optional<StyleWord> style) {
  const int first = GetRowCount();
  n = ClampGrowth(first, n);
  if (n <= 0) return;
  const int columns = GetColumnCount();
  rows_.reserve(static_cast<std::size_t>(first) + static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    rows_.push_back(std::make_unique<TableRow>(TableRow::Orientation::kRow, columns));
  }
  for (int j = 0; j < columns; ++j) {
    TableRow& column = *columns_[static_cast<std::size_t>(j)];
    // The column gets its new slots before sharing, so ShareCell finds them in place and
    // EnsureSlot adds no spare ones that would make the column longer than the table.
    column.Grow(n);
    for (int i = first; i < first + n; ++i) {
      column.ShareCell(i, rows_[static_cast<std::size_t>(i)]->GetCell(j));
    }
  }
  // Styling waits until the loop above has created the cells; without a style they keep the one a
  // new cell starts with.
  if (style) {
    for (int i = first; i < first + n; ++i) rows_[static_cast<std::size_t>(i)]->SetStyle(*style);
  }
}

// New rows continue the look of the last one, taking the style of its first cell for the whole
// row. A table without rows has nothing to copy from.
void Table::AddRows(int n) {
  if (n <= 0) return;
  std::optional<StyleWord> style;
  if (!rows_.empty()) {
    if (const TableCell* first = rows_.back()->GetCellIfExists(0)) style = first->GetStyle();
  }
  AddRowLines(n, style);
}

void Table::GrowTo(int n) {
  if (GetRowCount() < n) AddRowLines(n - GetRowCount(), std::nullopt);
}

// Reading a row past the end enlarges the table, by at least 10 rows or a fifth at a time: with
// 100 rows, asking for row 130 grows it to 120 and then 144. Rows are held by pointer, so
// references to earlier rows survive this growth. A negative index yields defaultRow_, which is
// not part of the table.
TableRow& Table::GetRow(int i) {
  if (i < 0) return defaultRow_;
  while (i >= GetRowCount()) AddRows(std::max(10, GetRowCount() / 5));
  return *rows_[static_cast<std::size_t>(i)];
}

// Never grows the table; an index out of range gives defaultRow_, and whatever is written there
// does not appear in the table.
TableRow& Table::GetRowIfExists(int i) {
  if (i < 0 || i >= GetRowCount()) return defaultRow_;
  return *rows_[static_cast<std::size_t>(i)];
}

const TableRow& Table::GetRowIfExists(int i) const {
  if (i < 0 || i >= GetRowCount()) return defaultRow_;
  return *rows_[static_cast<std::size_t>(i)];
}

TableRow& Table::GetColumn(int j) {
  if (j < 0 || j >= GetColumnCount()) return defaultColumn_;
  return *columns_[static_cast<std::size_t>(j)];
}

void Table::CopyFrom(const Table& other) {
  // Needed before DestroyRows, which would otherwise wipe the source during self-assignment.
  if (&other == this) return;
  DestroyRows();
  style_ = other.style_;
  Build(other.GetRowCount(), other.GetColumnCount());
  // Applied before the cells are copied, so that each copied cell's own style wins and the table
  // style remains only where the source has no cell.
  ApplyStyle(style_);
  for (int i = 0; i < GetRowCount(); ++i) {
    const TableRow& from = other.GetRowIfExists(i);
    TableRow& to = *rows_[static_cast<std::size_t>(i)];
    for (int j = 0; j < GetColumnCount(); ++j) {
      if (const TableCell* cell = from.GetCellIfExists(j)) CopyCell(*cell, *to.GetCell(j));
    }
  }
}

// Gives the position just after the last used row, not a count: with only rows 0 and 3 filled it
// returns 4, while CountNonEmptyRows returns 2.
int Table::UsedRowCount() const {
  for (int i = GetRowCount(); i > 0; --i) {
    if (rows_[static_cast<std::size_t>(i - 1)]->CountNonEmptyCells() > 0) return i;
  }
  return 0;
}

void Table::Append(const Table& other) {
  // Appending a table to itself reads from a snapshot, so the source stays fixed while this table
  // grows; the nested call sees a different object and does not recurse again.
  if (&other == this) {
    const Table copy(other);
    Append(copy);
    return;
  }
  // Placed after the last used row rather than after as many rows as are used: a table
  // with empty rows between its used ones would otherwise have its last rows overwritten.
  const int start = UsedRowCount();
  const int count = other.UsedRowCount();
  if (other.GetColumnCount() > GetColumnCount()) {
    AddColumnLines(other.GetColumnCount() - GetColumnCount());
  }
  // Only the stored table style changes here; rows already present keep the styles of their cells,
  // since ApplyStyle is not called.
  style_ = other.style_;
  // If the total would pass INT_MAX rows, the last rows of the source are left out.
  const int available = ClampGrowth(start, count);
  GrowTo(start + available);
  for (int i = 0; i < available; ++i) {
    const TableRow& from = other.GetRowIfExists(i);
    TableRow& to = *rows_[static_cast<std::size_t>(start + i)];
    // Every cell of the row is copied, empty ones included: stopping at the first empty
    // cell would drop whatever follows a blank label column.
    for (int j = 0;; ++j) {
      const TableCell* cell = from.GetCellIfExists(j);
      if (!cell) break;
      CopyCell(*cell, *to.GetCell(j));
    }
  }
}

void Table::SetKind(int kind) {
  // Kind 7 is a style for single lines; the whole-table kinds stop at 6 and 8.
  if (kind == kRemarkRow) return;
  if (const auto style = StyleOfRowKind(kind)) ApplyStyle(*style);
}

// Restyles the existing cells but does not update style_, so a kind set through SetKind is carried
// into a copy by the cells themselves.
void Table::ApplyStyle(StyleWord style) {
  for (auto& row : rows_) row->SetStyle(style);
}

void Table::SetDecimals(int n) {
  for (auto& row : rows_) row->SetDecimals(n);
}

// Each row is laid out on its own, so a row with 2 filled cells gets widths of 50 while one with 4
// gets 25.
void Table::ComputeWidths() {
  for (auto& row : rows_) row->ComputeWidths();
}

int Table::CountNonEmptyRows() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const auto& row) {
    return row->CountNonEmptyCells() > 0;
  }));
}

// Measures a row by its number of filled cells, not by the position of the last one: cells filled
// at 0 and 2 with an empty one between count as 2.
int Table::GetMaxRowLength() const {
  int longest = 0;
  for (const auto& row : rows_) longest = std::max(longest, row->CountNonEmptyCells());
  return longest;
}

}  // namespace qv
