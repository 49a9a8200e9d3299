/*
 * Drives the test tree as a live widget and compares what comes out: texts and pictures, menu
 * entries, recorded messages, opened variables and decoded drag data. Most tests use TreeWindow,
 * which surrounds a tree with scripted services; the output and screen tests take the whole
 * example program instead. Popups and modal dialogs run event loops of their own inside the event
 * that opens them, so their answers are set up before that event is sent. Filling the tree
 * replaces its items, so items are looked up again after anything that may refill it.
 */
#include "ui/browser/TestTreeCtrl.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "data/store/PackedIds.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/dialogs/SelectOutputDialog.h"
#include "ui/rules/browser/tests/TestTreeFixture.h"
#include "ui/sheets/ModelSpecPage.h"
#include "ui/sheets/OutputChannelCombo.h"
#include "ui/sheets/tests/SheetTestSupport.h"

namespace qv {
namespace {

namespace var = test::tree_variable;
using Record = BrowserItemRecord;

// The tree on its own window over a database, with scripted windows; the metadata sheet
// only records which variable it was opened on.
struct TreeWindow {
  // The order of the members matters: the document and the scheduler are built on those above
  // them, and the tree, declared last, is destroyed before the services it works on.
  test::ScriptedUi ui;
  test::ShellChooser chooser;
  test::ScriptedViews views;
  CQvDoc doc{ui.prompter, chooser, views};
  RunScheduler scheduler{doc, ui};
  CEADDatabase* db;
  // The variable indexes the sheet was asked for, in the order of the calls.
  std::vector<int> edited;
  std::unique_ptr<TestTreeCtrl> tree;

  // The database is not owned and must outlive the window, so tests declare it first. Without a
  // sheet the editMetadata service stays empty, which is how the "not available" message is
  // reached. The callback captures this, so a TreeWindow has to stay where it was built.
  TreeWindow(CEADDatabase* database, bool withSheet, OutputChannelSet* channels = nullptr) : db(database) {
    TestTreeCtrl::Services services{doc, scheduler, ui.prompter, chooser, channels, {}};
    if (withSheet) {
      services.editMetadata = [this](CEADDatabase& d, int index) {
        EXPECT_EQ(&d, db);
        edited.push_back(index);
      };
    }
    tree = std::make_unique<TestTreeCtrl>(services);
    tree->Fill(db);
    tree->resize(320, 420);
    tree->show();
  }

  // The item by its text, anywhere in the tree.
  QTreeWidgetItem* Find(const char* text) {
    // Text that is missing or occurs twice fails the test here. A missing item still comes back as
    // null, so callers can rely on a result only when the text is in the database.
    const QList<QTreeWidgetItem*> found =
        tree->findItems(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchRecursive);
    EXPECT_EQ(found.size(), 1) << text;
    return found.isEmpty() ? nullptr : found.front();
  }

  // The mouse's right button on the point of the viewport, and the context menu request
  // that the window system sends after it.
  void RightClick(const QPoint& at) {
    // Qt's test mouse does not produce a context menu request, so one is sent by hand between
    // press and release. The function works with a point throughout because the request may refill
    // the tree, which would leave an item pointer dangling before the release.
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &request);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, at);
  }
  // An item under a folded parent has no rectangle on the screen, so its parents must be unfolded
  // first.
  void RightClick(QTreeWidgetItem* item) { RightClick(tree->visualItemRect(item).center()); }
};

// Goes one level deep, in the order shown.
std::vector<std::string> Texts(const QTreeWidgetItem& parent) {
  std::vector<std::string> texts;
  for (int i = 0; i < parent.childCount(); ++i) texts.push_back(parent.child(i)->text(0).toStdString());
  return texts;
}

// The model index of a tree item, found through the model as any view of it does.
QModelIndex IndexOf(const QTreeWidget& tree, QTreeWidgetItem* item) {
  // A child's index needs its parent's index, so the function climbs to the top level and builds
  // the indexes on the way back. For "I2   Item two" in the tree database that is row 1 for
  // Reading, row 1 in it for Literary, and row 1 in that for the item.
  QTreeWidgetItem* parent = item->parent();
  if (parent == nullptr) return tree.model()->index(tree.indexOfTopLevelItem(item), 0);
  return tree.model()->index(parent->indexOfChild(item), 0, IndexOf(tree, parent));
}

// What the tree's model gives a drag of the items, as the drag source offers it.
std::unique_ptr<QMimeData> DragData(const QTreeWidget& tree, const std::vector<QTreeWidgetItem*>& items) {
  QModelIndexList indexes;
  for (QTreeWidgetItem* item : items) indexes.push_back(IndexOf(tree, item));
  // The model hands over a new object, and the caller owns it.
  return std::unique_ptr<QMimeData>(tree.model()->mimeData(indexes));
}

std::optional<std::vector<Record>> Records(const QMimeData& data) {
  // Kept in a local because the span below only points into these bytes.
  const QByteArray bytes = data.data(QStringLiteral("application/x-qv-object"));
  return DecodeDragBlock(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                      static_cast<std::size_t>(bytes.size())));
}

// Drags the data over the list and lets go there; whether the list took it.
bool DropOn(VariableDropList& list, const QMimeData& data) {
  // A drop is the end of a drag, so the list first gets the events of the drag above it.
  test::DragOver(list, data);
  QDropEvent drop(QPointF(list.viewport()->rect().center()), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &drop);
  return drop.isAccepted();
}

// Once the tree's popup menu opens, notes its entries and chooses the one with the text
// with the keyboard, as a user does.
void ChooseInPopup(const QString& text, std::vector<std::pair<std::string, bool>>* seen) {
  // Call this before the event that opens the menu, since that event does not return while the
  // menu is up. The entries go through the seen pointer later, so the vector must live until then.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, text, seen] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    // Stopped before anything is chosen: the chosen command may open a dialog with its own event
    // loop, where a further tick would look for a popup again. The timer is deleted later because
    // its own signal is still being handled.
    poll->stop();
    poll->deleteLater();
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      seen->emplace_back(action->isSeparator() ? "-" : action->text().toStdString(), action->isEnabled());
      if (action->text() == text) chosen = action;
    }
    // Without the wanted entry the menu is closed, or its event loop would keep the test waiting.
    if (chosen == nullptr) {
      menu->close();
      return;
    }
    menu->setActiveAction(chosen);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  poll->start(5);
}

// --- The tree's items -----------------------------------------------------------------------

TEST(TestTreeCtrl, ShowsTestsSubtestsAndItemsWithTheirPictures) {
  auto db = test::MakeTreeDatabase();
  TreeWindow w(db.get(), true);
  TestTreeCtrl& tree = *w.tree;
  ASSERT_EQ(tree.topLevelItemCount(), 3);
  std::vector<std::string> tests;
  for (int i = 0; i < 3; ++i) tests.push_back(tree.topLevelItem(i)->text(0).toStdString());
  // The order is not that of the ids: the cases further down show 2, 1 and 40 behind these three
  // tests. The long name is expected cut to 63 characters.
  EXPECT_EQ(tests, (std::vector<std::string>{"Test 2", "Reading", test::LongTestName().substr(0, 63)}));
  QTreeWidgetItem* reading = tree.topLevelItem(1);
  EXPECT_EQ(Texts(*reading), (std::vector<std::string>{"Informational", "Literary"}));
  // An item's line is its name, three spaces and its display name; I3 shows its name in both
  // places.
  EXPECT_EQ(Texts(*reading->child(1)), (std::vector<std::string>{"I1   Item one", "I2   Item two", "I3   I3"}));
  EXPECT_EQ(Texts(*tree.topLevelItem(0)), std::vector<std::string>{"No Name"});
  EXPECT_EQ(Texts(*tree.topLevelItem(0)->child(0)), std::vector<std::string>{"G1   Guessing below zero"});

  // Each level has its own picture, the same at every item of the level.
  const auto picture = [](QTreeWidgetItem* item) { return item->icon(0).pixmap(16, 16).toImage(); };
  QTreeWidgetItem* literary = reading->child(1);
  // Two null images compare equal, so without this check the comparisons below could pass with no
  // pictures at all.
  EXPECT_FALSE(picture(reading).isNull());
  EXPECT_EQ(picture(reading), picture(tree.topLevelItem(0)));
  EXPECT_EQ(picture(literary), picture(reading->child(0)));
  EXPECT_EQ(picture(literary->child(0)), picture(literary->child(2)));
  EXPECT_NE(picture(reading), picture(literary));
  EXPECT_NE(picture(literary), picture(literary->child(0)));
  EXPECT_NE(picture(reading), picture(literary->child(0)));
  // Selected, an item keeps its picture.
  for (QTreeWidgetItem* item : {reading, literary, literary->child(0)}) {
    // Qt tints an icon for the selected state unless it is given a picture for that state, so
    // equality here is not a matter of course.
    EXPECT_EQ(item->icon(0).pixmap(QSize(16, 16), QIcon::Selected).toImage(), picture(item));
  }

  // Texts cannot be edited; every item can be dragged; a new fill shows the tree folded.
  for (QTreeWidgetItem* item : {reading, literary, literary->child(1)}) {
    EXPECT_FALSE(item->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(item->flags() & Qt::ItemIsDragEnabled);
  }
  EXPECT_FALSE(reading->isExpanded());

  // Clearing deletes the items, so the pointers taken above are not used from here on. Filling
  // from null has to empty a filled tree just as Clear does.
  tree.Clear();
  EXPECT_EQ(tree.topLevelItemCount(), 0);
  tree.Fill(db.get());
  EXPECT_EQ(tree.topLevelItemCount(), 3);
  tree.Fill(nullptr);
  EXPECT_EQ(tree.topLevelItemCount(), 0);
}

TEST(TestTreeCtrl, SelectedTestOrSubtestNamesItsIds) {
  auto db = test::MakeTreeDatabase();
  TreeWindow w(db.get(), true);
  struct Case {
    const char* item;
    bool found;
    int test, subtest;
  };
  // A test reports subtest 0, a subtest both of its ids, and an item is no match. "No Name" gives
  // 2 and 1 because it is subtest 1 of the test with id 2.
  const std::vector<Case> cases = {
      {"Reading", true, 1, 0}, {"Literary", true, 1, 1}, {"No Name", true, 2, 1}, {"I2   Item two", false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    w.tree->setCurrentItem(w.Find(c.item));
    // No case expects -5, so a call that reports success without setting the ids is noticed.
    int test = -5, subtest = -5;
    EXPECT_EQ(w.tree->GetSelectedTestOrSubtest(test, subtest), c.found);
    if (c.found) {
      EXPECT_EQ(test, c.test);
      EXPECT_EQ(subtest, c.subtest);
    }
  }
  // With no current item the answer must be false as well.
  w.tree->setCurrentItem(nullptr);
  int test = 0, subtest = 0;
  EXPECT_FALSE(w.tree->GetSelectedTestOrSubtest(test, subtest));
}

// --- The right button -----------------------------------------------------------------------

TEST(TestTreeCtrl, RightClickOnEmptySpaceClearsTheSelectionAndOpensNothing) {
  auto db = test::MakeTreeDatabase();
  TreeWindow w(db.get(), true);
  // Something must be selected first, or the cleared selection below would prove nothing.
  w.tree->setCurrentItem(w.Find("Reading"));
  // The tree is still folded, so the third test is its last row, and 40 pixels below it lies empty
  // space in the window of 420.
  const QRect last = w.tree->visualItemRect(w.tree->topLevelItem(2));
  w.RightClick(QPoint(last.center().x(), last.bottom() + 40));
  EXPECT_EQ(w.tree->currentItem(), nullptr);
  EXPECT_TRUE(w.tree->selectedItems().isEmpty());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(w.ui.prompter.messages.empty());
  EXPECT_TRUE(w.edited.empty());
}

// An item opens its metadata sheet at once; the tree is filled again afterwards, folded.
TEST(TestTreeCtrl, RightClickOnAnItemOpensItsSheetAndFillsTheTreeAgain) {
  for (const bool withSheet : {true, false}) {
    SCOPED_TRACE(withSheet);
    auto db = test::MakeTreeDatabase();
    TreeWindow w(db.get(), withSheet);
    // Unfolded so that the item has a place to click, and so that the folding afterwards shows
    // that the tree was filled again.
    w.Find("Reading")->setExpanded(true);
    w.Find("Literary")->setExpanded(true);
    w.RightClick(w.Find("I2   Item two"));
    if (withSheet) {
      // Exactly one entry: a single right click must not open the sheet twice.
      EXPECT_EQ(w.edited, std::vector<int>{var::kI2});
      EXPECT_TRUE(w.ui.prompter.messages.empty());
      // Looked up afresh, because the item unfolded above was deleted by the refill.
      EXPECT_FALSE(w.Find("Reading")->isExpanded());
    } else {
      EXPECT_EQ(w.ui.prompter.messages,
                std::vector<std::string>{"\"Edit Metadata\" is not available in this version of QV."});
    }
    // Still three tests, so filling again replaces the old items and does not add to them.
    EXPECT_EQ(w.tree->topLevelItemCount(), 3);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  }
}

TEST(TestTreeCtrl, MenuOfATestOrSubtestGreysWhatItCannotDo) {
  auto db = test::MakeTreeDatabase();
  TreeWindow w(db.get(), true);
  // ContextMenuFor returns the menu without running it, so the entries can be read with no popup
  // on the screen. A null menu, as for an item, gives an empty list.
  const auto entries = [&](const char* item) {
    std::vector<std::pair<std::string, bool>> seen;
    std::unique_ptr<QMenu> menu = w.tree->ContextMenuFor(w.Find(item));
    if (!menu) return seen;
    for (QAction* action : menu->actions()) {
      seen.emplace_back(action->isSeparator() ? "-" : action->text().toStdString(), action->isEnabled());
    }
    return seen;
  };
  using Seen = std::vector<std::pair<std::string, bool>>;
  // On a whole test the three scoring commands and the subtest table are greyed, while the graphs
  // and the export stay enabled.
  EXPECT_EQ(entries("Reading"), (Seen{{"Add &MLE Scores", false},
                                      {"Add &Raw Scores", false},
                                      {"Approx Scores/Conversion Table", false},
                                      {"-", true},
                                      {"Graph &Information Function", true},
                                      {"Graph &SE Curve", true},
                                      {"Graph &TCC", true},
                                      {"-", true},
                                      {"&Export test definition", true},
                                      {"&Write Subtest Info to table", false}}));
  const Seen subtest = entries("Informational");
  ASSERT_EQ(subtest.size(), 10u);
  // Separators count as entries, so index 8 is "&Export test definition", the one command a
  // subtest cannot run. Index 9, the subtest table, is enabled although this window has no output
  // channels; the menu does not grey it for that.
  for (std::size_t i = 0; i < subtest.size(); ++i) EXPECT_EQ(subtest[i].second, i != 8) << subtest[i].first;
  EXPECT_TRUE(entries("I1   Item one").empty());
}

// The menu's commands whose windows are still to come say so, a scoring command on a test
// asks for a subtest; Export asks for a file.
TEST(TestTreeCtrl, MenuCommandsRunOnTheSelectedItem) {
  auto db = test::MakeTreeDatabase();
  TreeWindow w(db.get(), true);
  struct Case {
    const char* item;
    int command;
    std::vector<std::string> messages;
    int fileQuestions;
  };
  // The commands are called directly, so even those the menu greys are reached and must answer for
  // themselves. The subtest table is reported as not available because this window was given no
  // output channels. Export on a test shows no message but asks once for a file.
  const std::vector<Case> cases = {
      {"Reading", test_tree_command::kAddMleScores, {"Selected item must be a subtest."}, 0},
      {"Literary", test_tree_command::kGraphTcc, {"\"Graph TCC\" is not available in this version of QV."}, 0},
      {"Literary", test_tree_command::kWriteSubtestInfo,
       {"\"Write Subtest Info to table\" is not available in this version of QV."}, 0},
      {"Literary", test_tree_command::kExportDefinition, {"Must select a test."}, 0},
      {"Reading", test_tree_command::kExportDefinition, {}, 1},
      {"I1   Item one", test_tree_command::kGraphSe, {"Must select a test or subtest."}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The cases share one window, so what the case before recorded is cleared first.
    w.ui.prompter.messages.clear();
    w.chooser.asked = 0;
    w.tree->setCurrentItem(w.Find(c.item));
    w.tree->RunCommand(c.command);
    EXPECT_EQ(w.ui.prompter.messages, c.messages);
    EXPECT_EQ(w.chooser.asked, c.fileQuestions);
  }
}

// The whole way from the right button: the subtest's menu, "Write Subtest Info to table",
// the "Select Output" dialog's OK, and the table in the chosen channel's file, shown.
TEST(TestTreeCtrl, WriteSubtestInfoFromTheMenuWritesToTheChannelChosenInTheDialog) {
  // Uses the whole example program because the table needs a real output manager with channels and
  // files.
  test::ExampleProgram p;
  CQvDoc& doc = p.app->Document();
  ASSERT_NE(doc.GetDatabase(), nullptr);
  TestTreeCtrl tree(TestTreeCtrl::Services{doc, p.app->Scheduler(), p.prompter, p.chooser,
                                           p.app->GetOutputManager(), {}});
  tree.Fill(doc.GetDatabase());
  tree.resize(320, 420);
  tree.show();
  // Unfolded so that the subtest has a rectangle to click on.
  tree.topLevelItem(0)->setExpanded(true);
  QTreeWidgetItem* subtest = tree.topLevelItem(0)->child(0);
  ASSERT_EQ(subtest->text(0).toStdString(), "Literacy");

  int chosen = -1;
  // Both answers, this one for the dialog and the next for the popup, are set up before the right
  // click, because everything they react to happens inside that one event.
  test::WhenModalOpens<CSelectOutputDialog>([&](CSelectOutputDialog& dialog) {
    // The plain-text channel.
    dialog.Combo()->setCurrentIndex(dialog.Combo()->count() - 1);
    dialog.OkButton()->click();
    // Read inside the callback, while the dialog still exists.
    chosen = dialog.GetChannel();
  });
  std::vector<std::pair<std::string, bool>> seen;
  ChooseInPopup(QStringLiteral("&Write Subtest Info to table"), &seen);
  const QPoint at = tree.visualItemRect(subtest).center();
  QTest::mousePress(tree.viewport(), Qt::RightButton, {}, at);
  QContextMenuEvent request(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
  // Returns after the menu and the dialog have closed, so the entries and the chosen channel are
  // filled in from here on.
  QApplication::sendEvent(tree.viewport(), &request);

  // Guards the access to entry 9 below.
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen[9], (std::pair<std::string, bool>{"&Write Subtest Info to table", true}));
  EXPECT_EQ(chosen, p.PlainText());
  // The streamed text is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(p.prompter.messages.empty()) << p.prompter.messages.front();
  const OutputChannel* channel = p.app->GetOutputManager()->FindChannel(p.PlainText());
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(p.shownFiles, std::vector<std::filesystem::path>{channel->GetPath()});
  // Opened in binary mode so that the line ends arrive unchanged; the next search looks for "\r\n"
  // right before the subtest's name, which places it at the start of a line.
  std::ifstream in(channel->GetPath(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(text.starts_with("Information about a subtest")) << text.substr(0, 200);
  EXPECT_NE(text.find("\r\nLiteracy"), std::string::npos);
  EXPECT_NE(text.find("Theta\tExpected Proportion Correct\tInformation\tStandard Error of Measurement"),
            std::string::npos);
  EXPECT_NE(text.find("QV Statistical Software"), std::string::npos);
}

// --- Dragging ---------------------------------------------------------------------------------

// One record, the dragged item's own, whichever items were opened or clicked before;
// copied, never moved.
TEST(TestTreeCtrl, DragCarriesTheOneRecordOfTheDraggedItem) {
  auto db = test::MakeTreeDatabase();
  TreeWindow w(db.get(), true);
  EXPECT_EQ(w.tree->model()->supportedDragActions(), Qt::CopyAction);
  EXPECT_EQ(w.tree->model()->mimeTypes(), QStringList{QStringLiteral("application/x-qv-object")});
  EXPECT_EQ(w.tree->selectionMode(), QAbstractItemView::SingleSelection);
  w.Find("Reading")->setExpanded(true);
  w.Find("Literary")->setExpanded(true);
  struct Case {
    std::vector<const char*> clicked;  // the last is dragged
    Record record;
  };
  const std::string longName = test::LongTestName().substr(0, 63);
  // The second field of a test or subtest is the test id times 32768 plus the subtest id: Reading,
  // test 1, gives 32768, its subtest 1 gives 32769, and the long name, test 40, gives 1310720. The
  // third field repeats the subtest id and is 0 for a test. An item carries its variable index
  // instead.
  const std::vector<Case> cases = {
      {{"Reading"}, {Record::kTest, 32768, 0, "Reading"}},
      {{"Reading", "Informational", "Literary"}, {Record::kSubtest, 32768 + 1, 1, "Literary"}},
      // An item carries its tree text, name and display name.
      {{"Literary", "I2   Item two"}, {Record::kItemVariable, var::kI2, 0, "I2   Item two"}},
      {{longName.c_str()}, {Record::kTest, 40 * 32768, 0, longName}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.name);
    for (const char* text : c.clicked) {
      // The earlier clicks must leave no trace: only the last item clicked may be in the data.
      QTest::mouseClick(w.tree->viewport(), Qt::LeftButton, {}, w.tree->visualItemRect(w.Find(text)).center());
    }
    const QModelIndexList selected = w.tree->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    const std::unique_ptr<QMimeData> data(w.tree->model()->mimeData(selected));
    ASSERT_NE(data, nullptr);
    const std::optional<std::vector<Record>> records = Records(*data);
    ASSERT_TRUE(records.has_value());
    // The whole list is compared, so a second record would fail the case too.
    EXPECT_EQ(*records, std::vector<Record>{c.record});
  }
}

// A subtest dragged from the tree onto a sheet's list of subtests is added to it; a test
// dragged onto a list of variables is refused and leaves the list as it was.
TEST(TestTreeCtrl, DraggedSubtestJoinsASheetsSubtestListAndATestIsRefusedByAVariableList) {
  test::SheetBench bench;
  ParamInputSpec launch;
  launch.DependentList = 0x25;  // several, subtests only
  launch.IndependentList = 0x05;
  CPropSheetParamInput* sheet = bench.Open(launch);
  ModelSpecPage& page = sheet->SpecPage();
  // The tree shows the sheet's own database, so the ids it drags mean the same to both.
  TreeWindow w(bench.db.get(), true);

  VariableDropList& subtests = *page.List(model_spec_control::kDependentList);
  const std::unique_ptr<QMimeData> literary = DragData(*w.tree, {w.Find("Literary")});
  EXPECT_TRUE(DropOn(subtests, *literary));
  EXPECT_EQ(test::Lines(subtests), std::vector<std::string>{"Literary"});
  // The line's data holds test and subtest id packed into one number, while the specification
  // below stores the subtest id.
  EXPECT_EQ(subtests.ItemData(0), static_cast<int>(PackId(1, 1)));
  ASSERT_EQ(bench.spec->SubtestSettings.size(), 1u);
  EXPECT_EQ(bench.spec->SubtestSettings[0].subtestId, 1);

  struct Refusal {
    VariableDropList* list;
    const char* item;
    const char* picture;
  };
  VariableDropList& variables = *page.List(model_spec_control::kIndependentList);
  // Each refused item is first held over the list, to read the text of the refusal, and then
  // dropped all the same, to show that the drop changes nothing either.
  for (const Refusal& r : {Refusal{&variables, "Reading", "Drop A Variable (not test)"},
                           Refusal{&variables, "Algebra", "Drop A Variable (not test)"},
                           Refusal{&subtests, "Math Total", "Drop A Subtest Only"}}) {
    SCOPED_TRACE(r.item);
    const std::vector<std::string> before = test::Lines(*r.list);
    const std::unique_ptr<QMimeData> data = DragData(*w.tree, {w.Find(r.item)});
    const test::DragOutcome over = test::DragOver(*r.list, *data);
    EXPECT_FALSE(over.moveAccepted);
    EXPECT_EQ(over.refusalText.toStdString(), r.picture);
    // DropOn starts a drag of its own, so the one above is ended first.
    test::LeaveDrag(*r.list);
    EXPECT_FALSE(DropOn(*r.list, *data));
    EXPECT_EQ(test::Lines(*r.list), before);
  }
  // Still the one subtest from the accepted drop: the refused ones did not reach the
  // specification, and none of them raised a message.
  EXPECT_EQ(bench.spec->SubtestSettings.size(), 1u);
  EXPECT_TRUE(bench.prompter.messages.empty());
}

// --- On the screen -----------------------------------------------------------------------------

TEST(TestTreeCtrlOnScreen, ExampleTestTreeUnfolded) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  // The picture is taken from an area of the screen, so the main window must not lie over the
  // tree.
  p.frame->hide();
  CQvDoc& doc = p.app->Document();
  TestTreeCtrl tree(TestTreeCtrl::Services{doc, p.app->Scheduler(), p.prompter, p.chooser,
                                           p.app->GetOutputManager(), {}});
  tree.setWindowTitle(QStringLiteral("Tests"));
  tree.Fill(doc.GetDatabase());
  tree.expandAll();
  tree.resize(340, 560);
  tree.move(60, 60);
  tree.show();
  tree.setCurrentItem(tree.topLevelItem(0)->child(0));
  // The picture shows what is on the screen at that moment, so the tree must have been painted
  // before it is saved.
  test::WaitUntilDrawn(tree);
  test::SaveScreen(tree.frameGeometry(), "browser-test-tree");
}

}  // namespace
}  // namespace qv
