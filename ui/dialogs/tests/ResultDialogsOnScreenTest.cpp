#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "tests/support/GuiTestSupport.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/dialogs/TTestsDialog.h"
#include "ui/dialogs/TableGridCtrl.h"
#include "ui/dialogs/WaldTestDialog.h"
#include "ui/rules/dialogs/TableGridRules.h"
#include "ui/rules/dialogs/tests/ExampleRunsFixture.h"

namespace qv {
namespace {

void ClickEstimate(TableGridCtrl& grid, int index) {
  TableGridRules& rules = *grid.Rules();
  for (int r = 0; r < rules.GetRowCount(); ++r) {
    for (int c = 0; c < rules.GetCellCount(r); ++c) {
      if (rules.GetEstimateIndex(r, c) != index) continue;
      const QModelIndex cell = grid.IndexOfCell(r, c);
      grid.scrollTo(cell);
      QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
      return;
    }
  }
  ADD_FAILURE() << "no cell shows estimate " << index;
}

// Shows the dialog, saves its picture with its frame, and checks that every button shows
// its whole text and every control lies inside the window.
void Picture(QDialog& dialog, const char* name) {
  dialog.move(40, 40);
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  test::WaitUntilDrawn(dialog);
  dialog.repaint();
  QElapsedTimer settle;
  settle.start();
  test::SpinUntil([&] { return settle.elapsed() > 300; });
  test::SaveScreen(dialog.frameGeometry(), name);
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text())) << button->text().toStdString();
  }
  for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisible()) {
      EXPECT_TRUE(dialog.rect().contains(child->geometry())) << name;
    }
  }
}

// The T-Tests dialog on the example's means by region: two means compared by clicking,
// then every pair, with the adjustment on; the Wald Test dialog on the example's
// regression with its two slopes chosen.
TEST(ResultDialogsOnScreen, TTestsAndWaldTest) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display: ctest runs it under xvfb-run";
  test::ExampleRuns runs;
  test::ShellPrompter prompter;
  {
    TTestsDialog dialog(*runs.means, prompter, [](Table&) {});
    dialog.show();
    ClickEstimate(*dialog.Grid(), 0);
    ClickEstimate(*dialog.Grid(), 2);
    dialog.CompareAllButton()->click();
    dialog.BonferroniBox()->click();
    Picture(dialog, "dialog-t-tests");
  }
  {
    CompareToDialog dialog(prompter);
    dialog.KindButton(0)->click();
    Picture(dialog, "dialog-compare-to");
  }
  {
    WaldTestDialog dialog(*runs.regression, prompter);
    dialog.show();
    ClickEstimate(*dialog.Grid(), 1);
    ClickEstimate(*dialog.Grid(), 2);
    Picture(dialog, "dialog-wald-test");
  }
  EXPECT_TRUE(prompter.messages.empty());
}

}  // namespace
}  // namespace qv
