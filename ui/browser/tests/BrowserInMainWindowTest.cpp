// The browser as the main window puts it together: its "Tests" tab holds the test tree,
// and the list's "Edit Metadata" and a click on an item of the tree open the variable
// property sheet, whose OK changes the dataset, marks the document changed and shows the
// change in the browser.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <string>

#include "app/QvDoc.h"
#include "data/database/EADDatabase.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "ui/browser/TestTreeCtrl.h"
#include "ui/browser/VariableBrowserView.h"
#include "ui/browser/VariableDragList.h"
#include "ui/browser/VariablePropertiesPage.h"
#include "ui/browser/VariablePropertySheet.h"
#include "ui/rules/browser/VariableListRules.h"

namespace qv {
namespace {

TestTreeCtrl* TreeOf(test::ExampleProgram& p) {
  return p.frame->BrowserView()->findChild<TestTreeCtrl*>(QStringLiteral("testTree"));
}

TEST(BrowserInMainWindow, TheTestsTabHoldsTheExamplesTestTree) {
  test::ExampleProgram p;
  TestTreeCtrl* tree = TreeOf(p);
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* reading = tree->topLevelItem(0);
  EXPECT_EQ(reading->text(0).toStdString(), "Reading");
  ASSERT_EQ(reading->childCount(), 1);
  EXPECT_EQ(reading->child(0)->text(0).toStdString(), "Literacy");
  EXPECT_EQ(reading->child(0)->childCount(), 24);
  // Closing the dataset empties the tree with the list.
  p.app->Document().CloseDatabase();
  EXPECT_EQ(tree->topLevelItemCount(), 0);
}

TEST(BrowserInMainWindow, EditMetadataFromTheListChangesTheVariableAndMarksTheDocument) {
  test::ExampleProgram p;
  CQvDoc& doc = p.app->Document();
  ASSERT_FALSE(doc.IsModified());
  VariableDragList& list = *p.frame->BrowserView()->List();
  const int ses = doc.GetDatabase()->FindVariable("SES");
  const int row = list.Rules().FindRow(ses, "SES");
  ASSERT_GE(row, 0);
  test::WhenModalOpens<CVariablePropertySheet>([](CVariablePropertySheet& sheet) {
    QLineEdit& description = *sheet.PropertiesPage()->DescriptionEdit();
    description.selectAll();
    QTest::keyClicks(&description, QStringLiteral("Economic and social status"));
    sheet.OkButton()->click();
  });
  list.Rules().SetClickedRow(row);
  list.Rules().OnCommand(variable_list_command::kEditMetadata);
  EXPECT_TRUE(p.prompter.messages.empty());
  EXPECT_EQ(doc.GetDatabase()->GetVariable(ses)->GetLabel(), "Economic and social status");
  EXPECT_TRUE(doc.IsModified());
  const int shown = list.Rules().FindRow(ses, "SES");
  ASSERT_GE(shown, 0);
  EXPECT_EQ(list.Rules().Text(shown, 1), "Economic and social status");
}

TEST(BrowserInMainWindow, AnItemOfTheTreeOpensItsSheet) {
  test::ExampleProgram p;
  TestTreeCtrl* tree = TreeOf(p);
  ASSERT_NE(tree, nullptr);
  p.frame->BrowserView()->Tabs()->setCurrentIndex(1);
  tree->expandAll();
  QTreeWidgetItem* item = tree->topLevelItem(0)->child(0)->child(0);
  bool opened = false;
  test::WhenModalOpens<CVariablePropertySheet>([&opened](CVariablePropertySheet& sheet) {
    opened = sheet.ItemPage() != nullptr;
    sheet.reject();
  });
  // The right button, then the context menu request the window system sends with it.
  const QPoint at = tree->visualItemRect(item).center();
  QTest::mousePress(tree->viewport(), Qt::RightButton, {}, at);
  QContextMenuEvent request(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
  QApplication::sendEvent(tree->viewport(), &request);
  QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, at);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(p.prompter.messages.empty());
}

}  // namespace
}  // namespace qv
