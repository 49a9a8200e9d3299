#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <ostream>
#include <string_view>

#include "numerics/Table.h"

namespace qv {

// Writes a Table as delimited text: on each line the texts of a row's cells up to its
// last non-empty one, each followed by the delimiter, then '\n'. Rows without a
// non-empty cell are left out. Empty cells before the last non-empty one print ".".
//
// With the comma as delimiter, a text holding a comma, a double quote or a line break is
// written in double quotes with its quotes doubled, so that spreadsheets read one field
// per cell; with any other delimiter texts go out unchanged.
//
// The walk calls the Begin/End steps and WriteCell, which a derived writer overrides to
// produce another format. Line breaks are written as '\n'; an output channel that wants
// CR LF writes through a CrLfOStream.
class TableWriter {
 public:
  // The last row and column WriteAll asks for: everything.
  static constexpr int kToEnd = INT_MAX;

  // `bufferSize` is accepted for the callers that pass one; output goes straight to the
  // stream, so it has no effect.
  explicit TableWriter(std::size_t bufferSize = 4096);
  virtual ~TableWriter();
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // Keeps the table for WriteAll (not owned) after computing its cell spans and widths,
  // replacing any set earlier.
  void SetTable(Table* table);
  Table* GetTable() const { return table_; }
  // Writes the kept table whole; writes nothing when there is none.
  std::ostream& WriteAll(std::ostream& out);

  // Writes rows firstRow..lastRow and columns firstColumn..lastColumn, both ends
  // included and cut to the table; nothing at all (not even the table's begin and end)
  // when the range is empty. Missing cells in the range are created empty.
  virtual std::ostream& Write(std::ostream& out, Table& table, int firstRow, int firstColumn,
                              int lastRow, int lastColumn);

  virtual void WriteCell(std::ostream& out, const TableCell& cell);
  virtual void BeginTable(std::ostream& out);
  virtual void EndTable(std::ostream& out);
  virtual void BeginRow(std::ostream& out);
  virtual void EndRow(std::ostream& out);
  virtual void BeginCell(std::ostream& out);
  virtual void EndCell(std::ostream& out);

  // The character written after each cell: TAB unless the owner sets another.
  void SetDelimiter(char delimiter) { delimiter_ = delimiter; }
  char GetDelimiter() const { return delimiter_; }

 private:
  Table* table_ = nullptr;
  char delimiter_ = '\t';
};

// The colours the style word's background and text indexes name, in index order.
inline constexpr std::array<std::string_view, 16> kHtmlPalette = {
    "#000000", "#000088", "#008800", "#008888", "#660000", "#880088", "#444400", "#888888",
    "#CCCCCC", "#CCFFFF", "#00FF00", "#00FFFF", "#FF0000", "#FF00FF", "#FFFF00", "#FFFFFF",
};

// Writes a Table as an HTML fragment: a BODY element holding one TABLE, each cell with
// the colours, alignment, faces and span of its style word. There is no document head,
// so tables appended to one file show one below the other. Cell texts are escaped (&, <,
// >, ") so that a label can never become markup.
class HtmlTableWriter : public TableWriter {
 public:
  explicit HtmlTableWriter(std::size_t bufferSize = 4096);

  // The palette colour of an index 0 to 15; an empty text for any other index.
  std::string_view GetColor(int index) const;

  void WriteCell(std::ostream& out, const TableCell& cell) override;
  void BeginTable(std::ostream& out) override;
  void EndTable(std::ostream& out) override;
  void BeginRow(std::ostream& out) override;
  void EndRow(std::ostream& out) override;
};

}  // namespace qv
