// The variable list as a window, driven through its own controls offscreen: the header's
// sorting, the search's selection and scrolling, renaming in place with F2 and a
// double-click, the Delete key, and the right-click menu with its enabling and commands.

#include "ui/browser/VariableListCtrl.h"

#include <gtest/gtest.h>

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <memory>

#include "tests/support/BrowserDatabaseFixture.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/GuiTestSupport.h"
#include "ui/browser/tests/BrowserTestSupport.h"

namespace qv {
namespace {

namespace cmd = variable_list_command;

// A list on its own over a database, with scripted answers and a run switch; its view
// reloads from the database when told to, as the browser does.
struct ListWindow {
  test::ShellPrompter prompter;
  bool running = false;
  // Counts the calls the list makes to its change callback, so a test can tell how many drops
  // reached the database and not just that the view was refilled.
  int databaseChanges = 0;
  std::unique_ptr<CEADDatabase> db;
  // Declared last and so destroyed first: its callbacks reach running, databaseChanges and db
  // through this, and those have to outlive it.
  std::unique_ptr<VariableListCtrl> list;

  explicit ListWindow(std::unique_ptr<CEADDatabase> database) : db(std::move(database)) {
    // The callbacks capture this, so a ListWindow has to stay where it was built. The reload
    // callback also goes through list, which is still null until this assignment is done, so it
    // may not run during construction. It asks the rules for the current mask, so a refill keeps
    // the filter in force.
    list = std::make_unique<VariableListCtrl>(VariableListRules::Services{
        prompter, [this] { return running; }, [this] { ++databaseChanges; },
        [this] { list->FillFromDatabase(db.get(), list->Rules().FilterMask()); }});
    list->SetLayout(1, BrowserItemRecord::kAnyVariable);
    list->FillFromDatabase(db.get(), 3);
    list->resize(640, 300);
    list->show();
    // The tests click at positions taken from the laid-out rows and headings, so the window has to
    // be up first. EXPECT is used because the ASSERT macros return from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(list.get()));
  }

  // The in-place editor that is open.
  QLineEdit* Editor() const {
    // The view makes its editors children of the viewport, and a closed one can linger hidden
    // until the event loop deletes it, so the visible one is picked. With no editor open the
    // result is null, which callers assert on before using it.
    for (QLineEdit* edit : list->viewport()->findChildren<QLineEdit*>()) {
      if (edit->isVisible()) return edit;
    }
    return nullptr;
  }

  // The centre of a cell in viewport coordinates, which is why the simulated mouse events go to
  // the viewport and not to the list itself.
  QPoint RowPoint(int row, int column = 0) const {
    return list->visualRect(list->model()->index(row, column)).center();
  }
  // Names come in the order SelectedRows gives, not in the order of the clicks: rows 4, 0 and 2
  // clicked in turn read back as beta, GAMMA, delta.
  std::vector<std::string> Selected() {
    std::vector<std::string> names;
    for (int row : list->SelectedRows()) names.emplace_back(list->Rules().Text(row, 0));
    return names;
  }
};

// The position in this table is the variable's index in the database: beta is 0, Alpha 1, GAMMA 2,
// alpha2 3 and delta 4. The mixed case matters, since a plain byte comparison would put GAMMA
// before alpha2, and the three variables that share 'D' give the format sort its ties.
std::unique_ptr<CEADDatabase> Lettered() {
  return test::MakeFixtureDatabase("Lettered",
                                   {{"beta", "Second group", 'D'},
                                    {"Alpha", "first group", 'B'},
                                    {"GAMMA", "", 'F'},
                                    {"alpha2", "Second group", 'D'},
                                    {"delta", "school weight", 'D'}},
                                   {}, 8);
}

TEST(VariableListCtrl, HeadingClicksSortAndShowTheDirection) {
  ListWindow w(Lettered());
  QHeaderView* header = w.list->horizontalHeader();
  EXPECT_FALSE(header->isSortIndicatorShown());
  struct Click {
    int column;
    Qt::SortOrder order;
    std::vector<std::string> names;
  };
  // The rounds build on one another. A second click on the name column turns the order round, and
  // a click on another column starts ascending again. Names sort without regard to case. Ties keep
  // the order they had: beta, alpha2 and delta share a format, and after the descending name sort
  // they stand as delta, beta, alpha2, which is how they appear under the format sort.
  for (const Click& c : {Click{0, Qt::AscendingOrder, {"Alpha", "alpha2", "beta", "delta", "GAMMA"}},
                         Click{0, Qt::DescendingOrder, {"GAMMA", "delta", "beta", "alpha2", "Alpha"}},
                         Click{3, Qt::AscendingOrder, {"Alpha", "GAMMA", "delta", "beta", "alpha2"}}}) {
    // The middle of the heading, well away from its edges, where a press would start resizing the
    // column instead of sorting.
    const int x = header->sectionViewportPosition(c.column) + header->sectionSize(c.column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    EXPECT_EQ(test::Names(*w.list), c.names);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), c.column);
    EXPECT_EQ(header->sortIndicatorOrder(), c.order);
  }
  // A fill lists the variables in their order again, with no column sorted.
  w.list->FillFromDatabase(w.db.get(), 3);
  EXPECT_FALSE(header->isSortIndicatorShown());
  EXPECT_EQ(test::Names(*w.list), (std::vector<std::string>{"beta", "Alpha", "GAMMA", "alpha2", "delta"}));
}

TEST(VariableListCtrl, ColumnsFitTheirHeadingsAndTheNames) {
  ListWindow w(Lettered());
  QHeaderView* header = w.list->horizontalHeader();
  // The bounds are measured with the widgets' own fonts, so they hold for whatever font the
  // platform supplies.
  for (int c = 0; c < 4; ++c) {
    const QString title = w.list->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_GT(w.list->columnWidth(c), header->fontMetrics().horizontalAdvance(title) + 16) << title.toStdString();
  }
  EXPECT_GE(w.list->columnWidth(0), 16 + w.list->fontMetrics().horizontalAdvance(QStringLiteral("MMMMMMMM")));
}

// A search selects the one row it finds and puts it at the top; a search that finds
// nothing leaves nothing selected.
TEST(VariableListCtrl, SearchSelectsTheRowFoundAndScrollsItToTheTop) {
  ListWindow w(test::MakeBrowserDatabase(5000));
  // A selection made beforehand shows that a search replaces what was selected instead of adding
  // to it.
  w.list->selectRow(3);
  struct Step {
    const char* text;
    bool byName;
    bool continued;
    const char* found;
  };
  // The order of the steps matters. The continued search goes on from the V02000 found just before
  // and reaches V02002. The failing search then has a selection to clear, and the last one finds
  // V00000 far above the earlier hits, so a search that is not continued starts from the top. The
  // lower-case texts match upper-case names.
  for (const Step& s : {Step{"v0123", true, false, "V01231"}, Step{"V03", true, false, "V03000"},
                        Step{"label v0200", false, false, "V02000"}, Step{"label v0200", false, true, "V02002"},
                        Step{"zzz", true, false, nullptr}, Step{"v000", true, false, "V00000"}}) {
    SCOPED_TRACE(s.text);
    w.list->Rules().SetSearchByName(s.byName);
    const int hit = w.list->Search(s.text, s.continued);
    if (s.found == nullptr) {
      EXPECT_EQ(hit, -1);
      EXPECT_TRUE(w.Selected().empty());
      continue;
    }
    EXPECT_EQ(hit, test::RowOf(*w.list, s.found));
    EXPECT_EQ(w.Selected(), std::vector<std::string>{s.found});
    EXPECT_EQ(w.list->currentIndex().row(), hit);
    // This needs enough rows below the hit. Near the end of the list the view stops at its last
    // page and the row could not reach the top, so keep new search texts away from the last
    // variables.
    EXPECT_EQ(w.list->TopRow(), hit);
  }
}

TEST(VariableListCtrl, F2AndADoubleClickRenameInPlace) {
  // Each way of opening the editor gets a window and database of its own, because the rename
  // changes the names that the next round looks for.
  for (bool doubleClick : {false, true}) {
    SCOPED_TRACE(doubleClick ? "double-click" : "F2");
    ListWindow w(Lettered());
    const int row = test::RowOf(*w.list, "GAMMA");
    if (doubleClick) {
      // As a mouse does it: a click, then the second press that the window system reports
      // as a double-click, then its release.
      QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, w.RowPoint(row));
      QTest::mouseDClick(w.list->viewport(), Qt::LeftButton, {}, w.RowPoint(row));
      QTest::mouseRelease(w.list->viewport(), Qt::LeftButton, {}, w.RowPoint(row));
    } else {
      // The click makes the row current, and F2 opens the editor on the current cell.
      QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, w.RowPoint(row));
      QTest::keyClick(w.list.get(), Qt::Key_F2);
    }
    auto* editor = w.Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("GAMMA"));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("gamma rays"));
    test::Commit(*editor);
    // The typed text is upper-cased and its blank becomes an underscore, so "gamma rays" is stored
    // as GAMMA_RAYS. The variable keeps index 2 and its row.
    EXPECT_EQ(w.db->GetVariableName(2), "GAMMA_RAYS");
    EXPECT_EQ(test::Names(*w.list), (std::vector<std::string>{"beta", "Alpha", "GAMMA_RAYS", "alpha2", "delta"}));
    EXPECT_TRUE(w.prompter.messages.empty());
  }
}

TEST(VariableListCtrl, EscapeLeavesTheNameAndARefusedNameComesBack) {
  ListWindow w(Lettered());
  const int row = test::RowOf(*w.list, "beta");
  w.list->setCurrentIndex(w.list->model()->index(row, 0));
  QTest::keyClick(w.list.get(), Qt::Key_F2);
  auto* editor = w.Editor();
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, QStringLiteral("x"));
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(w.db->GetVariableName(0), "beta");

  QTest::keyClick(w.list.get(), Qt::Key_F2);
  editor = w.Editor();
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("delta"));  // upper-cased, it is nobody's name yet
  test::Commit(*editor);
  // Names are compared with their case: the typed "delta" becomes DELTA, which does not clash with
  // the existing lower-case delta at index 4.
  EXPECT_EQ(w.db->GetVariableName(0), "DELTA");
  w.list->setCurrentIndex(w.list->model()->index(test::RowOf(*w.list, "Alpha"), 0));
  QTest::keyClick(w.list.get(), Qt::Key_F2);
  editor = w.Editor();
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("delta"));  // now it is
  test::Commit(*editor);
  // The same text again becomes DELTA, now held by index 0, so the rename is refused. Alpha keeps
  // its name and no message is shown, as the empty message list below confirms.
  EXPECT_EQ(w.db->GetVariableName(1), "Alpha");
  EXPECT_EQ(test::Names(*w.list), (std::vector<std::string>{"DELTA", "Alpha", "GAMMA", "alpha2", "delta"}));
  EXPECT_TRUE(w.prompter.messages.empty());
}

// Three rows picked with Ctrl held, in an order of their own, and Delete: a question for
// each, naming it; the answered ones are dropped and the list refreshed.
TEST(VariableListCtrl, DeleteKeyAsksForEachSelectedRow) {
  ListWindow w(Lettered());
  QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, w.RowPoint(4));
  QTest::mouseClick(w.list->viewport(), Qt::LeftButton, Qt::ControlModifier, w.RowPoint(0));
  QTest::mouseClick(w.list->viewport(), Qt::LeftButton, Qt::ControlModifier, w.RowPoint(2));
  ASSERT_EQ(w.Selected(), (std::vector<std::string>{"beta", "GAMMA", "delta"}));
  // The answers are used in the order of the questions, which follows the rows: yes to beta, yes
  // to GAMMA, no to delta.
  w.prompter.answers = {true, true, false};
  QTest::keyClick(w.list.get(), Qt::Key_Delete);
  EXPECT_EQ(w.prompter.questions,
            (std::vector<std::string>{"Do you really want to drop beta?", "Do you really want to drop GAMMA?",
                                      "Do you really want to drop delta?"}));
  // One change is reported for each variable dropped, not one for the key press; the refused delta
  // adds none.
  EXPECT_EQ(w.databaseChanges, 2);
  EXPECT_EQ(test::Names(*w.list), (std::vector<std::string>{"Alpha", "alpha2", "delta"}));

  w.list->clearSelection();
  // With nothing selected the key brings a message instead of a question. The list holds that
  // message alone, so the earlier deletion gave none.
  QTest::keyClick(w.list.get(), Qt::Key_Delete);
  EXPECT_EQ(w.prompter.messages, std::vector<std::string>{"No items are selected\n"});
}

TEST(VariableListCtrl, TheContextMenuOpensWhereTheRulesSay) {
  // What a click on a row offers while no run is current. The other cases that open a menu enable
  // a subset of these.
  const std::set<int> all = {cmd::kNewVariable, cmd::kDelete, cmd::kEditMetadata, cmd::kDummyCode,
                             cmd::kCollapseCategories, cmd::kSetMissingValues, cmd::kSetReplicateWeights};
  struct Case {
    const char* what;
    int row;     // -1: below the last row
    int column;  // -1: right of the last column
    bool running;
    bool opens;
    std::set<int> enabled;
  };
  for (const Case& c : {Case{"on a name", 1, 0, false, true, all}, Case{"on a format", 3, 3, false, true, all},
                        Case{"below the last row", -1, 0, false, true, {cmd::kNewVariable, cmd::kSetReplicateWeights}},
                        Case{"right of the last column", 1, -1, false, false, {}},
                        Case{"while a run is current", 1, 1, true, true, {cmd::kSetReplicateWeights}}}) {
    SCOPED_TRACE(c.what);
    ListWindow w(Lettered());
    // The list reads this flag through its callback when asked, so setting it after construction
    // is enough.
    w.running = c.running;
    QHeaderView* header = w.list->horizontalHeader();
    // Five pixels inside the wanted column, or five past the end of column 3, the last one, when
    // the case asks for the empty space beside it. The y below is either the row's middle or three
    // row heights under the middle of row 4, the last row.
    const int x = c.column >= 0 ? header->sectionViewportPosition(c.column) + 5
                                : header->sectionViewportPosition(3) + header->sectionSize(3) + 5;
    const int y = c.row >= 0 ? w.RowPoint(c.row).y() : w.RowPoint(4).y() + 3 * w.list->rowHeight(4);
    // Guards the setup: if the columns filled the whole width, the point beside them would fall
    // outside the viewport and the case would test nothing.
    ASSERT_LT(x, w.list->viewport()->width());
    const std::unique_ptr<QMenu> menu = w.list->MakeContextMenu(QPoint(x, y));
    // Selection and menu are separate matters: beside the last column no menu is made, yet row 1
    // still becomes selected, while a click below the rows opens a menu and selects nothing.
    EXPECT_EQ(menu != nullptr, c.opens);
    // The clicked row is the one selected row.
    EXPECT_EQ(w.list->SelectedRows(), c.row >= 0 ? std::vector<int>{c.row} : std::vector<int>{});
    if (menu == nullptr) continue;
    const std::vector<int> enabled = test::EnabledCommands(*menu);
    EXPECT_EQ(std::set<int>(enabled.begin(), enabled.end()), c.enabled);
    std::vector<std::string> texts;
    for (const QAction* a : menu->actions()) texts.push_back(a->text().toStdString());
    // Disabled entries stay in the menu, so all seven texts are expected in this order in each
    // case that opens one.
    EXPECT_EQ(texts, (std::vector<std::string>{"New Variable", "Delete", "Edit Metadata", "Dummy Code This Variable",
                                               "Collapse Categories", "Set Missing Values", "Set Replicate Weights"}));
  }
}

// A real right click: the menu pops up on the row, and its Delete asks about that row.
TEST(VariableListCtrl, ARightClickOpensTheMenuAndItsCommandActsOnTheRow) {
  ListWindow w(Lettered());
  // Another row is selected first, so the right click on row 3 has to move the selection.
  w.list->selectRow(0);
  std::vector<int> offered;
  // This has to be set up before the press: the menu opens, is used and closes while mousePress
  // runs, and the results are read straight after it. Delete is found by the command number in its
  // data, so its text and place do not matter here.
  test::WhenPopupOpens([&](QMenu& menu) {
    offered = test::EnabledCommands(menu);
    for (QAction* a : menu.actions()) {
      if (a->data().toInt() == cmd::kDelete) menu.setActiveAction(a);
    }
    QTest::keyClick(&menu, Qt::Key_Return);
  });
  // Refusing the drop keeps alpha2 in the list, so the selection can still be checked by name
  // afterwards.
  w.prompter.answers = {false};
  QTest::mousePress(w.list->viewport(), Qt::RightButton, {}, w.RowPoint(3, 1));
  EXPECT_EQ(offered.size(), 7u);
  EXPECT_EQ(w.prompter.questions, std::vector<std::string>{"Do you really want to drop alpha2?"});
  EXPECT_EQ(w.Selected(), std::vector<std::string>{"alpha2"});
  // The row remembered for the menu is forgotten once its command is done, so a later command
  // cannot act on it.
  EXPECT_EQ(w.list->Rules().ClickedRow(), -1);
  QTest::mouseRelease(w.list->viewport(), Qt::RightButton, {}, w.RowPoint(3, 1));
}

}  // namespace
}  // namespace qv
