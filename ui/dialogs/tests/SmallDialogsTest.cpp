#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/dialogs/SelectOutputDialog.h"
#include "ui/dialogs/TextPopupDialog.h"
#include "ui/dialogs/WaitDialog.h"
#include "ui/sheets/OutputChannelCombo.h"

namespace qv {
namespace {

// The text popup ends with result 0 on the first key press or mouse click, on the text
// or on the window around it, whichever key or button it is.
TEST(CTextPopupDialog, ClosesOnTheFirstKeyOrClick) {
  struct Case {
    const char* name;
    std::function<void(CTextPopupDialog&)> act;
  } cases[] = {
      {"a letter on the text", [](CTextPopupDialog& d) { QTest::keyClick(d.TextEdit(), Qt::Key_A); }},
      {"Enter on the text", [](CTextPopupDialog& d) { QTest::keyClick(d.TextEdit(), Qt::Key_Return); }},
      {"a key on the window", [](CTextPopupDialog& d) { QTest::keyClick(&d, Qt::Key_Down); }},
      {"a left click on the text",
       [](CTextPopupDialog& d) { QTest::mouseClick(d.TextEdit()->viewport(), Qt::LeftButton); }},
      {"a right click on the text",
       [](CTextPopupDialog& d) { QTest::mouseClick(d.TextEdit()->viewport(), Qt::RightButton); }},
      {"a click on the window's corner", [](CTextPopupDialog& d) { QTest::mouseClick(&d, Qt::LeftButton, {}, QPoint(0, 0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTextPopupDialog popup;
    popup.SetText("Model: REG2\r\nTitle: Score\r\n\r\nDependent: SCORE ");
    EXPECT_EQ(popup.windowTitle().toStdString(), "(Click To Close)");
    EXPECT_TRUE(popup.TextEdit()->isReadOnly());
    EXPECT_EQ(popup.TextEdit()->toPlainText().toStdString(), "Model: REG2\nTitle: Score\n\nDependent: SCORE ");
    bool acted = false;
    test::WhenModalOpens<CTextPopupDialog>([&](CTextPopupDialog& d) {
      // Nothing selected when it opens.
      EXPECT_FALSE(d.TextEdit()->textCursor().hasSelection());
      acted = true;
      c.act(d);
    });
    // A popup the act left open is ended with another result after a while.
    QTimer::singleShot(5000, &popup, [&popup] {
      if (popup.isVisible()) popup.done(5);
    });
    EXPECT_EQ(popup.exec(), 0);
    EXPECT_TRUE(acted);
    EXPECT_FALSE(popup.isVisible());
  }
}

TEST(CTextPopupDialog, TheTextFillsTheWindow) {
  CTextPopupDialog popup;
  popup.SetText("x");
  popup.show();
  EXPECT_EQ(popup.TextEdit()->geometry(), popup.rect());
  popup.done(0);
}

// The note is on show from the moment it is made, frameless and centred over its owner,
// and gone with it.
TEST(WaitDialog, ShowsFromCreationUntilDeleted) {
  QWidget owner;
  owner.setGeometry(100, 100, 600, 400);
  owner.show();
  QPointer<WaitDialog> note = new WaitDialog(&owner);
  EXPECT_TRUE(note->isVisible());
  EXPECT_TRUE(note->isWindow());
  EXPECT_EQ(note->parentWidget(), nullptr);
  EXPECT_TRUE(note->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(note->isModal());
  const QLabel* label = note->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text().toStdString(), "Please Wait");
  EXPECT_TRUE(label->alignment().testFlag(Qt::AlignHCenter));
  EXPECT_TRUE(label->alignment().testFlag(Qt::AlignVCenter));
  const QPoint offset = note->geometry().center() - owner.frameGeometry().center();
  EXPECT_LE(offset.manhattanLength(), 2);
  delete note;
  EXPECT_TRUE(note.isNull());
  for (QWidget* window : QApplication::topLevelWidgets()) {
    EXPECT_NE(window->objectName().toStdString(), "waitDialog");
  }
}

// "Select Output": the channels that have files, the first selected; OK gives the number
// of the one picked, Cancel none.
TEST(CSelectOutputDialog, OkGivesThePickedChannel) {
  test::ScratchFolder folder{"qv-select-output"};
  test::ShellPrompter prompter;
  OutputChannelSet channels(prompter, DesktopServices{}, folder.path());
  ASSERT_EQ(channels.AddFileChannel(kHtmlOutput, "Web Browser Output"), 1);
  ASSERT_EQ(channels.AddFileChannel(kSpreadsheetOutput, "Spreadsheet Output"), 2);
  ASSERT_EQ(channels.AddFileChannel(kPlainTextOutput, "Plain Text Output"), 3);
  ASSERT_EQ(channels.RemoveChannel(1), 0);

  struct Case {
    const char* name;
    int pick;   // the drop-down entry chosen; -1 leaves the first
    bool ok;
    int channel;
  } cases[] = {
      {"the first as it opens", -1, true, 2},
      {"the second", 1, true, 3},
      {"cancel", 1, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSelectOutputDialog dialog(channels);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Select Output");
    const QLabel* label = dialog.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "Select Output Type");
    ASSERT_EQ(dialog.Combo()->count(), 2);
    EXPECT_EQ(dialog.Combo()->itemText(0).toStdString(), "Spreadsheet Output");
    test::WhenModalOpens<CSelectOutputDialog>([&c](CSelectOutputDialog& d) {
      if (c.pick >= 0) d.Combo()->setCurrentIndex(c.pick);
      if (c.ok) {
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
      } else {
        QTest::keyClick(&d, Qt::Key_Escape);
      }
    });
    EXPECT_EQ(dialog.exec(), c.ok ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(dialog.GetChannel(), c.channel);
  }
}

}  // namespace
}  // namespace qv
