/*
 * Checks a list box that shows a format's values with their labels, and the function that fills a
 * combo box with format names. Each list test hands over the database first, then picks a format
 * by index, and compares whole rows, so that text, padding and order are checked together.
 */
#include "ui/browser/ValueLabelListBox.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <memory>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "tests/support/MetadataFixture.h"

namespace qv {
namespace {

namespace mf = test::metadata_fixture;

// Reads through GetLine, which keeps the tab between value and label; the item text would not show
// it.
std::vector<std::string> Lines(const ValueLabelListBox& list) {
  std::vector<std::string> lines;
  for (int row = 0; row < list.count(); ++row) lines.push_back(list.GetLine(row));
  return lines;
}

TEST(ValueLabelListBox, ShowsAFormatsLabelsSortedAsText) {
  auto db = mf::MakeDatabase();
  ValueLabelListBox list;
  list.SetDatabase(db.get());
  list.ShowFormat(1);
  // Blanks sort before digits and '-' before '1'.
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"     2.500 \tTwo and a half", "    -9.000 \tNot answered",
                                                   "    10.000 \tTen"}));
  // The row written as 2.500 is expected back as 2.0, so GetValue does not return the fraction.
  EXPECT_EQ(list.GetValue(0), 2.0);
  EXPECT_EQ(list.GetValue(1), -9.0);
  EXPECT_EQ(list.GetLabel(1), "Not answered");
  // What the list shows has the tab opened into a blank.
  EXPECT_EQ(list.item(2)->text(), QStringLiteral("    10.000  Ten"));

  // An index without a format empties the list. Only -1 meets a filled list here; 7 finds it
  // already empty.
  for (const int index : {-1, 7}) {
    list.ShowFormat(index);
    EXPECT_EQ(list.count(), 0) << index;
  }
}

TEST(ValueLabelListBox, AnAddedRowGoesWhereItSorts) {
  auto db = mf::MakeDatabase();
  ValueLabelListBox list;
  list.SetDatabase(db.get());
  list.ShowFormat(1);
  list.AddRow("Zero", 0.0);
  list.AddRow("Minus ten", -10.0);
  // Character by character: "   -10.000" has one blank fewer before its '-' than
  // "    10.000" has before its '1', so it sorts last.
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"     0.000 \tZero", "     2.500 \tTwo and a half",
                                                   "    -9.000 \tNot answered", "    10.000 \tTen",
                                                   "   -10.000 \tMinus ten"}));
  EXPECT_EQ(list.GetValue(4), -10.0);
  // Rows past the end read as nothing.
  EXPECT_EQ(list.GetLine(5), "");
  // A result of 0.0 alone therefore does not tell a missing row from a value of zero.
  EXPECT_EQ(list.GetValue(5), 0.0);
}

TEST(FillFormatComboBox, AnEmptyEntryThenEveryFormatAtItsIndexPlusOne) {
  auto db = mf::MakeDatabase();
  QComboBox combo;
  // An entry from before must go, or the count below would be 4.
  combo.addItem(QStringLiteral("left over"));
  FillFormatComboBox(combo, *db);
  ASSERT_EQ(combo.count(), 3);
  const char* texts[] = {"", "SEXF", "CODESF"};
  for (int position = 0; position < 3; ++position) {
    EXPECT_EQ(combo.itemText(position), QString::fromLatin1(texts[position]));
    // The empty entry carries -1, SEXF 0 and CODESF 1, so the data is the format's index.
    EXPECT_EQ(combo.itemData(position).toInt(), position - 1);
  }
  EXPECT_EQ(combo.currentIndex(), 0);
}

}  // namespace
}  // namespace qv
