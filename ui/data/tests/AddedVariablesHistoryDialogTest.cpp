/*
 * Tests the history dialog through the running example program: variables are derived with Add New
 * Variable, the history is opened by its menu command, and the output file, document and dataset
 * are then compared. The dialogs are modal, so a test first registers with WhenModalOpens what to
 * do in a dialog and only then starts the command that opens it. Session bundles the program with
 * those two steps, Derive and Browse; the last test builds its records by hand for a picture and
 * checks the Tab order.
 */
#include "ui/data/AddedVariablesHistoryDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/database/DatasetFile.h"
#include "estimation/output/OutputManager.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "ui/browser/VariableBrowserView.h"
#include "ui/browser/VariableDragList.h"
#include "ui/data/AddNewVariableDialog.h"
#include "ui/sheets/OutputChannelCombo.h"

namespace qv {
namespace {

constexpr int kBrowseDerivedVariables = 32915;

std::vector<std::vector<std::string>> Rows(const QTreeWidget& list) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < list.topLevelItemCount(); ++r) {
    const QTreeWidgetItem* item = list.topLevelItem(r);
    rows.push_back({item->text(0).toStdString(), item->text(1).toStdString()});
  }
  return rows;
}

void ClickRow(QTreeWidget& list, int row) {
  // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the
  // list widget itself.
  const QPoint at = list.visualItemRect(list.topLevelItem(row)).center();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
}

std::string FileText(const std::filesystem::path& path) {
  // Binary mode keeps the carriage returns, which the expected text spells out.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The example program with variables derived through the browser's dialog.
struct Session {
  test::ExampleProgram p;
  CQvDoc& doc = p.app->Document();

  void Derive(const char* name, const char* label, const char* definition) {
    test::WhenModalOpens<AddNewVariableDialog>([&](AddNewVariableDialog& d) {
      QTest::keyClicks(d.NameEdit(), QString::fromLatin1(name));
      QTest::keyClicks(d.LabelEdit(), QString::fromLatin1(label));
      // Double, unlike the Float the dialog starts with, so a test can tell whether the type is
      // carried over from the record.
      d.TypeButton(2)->click();
      QTest::keyClicks(d.DefinitionEdit(), QString::fromLatin1(definition));
      d.OkButton()->click();
    });
    p.frame->BrowserView()->Dialogs().newVariable(*doc.GetDatabase());
  }
  // Runs the menu command with `act` given the history dialog once it opens.
  bool Browse(const std::function<void(AddedVariablesHistoryDialog&)>& act) {
    // Stays false when the command opens no history dialog, which the caller can then assert on.
    bool opened = false;
    test::WhenModalOpens<AddedVariablesHistoryDialog>([&](AddedVariablesHistoryDialog& d) {
      opened = true;
      act(d);
    });
    QAction* command = p.frame->FindAction(kBrowseDerivedVariables);
    EXPECT_NE(command, nullptr);
    p.frame->UpdateCommandUi();
    EXPECT_TRUE(command->isEnabled());
    command->trigger();
    return opened;
  }
};

// The dialog lists the session's variables by name with their labels and the user
// picture; "Output All" writes the history, oldest first under its title and headings, to
// the chosen channel and shows it, and the dialog stays open; Cancel changes nothing.
TEST(AddedVariablesHistoryDialog, ListsTheHistoryAndWritesItToTheChosenChannel) {
  Session s;
  s.Derive("zscore", "Z of SES", "SES / 2");
  // Derived second but first by name, so the sorted list and the oldest-first file show different
  // orders. The empty label is replaced by the name, as the expected rows show.
  s.Derive("a_first", "", "SES + 1");
  // Deriving marks the document changed; clearing the flag and saving the bytes only now leaves
  // later differences to the history dialog alone.
  s.doc.SetModifiedFlag(false);
  const std::vector<std::uint8_t> before = test::SavedBytes(*s.doc.GetDatabase());

  const bool opened = s.Browse([&](AddedVariablesHistoryDialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "History of variables added");
    EXPECT_EQ(d.List()->headerItem()->text(0).toStdString(), "Variable");
    EXPECT_EQ(d.List()->headerItem()->text(1).toStdString(), "Label");
    EXPECT_GE(d.List()->columnWidth(0), 70);
    // The label column fills what the dialog leaves it, at least its width.
    EXPECT_GE(d.List()->columnWidth(1), 400);
    EXPECT_EQ(Rows(*d.List()), (std::vector<std::vector<std::string>>{{"A_FIRST", "A_FIRST"}, {"ZSCORE", "Z of SES"}}));
    EXPECT_FALSE(d.List()->topLevelItem(0)->icon(0).isNull());
    // The last channel is picked here; below it is looked up as the plain-text one, which ties the
    // test to that order.
    d.Combo()->setCurrentIndex(d.Combo()->count() - 1);
    d.OutputAllButton()->click();
    EXPECT_TRUE(d.isVisible());
    d.CancelButton()->click();
  });
  ASSERT_TRUE(opened);
  EXPECT_TRUE(s.p.prompter.messages.empty());
  const OutputChannel* channel = s.p.app->GetOutputManager()->FindChannel(s.p.PlainText());
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(s.p.shownFiles, std::vector<std::filesystem::path>{channel->GetPath()});
  const std::string text = FileText(channel->GetPath());
  EXPECT_TRUE(text.starts_with("Record of variables added during session on ")) << text.substr(0, 200);
  const std::string body =
      "Variable Name\tVariable Label\tVariable Source Code\t\r\n"
      "ZSCORE\tZ of SES\tSES / 2\t\r\n"
      "A_FIRST\tA_FIRST\tSES + 1\t\r\n";
  // Searching for heading and rows as one string also proves their order and that nothing stands
  // between them.
  EXPECT_NE(text.find(body), std::string::npos) << text;
  EXPECT_FALSE(s.doc.IsModified());
  EXPECT_EQ(test::SavedBytes(*s.doc.GetDatabase()), before);
}

// A click on a row opens Add New Variable pre-filled from its record, the type back at
// Float: the same name is refused, a new one is added as a float, the document marked
// changed and the browser shows it. Cancelling the second dialog changes nothing.
TEST(AddedVariablesHistoryDialog, AClickedRecordReopensAddNewVariablePrefilled) {
  Session s;
  s.Derive("twice", "Twice SES", "SES * 2");
  CEADDatabase& db = *s.doc.GetDatabase();
  s.doc.SetModifiedFlag(false);
  const std::vector<std::uint8_t> before = test::SavedBytes(db);

  // Cancelled in Add New Variable: nothing changes.
  test::WhenModalOpens<AddedVariablesHistoryDialog>([](AddedVariablesHistoryDialog& d) {
    // Registered before the click, because the click leads to the modal Add New Variable and its
    // handler must be waiting by then.
    test::WhenModalOpens<AddNewVariableDialog>([](AddNewVariableDialog& n) { n.CancelButton()->click(); });
    ClickRow(*d.List(), 0);
  });
  s.p.frame->OnCommand(kBrowseDerivedVariables);
  EXPECT_FALSE(s.doc.IsModified());
  EXPECT_EQ(test::SavedBytes(db), before);
  EXPECT_EQ(s.doc.GetAddedVariables().size(), 1u);

  // Filled inside the handler and checked after the command returns; if the second dialog never
  // opens, the fields stay empty and the checks fail.
  struct Shown {
    std::string name, label, definition;
    bool floatChecked = false;
  } shown;
  test::WhenModalOpens<AddedVariablesHistoryDialog>([&](AddedVariablesHistoryDialog& d) {
    test::WhenModalOpens<AddNewVariableDialog>([&](AddNewVariableDialog& n) {
      shown = {n.NameEdit()->text().toStdString(), n.LabelEdit()->text().toStdString(),
               n.DefinitionEdit()->toPlainText().toStdString(), n.TypeButton(1)->isChecked()};
      n.OkButton()->click();  // the name is taken
      EXPECT_TRUE(n.isVisible());
      // keyClicks adds to what is there, so the pre-filled name goes first. The label is left
      // alone, which is why THRICE ends up with "Twice SES".
      n.NameEdit()->clear();
      QTest::keyClicks(n.NameEdit(), QStringLiteral("thrice"));
      n.DefinitionEdit()->setPlainText(QStringLiteral("SES * 3"));
      n.OkButton()->click();
    });
    ClickRow(*d.List(), 0);
  });
  s.p.frame->OnCommand(kBrowseDerivedVariables);
  EXPECT_EQ(shown.name, "TWICE");
  EXPECT_EQ(shown.label, "Twice SES");
  EXPECT_EQ(shown.definition, "SES * 2");
  // TWICE was derived as Double, so a checked Float shows that the type is not taken from the
  // record.
  EXPECT_TRUE(shown.floatChecked);
  EXPECT_EQ(s.p.prompter.messages, std::vector<std::string>{"Variable already exists"});
  EXPECT_TRUE(s.doc.IsModified());
  const int thrice = db.FindVariable("THRICE");
  ASSERT_GE(thrice, 0);
  EXPECT_EQ(db.GetVariable(thrice)->GetType(), 'F');
  EXPECT_EQ(db.GetVariable(thrice)->GetLabel(), "Twice SES");
  ASSERT_EQ(s.doc.GetAddedVariables().size(), 2u);
  EXPECT_EQ(s.doc.GetAddedVariables()[1].name, "THRICE");
  EXPECT_EQ(s.doc.GetAddedVariables()[1].type, 'F');
  bool listed = false;
  const QAbstractItemModel& rows = *s.p.frame->BrowserView()->List()->model();
  for (int r = 0; r < rows.rowCount(); ++r) listed |= rows.index(r, 0).data() == QStringLiteral("THRICE");
  EXPECT_TRUE(listed);
}

// --- On the screen ----------------------------------------------------------------------------

TEST(AddedVariablesHistoryDialogOnScreen, Picture) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  // One record of each type; HIGH_SCORE_GROUP_ONE has 20 characters, the most the name edit of Add
  // New Variable takes, so the picture shows the longest case.
  std::vector<AddedVariableRecord> records(3);
  records[0].Set("TWICE_SES", "Twice the SES index", 'F', "SES * 2");
  records[1].Set("HIGH_SCORE_GROUP_ONE", "High scorers, first group", 'B', "SES > 1");
  records[2].Set("LOG_WT", "LOG_WT", 'D', "log(WT)");
  AddedVariablesHistoryDialog d(records, *p.app->GetOutputManager(), {p.prompter}, p.frame);
  d.show();
  test::WaitUntilDrawn(d);
  test::SaveScreen(d.frameGeometry(), "dialog-added-variables-history");
  d.List()->setFocus();
  // Each Tab starts from the widget the last one reached, so one wrong stop also upsets the checks
  // after it.
  for (QWidget* next : std::vector<QWidget*>{d.Combo(), d.OutputAllButton(), d.CancelButton()}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
}

}  // namespace
}  // namespace qv
