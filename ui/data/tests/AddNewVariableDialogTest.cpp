#include "ui/data/AddNewVariableDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QTest>
#include <cfloat>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/database/DatasetFile.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/browser/VariableBrowserView.h"
#include "ui/browser/VariableDragList.h"
#include "ui/rules/browser/VariableListRules.h"

namespace qv {
namespace {

constexpr double kMissing = DBL_MAX;

// Three records of X1 (double) and GROUP (byte), with `reserve` bytes free.
std::unique_ptr<CEADDatabase> SmallDatabase(int reserve = 64) {
  return test::MakeFixtureDatabase("Small", {{"X1", "first", 'D'}, {"GROUP", "", 'B'}},
                                   {{1.5, 1}, {2, 0}, {kMissing, 3}}, reserve);
}

// The dialog on a database, open as its caller runs it, with the history it records.
struct Bench {
  std::unique_ptr<CEADDatabase> db;
  test::ShellPrompter prompter;
  std::vector<AddedVariableRecord> history;
  std::unique_ptr<AddNewVariableDialog> dialog;

  explicit Bench(std::unique_ptr<CEADDatabase> database = SmallDatabase()) : db(std::move(database)) {
    dialog = std::make_unique<AddNewVariableDialog>(
        *db, prompter, [this](const AddedVariableRecord& r) { history.push_back(r); });
    dialog->open();
  }
  void TypeName(const char* text) {
    dialog->NameEdit()->clear();
    QTest::keyClicks(dialog->NameEdit(), QString::fromLatin1(text));
  }
  void TypeDefinition(const char* text) {
    dialog->DefinitionEdit()->clear();
    QTest::keyClicks(dialog->DefinitionEdit(), QString::fromLatin1(text));
  }
};

void DoubleClick(QAbstractItemView& view, const QModelIndex& index) {
  view.scrollTo(index);
  const QPoint at = view.visualRect(index).center();
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
}

std::vector<std::string> Rows(const QAbstractItemModel& model) {
  std::vector<std::string> rows;
  for (int r = 0; r < model.rowCount(); ++r) rows.push_back(model.index(r, 0).data().toString().toStdString());
  return rows;
}

// The dialog's start: its caption, the lists, the size texts, the bytes left and the type
// at Float; a double-click on either list puts a blank and the entry after the definition.
TEST(AddNewVariableDialog, StartsWithItsListsAndDoubleClicksBuildTheDefinition) {
  Bench b;
  AddNewVariableDialog& d = *b.dialog;
  EXPECT_EQ(d.windowTitle().toStdString(), "Add New Variable");
  EXPECT_EQ(Rows(*d.VariableList()->model()), (std::vector<std::string>{"X1", "GROUP"}));
  EXPECT_EQ(Rows(*d.OperatorList()->model()),
            (std::vector<std::string>{"<", "<=", ">", ">=", "=", "<>", "+", "-", "*", "/", "%", "^", "log()",
                                      "log10()", "rand(0)"}));
  const char* texts[] = {"Byte", "Float", "Double"};
  const char* sizes[] = {"(1 byte)", "(4 bytes)", "(8 bytes)"};
  for (int choice = 0; choice < 3; ++choice) {
    EXPECT_EQ(d.TypeButton(choice)->text().toStdString(), texts[choice]);
    EXPECT_EQ(d.SizeText(choice)->text().toStdString(), sizes[choice]);
    EXPECT_TRUE(d.SizeText(choice)->isReadOnly());
  }
  EXPECT_TRUE(d.TypeButton(1)->isChecked());
  EXPECT_EQ(d.BytesLeftEdit()->text().toStdString(), "64");
  EXPECT_TRUE(d.BytesLeftEdit()->isReadOnly());

  QTest::keyClicks(d.DefinitionEdit(), QStringLiteral("2"));
  DoubleClick(*d.OperatorList(), d.OperatorList()->model()->index(8, 0));
  DoubleClick(*d.VariableList(), d.VariableList()->model()->index(0, 0));
  EXPECT_EQ(d.DefinitionEdit()->toPlainText().toStdString(), "2 * X1");
}

// OK refused: the message, the dialog stays open with the input (the name as OK trimmed
// and joined it), and after Cancel the dataset is byte for byte what it was and nothing
// went into the history.
TEST(AddNewVariableDialog, RefusalsKeepTheDialogAndCancelChangesNothing) {
  struct Case {
    const char* what;
    const char* name;
    const char* definition;
    std::string message;
    std::string nameShown;
  };
  const std::vector<Case> cases = {
      {"no name", "", "X1", "No Variable Name", ""},
      {"the first variable's name, typed in lower case", "x1", "GROUP", "Variable already exists", "X1"},
      {"no definition", " new one ", "", "No Definition", "NEW_ONE"},
      {"an unknown name", "NEWV", "X1 + Y9", "Variable Not Found", "NEWV"},
      {"unbalanced", "NEWV", "(X1", "Unbalanced Parentheses", "NEWV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    const std::vector<std::uint8_t> before = test::SavedBytes(*b.db);
    b.TypeName(c.name);
    b.TypeDefinition(c.definition);
    b.dialog->OkButton()->click();
    EXPECT_EQ(b.prompter.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(b.dialog->isVisible());
    EXPECT_EQ(b.dialog->NameEdit()->text().toStdString(), c.nameShown);
    EXPECT_EQ(b.dialog->DefinitionEdit()->toPlainText().toStdString(), c.definition);
    b.dialog->CancelButton()->click();
    EXPECT_FALSE(b.dialog->isVisible());
    EXPECT_EQ(b.dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(b.history.empty());
    EXPECT_EQ(test::SavedBytes(*b.db), before);
  }
}

// Enter never closes the dialog: in the name it does nothing, in the definition it
// starts a new line, which the definition may hold. The name types in upper case and the
// edits stop at their limits.
TEST(AddNewVariableDialog, EnterMakesALineBreakAndTheEditsKeepTheirLimits) {
  Bench b;
  AddNewVariableDialog& d = *b.dialog;
  QTest::keyClicks(d.NameEdit(), QStringLiteral("sum of x"));
  EXPECT_EQ(d.NameEdit()->text().toStdString(), "SUM OF X");
  QTest::keyClick(d.NameEdit(), Qt::Key_Return);
  EXPECT_TRUE(d.isVisible());
  QTest::keyClicks(d.DefinitionEdit(), QStringLiteral("X1 +"));
  QTest::keyClick(d.DefinitionEdit(), Qt::Key_Return);
  QTest::keyClick(d.DefinitionEdit(), Qt::Key_Enter);
  QTest::keyClicks(d.DefinitionEdit(), QStringLiteral("GROUP"));
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.DefinitionEdit()->toPlainText().toStdString(), "X1 +\n\nGROUP");
  EXPECT_TRUE(b.prompter.messages.empty());
  d.OkButton()->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(b.db->GetValue(0, 2), 2.5f);
  ASSERT_EQ(b.history.size(), 1u);
  EXPECT_EQ(b.history[0].name, "SUM_OF_X");
  EXPECT_EQ(b.history[0].source, "X1 +\n\nGROUP");

  Bench limits;
  QTest::keyClicks(limits.dialog->NameEdit(), QString(25, QLatin1Char('n')));
  QTest::keyClicks(limits.dialog->LabelEdit(), QString(35, QLatin1Char('l')));
  QTest::keyClicks(limits.dialog->DefinitionEdit(), QString(205, QLatin1Char('1')));
  EXPECT_EQ(limits.dialog->NameEdit()->text(), QString(20, QLatin1Char('N')));
  EXPECT_EQ(limits.dialog->LabelEdit()->text().size(), 30);
  EXPECT_EQ(limits.dialog->DefinitionEdit()->toPlainText().size(), 200);
}

// Accepted through the controls: the variable of the chosen type holds the definition's
// values; a variable the dataset refuses (no reserve left) closes the dialog without a
// change or a history record, and the caller is told nothing was added.
TEST(AddNewVariableDialog, OkAddsTheVariableOrLeavesTheDatasetAsItWas) {
  struct Case {
    const char* what;
    int reserve;
    int type;
    QDialog::DialogCode result;
    std::vector<std::string> messages;
    std::vector<double> values;
  };
  const std::string reserveExhausted =
      "Cannot add new variable.\nSave and reopen dataset. \nMaybe try increasing the New Variable Reserve \nfrom "
      "the data menu.";
  const std::vector<Case> cases = {
      {"a byte", 64, 0, QDialog::Accepted, {}, {1, kMissing, kMissing}},
      {"a double", 64, 2, QDialog::Accepted, {}, {1.5, kMissing, kMissing}},
      {"no reserve", 0, 2, QDialog::Rejected, {reserveExhausted}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b(SmallDatabase(c.reserve));
    const std::vector<std::uint8_t> before = test::SavedBytes(*b.db);
    b.TypeName("RATIO");
    QTest::keyClicks(b.dialog->LabelEdit(), QStringLiteral("X1 by group"));
    b.dialog->TypeButton(c.type)->click();
    b.TypeDefinition("X1 / GROUP");
    b.dialog->OkButton()->click();
    EXPECT_FALSE(b.dialog->isVisible());
    EXPECT_EQ(b.dialog->result(), c.result);
    EXPECT_EQ(b.prompter.messages, c.messages);
    if (c.values.empty()) {
      EXPECT_TRUE(b.history.empty());
      EXPECT_EQ(test::SavedBytes(*b.db), before);
      continue;
    }
    const int v = b.db->FindVariable("RATIO");
    ASSERT_EQ(v, 2);
    EXPECT_EQ(b.db->GetVariable(v)->GetType(), c.type == 0 ? 'B' : 'D');
    EXPECT_EQ(b.db->GetVariable(v)->GetLabel(), "X1 by group");
    for (int r = 0; r < 3; ++r) EXPECT_EQ(b.db->GetValue(r, v), c.values[static_cast<std::size_t>(r)]) << r;
    ASSERT_EQ(b.history.size(), 1u);
    EXPECT_EQ(b.history[0].type, c.type == 0 ? 'B' : 'D');
  }
}

// The browser's "New Variable" opens the dialog on the document's dataset; its OK marks
// the document changed, the list shows the new variable and the history holds it. A
// cancelled dialog leaves the document unchanged.
TEST(AddNewVariableDialog, TheBrowsersNewVariableCommandOpensItAndRefreshesTheList) {
  test::ExampleProgram p;
  CQvDoc& doc = p.app->Document();
  CEADDatabase& db = *doc.GetDatabase();
  VariableDragList& list = *p.frame->BrowserView()->List();
  const int rowsBefore = list.model()->rowCount();
  const int ses = db.FindVariable("SES");
  ASSERT_GE(ses, 0);
  const std::vector<std::uint8_t> before = test::SavedBytes(db);

  const auto runCommand = [&](const std::function<void(AddNewVariableDialog&)>& act) {
    bool opened = false;
    test::WhenModalOpens<AddNewVariableDialog>([&](AddNewVariableDialog& d) {
      opened = true;
      EXPECT_EQ(d.BytesLeftEdit()->text().toInt(), db.GetFreeReserve());
      EXPECT_EQ(d.VariableList()->model()->rowCount(), db.GetVariableCount());
      act(d);
    });
    const std::unique_ptr<QMenu> menu = list.MakeContextMenu(list.visualRect(list.model()->index(0, 0)).center());
    ASSERT_NE(menu, nullptr);
    // What the menu's exec hands back is carried out as the list does on a right click.
    const QAction* chosen = nullptr;
    for (const QAction* action : menu->actions()) {
      if (action->data().toInt() == variable_list_command::kNewVariable) chosen = action;
    }
    ASSERT_NE(chosen, nullptr);
    ASSERT_TRUE(chosen->isEnabled());
    list.Rules().OnCommand(chosen->data().toInt());
    EXPECT_TRUE(opened);
  };

  runCommand([](AddNewVariableDialog& d) { d.CancelButton()->click(); });
  EXPECT_FALSE(doc.IsModified());
  EXPECT_TRUE(doc.GetAddedVariables().empty());
  EXPECT_EQ(test::SavedBytes(db), before);

  runCommand([](AddNewVariableDialog& d) {
    QTest::keyClicks(d.NameEdit(), QStringLiteral("ses2"));
    QTest::keyClicks(d.DefinitionEdit(), QStringLiteral("SES * 2"));
    d.OkButton()->click();
  });
  EXPECT_TRUE(p.prompter.messages.empty());
  EXPECT_TRUE(doc.IsModified());
  const int added = db.FindVariable("SES2");
  ASSERT_GE(added, 0);
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) {
    const double x = db.GetValue(r, ses);
    ASSERT_EQ(db.GetValue(r, added), x == kMissing ? kMissing : static_cast<double>(static_cast<float>(x * 2))) << r;
  }
  ASSERT_EQ(doc.GetAddedVariables().size(), 1u);
  EXPECT_EQ(doc.GetAddedVariables()[0].source, "SES * 2");
  EXPECT_EQ(list.model()->rowCount(), rowsBefore + 1);
  bool listed = false;
  for (int r = 0; r < list.model()->rowCount(); ++r) listed |= list.model()->index(r, 0).data() == QStringLiteral("SES2");
  EXPECT_TRUE(listed);
}

// --- On the screen ----------------------------------------------------------------------------

TEST(AddNewVariableDialogOnScreen, Picture) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  AddNewVariableDialog d(*p.app->Document().GetDatabase(), p.prompter, {}, p.frame);
  d.show();
  QTest::keyClicks(d.NameEdit(), QStringLiteral("ses2"));
  QTest::keyClicks(d.LabelEdit(), QStringLiteral("Twice SES"));
  QTest::keyClicks(d.DefinitionEdit(), QStringLiteral("SES * 2"));
  test::WaitUntilDrawn(d);
  test::SaveScreen(d.frameGeometry(), "dialog-add-new-variable");
  // Tab goes down the dialog in reading order; within the type group the arrow keys move.
  d.NameEdit()->setFocus();
  std::vector<std::string> order;
  for (int i = 0; i < 10; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order.push_back(QApplication::focusWidget()->objectName().toStdString());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"label", "type0", "definition", "variables", "operators", "ok", "cancel",
                                             "name", "label", "type0"}));
}

}  // namespace
}  // namespace qv
