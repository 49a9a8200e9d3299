/*
 * Compares, character for character, what the text and HTML writers send to a stream for small
 * tables. SetTable binds a table and works out its spans and widths, and WriteAll then walks it
 * row by row and cell by cell. Write takes a table and a range directly, and WriteCell puts out
 * one cell with no table bound. The HTML writer puts markup around the same walk, and a tracing
 * subclass shows the order of its steps. Some tests send the result through a stream that changes
 * line breaks.
 */
#include "numerics/TableWriter.h"

#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>

#include "numerics/Table.h"
#include "platform/TextModeStream.h"

namespace qv {
namespace {

// What every HTML table opens and closes with.
const std::string kHtmlStart =
    "<BODY onLoad=\"window.focus()\"><TABLE Width=\"100%\" Border=1 Cellspacing=3>\n";
// A row opens with its own line break and closes without one, so this text follows directly after
// "</TR>".
const std::string kHtmlEnd = "</TABLE>\n</BODY>";

void Put(Table& t, int i, int j, const std::string& text) {
  t.GetRow(i).GetCell(j)->SetText(text);
}

// 2 x 3: a and b in row 0, the number 1.5 with no format in cell (1, 2).
Table SmallTable() {
  // Row 0 ends with an empty cell and row 1 begins with two, so this one table shows both the
  // cells that are left out and those that must be written.
  Table t(2, 3);
  Put(t, 0, 0, "a");
  Put(t, 0, 1, "b");
  t.GetRow(1).GetCell(2)->SetDouble(1.5);
  return t;
}

std::string WriteWhole(TableWriter& writer, Table& table) {
  std::ostringstream out;
  // Binding comes first because WriteAll writes nothing without a table. The table cannot be
  // const, since SetTable stores new spans and widths in its cells. The writer refers to the table
  // afterwards, so the table has to outlive the writing.
  writer.SetTable(&table);
  writer.WriteAll(out);
  return out.str();
}

TEST(TableWriter, WritesEachCellWithItsDelimiterUpToTheLastNonEmptyOne) {
  Table textsOnly(2, 3);
  Put(textsOnly, 0, 0, "a");
  Put(textsOnly, 0, 1, "b");
  TableWriter writer;
  EXPECT_EQ(WriteWhole(writer, textsOnly), "a\tb\t\n");

  Table withNumber = SmallTable();
  EXPECT_EQ(WriteWhole(writer, withNumber), "a\tb\t\n.\t.\t     1.500\t\n");
}

TEST(TableWriter, EmptyRowsAndTrailingEmptyCellsAreLeftOut) {
  Table t(5, 4);
  Put(t, 1, 1, "x");
  Put(t, 3, 0, "y");
  t.GetRow(3).GetCell(2)->SetInt(2);
  t.GetRow(3).GetCell(2)->SetDecimals(0);
  TableWriter writer;
  // Rows 0, 2 and 4 leave no line at all. Empty cells in front of a filled one are written as "."
  // so that later values stay in their column, while those after the last filled cell are dropped.
  EXPECT_EQ(WriteWhole(writer, t), ".\tx\t\ny\t.\t2\t\n");
}

TEST(TableWriter, AnEmptyTableWritesNothingAndAnHtmlTableOnlyItsFrame) {
  Table empty(3, 4);
  TableWriter text;
  HtmlTableWriter html;
  EXPECT_EQ(WriteWhole(text, empty), "");
  // A 3 x 4 table has a range to walk even though its cells are empty, so the frame is written and
  // no rows appear in it.
  EXPECT_EQ(WriteWhole(html, empty), kHtmlStart + kHtmlEnd);

  // A table without rows or without columns has an empty range: not even the frame.
  Table noRows(0, 3);
  Table noColumns(3, 0);
  EXPECT_EQ(WriteWhole(html, noRows), "");
  EXPECT_EQ(WriteWhole(html, noColumns), "");
}

TEST(TableWriter, WritesTheRequestedRangeCutToTheTable) {
  // Both ends of a range are included: columns -3 to 1 become 0 and 1. In the fourth case, cell
  // (1, 0) is written as "." because the number in column 2 follows it, although that column is
  // outside the range. Reversed bounds, or a start past the last column, write nothing.
  struct Case {
    int firstRow, firstColumn, lastRow, lastColumn;
    const char* expected;
  } cases[] = {
      {0, 0, 16384, 16384, "a\tb\t\n.\t.\t     1.500\t\n"},
      {-3, -3, 0, 1, "a\tb\t\n"},
      {1, 1, 1, 5, ".\t     1.500\t\n"},
      {0, 0, 5, 0, "a\t\n.\t\n"},
      // Row 0 holds a non-empty cell, though none in the range: the line is still ended.
      {0, 2, 0, 2, "\n"},
      {1, 0, 0, 2, ""},
      {0, 3, 1, 9, ""},
  };
  Table t = SmallTable();
  for (const Case& c : cases) {
    TableWriter writer;
    std::ostringstream out;
    // The table is passed in here, so no SetTable call is needed before it.
    writer.Write(out, t, c.firstRow, c.firstColumn, c.lastRow, c.lastColumn);
    EXPECT_EQ(out.str(), c.expected) << "rows " << c.firstRow << ".." << c.lastRow
                                     << ", columns " << c.firstColumn << ".." << c.lastColumn;
  }
}

// Quoting depends on the delimiter being a comma: a tab inside a field stays as it is, even in
// tab-delimited output. Within a quoted field each quote is doubled, so say "hi" gains outer
// quotes and two more inside.
TEST(TableWriter, CommaFieldsAreQuotedWhenTheyHoldACommaQuoteOrLineBreak) {
  struct Case {
    char delimiter;
    const char* expected;
  } cases[] = {
      {',', "plain,\"x,y\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\rx\",tab\there,,     1.500,\n"},
      {'\t', "plain\tx,y\tsay \"hi\"\ttwo\nlines\tcr\rx\ttab\there\t\t     1.500\t\n"},
      {';', "plain;x,y;say \"hi\";two\nlines;cr\rx;tab\there;;     1.500;\n"},
  };
  Table t(1, 8);
  const char* texts[] = {"plain", "x,y", "say \"hi\"", "two\nlines", "cr\rx", "tab\there", ""};
  for (int j = 0; j < 7; ++j) Put(t, 0, j, texts[j]);
  t.GetRow(0).GetCell(7)->SetDouble(1.5);
  for (const Case& c : cases) {
    TableWriter writer;
    writer.SetDelimiter(c.delimiter);
    EXPECT_EQ(writer.GetDelimiter(), c.delimiter);
    // The delimiter is shown as a number because a tab would be invisible in a failure message.
    EXPECT_EQ(WriteWhole(writer, t), c.expected) << "delimiter " << static_cast<int>(c.delimiter);
  }
}

TEST(TableWriter, WriteAllReachesRowsBeyond32767) {
  Table t(2, 2);
  Put(t, 0, 0, "a");
  // This call creates tens of thousands of empty rows in between. The walk has to pass them all to
  // reach "z", yet they leave no trace in the output.
  Put(t, 40000, 1, "z");
  TableWriter writer;
  EXPECT_EQ(WriteWhole(writer, t), "a\t\n.\tz\t\n");
}

TEST(TableWriter, WriteAllWithoutATableWritesNothing) {
  TableWriter writer;
  std::ostringstream out;
  // The stream is handed back even when there is nothing to write, so calls can be chained.
  EXPECT_EQ(&writer.WriteAll(out), &out);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(writer.GetTable(), nullptr);
}

TEST(TableWriter, SetTableReplacesEarlierSpansAndWidths) {
  Table t(1, 4);
  TableCell* cell = t.GetRow(0).GetCell(0);
  cell->SetText("x");
  cell->SetSpan(7);
  cell->SetWidth(3);
  TableWriter writer;
  // One filled cell in four columns gets 4 / 1 = 4 and 100 / 1 = 100. Spans or widths set by hand
  // before this call are lost.
  writer.SetTable(&t);
  EXPECT_EQ(writer.GetTable(), &t);
  EXPECT_EQ(cell->GetSpan(), 4);
  EXPECT_EQ(cell->GetWidth(), 100);
}

// Marks every step of the walk, to show the order the steps are called in.
class TracingWriter : public TableWriter {
 public:
  void BeginTable(std::ostream& out) override { out << "{"; }
  void EndTable(std::ostream& out) override { out << "}"; }
  void BeginRow(std::ostream& out) override { out << "<"; }
  void EndRow(std::ostream& out) override { out << ">"; }
  void BeginCell(std::ostream& out) override { out << "["; }
  void EndCell(std::ostream& out) override { out << "]"; }
};

TEST(TableWriter, DerivedWritersSeeEveryStepOfTheWalk) {
  Table t = SmallTable();
  TracingWriter writer;
  // The tabs are still there, so the delimiter is written outside the overridden steps, after the
  // text and before EndCell. The line breaks are gone, so they belong to a step that the subclass
  // replaces.
  EXPECT_EQ(WriteWhole(writer, t), "{<[a\t][b\t]><[.\t][.\t][     1.500\t]>}");
}

TEST(TableWriter, LineBreaksBecomeCrLfThroughATextModeStream) {
  Table t = SmallTable();
  TableWriter writer;
  writer.SetTable(&t);
  std::ostringstream file;
  {
    // The wrapper passes its output on to file. Flushing it and ending its scope before file is
    // read makes sure that nothing is still held back.
    CrLfOStream out(file);
    writer.WriteAll(out);
    out.flush();
  }
  EXPECT_EQ(file.str(), "a\tb\t\r\n.\t.\t     1.500\t\r\n");
}

TEST(HtmlTableWriter, HeadingCellSpansItsRowInWhiteBoldOnDarkRed) {
  Table t(1, 3);
  // This kind gives style 7815 = (15 << 9) | (4 << 5) | 4 | 3: text colour 15, background 4, bold
  // and centred. The single title takes the whole row, 3 / 1 = 3 columns.
  t.GetRow(0).SetKind(kHeadingRow);
  Put(t, 0, 0, "Title");
  HtmlTableWriter writer;
  EXPECT_EQ(WriteWhole(writer, t),
            kHtmlStart + "\n<TR>\n" +
                "<TD BGCOLOR=\"#660000\" COLSPAN=\"3\" WIDTH=\"100%\" ALIGN=\"CENTER\" >"
                "<FONT COLOR=\"#FFFFFF\"> <B>Title</B></FONT></TD>" +
                "\n</TR>" + kHtmlEnd);
}

TEST(HtmlTableWriter, NoteCellIsPreformattedItalicNavy) {
  Table t(1, 1);
  // The style is 9193 = 0x2000 | (1 << 9) | (15 << 5) | 8 | 1: preformatted, text colour 1,
  // background 15, italic and left aligned. The PRE tag goes outside the FONT tag.
  t.GetRow(0).SetKind(kNoteRow);
  Put(t, 0, 0, "note");
  HtmlTableWriter writer;
  EXPECT_EQ(WriteWhole(writer, t),
            kHtmlStart + "\n<TR>\n" +
                "<TD BGCOLOR=\"#FFFFFF\" COLSPAN=\"1\" WIDTH=\"100%\" ALIGN=\"LEFT\" >"
                "<PRE><FONT COLOR=\"#000088\"> <I>note</I></FONT></PRE></TD>" +
                "\n</TR>" + kHtmlEnd);
}

TEST(HtmlTableWriter, RowsShareTheirWidthAmongNonEmptyCells) {
  Table t(3, 4);
  Put(t, 0, 0, "x");
  Put(t, 0, 2, "y");
  TableCell* number = t.GetRow(2).GetCell(0);
  number->SetDouble(1.5);
  // The alignment bits have to be cleared before the new value goes in, because they form one
  // number. Or-ing right, 2, into a left value of 1 would give 3, which is centre.
  number->SetStyle(
      static_cast<StyleWord>((table_style::kBody & ~style_bits::kAlignMask) | style_bits::kAlignRight));
  HtmlTableWriter writer;
  // Row 0 has two filled cells in four columns, so each spans 2 at 50%, while the empty cell
  // between them keeps 1 and 100%. Row 1 is left out. The black and white come from the default
  // style 7681 = (15 << 9) | 1.
  EXPECT_EQ(WriteWhole(writer, t),
            kHtmlStart +
                "\n<TR>\n"
                "<TD BGCOLOR=\"#000000\" COLSPAN=\"2\" WIDTH=\"50%\" ALIGN=\"LEFT\" >"
                "<FONT COLOR=\"#FFFFFF\"> x</FONT></TD>"
                "<TD BGCOLOR=\"#000000\" COLSPAN=\"1\" WIDTH=\"100%\" ALIGN=\"LEFT\" >"
                "<FONT COLOR=\"#FFFFFF\"> .</FONT></TD>"
                "<TD BGCOLOR=\"#000000\" COLSPAN=\"2\" WIDTH=\"50%\" ALIGN=\"LEFT\" >"
                "<FONT COLOR=\"#FFFFFF\"> y</FONT></TD>"
                "\n</TR>"
                "\n<TR>\n"
                "<TD BGCOLOR=\"#FFFFFF\" COLSPAN=\"4\" WIDTH=\"100%\" ALIGN=\"RIGHT\" >"
                "<FONT COLOR=\"#000000\">      1.500</FONT></TD>"
                "\n</TR>" +
                kHtmlEnd);
}

TEST(HtmlTableWriter, CellTagsFollowTheStyleWord) {
  struct Case {
    // The lowest two bits align, then 4, 8 and 16 switch on bold, italic and underline. Four bits
    // from bit 5 pick the background and four from bit 9 the text colour; 0x2000 asks for PRE.
    // Alignment 0 prints LEFT, just as 1 does.
    int style;
    int span;
    int width;
    const char* expected;
  } cases[] = {
      {0, 1, 100,
       "<TD BGCOLOR=\"#000000\" COLSPAN=\"1\" WIDTH=\"100%\" ALIGN=\"LEFT\" >"
       "<FONT COLOR=\"#000000\"> t</FONT></TD>"},
      // Right aligned, bold, italic and underlined: the faces close in reverse order.
      {2 | 4 | 8 | 16, 5, 20,
       "<TD BGCOLOR=\"#000000\" COLSPAN=\"5\" WIDTH=\"20%\" ALIGN=\"RIGHT\" >"
       "<FONT COLOR=\"#000000\"> <B><I><U>t</U></I></B></FONT></TD>"},
      // Centre, background 9, text 12.
      {3 | (9 << 5) | (12 << 9), 2, 50,
       "<TD BGCOLOR=\"#CCFFFF\" COLSPAN=\"2\" WIDTH=\"50%\" ALIGN=\"CENTER\" >"
       "<FONT COLOR=\"#FF0000\"> t</FONT></TD>"},
      // Preformatted and underlined; the estimate mark and the unused bit 14 show nothing.
      {0x8000 | 0x4000 | 0x2000 | 16 | 1, 1, 100,
       "<TD BGCOLOR=\"#000000\" COLSPAN=\"1\" WIDTH=\"100%\" ALIGN=\"LEFT\" >"
       "<PRE><FONT COLOR=\"#000000\"> <U>t</U></FONT></PRE></TD>"},
  };
  for (const Case& c : cases) {
    TableCell cell;
    cell.SetText("t");
    cell.SetStyle(static_cast<StyleWord>(c.style));
    // WriteCell prints the span and width found in the cell, so a lone cell must have them set by
    // hand.
    cell.SetSpan(c.span);
    cell.SetWidth(c.width);
    HtmlTableWriter writer;
    std::ostringstream out;
    writer.WriteCell(out, cell);
    EXPECT_EQ(out.str(), c.expected) << "style " << c.style;
  }
}

TEST(HtmlTableWriter, PaletteIndexesNameTheSixteenColours) {
  const char* colours[] = {"#000000", "#000088", "#008800", "#008888", "#660000", "#880088",
                           "#444400", "#888888", "#CCCCCC", "#CCFFFF", "#00FF00", "#00FFFF",
                           "#FF0000", "#FF00FF", "#FFFF00", "#FFFFFF"};
  HtmlTableWriter writer;
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(writer.GetColor(i), colours[i]) << i;
    // Background and text colour indexes read the same palette.
    TableCell cell;
    cell.SetText("t");
    // Text and background run in opposite directions, so the two indexes differ in each round and
    // swapped fields would show. For i = 3 the style is 96 + 6144 = 6240: #008888 behind #FF0000.
    cell.SetStyle(static_cast<StyleWord>((i << 5) | ((15 - i) << 9)));
    std::ostringstream out;
    writer.WriteCell(out, cell);
    EXPECT_EQ(out.str(), std::string("<TD BGCOLOR=\"") + colours[i] +
                             "\" COLSPAN=\"1\" WIDTH=\"100%\" ALIGN=\"LEFT\" ><FONT COLOR=\"" +
                             colours[15 - i] + "\"> t</FONT></TD>");
  }
  EXPECT_EQ(writer.GetColor(16), "");
  EXPECT_EQ(writer.GetColor(-1), "");
}

// A locale that groups thousands with '.', as a German one does.
struct DotGrouping : std::numpunct<char> {
  char do_thousands_sep() const override { return '.'; }
  // The string holds group sizes as byte values, so it is the byte 3 and not the digit '3'. With
  // groups of three, 1200 would print as 1.200.
  std::string do_grouping() const override { return "\3"; }
};

TEST(HtmlTableWriter, SpansAreWrittenWithoutTheStreamLocaleGrouping) {
  Table t(1, 1200);
  Put(t, 0, 0, "wide");
  HtmlTableWriter writer;
  writer.SetTable(&t);
  std::ostringstream out;
  // The locale takes ownership of the facet and deletes it, so the new needs no matching delete.
  // It has to be in place before writing starts, or the test would prove nothing.
  out.imbue(std::locale(out.getloc(), new DotGrouping));
  writer.WriteAll(out);
  EXPECT_NE(out.str().find("COLSPAN=\"1200\" WIDTH=\"100%\""), std::string::npos) << out.str();
}

TEST(HtmlTableWriter, MarkupCharactersInTextsAreEscaped) {
  TableCell cell;
  // The text ends with something that already looks like an escape. It is treated as plain
  // characters, so its ampersand is escaped again, while the ampersands that the writer itself
  // adds must not be.
  cell.SetText("a<b & \"c\"> &amp;");
  HtmlTableWriter writer;
  std::ostringstream out;
  writer.WriteCell(out, cell);
  EXPECT_EQ(out.str(),
            "<TD BGCOLOR=\"#000000\" COLSPAN=\"1\" WIDTH=\"100%\" ALIGN=\"LEFT\" >"
            "<FONT COLOR=\"#000000\"> a&lt;b &amp; &quot;c&quot;&gt; &amp;amp;</FONT></TD>");
}

TEST(HtmlTableWriter, HtmlLineBreaksBecomeCrLfThroughATextModeStream) {
  Table t(1, 1);
  t.GetRow(0).SetKind(kBodyRow);
  Put(t, 0, 0, "v");
  HtmlTableWriter writer;
  writer.SetTable(&t);
  std::ostringstream file;
  {
    CrLfOStream out(file);
    writer.WriteAll(out);
    out.flush();
  }
  // The expected text is spelled out because kHtmlStart and kHtmlEnd hold bare line breaks. Two
  // breaks meet before "<TR>", one from the frame and one from the row, and each must gain its own
  // carriage return.
  EXPECT_EQ(file.str(),
            "<BODY onLoad=\"window.focus()\"><TABLE Width=\"100%\" Border=1 Cellspacing=3>\r\n"
            "\r\n<TR>\r\n"
            "<TD BGCOLOR=\"#FFFFFF\" COLSPAN=\"1\" WIDTH=\"100%\" ALIGN=\"LEFT\" >"
            "<FONT COLOR=\"#000000\"> v</FONT></TD>"
            "\r\n</TR></TABLE>\r\n</BODY>");
}

}  // namespace
}  // namespace qv
