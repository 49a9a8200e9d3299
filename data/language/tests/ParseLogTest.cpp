/*
 * Exercises a parse log kept in a temporary file: echoed listing lines and messages go in, and a
 * two-column error table is built from them by reading the file back. The tests cover what counts
 * as a message, how long the file lives, how messages are matched to listing lines, and what
 * remains possible after closing.
 */
#include "data/language/ParseLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/LanguageTestSupport.h"
#include "numerics/Table.h"
#include "platform/TempFolder.h"

namespace qv {
namespace {

constexpr StyleWord kMarked = 384;  // background colour 12

// An absent cell reads as an empty string, so a failed expectation prints a difference instead of
// dereferencing null.
std::string CellText(Table& table, int row, int column) {
  const TableCell* cell = table.GetRow(row).GetCellIfExists(column);
  return cell == nullptr ? std::string() : cell->GetText();
}

TEST(ParseLog, CountsMessagesButNotTheListing) {
  ParseLog log;
  EXPECT_EQ(log.GetMessageCount(), 0);
  log.Echo("<1 A\n");
  log.Write("first");
  log.Write("\nsecond\n");
  EXPECT_EQ(log.GetMessageCount(), 2);
  // Write adds a line end of its own, even to text that already has one, so "\nsecond\n" is
  // followed by an empty line.
  EXPECT_EQ(test::LogText(log), "<1 A\nfirst\n\nsecond\n\n");
}

TEST(ParseLog, LivesInThePrivateFolderUnderAUniqueNameAndIsRemoved) {
  std::filesystem::path path;
  {
    // The inner scope ends the life of both logs. The path is copied out first so that the file's
    // removal can be checked afterwards.
    ParseLog a;
    ParseLog b;
    path = a.GetPath();
    ASSERT_FALSE(path.empty());
    EXPECT_NE(a.GetPath(), b.GetPath());
    EXPECT_EQ(path.parent_path(), PrivateTempFolder());
    const std::string name = path.filename().string();
    EXPECT_EQ(name.rfind("qvparseout", 0), 0u) << name;
    EXPECT_EQ(path.extension(), ".htm");
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Rows 0 and 1 are headings, so listing lines start at row 2. The number after "<" goes into the
// first column as an integer, and a message is appended to the line echoed before it, which is the
// one that gets marked.
TEST(ParseLog, ErrorTableHasOneRowPerLineWithItsMessages) {
  ParseLog log;
  log.Echo("<1 A = 1\n<2 B = 2\n");
  log.Write("Problem with B");
  Table table(2, 2);
  log.LoadErrorTable(table);

  EXPECT_EQ(CellText(table, 0, 0), "Errors");
  EXPECT_EQ(CellText(table, 1, 0), "Line");
  EXPECT_EQ(CellText(table, 1, 1), "Message");
  const TableCell* first = table.GetRow(2).GetCellIfExists(0);
  const TableCell* second = table.GetRow(3).GetCellIfExists(0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->GetKind(), CellKind::kInt);
  EXPECT_EQ(first->GetValue(), 1);
  EXPECT_EQ(second->GetValue(), 2);
  EXPECT_EQ(CellText(table, 2, 1), "A = 1\n");
  EXPECT_EQ(CellText(table, 3, 1), "B = 2\nProblem with B\n");
  EXPECT_NE(first->GetStyle(), kMarked);
  EXPECT_EQ(second->GetStyle(), kMarked);

  // The log goes on after being read back.
  log.Write("later");
  EXPECT_EQ(test::LogMessages(log).back(), "later");
}

TEST(ParseLog, MessagesWithoutListingLandInTheHeadingRow) {
  ParseLog log;
  log.Write("\nVariable X: bad\n");
  log.Write("\nVariable Y: bad\n");
  Table table(2, 2);
  log.LoadErrorTable(table);
  // With no listing line to attach to, the messages take the place of the "Message" heading and no
  // row is added.
  EXPECT_EQ(CellText(table, 1, 1), "\nVariable X: bad\n\n\nVariable Y: bad\n\n");
  EXPECT_EQ(table.GetRow(1).GetCellIfExists(0)->GetStyle(), kMarked);
  EXPECT_EQ(table.CountNonEmptyRows(), 2);
}

TEST(ParseLog, ClosedLogIsStillReadBack) {
  ParseLog log;
  log.Echo("<7 X\n");
  log.Close();
  EXPECT_EQ(log.GetFile(), nullptr);
  // The message is still counted after closing, but its text does not reach the file.
  log.Write("not written anywhere");
  EXPECT_EQ(log.GetMessageCount(), 1);
  Table table(2, 2);
  log.LoadErrorTable(table);
  EXPECT_EQ(table.GetRow(2).GetCellIfExists(0)->GetValue(), 7);
  EXPECT_EQ(CellText(table, 2, 1), "X\n");
}

TEST(ParseLog, EmptyLogKeepsTheHeadings) {
  ParseLog log;
  Table table(2, 2);
  log.LoadErrorTable(table);
  EXPECT_EQ(CellText(table, 1, 1), "Message");
}

}  // namespace
}  // namespace qv
