// The browser's list as a drag source: variables dragged from the main window's browser
// into a parameter sheet's lists, a drop the list refuses, and what a drag carries.

#include "ui/browser/VariableDragList.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <span>

#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "ui/browser/tests/BrowserTestSupport.h"
#include "ui/rules/sheets/ModelSpecPageRules.h"
#include "ui/sheets/ModelSpecPage.h"
#include "ui/sheets/PropSheetParamInput.h"
#include "ui/sheets/QtParamSheetHost.h"

namespace qv {
namespace {

namespace ctl = model_spec_control;
using Record = BrowserItemRecord;

std::vector<std::string> Lines(const QListWidget& list) {
  std::vector<std::string> lines;
  for (int row = 0; row < list.count(); ++row) lines.push_back(list.item(row)->text().toStdString());
  return lines;
}

std::vector<Record> Records(const QMimeData& data) {
  const QByteArray bytes = data.data(QStringLiteral("application/x-qv-object"));
  return DecodeDragBlock(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   static_cast<std::size_t>(bytes.size())))
      .value_or(std::vector<Record>{});
}

// Clicks the rows, the first plainly and the others with Ctrl held, as a user picks them.
void Pick(VariableListCtrl& list, const std::vector<std::string>& names) {
  for (std::size_t k = 0; k < names.size(); ++k) {
    const int row = test::RowOf(list, names[k]);
    ASSERT_GE(row, 0) << names[k];
    list.scrollTo(list.model()->index(row, 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, k == 0 ? Qt::NoModifier : Qt::ControlModifier,
                      list.visualRect(list.model()->index(row, 0)).center());
  }
}

// The example dataset in the main window: variables dragged from the browser arrive in a
// regression's sheet, a copy each, and the browser keeps them.
TEST(VariableDragList, VariablesDraggedFromTheBrowserArriveInAParameterSheet) {
  test::ExampleProgram p;
  VariableDragList& browser = *p.frame->BrowserView()->List();
  const std::vector<std::string> before = test::Names(browser);
  ASSERT_GE(test::RowOf(browser, "SES"), 0);
  p.frame->FindAction(32820)->trigger();
  CPropSheetParamInput* sheet = p.frame->ParamSheets().LastSheet();
  ASSERT_NE(sheet, nullptr);
  ModelSpecPage& page = sheet->SpecPage();

  Pick(browser, {"SES"});
  std::unique_ptr<QMimeData> one = browser.DragData();
  ASSERT_NE(one, nullptr);
  const test::DropOutcome dependent = test::DropOn(*page.List(ctl::kDependentList), *one);
  EXPECT_TRUE(dependent.accepted);
  EXPECT_EQ(dependent.action, Qt::CopyAction);
  EXPECT_EQ(Lines(*page.List(ctl::kDependentList)), std::vector<std::string>{"SES"});

  // Picked in another order than shown: they arrive in the browser's order.
  Pick(browser, {"BOOKS", "SEX", "REGION"});
  std::unique_ptr<QMimeData> three = browser.DragData();
  ASSERT_NE(three, nullptr);
  std::vector<std::string> dragged;
  for (const Record& r : Records(*three)) {
    dragged.push_back(r.name);
    EXPECT_EQ(p.app->Document().GetDatabase()->GetVariableName(r.id), r.name);
    EXPECT_EQ(r.kind, Record::kUserVariable);
  }
  std::vector<std::string> inBrowserOrder;
  for (const std::string& name : before) {
    if (name == "SEX" || name == "REGION" || name == "BOOKS") inBrowserOrder.push_back(name);
  }
  EXPECT_EQ(dragged, inBrowserOrder);
  EXPECT_TRUE(test::DropOn(*page.List(ctl::kIndependentList), *three).accepted);
  EXPECT_EQ(Lines(*page.List(ctl::kIndependentList)), inBrowserOrder);

  // A design variable goes to the weight list.
  Pick(browser, {"WT"});
  std::unique_ptr<QMimeData> weight = browser.DragData();
  ASSERT_NE(weight, nullptr);
  EXPECT_EQ(Records(*weight).front().kind, Record::kDesignVariable);
  EXPECT_TRUE(test::DropOn(*page.List(ctl::kWeightList), *weight).accepted);
  EXPECT_EQ(Lines(*page.List(ctl::kWeightList)), std::vector<std::string>{"WT"});

  EXPECT_EQ(test::Names(browser), before);
  sheet->CancelButton()->click();
  EXPECT_TRUE(p.prompter.messages.empty());
}

// A variable dropped on a list that takes subtests only is refused: the list stays empty,
// and the browser keeps its rows and its selection.
TEST(VariableDragList, ARefusedDropLeavesTheListAndTheBrowserAsTheyWere) {
  test::BrowserDoc b(test::MakeFixtureDatabase("Refuse", {{"SES", "", 'D'}, {"SEX", "", 'B'}}, {{1, 1}}, 8));
  Pick(b.List(), {"SEX"});
  const std::unique_ptr<QMimeData> data = b.List().DragData();
  ASSERT_NE(data, nullptr);
  VariableDropList subtests(1094);
  subtests.Register(0, 0x20, 0x80, Record::kSubtest);
  subtests.resize(200, 60);
  subtests.show();
  QSignalSpy dropped(&subtests, &VariableDropList::ItemDropped);
  EXPECT_FALSE(test::DropOn(subtests, *data).accepted);
  EXPECT_EQ(dropped.count(), 0);
  EXPECT_EQ(subtests.count(), 0);
  EXPECT_EQ(test::Names(b.List()), (std::vector<std::string>{"SES", "SEX"}));
  EXPECT_EQ(b.List().SelectedRows(), std::vector<int>{1});
  EXPECT_EQ(b.Db().GetVariableCount(), 2);
  EXPECT_TRUE(b.prompter.messages.empty());
}

TEST(VariableDragList, ADragOffersCopyingOfTheSelectedRowsOnly) {
  const std::string longest(63, 'N');
  test::BrowserDoc b(test::MakeFixtureDatabase("Drag", {{"SES", "", 'D'}, {longest, "", 'D'}}, {{1, 1}}, 8));
  VariableDragList& list = b.List();
  EXPECT_TRUE(list.dragEnabled());
  EXPECT_EQ(list.defaultDropAction(), Qt::CopyAction);
  EXPECT_EQ(list.model()->supportedDragActions(), Qt::CopyAction);
  // Nothing selected, nothing to drag.
  list.clearSelection();
  EXPECT_EQ(list.DragData(), nullptr);
  // A name of 63 characters arrives whole.
  Pick(list, {longest});
  const std::unique_ptr<QMimeData> data = list.DragData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Records(*data), (std::vector<Record>{Record{Record::kUserVariable, 1, 0, longest}}));
}

}  // namespace
}  // namespace qv
