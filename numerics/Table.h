#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv {

// The 16-bit style word of a cell, read by the HTML writer.
//
//   bits 0-1   alignment: 2 right, 3 centre, 0 or 1 left
//   bit  2     bold            bit 3  italic          bit 4  underlined
//   bits 5-8   background colour, index into the writer's 16-colour palette
//   bits 9-12  text colour, palette index
//   bit  13    preformatted
//   bit  15    estimate mark (set through TableCell::SetEstimateIndex)
using StyleWord = std::uint16_t;

namespace style_bits {
inline constexpr StyleWord kAlignMask = 0x3;
inline constexpr StyleWord kAlignLeft = 1;
inline constexpr StyleWord kAlignRight = 2;
inline constexpr StyleWord kAlignCenter = 3;
inline constexpr StyleWord kBold = 1u << 2;
inline constexpr StyleWord kItalic = 1u << 3;
inline constexpr StyleWord kUnderline = 1u << 4;
inline constexpr int kBackgroundShift = 5;
inline constexpr int kTextColorShift = 9;
inline constexpr StyleWord kColorMask = 0xF;  // after shifting
inline constexpr StyleWord kPreformatted = 1u << 13;
inline constexpr StyleWord kEstimateMark = 1u << 15;

// Palette indexes the fixed styles use.
inline constexpr int kBlack = 0;
inline constexpr int kNavy = 1;
inline constexpr int kDarkRed = 4;
inline constexpr int kLightGrey = 8;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

constexpr StyleWord Compose(StyleWord alignAndFace, int background, int text) {
  return static_cast<StyleWord>(alignAndFace | (background << kBackgroundShift) |
                                (text << kTextColorShift));
}
}  // namespace style_bits

// Row kinds a procedure applies to a row, a column or a whole table.
enum RowKind : int {
  kHeadingRow = 1,     // titles and column headings
  kNoteRow = 2,        // notes, parse logs, the batch log
  kLabelRow = 3,       // label columns and heading rows
  kBannerRow = 4,      // the banner line
  kBodyRow = 5,        // the body of a result table
  kHighlightRow = 6,   // highlighted rows
  kRemarkRow = 7,      // dark red remarks; lines only, never a whole table
  kSubheadingRow = 8,  // variable-label rows
};

// The style codes the row kinds apply, and the style a new table gives its cells. These
// are fixed numbers that callers rely on; Table.cpp checks that each one is made of the
// style bits its comment names.
namespace table_style {
inline constexpr StyleWord kHeading = 7815;      // kind 1: centre, bold, white on dark red
inline constexpr StyleWord kNote = 9193;         // kind 2: left, italic, preformatted, navy on white
inline constexpr StyleWord kLabel = 261;         // kind 3: left, bold, black on light grey
inline constexpr StyleWord kBanner = 2539;       // kind 4: centre, italic, dark red on white
inline constexpr StyleWord kBody = 481;          // kind 5: left, black on white
inline constexpr StyleWord kHighlight = 449;     // kind 6: left, black on yellow
inline constexpr StyleWord kRemark = 2529;       // kind 7: left, dark red on white
inline constexpr StyleWord kSubheading = 263;    // kind 8: centre, bold, black on light grey
inline constexpr StyleWord kTableDefault = 7681; // new tables: left, white on black
}  // namespace table_style

// The style code of a row kind 1 to 8, nothing for any other number.
std::optional<StyleWord> StyleOfRowKind(int kind);

// The text every empty cell prints.
inline constexpr std::string_view kEmptyCellText = ".";

// The format a number is printed with when its cell has none, or when the cell's format
// is not a single floating conversion.
inline constexpr std::string_view kDefaultNumberFormat = "%10.3f";

enum class CellKind : std::int16_t {
  kEmpty = 0,
  kText = 1,
  kFloat = 2,   // 4-byte float
  kDouble = 3,  // 8-byte double
  kShort = 4,   // 16-bit integer
  kInt = 5,     // 32-bit integer
};

// One cell of a result table: a text or a number, its print format and its style.
class TableCell {
 public:
  TableCell() = default;

  // Makes the cell of the given kind with a zero value (an empty text for kText).
  void SetValueKind(CellKind kind);
  CellKind GetKind() const { return static_cast<CellKind>(value_.index()); }
  bool IsEmpty() const { return GetKind() == CellKind::kEmpty; }

  void SetText(std::string_view text);
  void AssignText(std::string_view text) { SetText(text); }
  void SetDouble(double x);
  void SetFloat(float x);
  void SetShort(std::int16_t x);
  void SetInt(std::int32_t x);

  // The stored number as a double; 0 for an empty or a text cell.
  double GetValue() const;

  // What the cell shows: "." when empty, the text of a text cell, and a number printed
  // as a double with the cell's format. A format that is not exactly one floating
  // conversion (it may have come from a saved file) is never handed to a
  // printf; the number is then printed with the default "%10.3f". The reference stays
  // valid until the cell is next printed or changed.
  const std::string& GetText() const;

  // The printf format for numbers; nullopt clears it.
  void SetFormat(std::optional<std::string_view> format);
  const std::optional<std::string>& GetFormat() const { return format_; }
  // The format becomes fixed point with n decimals ("%.2f" for 2).
  void SetDecimals(int n);

  // The whole style word, estimate mark included: setting a style clears a mark set
  // earlier.
  void SetStyle(StyleWord style) { style_ = style; }
  StyleWord GetStyle() const { return style_; }

  // Marks or unmarks the cell as showing parameter estimate number `index`; the index
  // is stored either way.
  void SetEstimateIndex(bool isEstimate, std::int32_t index);
  bool IsEstimate() const { return (style_ & style_bits::kEstimateMark) != 0; }
  std::int32_t GetEstimateIndex() const { return estimateIndex_; }

  void SetSpan(int span) { span_ = span; }
  int GetSpan() const { return span_; }
  // Width in percent of the table width.
  void SetWidth(int width) { width_ = width; }
  int GetWidth() const { return width_; }

 private:
  // Alternatives in the order of CellKind, so the index is the kind.
  using Value = std::variant<std::monostate, std::string, float, double, std::int16_t, std::int32_t>;

  Value value_;
  StyleWord style_ = 0;
  std::optional<std::string> format_;
  mutable std::string printed_;  // the last text printed from the number
  int span_ = 1;
  int width_ = 100;
  std::int32_t estimateIndex_ = 0;
};

// A line of cells: a row of a table, or a column. The two views share their cells: cell
// (i, j) is slot j of row line i and slot i of column line j. A line owns the cells it
// created; within a table every line lives as long as the others, so the cells a column
// line merely refers to always outlive it. Slots may be empty (no cell yet).
class TableRow {
 public:
  enum class Orientation { kRow, kColumn };

  explicit TableRow(Orientation orientation, int slots = 0);
  TableRow(const TableRow&) = delete;
  TableRow& operator=(const TableRow&) = delete;
  TableRow(TableRow&&) noexcept = default;
  TableRow& operator=(TableRow&&) noexcept = default;
  ~TableRow();

  bool IsRow() const { return orientation_ == Orientation::kRow; }
  bool IsColumn() const { return orientation_ == Orientation::kColumn; }
  // The number of slots, filled or not.
  int GetCellCount() const { return static_cast<int>(slots_.size()); }

  // The cell in slot i, created empty when the slot is empty (the line grows when i is
  // past its end); null for a negative i.
  TableCell* GetCell(int i);
  // The cell in slot i, or null for a negative, out-of-range or empty slot.
  TableCell* GetCellIfExists(int i);
  const TableCell* GetCellIfExists(int i) const;

  // Stores the cell in slot i when that slot is empty and returns it; returns null and
  // destroys the cell when the slot is taken or i is negative. A slot past the end
  // first grows the line by (i - cellCount + 1) + cellCount / 5 slots.
  TableCell* SetCellAt(int i, std::unique_ptr<TableCell> cell);
  // Adds n empty slots.
  void Grow(int n);

  // Style, kind and format of every present cell, or of slots first..last-1 (first
  // below 0 counts as 0, last is cut to the slot count).
  void SetStyle(StyleWord style);
  void SetStyles(int first, int last, StyleWord style);
  // Applies the style code of row kinds 1 to 8; other kinds do nothing.
  void SetKind(int kind);
  void SetFormat(std::optional<std::string_view> format);
  void SetFormats(int first, int last, std::optional<std::string_view> format);
  void SetDecimals(int n);

  // Non-empty cells from slot 0 up to the first empty slot.
  int CountNonEmptyCells() const;
  // True when a cell at slot i or later, up to the first empty slot, is not empty;
  // false when slot i is empty.
  bool HasNonEmptyFrom(int i) const;
  // With k non-empty cells (d = k when k >= 2, else 1), every non-empty cell up to the
  // first empty slot spans cellCount / d columns at 100 / d percent; empty cells span
  // 1 at 100 percent.
  void ComputeWidths();

 private:
  friend class Table;

  // Refers to a cell owned by another line of the same table (a column line taking
  // the cells of its rows). Same slot rules as SetCellAt.
  TableCell* ShareCell(int i, TableCell* cell);
  // Grows the line so that slot i exists, by the growth rule of SetCellAt.
  void EnsureSlot(int i);

  Orientation orientation_;
  std::vector<TableCell*> slots_;
  std::vector<std::unique_ptr<TableCell>> owned_;
};

// The result of a procedure: a grid of typed, styled cells, held both as row lines and
// as column lines over the same cells. Rows grow on demand through GetRow. Indexes and
// counts are 32-bit.
class Table {
 public:
  Table(int rows, int columns);
  Table(const Table& other);
  Table& operator=(const Table& other);
  Table(Table&&) noexcept = default;
  Table& operator=(Table&&) noexcept = default;
  ~Table();

  int GetRowCount() const { return static_cast<int>(rows_.size()); }
  int GetColumnCount() const { return static_cast<int>(columns_.size()); }

  // Row i. A negative i gives the default row, whose cells are never written. An i at
  // or past the row count first adds rows in steps of max(10, rowCount / 5), each step
  // taken from the count before it, until row i exists.
  TableRow& GetRow(int i);
  // Row i when it exists, else the default row; never grows.
  TableRow& GetRowIfExists(int i);
  const TableRow& GetRowIfExists(int i) const;
  // Column line j when it exists, else the default column; never grows.
  TableRow& GetColumn(int j);

  // Adds n rows of cells; the new cells take the style of the first cell of the row
  // that was last before.
  void AddRows(int n);
  // Adds rows until there are n; the new cells keep style 0.
  void GrowTo(int n);
  // Same counts, every cell new, empty and of style 0.
  void Reset();

  // Rebuilds this table as a copy of another: counts, style and every cell, each of its
  // own kind (a number stays a number, printing the characters the original prints).
  void CopyFrom(const Table& other);
  // Puts the other table's rows, up to its last used row, after this table's last used
  // row (a used row holds a non-empty cell), each row copied as CopyFrom copies cells,
  // from slot 0 up to its first empty cell. The column count becomes the larger of the
  // two and the table style the other's.
  void Append(const Table& other);

  StyleWord GetStyle() const { return style_; }
  // Applies the style code of kinds 1 to 6 and 8 to every row; any other kind changes
  // nothing.
  void SetKind(int kind);
  void ApplyStyle(StyleWord style);
  void SetDecimals(int n);
  void ComputeWidths();

  int CountNonEmptyRows() const;
  // The largest TableRow::CountNonEmptyCells over the rows.
  int GetMaxRowLength() const;

 private:
  void Build(int rows, int columns);
  void DestroyRows();
  // One past the last row holding a non-empty cell; 0 when there is none.
  int UsedRowCount() const;
  void AddRowLines(int n, std::optional<StyleWord> style);
  void AddColumnLines(int n);

  std::vector<std::unique_ptr<TableRow>> rows_;
  std::vector<std::unique_ptr<TableRow>> columns_;
  TableRow defaultRow_{TableRow::Orientation::kRow};
  TableRow defaultColumn_{TableRow::Orientation::kColumn};
  StyleWord style_ = table_style::kTableDefault;
};

}  // namespace qv
