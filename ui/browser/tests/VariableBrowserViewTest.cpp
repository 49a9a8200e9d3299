// The dataset browser's view: its tabs and search bar driven through their controls, the
// kind filter, its bond with the document, the tests' pane, the refusals while a run is
// current, and the browser in the main window with the View menu's filters.

#include "ui/browser/VariableBrowserView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>

#include "app/QvDoc.h"
#include "tests/support/BrowserDatabaseFixture.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "ui/browser/SearchEdit.h"
#include "ui/browser/tests/BrowserTestSupport.h"

namespace qv {
namespace {

namespace cmd = variable_list_command;

// How many of the first `count` browser variables a filter shows.
int Shown(int count, int mask) {
  int n = 0;
  for (int i = 0; i < count; ++i) n += (test::BrowserVariable(i).kindBit & mask) != 0 ? 1 : 0;
  return n;
}

std::string Selected(VariableListCtrl& list) {
  const std::vector<int> rows = list.SelectedRows();
  if (rows.empty()) return "(none)";
  EXPECT_EQ(rows.size(), 1u);
  return std::string(list.Rules().Text(rows.front(), 0));
}

QLineEdit* OpenEditor(VariableListCtrl& list, int row) {
  list.setCurrentIndex(list.model()->index(row, 0));
  QTest::keyClick(&list, Qt::Key_F2);
  for (QLineEdit* edit : list.viewport()->findChildren<QLineEdit*>()) {
    if (edit->isVisible()) return edit;
  }
  return nullptr;
}

TEST(CQvVarList, OpensOnUserAndDesignVariablesWithItsSearchBar) {
  test::BrowserDoc b(test::MakeBrowserDatabase(5000));
  CQvVarList& view = *b.view;
  ASSERT_EQ(view.Tabs()->count(), 2);
  EXPECT_EQ(view.Tabs()->tabText(0), QStringLiteral("Variables"));
  EXPECT_EQ(view.Tabs()->tabText(1), QStringLiteral("Tests"));
  EXPECT_EQ(view.Tabs()->currentIndex(), 0);
  EXPECT_EQ(view.FilterMask(), 3);
  EXPECT_TRUE(view.IsFilterOn(1));
  EXPECT_TRUE(view.IsFilterOn(2));
  EXPECT_FALSE(view.IsFilterOn(4));
  EXPECT_FALSE(view.IsFilterOn(8));
  EXPECT_EQ(view.Database(), &b.Db());
  EXPECT_EQ(b.List().model()->rowCount(), Shown(5000, 3));
  EXPECT_EQ(view.SearchForLabel()->text(), QStringLiteral("Search for:"));
  EXPECT_EQ(view.InLabel()->text(), QStringLiteral("in:"));
  EXPECT_EQ(view.NamesButton()->text(), QStringLiteral("Names"));
  EXPECT_EQ(view.DescriptionsButton()->text(), QStringLiteral("Descriptions"));
  EXPECT_EQ(view.FindNextButton()->text(), QStringLiteral("Find Next"));
  EXPECT_TRUE(view.NamesButton()->isChecked());
  EXPECT_FALSE(view.DescriptionsButton()->isChecked());
  EXPECT_TRUE(view.FindNextButton()->isHidden());
  EXPECT_TRUE(view.SearchField()->isVisible());
  // The search bar sits under the list, the field right of its caption.
  EXPECT_GT(view.SearchField()->mapTo(&view, QPoint(0, 0)).y(),
            b.List().mapTo(&view, QPoint(0, b.List().height())).y() - 1);
  EXPECT_GT(view.SearchField()->x(), view.SearchForLabel()->x() + view.SearchForLabel()->width() - 1);
}

// A filter refills the list and keeps the top row's index, though another variable may
// stand there now.
TEST(CQvVarList, AFilterKeepsTheTopRowsIndex) {
  test::BrowserDoc b(test::MakeBrowserDatabase(5000));
  CQvVarList& view = *b.view;
  b.List().ScrollToRow(100);
  ASSERT_EQ(b.List().TopRow(), 100);
  const std::string before(b.List().Rules().Text(100, 0));
  struct Step {
    int bit;
    int mask;
  };
  for (const Step& s : {Step{4, 7}, Step{8, 15}, Step{1, 14}, Step{4, 10}, Step{1, 11}, Step{8, 3}}) {
    SCOPED_TRACE(s.mask);
    view.ToggleFilter(s.bit);
    EXPECT_EQ(view.FilterMask(), s.mask);
    EXPECT_EQ(b.List().model()->rowCount(), Shown(5000, s.mask));
    EXPECT_EQ(b.List().TopRow(), 100);
  }
  EXPECT_EQ(b.List().Rules().Text(100, 0), before);
  view.ToggleFilter(4);
  EXPECT_NE(b.List().Rules().Text(100, 0), before);
  EXPECT_EQ(b.List().TopRow(), 100);
}

TEST(CQvVarList, EveryKeyReleasedInTheFieldSearchesTheNamesFromTheTop) {
  test::BrowserDoc b(test::MakeBrowserDatabase(5000));
  SearchEdit& field = *b.view->SearchField();
  struct Key {
    char key;
    const char* selected;
  };
  // V00030 is an item, which the list does not show.
  for (const Key& k : {Key{'v', "V00000"}, Key{'0', "V00000"}, Key{'0', "V00000"}, Key{'0', "V00000"},
                       Key{'3', "V00031"}, Key{'9', "V00039"}, Key{'x', "(none)"}}) {
    QTest::keyClick(&field, k.key);
    EXPECT_EQ(Selected(b.List()), k.selected) << field.text().toStdString();
  }
  EXPECT_EQ(field.text(), QStringLiteral("v00039x"));
  QTest::keyClick(&field, Qt::Key_Backspace);
  EXPECT_EQ(Selected(b.List()), "V00039");
  EXPECT_EQ(b.List().TopRow(), test::RowOf(b.List(), "V00039"));
}

TEST(CQvVarList, DescriptionsShowFindNextWhichContinuesToTheEndAndThenFromTheTop) {
  test::BrowserDoc b(test::MakeBrowserDatabase(5000));
  CQvVarList& view = *b.view;
  QTest::mouseClick(view.DescriptionsButton(), Qt::LeftButton);
  ASSERT_TRUE(view.DescriptionsButton()->isChecked());
  EXPECT_FALSE(view.FindNextButton()->isHidden());
  QTest::keyClicks(view.SearchField(), QStringLiteral("label v0001"));
  EXPECT_EQ(Selected(b.List()), "V00010");
  // V00012 to V00014 are not shown, and V00017 has no label.
  for (const char* next : {"V00011", "V00015", "V00016", "V00018", "V00019", "(none)", "V00010"}) {
    QTest::mouseClick(view.FindNextButton(), Qt::LeftButton);
    EXPECT_EQ(Selected(b.List()), next);
  }
  QTest::mouseClick(view.NamesButton(), Qt::LeftButton);
  EXPECT_TRUE(view.FindNextButton()->isHidden());
  // The same text now searched among the names, from the top.
  EXPECT_EQ(Selected(b.List()), "(none)");
}

TEST(CQvVarList, AnEmptyFieldSearchesNothing) {
  test::BrowserDoc b(test::MakeBrowserDatabase(200));
  CQvVarList& view = *b.view;
  b.List().selectRow(5);
  const std::string chosen = Selected(b.List());
  QTest::mouseClick(view.DescriptionsButton(), Qt::LeftButton);
  EXPECT_FALSE(view.FindNextButton()->isHidden());
  QTest::mouseClick(view.FindNextButton(), Qt::LeftButton);
  QTest::mouseClick(view.NamesButton(), Qt::LeftButton);
  EXPECT_TRUE(view.FindNextButton()->isHidden());
  EXPECT_EQ(Selected(b.List()), chosen);
  EXPECT_EQ(b.List().Rules().LastHit(), -1);
}

TEST(CQvVarList, TheTestsTabHidesTheWholeSearchBar) {
  test::BrowserDoc b(test::MakeBrowserDatabase(200));
  CQvVarList& view = *b.view;
  for (bool descriptions : {true, false}) {
    SCOPED_TRACE(descriptions ? "descriptions" : "names");
    QTest::mouseClick(descriptions ? view.DescriptionsButton() : view.NamesButton(), Qt::LeftButton);
    view.Tabs()->setCurrentIndex(1);
    EXPECT_TRUE(view.TestsWidget()->isVisible());
    for (QWidget* w : std::initializer_list<QWidget*>{&b.List(), view.SearchField(), view.SearchForLabel(),
                                                      view.InLabel(), view.NamesButton(), view.DescriptionsButton(),
                                                      view.FindNextButton()}) {
      EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
    }
    view.Tabs()->setCurrentIndex(0);
    EXPECT_TRUE(b.List().isVisible());
    EXPECT_TRUE(view.SearchField()->isVisible());
    EXPECT_EQ(view.FindNextButton()->isVisible(), descriptions);
  }
}

TEST(CQvVarList, TheTestsPaneIsFilledAndEmptiedWithTheList) {
  std::vector<std::string> calls;  // outlives the view, which empties the pane as it goes
  test::BrowserDoc b(test::MakeBrowserDatabase(40));
  CQvVarList& view = *b.view;
  auto* tree = new QLabel(QStringLiteral("tests"));
  view.SetTestsPane({tree, [&](CEADDatabase* db) { calls.push_back(db == &b.Db() ? "fill" : "fill other"); },
                     [&] { calls.push_back("clear"); }});
  EXPECT_EQ(view.Tabs()->widget(1), tree);
  EXPECT_EQ(view.Tabs()->tabText(1), QStringLiteral("Tests"));
  view.RefreshLists();
  view.ToggleFilter(8);
  view.ClearDatabase();
  EXPECT_EQ(view.List()->model()->rowCount(), 0);
  view.RefreshLists();  // nothing shown: nothing to do
  view.SetDatabase(&b.Db());
  EXPECT_EQ(calls, (std::vector<std::string>{"fill", "clear", "fill", "clear", "fill", "clear", "clear", "fill"}));
}

// The document's view: closing its database empties the browser, opening one fills it.
TEST(CQvVarList, FollowsTheDocumentsDatabase) {
  test::BrowserDoc b(test::MakeBrowserDatabase(40));
  const std::filesystem::path file = b.doc.GetPathName();
  ASSERT_TRUE(b.doc.CloseDatabase());
  EXPECT_EQ(b.view->Database(), nullptr);
  EXPECT_EQ(b.List().model()->rowCount(), 0);
  ASSERT_TRUE(b.doc.OnOpenDocument(file));
  EXPECT_EQ(b.view->Database(), b.doc.GetDatabase());
  EXPECT_EQ(b.List().model()->rowCount(), Shown(40, 3));
}

// While a run is current the browser takes no edit: a rename and the Delete key are
// refused with their messages, and the menu offers "Set Replicate Weights" only, which
// refuses too.
TEST(CQvVarList, TakesNoEditWhileARunIsCurrent) {
  test::BrowserDoc b(test::MakeBrowserDatabase(40));
  VariableDragList& list = b.List();
  b.run.active = true;

  QLineEdit* editor = OpenEditor(list, 2);
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("NEWNAME"));
  test::Commit(*editor);
  EXPECT_EQ(b.Db().GetVariableName(2), "V00002");
  EXPECT_EQ(list.Rules().Text(2, 0), "V00002");

  list.selectRow(1);
  QTest::keyClick(&list, Qt::Key_Delete);
  EXPECT_EQ(b.Db().GetVariableName(1), "V00001");

  const std::unique_ptr<QMenu> menu = list.MakeContextMenu(list.visualRect(list.model()->index(1, 1)).center());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(test::EnabledCommands(*menu), std::vector<int>{cmd::kSetReplicateWeights});
  list.Rules().OnCommand(cmd::kSetReplicateWeights);

  EXPECT_EQ(b.prompter.messages, (std::vector<std::string>{"Cannot rename variables while database is in use",
                                                           "Cannot change variables while database is in use",
                                                           "Cannot change variables while database is in use"}));
  EXPECT_TRUE(b.prompter.questions.empty());
  EXPECT_FALSE(b.doc.IsModified());

  // Once the run is over the same rename goes through.
  b.run.active = false;
  editor = OpenEditor(list, 2);
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("NEWNAME"));
  test::Commit(*editor);
  EXPECT_EQ(b.Db().GetVariableName(2), "NEWNAME");
}

// A database shown for extraction takes no edit until the next database is shown.
TEST(CQvVarList, EditingOffLastsUntilTheNextDatabase) {
  test::BrowserDoc b(test::MakeBrowserDatabase(40));
  b.view->SetEditing(false);
  QLineEdit* editor = OpenEditor(b.List(), 0);
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("X"));
  test::Commit(*editor);
  EXPECT_EQ(b.Db().GetVariableName(0), "V00000");
  EXPECT_EQ(b.prompter.messages, std::vector<std::string>{"Cannot rename variables while database is in use"});
  b.view->SetDatabase(&b.Db());
  editor = OpenEditor(b.List(), 0);
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("X"));
  test::Commit(*editor);
  EXPECT_EQ(b.Db().GetVariableName(0), "X");
}

// The main window: the browser in its left pane shows the example's user and design
// variables; the View menu's entries toggle its filter and carry its check marks.
TEST(CQvVarList, TheMainWindowsBrowserFollowsTheViewMenu) {
  test::ExampleProgram p;
  CQvVarList& view = *p.frame->BrowserView();
  auto* splitter = qobject_cast<QSplitter*>(p.frame->centralWidget());
  ASSERT_NE(splitter, nullptr);
  EXPECT_EQ(splitter->widget(0), &view);
  const CEADDatabase& db = *p.app->Document().GetDatabase();
  const auto count = [&](int mask) {
    int n = 0;
    for (int i = 0; i < db.GetVariableCount(); ++i) {
      const CVariable& v = *db.GetVariable(i);
      const int bit = v.GetKind() == kKindUser ? (v.GetDesignFlags() != 0 ? 2 : 1) : v.GetKind() == kKindSystem ? 4 : 8;
      n += (bit & mask) != 0 ? 1 : 0;
    }
    return n;
  };
  EXPECT_EQ(view.List()->model()->rowCount(), count(3));
  EXPECT_GT(count(8), 0);
  const std::pair<int, int> entries[] = {{32848, 1}, {32847, 2}, {32846, 4}, {32850, 8}};
  for (const auto& [id, bit] : entries) {
    SCOPED_TRACE(id);
    QAction* action = p.frame->FindAction(id);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->isChecked(), view.IsFilterOn(bit));
    action->trigger();
    EXPECT_EQ(action->isChecked(), view.IsFilterOn(bit));
    EXPECT_EQ(p.frame->Rules().GetFilter(), view.FilterMask());
    EXPECT_EQ(view.List()->model()->rowCount(), count(view.FilterMask()));
  }
  EXPECT_EQ(view.FilterMask(), 3 ^ 15);
  EXPECT_TRUE(p.prompter.messages.empty());
}

// A variable dropped in the browser changes the document: it is marked changed and the
// browser lists the variables left; closing the database empties the browser.
TEST(CQvVarList, ADropInTheMainWindowMarksTheDocumentChanged) {
  test::ExampleProgram p;
  CQvVarList& view = *p.frame->BrowserView();
  VariableDragList& list = *view.List();
  CQvDoc& doc = p.app->Document();
  ASSERT_FALSE(doc.IsModified());
  const int rows = list.model()->rowCount();
  list.selectRow(test::RowOf(list, "BOOKS"));
  p.prompter.answers = {true};
  QTest::keyClick(&list, Qt::Key_Delete);
  EXPECT_EQ(p.prompter.questions, std::vector<std::string>{"Do you really want to drop BOOKS?"});
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.GetDatabase()->FindVariable("BOOKS"), -1);
  EXPECT_EQ(list.model()->rowCount(), rows - 1);
  EXPECT_EQ(test::RowOf(list, "BOOKS"), -1);

  // A change the browser was not told of shows once the main window refreshes it; the
  // document is not marked for it.
  doc.SetModifiedFlag(false);
  ASSERT_EQ(doc.GetDatabase()->RenameVariable(doc.GetDatabase()->FindVariable("SES"), "STATUS"), 1);
  EXPECT_EQ(test::RowOf(list, "STATUS"), -1);
  p.frame->OnRefreshBrowser();
  EXPECT_GE(test::RowOf(list, "STATUS"), 0);
  EXPECT_EQ(test::RowOf(list, "SES"), -1);
  EXPECT_FALSE(doc.IsModified());

  // Closed without the question whether to save the change.
  doc.SetModifiedFlag(false);
  p.frame->OnCommand(document_command::kCloseDatabase);
  EXPECT_EQ(view.Database(), nullptr);
  EXPECT_EQ(list.model()->rowCount(), 0);
}

}  // namespace
}  // namespace qv
