/*
 * Exercises a growable grid whose rows and columns are two sets of lines over shared cells, so a
 * value written through one direction must be readable through the other. Tests write with
 * GetRow(i).GetCell(j), which may grow the grid, and read back mostly with the IfExists lookups,
 * which leave its size alone. They move from growth, styles and single cells to width sharing,
 * copying, moving and appending. Rules that depend on numbers run as small tables of cases. Each
 * test builds its own objects, so no state passes from one to another.
 */
#include "numerics/Table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

// Text of cell (i, j) without growing anything; "<none>" when the cell does not exist.
std::string TextAt(const Table& t, int i, int j) {
  const TableCell* cell = t.GetRowIfExists(i).GetCellIfExists(j);
  return cell ? cell->GetText() : std::string("<none>");
}

// Both lookups create what is missing: GetRow lengthens the table and GetCell lengthens the line.
// A test that checks sizes must therefore count the growth its own Put calls cause.
void Put(Table& t, int i, int j, const std::string& text) {
  t.GetRow(i).GetCell(j)->SetText(text);
}

TEST(Table, NewTableHoldsEmptyCellsOfTheTableStyleSharedByRowsAndColumns) {
  Table t(3, 4);
  EXPECT_EQ(t.GetRowCount(), 3);
  EXPECT_EQ(t.GetColumnCount(), 4);
  EXPECT_EQ(t.GetStyle(), table_style::kTableDefault);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(t.GetRow(i).IsRow());
    EXPECT_EQ(t.GetRow(i).GetCellCount(), 4);
    for (int j = 0; j < 4; ++j) {
      TableCell* cell = t.GetRow(i).GetCellIfExists(j);
      ASSERT_NE(cell, nullptr);
      EXPECT_TRUE(cell->IsEmpty());
      EXPECT_EQ(cell->GetKind(), CellKind::kEmpty);
      EXPECT_EQ(cell->GetStyle(), 7681);
      // An empty cell has a printed form of its own, so a test for emptiness has to use IsEmpty or
      // the kind and not look for an empty text.
      EXPECT_EQ(cell->GetText(), ".");
      EXPECT_EQ(cell->GetSpan(), 1);
      EXPECT_EQ(cell->GetWidth(), 100);
      EXPECT_FALSE(cell->GetFormat().has_value());
      // The same cell is reachable as slot i of column line j.
      EXPECT_EQ(t.GetColumn(j).GetCellIfExists(i), cell);
    }
  }
  EXPECT_TRUE(t.GetColumn(0).IsColumn());
  EXPECT_EQ(t.CountNonEmptyRows(), 0);
  // The row length measured here is the number of non-empty cells and not of slots, so a row with
  // four empty cells counts as 0.
  EXPECT_EQ(t.GetMaxRowLength(), 0);
}

// The step is the larger of 10 and a fifth of the current row count, in integer division, and is
// worked out again after each step until the index fits. From 3 rows, index 40 takes the count
// through 13, 23 and 33 to 43. From 60 rows the step is 12, giving 72.
TEST(Table, GetRowPastTheEndGrowsInStepsOfAFifthButAtLeastTen) {
  struct Case {
    int rows;
    int index;
    int expectedCount;
  } cases[] = {
      {3, 2, 3},      // exists: no growth
      {3, 3, 13},     // one step of 10
      {60, 60, 72},   // one step of 60 / 5
      {3, 40, 43},    // steps 10, 10, 10, 10
      {50, 50, 60},   // 50 / 5 is exactly 10
      {100, 150, 172},  // 20 (to 120), 24 (to 144), 28 (to 172)
      {0, 0, 10},
  };
  for (const Case& c : cases) {
    Table t(c.rows, 2);
    // GetRow does the growing, so it has to run before the count is read. Comparing addresses
    // afterwards shows that both lookups lead to the same line and not to equal copies.
    TableRow& row = t.GetRow(c.index);
    EXPECT_EQ(t.GetRowCount(), c.expectedCount) << c.rows << " rows, index " << c.index;
    EXPECT_EQ(&row, &t.GetRowIfExists(c.index));
    // New rows are full rows: cells exist and are shared with the column lines.
    ASSERT_NE(row.GetCellIfExists(1), nullptr);
    EXPECT_EQ(t.GetColumn(1).GetCellIfExists(c.index), row.GetCellIfExists(1));
    EXPECT_EQ(t.GetColumn(1).GetCellCount(), c.expectedCount);
  }
}

// A negative row index gives the default line even from GetRow, which would grow for an index past
// the end. GetRowIfExists gives that same line in both situations, so callers get a usable
// reference but cannot tell from null that the row is missing.
TEST(Table, NegativeAndMissingIndexesReachTheDefaultLines) {
  Table t(3, 2);
  TableRow& defaultRow = t.GetRow(-1);
  EXPECT_EQ(&t.GetRow(-7), &defaultRow);
  EXPECT_EQ(&t.GetRowIfExists(3), &defaultRow);
  EXPECT_EQ(&t.GetRowIfExists(-1), &defaultRow);
  EXPECT_EQ(t.GetRowCount(), 3);  // GetRowIfExists never grows
  EXPECT_EQ(defaultRow.GetCellCount(), 0);

  // Column lookup does not grow the table: index 2 of two columns already lands on the default
  // column. That line is separate from the default row, so writes to one do not show up in the
  // other.
  TableRow& defaultColumn = t.GetColumn(2);
  EXPECT_EQ(&t.GetColumn(-1), &defaultColumn);
  EXPECT_NE(&defaultColumn, &defaultRow);

  // Cells written there belong to no row of the table.
  defaultRow.GetCell(0)->SetText("lost");
  defaultColumn.GetCell(1)->SetText("lost too");
  EXPECT_EQ(t.CountNonEmptyRows(), 0);
  // Slot 1 of the default column was written just before, yet cell (1, 0) still prints as empty.
  // The default lines share no cells with the grid.
  EXPECT_EQ(TextAt(t, 1, 0), ".");
}

TEST(Table, IndexesAndCountsBeyond32767Work) {
  Table t(1, 2);
  Put(t, 40000, 1, "far");
  // The exact count depends on how many growth steps were needed, so only the lower bound is
  // checked here.
  EXPECT_GT(t.GetRowCount(), 40000);
  // An index squeezed into a signed 16-bit integer would turn 32768 into -32768 and reach the
  // default row, the line that -1 gives. Different addresses rule that out.
  EXPECT_NE(&t.GetRow(32768), &t.GetRow(-1));
  EXPECT_EQ(TextAt(t, 40000, 1), "far");
  EXPECT_EQ(t.GetColumn(1).GetCellIfExists(40000)->GetText(), "far");
  EXPECT_EQ(t.CountNonEmptyRows(), 1);

  Table wide(1, 40000);
  EXPECT_EQ(wide.GetColumnCount(), 40000);
  EXPECT_NE(&wide.GetColumn(39999), &wide.GetColumn(-1));
  Put(wide, 0, 39999, "last");
  EXPECT_EQ(wide.GetColumn(39999).GetCellIfExists(0)->GetText(), "last");
  // One filled cell at the far end of 40000 columns gives a length of 1. The empty cells before it
  // are passed over without ending the count.
  EXPECT_EQ(wide.GetMaxRowLength(), 1);
}

TEST(Table, AddedRowsTakeTheStyleOfThePreviousLastRowButGrowToLeavesStyleZero) {
  Table t(2, 3);
  t.GetRow(1).SetKind(kHeadingRow);
  t.GetRow(1).GetCell(1)->SetStyle(table_style::kBody);  // only the first cell counts

  // AddRows adds exactly the number asked for, 2 + 2 = 4, with no minimum step. The new cells take
  // their style from cell 0 of row 1, so the body style given to cell 1 has no effect on them.
  t.AddRows(2);
  EXPECT_EQ(t.GetRowCount(), 4);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(t.GetRow(3).GetCellIfExists(j)->GetStyle(), 7815);

  // Changing the first cell of what is now the last row changes the style that the next growth
  // hands on. The ten rows added below come out with 9193 even though cells 1 and 2 of row 3 still
  // hold 7815.
  t.GetRow(3).GetCell(0)->SetStyle(table_style::kNote);
  t.GetRow(4);  // grows by 10 through GetRow
  EXPECT_EQ(t.GetRowCount(), 14);
  EXPECT_EQ(t.GetRowIfExists(13).GetCellIfExists(2)->GetStyle(), 9193);

  // GrowTo goes straight to the given count and does not carry a style over: row 13 has 9193, row
  // 19 gets 0. Code that needs styled rows has to use AddRows or GetRow, or set the style
  // afterwards.
  t.GrowTo(20);
  EXPECT_EQ(t.GetRowCount(), 20);
  EXPECT_EQ(t.GetRowIfExists(19).GetCellIfExists(0)->GetStyle(), 0);
  EXPECT_EQ(t.GetColumn(2).GetCellIfExists(19), t.GetRowIfExists(19).GetCellIfExists(2));

  t.GrowTo(5);  // never shrinks
  EXPECT_EQ(t.GetRowCount(), 20);
}

TEST(Table, ResetKeepsTheCountsAndEmptiesEveryCellToStyleZero) {
  Table t(3, 2);
  Put(t, 0, 0, "x");
  t.GetRow(2).GetCell(1)->SetDouble(4.0);
  t.GetRow(2).GetCell(1)->SetFormat("%.1f");
  t.GetRow(1).SetKind(kHeadingRow);
  // This lengthens row 0 alone, from 2 slots to 7: five missing slots plus 2 / 5 = 0. Reset has to
  // bring the row back to the two columns, which the cell count below checks.
  Put(t, 0, 6, "past the columns");

  t.Reset();
  EXPECT_EQ(t.GetRowCount(), 3);
  EXPECT_EQ(t.GetColumnCount(), 2);
  EXPECT_EQ(t.CountNonEmptyRows(), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.GetRow(i).GetCellCount(), 2);
    for (int j = 0; j < 2; ++j) {
      const TableCell* cell = t.GetRow(i).GetCellIfExists(j);
      ASSERT_NE(cell, nullptr);
      EXPECT_TRUE(cell->IsEmpty());
      // A reset table differs from a new one here: its cells have style 0, while a new table's
      // cells start with the table style 7681.
      EXPECT_EQ(cell->GetStyle(), 0);
      EXPECT_FALSE(cell->GetFormat().has_value());
      EXPECT_EQ(t.GetColumn(j).GetCellIfExists(i), cell);
    }
  }
}

TEST(Table, RowKindsApplyTheirStyleCodesAndTheTableSkipsKindSeven) {
  // Kinds 0, 9 and -1 match no style and leave the starting 7681 in place. Kind 7 is the one entry
  // whose two results differ: a row takes 2529, while the table as a whole stays at 7681.
  struct Case {
    int kind;
    int rowStyle;    // after TableRow::SetKind, starting from the table style
    int tableStyle;  // after Table::SetKind
  } cases[] = {
      {1, 7815, 7815}, {2, 9193, 9193}, {3, 261, 261},   {4, 2539, 2539}, {5, 481, 481},
      {6, 449, 449},   {7, 2529, 7681}, {8, 263, 263},   {0, 7681, 7681}, {9, 7681, 7681},
      {-1, 7681, 7681},
  };
  for (const Case& c : cases) {
    // Fresh tables for each case keep a kind that does nothing from showing the style left by the
    // case before it.
    Table rowTable(2, 3);
    rowTable.GetRow(0).SetKind(c.kind);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(rowTable.GetRow(0).GetCellIfExists(j)->GetStyle(), c.rowStyle) << "kind " << c.kind;
      EXPECT_EQ(rowTable.GetRow(1).GetCellIfExists(j)->GetStyle(), 7681) << "kind " << c.kind;
    }
    Table wholeTable(2, 3);
    wholeTable.SetKind(c.kind);
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(wholeTable.GetRow(i).GetCellIfExists(j)->GetStyle(), c.tableStyle)
            << "kind " << c.kind;
      }
    }
  }
}

TEST(Table, AColumnKindStylesThatColumnInEveryRow) {
  Table t(4, 3);
  // The order matters, because a kind set on the table restyles the cells of all columns. Calling
  // it after the column's own kind would overwrite the label style.
  t.SetKind(kBodyRow);
  t.GetColumn(0).SetKind(kLabelRow);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.GetRow(i).GetCellIfExists(0)->GetStyle(), table_style::kLabel);
    EXPECT_EQ(t.GetRow(i).GetCellIfExists(1)->GetStyle(), table_style::kBody);
  }
}

TEST(TableRow, StyleAndFormatRangesAreCutToTheLine) {
  Table t(1, 6);
  TableRow& row = t.GetRow(0);
  // The bounds act as a half-open range cut to the line: -5 to 2 reaches slots 0 and 1 and leaves
  // slot 2 at 7681. In the same way, 4 to 100 reaches slots 4 and 5.
  row.SetStyles(-5, 2, 100);
  row.SetStyles(4, 100, 200);
  row.SetFormats(-1, 1, "%.1f");
  row.SetFormats(5, 9, "%.4f");
  const int styles[] = {100, 100, 7681, 7681, 200, 200};
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(row.GetCellIfExists(j)->GetStyle(), styles[j]) << j;
  }
  EXPECT_EQ(row.GetCellIfExists(0)->GetFormat(), "%.1f");
  EXPECT_FALSE(row.GetCellIfExists(1)->GetFormat().has_value());
  EXPECT_EQ(row.GetCellIfExists(5)->GetFormat(), "%.4f");
  // Range setters cut off what lies past the end and do not create slots, unlike GetCell.
  EXPECT_EQ(row.GetCellCount(), 6);

  row.SetFormat(std::nullopt);
  for (int j = 0; j < 6; ++j) EXPECT_FALSE(row.GetCellIfExists(j)->GetFormat().has_value());
}

// Without a usable format a number is printed ten characters wide with three decimals, so 1.5 gets
// five leading spaces and -2.25 gets four. Integers take the same floating path, which is why 5
// prints as 5.000 and why integer conversions count as unusable.
TEST(TableCell, NumbersPrintWithTheirFormatOrTheDefault) {
  struct Case {
    const char* what;
    void (*fill)(TableCell&);
    const char* expected;
  } cases[] = {
      {"double, no format", [](TableCell& c) { c.SetDouble(1.5); }, "     1.500"},
      {"int, no format", [](TableCell& c) { c.SetInt(5); }, "     5.000"},
      {"negative double", [](TableCell& c) { c.SetDouble(-2.25); }, "    -2.250"},
      {"one decimal", [](TableCell& c) { c.SetDouble(1.5); c.SetDecimals(1); }, "1.5"},
      {"zero decimals on a short",
       [](TableCell& c) { c.SetShort(-12); c.SetDecimals(0); }, "-12"},
      {"float with a format", [](TableCell& c) { c.SetFloat(0.25f); c.SetFormat("%.2f"); }, "0.25"},
      {"literal text around the number",
       [](TableCell& c) { c.SetDouble(12.5); c.SetFormat("(%.1f%%)"); }, "(12.5%)"},
      {"scientific", [](TableCell& c) { c.SetDouble(12345.0); c.SetFormat("%.2e"); }, "1.23e+04"},
      {"cleared format", [](TableCell& c) { c.SetDouble(1.5); c.SetFormat("%.1f");
                                           c.SetFormat(std::nullopt); }, "     1.500"},
      // Formats that are not one floating conversion are never handed to a printf.
      {"text conversion", [](TableCell& c) { c.SetDouble(1.5); c.SetFormat("%s"); }, "     1.500"},
      {"integer and %n", [](TableCell& c) { c.SetInt(7); c.SetFormat("%d%n"); }, "     7.000"},
      {"two conversions", [](TableCell& c) { c.SetDouble(1.5); c.SetFormat("%f %f"); }, "     1.500"},
      {"empty format", [](TableCell& c) { c.SetDouble(1.5); c.SetFormat(""); }, "     1.500"},
      {"negative decimals", [](TableCell& c) { c.SetDouble(1.5); c.SetDecimals(-1); }, "     1.500"},
  };
  for (const Case& c : cases) {
    // Each case needs a new cell, since a format stays on a cell until it is replaced or cleared
    // and would leak into the next case.
    TableCell cell;
    c.fill(cell);
    EXPECT_EQ(cell.GetText(), c.expected) << c.what;
  }
}

TEST(TableCell, SetDecimalsWritesAFixedPointFormat) {
  TableCell cell;
  // The format is stored apart from the value, so it can be set while the cell is still empty.
  cell.SetDecimals(2);
  EXPECT_EQ(cell.GetFormat(), "%.2f");
  cell.SetDecimals(12);
  EXPECT_EQ(cell.GetFormat(), "%.12f");
}

TEST(TableCell, KindsStoreAndReturnTheirValue) {
  struct Case {
    void (*fill)(TableCell&);
    CellKind kind;
    // A double holds each of these numbers exactly, 2147483647 included, so the check can ask for
    // equality. Text cells give 0.0, even for "12": a text is not parsed as a number.
    double value;
  } cases[] = {
      {[](TableCell&) {}, CellKind::kEmpty, 0.0},
      {[](TableCell& c) { c.SetText("12"); }, CellKind::kText, 0.0},
      {[](TableCell& c) { c.SetFloat(0.5f); }, CellKind::kFloat, 0.5},
      {[](TableCell& c) { c.SetDouble(-3.75); }, CellKind::kDouble, -3.75},
      {[](TableCell& c) { c.SetShort(-32768); }, CellKind::kShort, -32768.0},
      {[](TableCell& c) { c.SetInt(2147483647); }, CellKind::kInt, 2147483647.0},
      // A number replaces a text and the other way round.
      {[](TableCell& c) { c.SetText("x"); c.SetDouble(2.0); }, CellKind::kDouble, 2.0},
      {[](TableCell& c) { c.SetDouble(2.0); c.SetInt(3); }, CellKind::kInt, 3.0},
      {[](TableCell& c) { c.SetDouble(2.0); c.AssignText("y"); }, CellKind::kText, 0.0},
      {[](TableCell& c) { c.SetDouble(2.0); c.SetValueKind(CellKind::kInt); }, CellKind::kInt, 0.0},
      {[](TableCell& c) { c.SetText("z"); c.SetValueKind(CellKind::kEmpty); }, CellKind::kEmpty, 0.0},
  };
  // Changing the kind drops the old value without converting it. A cell holding 2.0 that is
  // switched to kInt reads 0.0, so the kind has to be set before the value.
  for (const Case& c : cases) {
    TableCell cell;
    c.fill(cell);
    EXPECT_EQ(cell.GetKind(), c.kind);
    EXPECT_EQ(cell.IsEmpty(), c.kind == CellKind::kEmpty);
    EXPECT_EQ(cell.GetValue(), c.value);
  }
}

TEST(TableCell, TextsReplaceEachOtherWhole) {
  TableCell cell;
  cell.SetText("a rather long label");
  cell.SetText("ab");
  EXPECT_EQ(cell.GetText(), "ab");
  // Asking for the kind the cell already has is not a no-op: it still clears the stored text.
  cell.SetValueKind(CellKind::kText);
  EXPECT_EQ(cell.GetKind(), CellKind::kText);
  EXPECT_EQ(cell.GetText(), "");
  // The explicit length of 8 is needed, because building from the literal alone would stop at the
  // zero byte after four characters. The size check shows that the cell keeps the bytes behind it.
  cell.SetText(std::string("with\0nul", 8));
  EXPECT_EQ(cell.GetText().size(), 8u);
}

TEST(TableCell, SetStyleClearsTheEstimateMarkButKeepsTheIndex) {
  TableCell cell;
  cell.SetStyle(table_style::kBody);
  // The mark is the 0x8000 bit of the style word, while the index is kept outside that word. This
  // is why writing a plain style below removes the mark and leaves the index at 3.
  cell.SetEstimateIndex(true, 3);
  EXPECT_TRUE(cell.IsEstimate());
  EXPECT_EQ(cell.GetStyle(), table_style::kBody | 0x8000);
  EXPECT_EQ(cell.GetEstimateIndex(), 3);

  cell.SetStyle(table_style::kBody);
  EXPECT_FALSE(cell.IsEstimate());
  EXPECT_EQ(cell.GetEstimateIndex(), 3);

  cell.SetEstimateIndex(true, 4);
  // The index is stored even when the mark is switched off, so 9 replaces 4 here. A reader has to
  // check IsEstimate before giving the index a meaning.
  cell.SetEstimateIndex(false, 9);
  EXPECT_FALSE(cell.IsEstimate());
  EXPECT_EQ(cell.GetStyle(), table_style::kBody);
  EXPECT_EQ(cell.GetEstimateIndex(), 9);
}

// With n non-empty cells, each gets a span of slots / n and a width of 100 / n, both cut to whole
// numbers. Three cells in six slots get 2 and 33; six cells get 1 and 16, so the widths may add up
// to less than 100. A line with no filled cell must not divide by zero.
TEST(TableRow, ComputeWidthsSharesTheLineAmongItsNonEmptyCells) {
  struct Case {
    std::vector<int> filled;  // slots with a text, in a line of 6
    int span;
    int width;
  } cases[] = {
      {{0, 2}, 3, 50},
      {{4}, 6, 100},
      {{0, 1, 2}, 2, 33},
      {{0, 1, 2, 3, 4, 5}, 1, 16},
      {{}, 1, 100},
  };
  for (const Case& c : cases) {
    Table t(1, 6);
    TableRow& row = t.GetRow(0);
    for (int j : c.filled) row.GetCell(j)->SetText("x");
    for (int j = 0; j < 6; ++j) {
      // The odd starting values prove that empty cells are written too: they must come back as
      // span 1 and width 100, not keep the 9.
      row.GetCell(j)->SetSpan(9);
      row.GetCell(j)->SetWidth(9);
    }
    row.ComputeWidths();
    for (int j = 0; j < 6; ++j) {
      const TableCell* cell = row.GetCellIfExists(j);
      const bool filled = !cell->IsEmpty();
      EXPECT_EQ(cell->GetSpan(), filled ? c.span : 1) << "slot " << j;
      EXPECT_EQ(cell->GetWidth(), filled ? c.width : 100) << "slot " << j;
    }
  }
}

TEST(TableRow, ACellPastTheColumnsLivesOnlyInItsRow) {
  Table t(2, 6);
  TableRow& row = t.GetRow(0);
  row.GetCell(0)->SetText("a");
  TableCell* far = row.GetCell(6);
  ASSERT_NE(far, nullptr);
  far->SetText("b");
  // Grown by the missing slot plus a fifth of the six there were.
  EXPECT_EQ(row.GetCellCount(), 8);
  // Growing adds slots, not cells. Slot 7 is within the line but stays null until GetCell or
  // SetCellAt fills it.
  EXPECT_EQ(row.GetCellIfExists(7), nullptr);
  EXPECT_EQ(t.GetColumnCount(), 6);
  EXPECT_EQ(&t.GetColumn(6), &t.GetColumn(-1));

  // Slot 6 is reached through the filled slots 0 to 5 and counts; its span is taken
  // from the longer line.
  EXPECT_EQ(row.CountNonEmptyCells(), 2);
  row.ComputeWidths();
  // The longer line now has 8 slots and 2 non-empty cells, so the span is 8 / 2 = 4 and the width
  // 100 / 2 = 50. A span taken from the table's six columns would have been 3.
  EXPECT_EQ(far->GetSpan(), 4);
  EXPECT_EQ(far->GetWidth(), 50);

  // A column line grows the same way and keeps its extra cell to itself.
  TableCell* below = t.GetColumn(1).GetCell(10);
  ASSERT_NE(below, nullptr);
  EXPECT_EQ(t.GetRowCount(), 2);
  EXPECT_EQ(t.GetColumn(1).GetCellCount(), 11);
}

TEST(TableRow, SlotsAreFilledOnceAndCountingStopsAtTheFirstEmptySlot) {
  // A line built on its own starts with null slots, unlike the lines of a table, which come with
  // cells. GetCellIfExists therefore gives null both for an unfilled slot and for an index past
  // the end.
  TableRow line(TableRow::Orientation::kRow, 3);
  EXPECT_EQ(line.GetCell(-1), nullptr);
  EXPECT_EQ(line.GetCellIfExists(0), nullptr);
  EXPECT_EQ(line.GetCellIfExists(3), nullptr);

  // Ownership passes in through the unique_ptr and a plain pointer comes back for use. Null means
  // that the slot was refused, so the result must be checked before use.
  TableCell* first = line.SetCellAt(0, std::make_unique<TableCell>());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(line.SetCellAt(0, std::make_unique<TableCell>()), nullptr);  // taken
  EXPECT_EQ(line.SetCellAt(-1, std::make_unique<TableCell>()), nullptr);
  EXPECT_EQ(line.GetCell(0), first);

  first->SetText("a");
  // GetCell creates the cell in slot 2 alone. Slot 1 stays null, and a null slot ends both the
  // count and the search: from 0 the search meets "a", from 1 it stops at once, from 2 it meets
  // "c".
  line.GetCell(2)->SetText("c");  // slot 1 stays empty
  EXPECT_EQ(line.CountNonEmptyCells(), 1);
  EXPECT_TRUE(line.HasNonEmptyFrom(0));
  EXPECT_FALSE(line.HasNonEmptyFrom(1));
  EXPECT_TRUE(line.HasNonEmptyFrom(2));
  EXPECT_FALSE(line.HasNonEmptyFrom(3));

  line.GetCell(1);  // an empty cell closes the gap
  EXPECT_EQ(line.CountNonEmptyCells(), 2);
  EXPECT_TRUE(line.HasNonEmptyFrom(1));

  line.Grow(4);
  EXPECT_EQ(line.GetCellCount(), 7);
  EXPECT_TRUE(line.SetCellAt(20, std::make_unique<TableCell>()) != nullptr);
  // The sum is 7 + 14 + 1 = 22: slots 7 to 20 were missing, and a fifth of the old seven is 1.
  EXPECT_EQ(line.GetCellCount(), 7 + (20 - 7 + 1) + 7 / 5);
}

// A line grows once, straight to the needed size plus a reserve, whereas the table adds rows in
// repeated steps. There is no minimum, so an empty line asked for slot 0 gets just one slot. For
// 20 slots and index 25, 6 are missing and 4 are spare, giving 30.
TEST(TableRow, ALineGrowsByTheMissingSlotsPlusAFifthOfItsLength) {
  struct Case {
    int slots;
    int index;
    int expectedSlots;
  } cases[] = {
      {3, 2, 3},     // exists
      {0, 0, 1},
      {6, 6, 8},     // 1 + 6 / 5
      {10, 10, 13},  // 1 + 10 / 5
      {20, 25, 30},  // 6 + 20 / 5
      {49, 49, 59},  // 1 + 49 / 5
  };
  for (const Case& c : cases) {
    TableRow line(TableRow::Orientation::kColumn, c.slots);
    ASSERT_NE(line.GetCell(c.index), nullptr);
    EXPECT_EQ(line.GetCellCount(), c.expectedSlots) << c.slots << " slots, index " << c.index;
  }
}

TEST(Table, CountsRowsHoldingANonEmptyCell) {
  Table t(6, 4);
  Put(t, 0, 0, "a");
  Put(t, 0, 3, "b");
  Put(t, 2, 1, "c");
  t.GetRow(5).GetCell(2)->SetInt(1);
  // Rows 0, 2 and 5 count. The empty rows between them do not end the count, and in row 5 the
  // number is found behind two empty cells.
  EXPECT_EQ(t.CountNonEmptyRows(), 3);
  EXPECT_EQ(t.GetMaxRowLength(), 2);
}

TEST(Table, SetDecimalsAndComputeWidthsReachEveryRow) {
  Table t(3, 2);
  t.GetRow(0).GetCell(0)->SetDouble(1.23456);
  t.GetRow(2).GetCell(1)->SetInt(4);
  Put(t, 1, 0, "label");
  // Decimals change how numbers print and leave texts as they are. The integer 4 becomes "4.00"
  // because it is printed as a floating value.
  t.SetDecimals(2);
  EXPECT_EQ(TextAt(t, 0, 0), "1.23");
  EXPECT_EQ(TextAt(t, 2, 1), "4.00");
  EXPECT_EQ(TextAt(t, 1, 0), "label");

  t.ComputeWidths();
  EXPECT_EQ(t.GetRow(1).GetCellIfExists(0)->GetSpan(), 2);
  EXPECT_EQ(t.GetRow(1).GetCellIfExists(1)->GetSpan(), 1);
}

TEST(Table, CopyFromKeepsNumbersAsNumbersWithTheirFormats) {
  Table source(3, 2);
  source.SetKind(kBodyRow);
  TableCell* number = source.GetRow(0).GetCell(1);
  number->SetDouble(2.25);
  number->SetFormat("%.2f");
  // The mark has to follow the row style set above, because writing a plain style later would
  // clear it.
  number->SetEstimateIndex(true, 5);
  number->SetSpan(2);
  number->SetWidth(40);
  source.GetRow(1).GetCell(0)->SetInt(3);  // default format
  Put(source, 2, 0, "text");
  source.GetRow(2).SetKind(kNoteRow);

  // Starting at 1 x 1 shows that CopyFrom takes over both counts of the source and does not just
  // fill the cells that fit.
  Table copy(1, 1);
  copy.CopyFrom(source);
  EXPECT_EQ(copy.GetRowCount(), 3);
  EXPECT_EQ(copy.GetColumnCount(), 2);

  const TableCell* copied = copy.GetRow(0).GetCellIfExists(1);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->GetKind(), CellKind::kDouble);
  EXPECT_EQ(copied->GetValue(), 2.25);
  EXPECT_EQ(copied->GetText(), "2.25");
  EXPECT_EQ(copied->GetFormat(), "%.2f");
  EXPECT_TRUE(copied->IsEstimate());
  EXPECT_EQ(copied->GetEstimateIndex(), 5);
  EXPECT_EQ(copied->GetStyle(), table_style::kBody | 0x8000);
  EXPECT_EQ(copied->GetSpan(), 2);
  EXPECT_EQ(copied->GetWidth(), 40);
  EXPECT_EQ(TextAt(copy, 1, 0), "     3.000");
  EXPECT_EQ(copy.GetRow(1).GetCellIfExists(0)->GetKind(), CellKind::kInt);
  EXPECT_EQ(TextAt(copy, 2, 0), "text");
  EXPECT_EQ(copy.GetRow(2).GetCellIfExists(0)->GetKind(), CellKind::kText);
  EXPECT_EQ(copy.GetRow(2).GetCellIfExists(1)->GetStyle(), table_style::kNote);
  EXPECT_TRUE(copy.GetRow(0).GetCellIfExists(0)->IsEmpty());
  // Copying has to rebuild the sharing as well: the column line of the copy must lead to the
  // copy's own cell.
  EXPECT_EQ(copy.GetColumn(1).GetCellIfExists(0), copied);

  // The copy is independent of its source.
  source.GetRow(0).GetCell(1)->SetDouble(9.0);
  EXPECT_EQ(copied->GetText(), "2.25");

  Table constructed(source);
  EXPECT_EQ(TextAt(constructed, 0, 1), "9.00");
  EXPECT_EQ(constructed.GetRowIfExists(0).GetCellIfExists(1)->GetKind(), CellKind::kDouble);
  // A copied number prints again with other decimals, rounded from the number itself.
  source.GetRow(0).GetCell(1)->SetDouble(2.34567);
  Table rounded(source);
  rounded.SetDecimals(3);
  EXPECT_EQ(TextAt(rounded, 0, 1), "2.346");
  EXPECT_EQ(TextAt(rounded, 2, 0), "text");

  // Clearing the target before reading the source would destroy the data here, as both are the
  // same object.
  copy.CopyFrom(copy);  // copying a table onto itself leaves it alone
  EXPECT_EQ(TextAt(copy, 0, 1), "2.25");
}

TEST(Table, MovedTableKeepsItsCellsAndSharing) {
  Table source(2, 2);
  Put(source, 1, 1, "kept");
  Table moved(std::move(source));
  EXPECT_EQ(TextAt(moved, 1, 1), "kept");
  // The column line must still point at the very cell that the row holds after the move. The
  // moved-from table is not read again.
  EXPECT_EQ(moved.GetColumn(1).GetCellIfExists(1), moved.GetRow(1).GetCellIfExists(1));
}

TEST(Table, AppendPlacesTheOtherRowsAfterTheLastUsedRow) {
  Table first(8, 2);
  for (int i = 0; i < 5; ++i) Put(first, i, 0, "r" + std::to_string(i));
  Table second(4, 2);
  Put(second, 0, 0, "s0");
  Put(second, 1, 0, "s1");
  second.GetRow(1).GetCell(1)->SetDouble(2.5);
  second.GetRow(1).GetCell(1)->SetFormat("%.1f");

  // The last used row is 4, so the other table's two used rows land in 5 and 6. They fit in the
  // eight rows there are, and the count stays at 8.
  first.Append(second);
  EXPECT_EQ(first.GetRowCount(), 8);
  EXPECT_EQ(TextAt(first, 4, 0), "r4");
  EXPECT_EQ(TextAt(first, 5, 0), "s0");
  EXPECT_EQ(TextAt(first, 6, 0), "s1");
  EXPECT_EQ(TextAt(first, 6, 1), "2.5");
  EXPECT_EQ(first.GetRowIfExists(6).GetCellIfExists(1)->GetKind(), CellKind::kDouble);
  EXPECT_EQ(first.GetRowIfExists(6).GetCellIfExists(1)->GetValue(), 2.5);
  EXPECT_EQ(first.CountNonEmptyRows(), 7);
}

TEST(Table, AppendKeepsRowsThatFollowEmptyRowsOnBothSides) {
  Table first(4, 2);
  Put(first, 0, 0, "top");
  Put(first, 3, 0, "bottom");  // rows 1 and 2 empty: two used rows, the last at 3
  Table second(5, 3);
  second.SetKind(kBodyRow);
  Put(second, 0, 0, "a");
  Put(second, 0, 2, "a2");
  Put(second, 2, 0, "c");  // row 1 empty, rows 3 and 4 unused
  second.GetRow(2).GetCell(1)->SetDouble(1.5);
  second.GetRow(2).GetCell(1)->SetEstimateIndex(true, 2);

  // Copying starts after the last used row, at 4, and not at the number of used rows, 2, which
  // would overwrite "bottom". The source is used up to row 2, so three rows are added and 4 + 3 =
  // 7. Its empty row 1 is kept as a gap, while rows 3 and 4 are dropped.
  first.Append(second);
  EXPECT_EQ(first.GetColumnCount(), 3);
  EXPECT_EQ(first.GetRowCount(), 7);
  EXPECT_EQ(TextAt(first, 3, 0), "bottom");
  EXPECT_EQ(TextAt(first, 4, 0), "a");
  // Cells after an empty one are copied too.
  EXPECT_EQ(TextAt(first, 4, 1), ".");
  EXPECT_EQ(TextAt(first, 4, 2), "a2");
  EXPECT_EQ(TextAt(first, 5, 0), ".");
  EXPECT_EQ(TextAt(first, 6, 0), "c");
  const TableCell* number = first.GetRowIfExists(6).GetCellIfExists(1);
  EXPECT_EQ(number->GetKind(), CellKind::kDouble);
  EXPECT_EQ(number->GetText(), "     1.500");
  EXPECT_TRUE(number->IsEstimate());
  EXPECT_EQ(number->GetEstimateIndex(), 2);
  EXPECT_EQ(number->GetStyle(), table_style::kBody | 0x8000);
  // An empty source cell still hands over its style.
  EXPECT_EQ(first.GetRowIfExists(6).GetCellIfExists(2)->GetStyle(), table_style::kBody);

  // The widened column exists for the old rows too, and rows are as long as the columns.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(first.GetRowIfExists(i).GetCellCount(), 3) << i;
    EXPECT_EQ(first.GetColumn(2).GetCellIfExists(i), first.GetRowIfExists(i).GetCellIfExists(2));
  }
}

TEST(Table, AppendToItselfRepeatsTheUsedRows) {
  Table t(3, 1);
  Put(t, 0, 0, "x");
  Put(t, 1, 0, "y");
  // The number of rows to copy must be fixed before growing, or the copied rows would count as
  // source rows too. Two used rows start at index 2, so the table ends with 4.
  t.Append(t);
  EXPECT_EQ(t.GetRowCount(), 4);
  EXPECT_EQ(TextAt(t, 2, 0), "x");
  EXPECT_EQ(TextAt(t, 3, 0), "y");
}

TEST(Table, AppendOfAnEmptyTableOnlyWidens) {
  Table t(2, 10);
  Put(t, 0, 0, "x");
  // None of these ten rows is used, so no rows are added, but the two extra columns are. Growing a
  // row through GetCell(10) would have made 10 + 1 + 10 / 5 = 13 slots, and the lone cell would
  // then span 13 and not 12.
  const Table empty(10, 12);
  t.Append(empty);
  EXPECT_EQ(t.GetRowCount(), 2);
  EXPECT_EQ(t.GetColumnCount(), 12);
  EXPECT_EQ(t.CountNonEmptyRows(), 1);
  // The rows become exactly as long as the columns, so a lone cell spans the new width.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(t.GetRowIfExists(i).GetCellCount(), 12) << i;
  t.ComputeWidths();
  EXPECT_EQ(t.GetRowIfExists(0).GetCellIfExists(0)->GetSpan(), 12);
}

}  // namespace
}  // namespace qv
