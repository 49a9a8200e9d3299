/*
 * Walks a rectangle of a table row by row and streams it out, as delimited text or as HTML. One
 * loop, Write, owns range clipping and the choice of rows and cells, and it calls virtual steps
 * that supply the format, so the HTML writer changes only those steps. Output goes straight to the
 * caller's stream, and that stream's state is not checked here. Spans and widths are computed when
 * a table is set, so a table handed directly to Write goes out with whatever spans its cells
 * already hold.
 */
#include "numerics/TableWriter.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace qv {

namespace {

bool NeedsQuoting(std::string_view text) {
  return text.find_first_of(",\"\r\n") != std::string_view::npos;
}

// A comma-separated field: quoted, with inner quotes doubled, when it holds a character
// that would otherwise split or end the field.
void WriteCommaField(std::ostream& out, std::string_view text) {
  if (!NeedsQuoting(text)) {
    out << text;
    return;
  }
  // For example, the text a"b,c goes out as "a""b,c".
  out << '"';
  for (const char c : text) {
    if (c == '"') out << '"';
    out << c;
  }
  out << '"';
}

void WriteEscapedHtml(std::ostream& out, std::string_view text) {
  // start is the first character not yet written, so plain runs go out in one piece. For a<b, the
  // loop writes a and &lt; and moves start to 2, then the last line writes b.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      // This continue belongs to the for loop, so an ordinary character skips the write below and
      // stays in the pending run.
      default: continue;
    }
    out << text.substr(start, i - start) << entity;
    start = i + 1;
  }
  out << text.substr(start);
}

std::string_view AlignmentName(StyleWord style) {
  switch (style & style_bits::kAlignMask) {
    case style_bits::kAlignRight: return "RIGHT";
    case style_bits::kAlignCenter: return "CENTER";
    default: return "LEFT";
  }
}

// Integers go out through to_chars: the stream's locale could group digits.
std::string_view IntText(int value, std::array<char, 16>& buffer) {
  // The longest 32-bit value, -2147483648, takes 11 characters, so 16 are enough. The returned
  // view points into the caller's buffer and lasts only as long as its contents.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
}

// The mask drops the flag bits above the colour. Style 7815 gives 4 for the background (7815 >> 5
// is 244, low four bits 4) and 15 for the text.
int ColorIndex(StyleWord style, int shift) { return (style >> shift) & style_bits::kColorMask; }

}  // namespace

// ---------------------------------------------------------------------------------------
// TableWriter

TableWriter::TableWriter(std::size_t /*bufferSize*/) {}

TableWriter::~TableWriter() = default;

void TableWriter::SetTable(Table* table) {
  // Cells filled after this call keep their earlier span and width until the widths are computed
  // again.
  if (table) table->ComputeWidths();
  table_ = table;
}

std::ostream& TableWriter::WriteAll(std::ostream& out) {
  if (!table_) return out;
  return Write(out, *table_, 0, 0, kToEnd, kToEnd);
}

std::ostream& TableWriter::Write(std::ostream& out, Table& table, int firstRow,
                                 int firstColumn, int lastRow, int lastColumn) {
  firstRow = std::max(firstRow, 0);
  firstColumn = std::max(firstColumn, 0);
  lastRow = std::min(lastRow, table.GetRowCount() - 1);
  lastColumn = std::min(lastColumn, table.GetColumnCount() - 1);
  // A table without rows ends here too, since its last row becomes -1.
  if (firstRow > lastRow || firstColumn > lastColumn) return out;

  BeginTable(out);
  for (int r = firstRow; r <= lastRow; ++r) {
    TableRow& row = table.GetRowIfExists(r);
    // This looks at the whole row, not just the requested columns, so a row whose text lies
    // outside the range still gets its begin and end steps.
    const bool used = row.CountNonEmptyCells() > 0;
    if (used) BeginRow(out);
    for (int c = firstColumn; c <= lastColumn; ++c) {
      // Trailing empty cells are left out; empty cells before a non-empty one are
      // written, so the fields keep their columns.
      if (!row.HasNonEmptyFrom(c)) continue;
      BeginCell(out);
      WriteCell(out, *row.GetCell(c));
      EndCell(out);
    }
    if (used) EndRow(out);
  }
  EndTable(out);
  return out;
}

void TableWriter::WriteCell(std::ostream& out, const TableCell& cell) {
  if (delimiter_ == ',') {
    WriteCommaField(out, cell.GetText());
  } else {
    out << cell.GetText();
  }
  // The delimiter also follows the last cell: a and b with a comma give a,b, before the line
  // break.
  out << delimiter_;
}

void TableWriter::BeginTable(std::ostream& /*out*/) {}
void TableWriter::EndTable(std::ostream& /*out*/) {}
void TableWriter::BeginRow(std::ostream& /*out*/) {}
void TableWriter::EndRow(std::ostream& out) { out << '\n'; }
void TableWriter::BeginCell(std::ostream& /*out*/) {}
void TableWriter::EndCell(std::ostream& /*out*/) {}

// ---------------------------------------------------------------------------------------
// HtmlTableWriter

HtmlTableWriter::HtmlTableWriter(std::size_t bufferSize) : TableWriter(bufferSize) {}

std::string_view HtmlTableWriter::GetColor(int index) const {
  if (index < 0 || index >= static_cast<int>(kHtmlPalette.size())) return {};
  return kHtmlPalette[static_cast<std::size_t>(index)];
}

// Writes the complete TD element, so the delimiter plays no part in HTML and the cell begin and
// end steps stay empty.
void HtmlTableWriter::WriteCell(std::ostream& out, const TableCell& cell) {
  using namespace style_bits;
  const StyleWord s = cell.GetStyle();
  std::array<char, 16> span{}, width{};
  out << "<TD BGCOLOR=\"" << GetColor(ColorIndex(s, kBackgroundShift)) << "\" "
      << "COLSPAN=\"" << IntText(cell.GetSpan(), span) << "\" "
      << "WIDTH=\"" << IntText(cell.GetWidth(), width) << "%\" "
      << "ALIGN=\"" << AlignmentName(s) << "\" "
      << ">";
  if (s & kPreformatted) out << "<PRE>";
  out << "<FONT COLOR=\"" << GetColor(ColorIndex(s, kTextColorShift)) << "\"> ";
  if (s & kBold) out << "<B>";
  if (s & kItalic) out << "<I>";
  if (s & kUnderline) out << "<U>";
  WriteEscapedHtml(out, cell.GetText());
  // Closing tags run in the reverse order of the opening ones to keep the elements properly
  // nested.
  if (s & kUnderline) out << "</U>";
  if (s & kItalic) out << "</I>";
  if (s & kBold) out << "</B>";
  out << "</FONT>";
  if (s & kPreformatted) out << "</PRE>";
  out << "</TD>";
}

void HtmlTableWriter::BeginTable(std::ostream& out) {
  out << "<BODY onLoad=\"window.focus()\">"
      << "<TABLE Width=\"100%\" Border=1 Cellspacing=3>\n";
}

void HtmlTableWriter::EndTable(std::ostream& out) { out << "</TABLE>\n</BODY>"; }

void HtmlTableWriter::BeginRow(std::ostream& out) { out << "\n<TR>\n"; }

void HtmlTableWriter::EndRow(std::ostream& out) { out << "\n</TR>"; }

}  // namespace qv
