#include "app/BatchLog.h"

#include <gtest/gtest.h>

#include <string>

#include "numerics/Table.h"
#include "tests/support/LanguageTestSupport.h"

namespace qv {
namespace {

TEST(BatchLogTable, RowsFromNumberedLinesAndContinuations) {
  const std::string longLine(600, 'x');
  auto log = test::TextInput("stray text\n<3 first\nmore of it\n<0 second\n<12" + std::string(" ") + longLine +
                             "\n<7\n<-2 last");
  Table table(510, 2);
  BuildBatchLogTable(log.get(), table);
  // Text before the first numbered line takes row 0's message cell and marks its number
  // cell as continued.
  EXPECT_EQ(table.GetRow(0).GetCell(0)->GetText(), "Line");
  EXPECT_EQ(table.GetRow(0).GetCell(0)->GetStyle(), kContinuationStyle);
  EXPECT_EQ(table.GetRow(0).GetCell(1)->GetText(), "stray text\n");
  EXPECT_EQ(table.GetRow(1).GetCell(0)->GetText(), "3");
  EXPECT_EQ(table.GetRow(1).GetCell(1)->GetText(), "first\nmore of it\n");
  EXPECT_EQ(table.GetRow(1).GetCell(0)->GetStyle(), kContinuationStyle);
  EXPECT_EQ(table.GetRow(2).GetCell(0)->GetText(), "0");
  EXPECT_EQ(table.GetRow(2).GetCell(1)->GetText(), "second\n");
  EXPECT_EQ(table.GetRow(2).GetCell(0)->GetStyle(), table_style::kNote);
  // A line longer than a piece continues over the pieces, whole.
  EXPECT_EQ(table.GetRow(3).GetCell(0)->GetText(), "12");
  EXPECT_EQ(table.GetRow(3).GetCell(1)->GetText(), longLine + "\n");
  EXPECT_EQ(table.GetRow(3).GetCell(0)->GetStyle(), kContinuationStyle);
  // A numbered line without a blank has no text; the last line needs no line feed.
  EXPECT_EQ(table.GetRow(4).GetCell(0)->GetText(), "7");
  EXPECT_TRUE(table.GetRow(4).GetCell(1)->IsEmpty());
  EXPECT_EQ(table.GetRow(5).GetCell(0)->GetText(), "-2");
  EXPECT_EQ(table.GetRow(5).GetCell(1)->GetText(), "last");
  EXPECT_EQ(table.CountNonEmptyRows(), 6);
}

TEST(BatchLogTable, AnEmptyLogLeavesTheHeadings) {
  auto log = test::TextInput("");
  Table table(510, 2);
  BuildBatchLogTable(log.get(), table);
  EXPECT_EQ(table.GetRow(0).GetCell(1)->GetText(), "Message");
  EXPECT_EQ(table.CountNonEmptyRows(), 1);
}

TEST(BatchMessageFormat, ValuesAreNeverReadAsFormats) {
  EXPECT_EQ(FormatBatchMessage("File %s already exists.", {"/a/%s%d.htm"}), "File /a/%s%d.htm already exists.");
  EXPECT_EQ(FormatBatchMessage("Extracting %d variables", {BatchNumberText(12LL)}), "Extracting 12 variables");
  EXPECT_EQ(FormatBatchMessage("%f is out of order.", {BatchNumberText(-2.5)}), "-2.500000 is out of order.");
  // A conversion without a value stays as written.
  EXPECT_EQ(FormatBatchMessage("%s and %s", {"one"}), "one and %s");
}

}  // namespace
}  // namespace qv
