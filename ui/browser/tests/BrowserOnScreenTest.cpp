// The dataset browser as its users see it, on a virtual display: pictures of the main
// window on the example dataset with the browser filled, for a person to look at.

#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "ui/browser/SearchEdit.h"
#include "ui/browser/TestTreeCtrl.h"
#include "ui/browser/VariableBrowserView.h"
#include "ui/browser/VariableDragList.h"

namespace qv {
namespace {

TEST(BrowserOnScreen, VariablesOfTheExampleInTheMainWindow) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  CQvVarList& view = *p.frame->BrowserView();
  VariableDragList& list = *view.List();
  ASSERT_GT(list.model()->rowCount(), 5);
  // A name typed into the search field, its variable found and selected.
  QTest::keyClicks(view.SearchField(), QStringLiteral("SE"));
  ASSERT_EQ(list.SelectedRows().size(), 1u);
  p.frame->raise();
  p.frame->activateWindow();
  test::WaitUntilDrawn(*p.frame);
  // Every column of the list is in view, and its last column ends inside the list.
  const QHeaderView* header = list.horizontalHeader();
  EXPECT_LE(header->sectionViewportPosition(3) + header->sectionSize(3), list.viewport()->width());
  test::SaveScreen(p.frame->frameGeometry(), "browser-variables");
}

// With the items shown (View, Items) and a search among the descriptions: the items'
// pictures, and "Find Next" beside the search's choices.
TEST(BrowserOnScreen, ItemsAndADescriptionSearch) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  CQvVarList& view = *p.frame->BrowserView();
  p.frame->FindAction(32850)->trigger();
  ASSERT_TRUE(view.IsFilterOn(8));
  QTest::mouseClick(view.DescriptionsButton(), Qt::LeftButton);
  QTest::keyClicks(view.SearchField(), QStringLiteral("plausible"));
  QTest::mouseClick(view.FindNextButton(), Qt::LeftButton);
  ASSERT_EQ(view.List()->SelectedRows().size(), 1u);
  ASSERT_TRUE(view.FindNextButton()->isVisible());
  p.frame->raise();
  p.frame->activateWindow();
  test::WaitUntilDrawn(*p.frame);
  test::SaveScreen(p.frame->frameGeometry(), "browser-variables-items");
}

// The "Tests" tab: the example's test and subtest unfolded to their items.
TEST(BrowserOnScreen, TheTestTreeOfTheExampleInTheMainWindow) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  CQvVarList& view = *p.frame->BrowserView();
  view.Tabs()->setCurrentIndex(1);
  auto* tree = view.findChild<TestTreeCtrl*>(QStringLiteral("testTree"));
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(tree->isVisible());
  tree->expandAll();
  p.frame->raise();
  p.frame->activateWindow();
  test::WaitUntilDrawn(*p.frame);
  test::SaveScreen(p.frame->frameGeometry(), "browser-tests-tab");
}

}  // namespace
}  // namespace qv
