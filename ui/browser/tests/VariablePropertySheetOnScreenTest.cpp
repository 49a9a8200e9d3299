// The "Edit Metadata" sheet as its users see it, on a virtual display, over the example
// dataset: a user variable with value labels, and the Item Properties page of a partial
// credit item.

#include <gtest/gtest.h>

#include <QTabWidget>
#include <QPushButton>

#include "app/QvDoc.h"
#include "data/database/EADDatabase.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "ui/browser/ItemPropertiesPage.h"
#include "ui/browser/ValueLabelListBox.h"
#include "ui/browser/VariablePropertiesPage.h"
#include "ui/browser/VariablePropertySheet.h"

namespace qv {
namespace {

void Picture(QWidget& window, const char* name) {
  window.show();
  window.raise();
  window.activateWindow();
  test::WaitUntilDrawn(window);
  test::SaveScreen(window.frameGeometry(), name);
}

TEST(VariablePropertySheetOnScreen, AUserVariableWithValueLabels) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  CEADDatabase& db = *p.app->Document().GetDatabase();
  const int books = db.FindVariable("BOOKS");
  ASSERT_GE(books, 0);
  CVariablePropertySheet sheet(db, books, p.prompter, p.frame);
  sheet.SetDocument(&p.app->Document());
  ASSERT_EQ(sheet.PropertiesPage()->LabelList()->count(), 5);
  Picture(sheet, "browser-property-sheet");
  sheet.CancelButton()->click();
  EXPECT_TRUE(p.prompter.messages.empty());
}

TEST(VariablePropertySheetOnScreen, TheItemPropertiesOfAPartialCreditItem) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  CEADDatabase& db = *p.app->Document().GetDatabase();
  // The last item of each block of eight is scored in three categories.
  const int item = db.FindVariable("R08");
  ASSERT_GE(item, 0);
  CVariablePropertySheet sheet(db, item, p.prompter, p.frame);
  sheet.SetDocument(&p.app->Document());
  ASSERT_NE(sheet.ItemPage(), nullptr);
  sheet.Tabs()->setCurrentWidget(sheet.ItemPage());
  Picture(sheet, "browser-item-properties");
  sheet.CancelButton()->click();
  EXPECT_TRUE(p.prompter.messages.empty());
}

}  // namespace
}  // namespace qv
