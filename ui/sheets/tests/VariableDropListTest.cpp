#include "ui/sheets/VariableDropList.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/GuiTestSupport.h"
#include "ui/sheets/VariablePickerDialog.h"
#include "ui/sheets/tests/SheetTestSupport.h"

namespace qv {
namespace {

using Entries = std::vector<ModelSpecPageRules::Entry>;
using Record = BrowserItemRecord;

// The names a list sent out, in order.
std::vector<std::string> Sent(const QSignalSpy& spy) {
  std::vector<std::string> names;
  for (const QList<QVariant>& call : spy) names.push_back(call.at(1).toString().toStdString());
  return names;
}

std::vector<int> SelectedRows(const QListWidget& list) {
  std::vector<int> rows;
  for (int row = 0; row < list.count(); ++row) {
    if (list.item(row)->isSelected()) rows.push_back(row);
  }
  return rows;
}

TEST(VariableDropList, RegisterKeepsTheListsRules) {
  struct Case {
    int several, tests, required, mask;
    int requiredCount;
    bool takesTests, subtestsOnly, allowsSeveral;
  };
  const std::vector<Case> cases = {
      {0x4, 0x10, 0x100, 48, 2, true, false, true},
      {0, 0x20, 0x80, 32, 1, true, true, false},
      {0x4, 0, 0x180, 15, 2, false, false, true},
      {0, 0, 0, 15, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    VariableDropList list(1094);
    EXPECT_TRUE(list.Register(c.several, c.tests, c.required, c.mask));
    EXPECT_EQ(list.GetRequiredCount(), c.requiredCount);
    EXPECT_EQ(list.TakesTests(), c.takesTests);
    EXPECT_EQ(list.SubtestsOnly(), c.subtestsOnly);
    EXPECT_EQ(list.AllowsSeveral(), c.allowsSeveral);
    EXPECT_EQ(list.AcceptMask(), c.mask);
    EXPECT_EQ(list.ControlId(), 1094);
  }
}

// A drag is taken when its first record's kind shares a bit with the list's mask: moved,
// or copied while Ctrl is held. Otherwise the list shows what it takes until the drag
// leaves, and a drop there sends nothing.
TEST(VariableDropList, TakesOrRefusesADragByTheKindOfItsFirstRecord) {
  struct Case {
    const char* what;
    int mask;
    std::vector<Record> records;
    Qt::KeyboardModifiers modifiers;
    bool accepted;
    Qt::DropAction action;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {"a variable on a variables list", 15, {test::Variable("SES")}, Qt::NoModifier, true, Qt::MoveAction, ""},
      {"with Ctrl held", 15, {test::Variable("SES")}, Qt::ControlModifier, true, Qt::CopyAction, ""},
      {"an item variable", 15, {Record{Record::kItemVariable, 9, 0, "R01"}}, Qt::NoModifier, true, Qt::MoveAction, ""},
      {"a test on a variables list", 15, {test::TestItem("Reading")}, Qt::NoModifier, false, Qt::IgnoreAction,
       "Drop A Variable (not test)"},
      {"a variable on a subtests list", 32, {test::Variable("SES")}, Qt::NoModifier, false, Qt::IgnoreAction,
       "Drop A Subtest Only"},
      {"a test on a subtests list", 32, {test::TestItem("Reading")}, Qt::NoModifier, false, Qt::IgnoreAction,
       "Drop A Subtest Only"},
      {"a subtest on a subtests list", 32, {test::SubtestItem("Literary")}, Qt::ControlModifier, true,
       Qt::CopyAction, ""},
      {"a test on a tests list", 48, {test::TestItem("Reading")}, Qt::NoModifier, true, Qt::MoveAction, ""},
      {"a variable on a tests list", 48, {test::Variable("SES")}, Qt::NoModifier, false, Qt::IgnoreAction,
       "Drop A Test or Sub-test"},
      // Only the first record counts.
      {"a variable first, then a test", 15, {test::Variable("SES"), test::TestItem("Reading")}, Qt::NoModifier,
       true, Qt::MoveAction, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VariableDropList list(1101);
    list.Register(0x4, c.mask == 15 ? 0 : c.mask, 0, c.mask);
    list.resize(200, 100);
    list.show();
    QSignalSpy dropped(&list, &VariableDropList::ItemDropped);
    const std::unique_ptr<QMimeData> data = test::DragData(c.records);
    const test::DragOutcome over = test::DragOver(list, *data, c.modifiers);
    EXPECT_TRUE(over.enterAccepted);
    EXPECT_EQ(over.moveAccepted, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(over.moveAction, c.action);
    }
    EXPECT_EQ(over.refusalShown, !c.accepted);
    EXPECT_EQ(over.refusalText.toStdString(), c.refusal);
    test::LeaveDrag(list);
    EXPECT_FALSE(list.RefusalShown());

    EXPECT_EQ(test::Drop(list, c.records, c.modifiers), c.accepted);
    EXPECT_FALSE(list.RefusalShown());
    std::vector<std::string> names;
    if (c.accepted) {
      for (const Record& r : c.records) names.push_back(r.name);
    }
    EXPECT_EQ(Sent(dropped), names);
    for (const QList<QVariant>& call : dropped) EXPECT_EQ(call.at(0).toInt(), 1101);
  }
}

TEST(VariableDropList, IgnoresDragsOfOtherDataAndUnreadableBlocks) {
  VariableDropList list(1101);
  list.Register(0x4, 0, 0, 15);
  list.show();
  QSignalSpy dropped(&list, &VariableDropList::ItemDropped);

  QMimeData text;
  text.setText(QStringLiteral("SES"));
  EXPECT_FALSE(test::DragOver(list, text).enterAccepted);

  QMimeData garbled;
  garbled.setData(QStringLiteral("application/x-qv-object"), QByteArray("\x02\x00\x00\x00", 4));
  const test::DragOutcome over = test::DragOver(list, garbled);
  EXPECT_FALSE(over.enterAccepted);
  EXPECT_FALSE(over.moveAccepted);
  EXPECT_FALSE(over.refusalShown);
  QDropEvent drop(QPointF(list.viewport()->rect().center()), Qt::CopyAction | Qt::MoveAction, &garbled,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &drop);
  EXPECT_FALSE(drop.isAccepted());
  EXPECT_EQ(dropped.count(), 0);
}

// Delete removes the current entry and tells the page its row and item data; then the
// entry above it is selected while entries follow it (none when it was the first), else
// the new last entry.
TEST(VariableDropList, DeleteRemovesTheCurrentEntryAndSelectsByTheListsRule) {
  struct Case {
    int entries;
    int deleted;
    std::vector<int> selected;
  };
  const std::vector<Case> cases = {
      {3, 2, {1}},  // the last: the new last
      {3, 1, {1}},  // the middle: the new last
      {3, 0, {}},   // the first: none
      {5, 1, {0}},  // the second of five: the first
      {5, 2, {1}},  // the third of five: the one above it
      {5, 3, {3}},  // the fourth of five, next to last: the new last
      {1, 0, {}},   // the only one: none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.deleted << " of " << c.entries);
    VariableDropList list(1096);
    list.Register(0x4, 0, 0, 15);
    Entries entries;
    for (int i = 0; i < c.entries; ++i) entries.push_back({"RW" + std::to_string(i + 1), 100 + i});
    list.ShowEntries(entries);
    list.show();
    list.setCurrentRow(c.deleted);
    QSignalSpy deleted(&list, &VariableDropList::EntryDeleted);
    QTest::keyClick(&list, Qt::Key_Delete);
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toInt(), 1096);
    EXPECT_EQ(deleted.at(0).at(1).toInt(), c.deleted);
    EXPECT_EQ(deleted.at(0).at(2).toInt(), 100 + c.deleted);
    EXPECT_EQ(list.count(), c.entries - 1);
    for (int row = 0; row < list.count(); ++row) EXPECT_NE(list.item(row)->text().toStdString(), entries[c.deleted].text);
    EXPECT_EQ(SelectedRows(list), c.selected);
  }
}

TEST(VariableDropList, DeleteWithoutACurrentEntryDoesNothingAndLosingTheFocusClearsTheSelection) {
  VariableDropList list(1096);
  list.Register(0x4, 0, 0, 15);
  list.ShowEntries(Entries{{"RW1", 6}, {"RW2", 7}}, QStringLiteral("rw2"));
  list.show();
  EXPECT_EQ(SelectedRows(list), std::vector<int>{1});
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(&list, &out);
  EXPECT_TRUE(SelectedRows(list).empty());

  list.setCurrentItem(nullptr);
  QSignalSpy deleted(&list, &VariableDropList::EntryDeleted);
  QTest::keyClick(&list, Qt::Key_Delete);
  EXPECT_EQ(deleted.count(), 0);
  EXPECT_EQ(list.count(), 2);
}

// The picker lists what the list takes; its chosen names go out one after the other, as
// a drop's do. Insert opens it, and so does the context menu's "Add...".
TEST(VariableDropList, ThePickerSendsTheChosenNamesAsADropDoes) {
  test::SheetBench bench;
  struct Case {
    const char* what;
    int tests;
    bool fromMenu;
    QString filter;
    std::vector<std::string> offered;
    std::vector<std::string> chosen;
  };
  const std::vector<Case> cases = {
      {"variables through Insert", 0, false, QStringLiteral("r"), {"STRAT", "RW1", "RW2"}, {"STRAT", "RW2"}},
      {"subtests through the menu", 0x20, true, QString(), {"Literary", "Informational", "Algebra"},
       {"Literary", "Algebra"}},
      {"tests and subtests", 0x10, false, QStringLiteral("reading"), {"Reading"}, {"Reading"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VariableDropList list(1094);
    list.Register(0x4, c.tests, 0, c.tests == 0 ? 15 : (c.tests == 0x20 ? 32 : 48));
    list.SetDatabase(bench.db.get());
    list.show();
    QSignalSpy dropped(&list, &VariableDropList::ItemDropped);
    std::vector<std::string> offered;
    test::WhenModalOpens<VariablePickerDialog>([&](VariablePickerDialog& picker) {
      QTest::keyClicks(picker.FilterEdit(), c.filter);
      for (int row = 0; row < picker.Choices()->count(); ++row) {
        QListWidgetItem* line = picker.Choices()->item(row);
        if (line->isHidden()) continue;
        offered.push_back(line->text().toStdString());
        for (const std::string& name : c.chosen) {
          if (line->text().toStdString() == name) line->setSelected(true);
        }
      }
      picker.accept();
    });
    if (c.fromMenu) {
      const std::unique_ptr<QMenu> menu = list.MakeContextMenu();
      ASSERT_EQ(menu->actions().size(), 1);
      EXPECT_EQ(menu->actions()[0]->text().toStdString(), "Add...");
      EXPECT_TRUE(menu->actions()[0]->isEnabled());
      menu->actions()[0]->trigger();
      ASSERT_TRUE(test::SpinUntil([&] { return dropped.count() > 0; }, 10000));
    } else {
      QTest::keyClick(&list, Qt::Key_Insert);
    }
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(Sent(dropped), c.chosen);
  }
}

TEST(VariableDropList, AListWithoutADatasetOffersNoPicker) {
  VariableDropList list(1094);
  const std::unique_ptr<QMenu> menu = list.MakeContextMenu();
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_FALSE(menu->actions()[0]->isEnabled());
}

}  // namespace
}  // namespace qv
