#include "ui/sheets/EnterEdit.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ui/sheets/VariableDropList.h"

namespace qv {
namespace {

// Enter in a bound edit sends its text, a blank one too, and empties the edit for the
// next name; the page may keep a refused name as it was typed.
TEST(EnterEdit, EnterSendsTheTextAndEmptiesTheEditUnlessThePageKeepsIt) {
  struct Case {
    const char* typed;
    bool keep;
    const char* left;
  };
  const std::vector<Case> cases = {
      {"ses", false, ""},
      {"   ", false, ""},
      {"", false, ""},
      {"HEIGHT", true, "HEIGHT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    VariableDropList list(1101);
    CEnterEdit edit(1026);
    edit.SetTargetList(&list);
    QSignalSpy sent(&edit, &CEnterEdit::NameEntered);
    QObject::connect(&edit, &CEnterEdit::NameEntered, [&] {
      if (c.keep) edit.KeepTypedText();
    });
    QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
    QTest::keyClick(&edit, Qt::Key_Return);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toInt(), 1026);
    EXPECT_EQ(sent.at(0).at(1).toString().toStdString(), c.typed);
    EXPECT_EQ(edit.text().toStdString(), c.left);
    // The keypad's Enter does the same, and a kept name is sent again as it stands.
    QTest::keyClick(&edit, Qt::Key_Enter);
    EXPECT_EQ(sent.count(), 2);
    EXPECT_EQ(sent.at(1).at(1).toString().toStdString(), c.left);
  }
}

TEST(EnterEdit, AnUnboundEditIsAnOrdinaryEdit) {
  CEnterEdit edit(1145);
  QSignalSpy sent(&edit, &CEnterEdit::NameEntered);
  QSignalSpy returned(&edit, &QLineEdit::returnPressed);
  QTest::keyClicks(&edit, QStringLiteral("Title"));
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(sent.count(), 0);
  EXPECT_EQ(returned.count(), 1);
  EXPECT_EQ(edit.text().toStdString(), "Title");
}

}  // namespace
}  // namespace qv
