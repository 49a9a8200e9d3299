// The parameter sheet as its users see it, on a virtual display: pictures for a person to
// look at, of the Model Specification page of a design-based and of an MML procedure, and
// of the Cut Scores dialog.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <utility>

#include "app/QvDoc.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "ui/rules/sheets/ModelSpecPageRules.h"
#include "ui/sheets/CutScoreDialog.h"
#include "ui/sheets/ModelSpecPage.h"
#include "ui/sheets/PropSheetParamInput.h"
#include "ui/sheets/QtParamSheetHost.h"
#include "ui/sheets/tests/SheetTestSupport.h"

namespace qv {
namespace {

namespace ctl = model_spec_control;

// Opens the command's sheet over the example and fills its design lists the way a user
// drags them from the browser.
CPropSheetParamInput* OpenSheet(test::ExampleProgram& p, int command) {
  QAction* action = p.frame->FindAction(command);
  EXPECT_NE(action, nullptr);
  if (action == nullptr) return nullptr;
  action->trigger();
  CPropSheetParamInput* sheet = p.frame->ParamSheets().LastSheet();
  EXPECT_NE(sheet, nullptr);
  if (sheet == nullptr) return nullptr;
  // Dropped once the sheet is up, as a user does: each list takes the focus in turn.
  test::WaitUntilDrawn(*sheet);
  ModelSpecPage& page = sheet->SpecPage();
  const auto drop = [&](int list, const char* name) {
    if (page.List(list)->isVisible()) test::Drop(*page.List(list), {test::Variable(name)});
  };
  drop(ctl::kWeightList, "WT");
  drop(ctl::kStrataList, "STRATUM");
  drop(ctl::kClusterList, "SCHOOL");
  return sheet;
}

void Picture(QWidget& window, const char* name) {
  window.raise();
  window.activateWindow();
  test::WaitUntilDrawn(window);
  test::SaveScreen(window.frameGeometry(), name);
}

TEST(ParamSheetOnScreen, ModelSpecificationOfARegression) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  CPropSheetParamInput* sheet = OpenSheet(p, 32820);
  ASSERT_NE(sheet, nullptr);
  ModelSpecPage& page = sheet->SpecPage();
  test::TypeName(*page.Edit(ctl::kDependentEdit), QStringLiteral("SES"));
  for (const char* name : {"SEX", "REGION", "BOOKS"}) test::TypeName(*page.Edit(ctl::kIndependentEdit), QString::fromLatin1(name));
  page.TitleEdit()->setText(QStringLiteral("SES by sex, region and books at home"));
  Picture(*sheet, "sheet-model-specification-regression");
  sheet->CancelButton()->click();
  EXPECT_TRUE(p.prompter.messages.empty());
}

TEST(ParamSheetOnScreen, ModelSpecificationOfMmlMeansOnASubtest) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  CPropSheetParamInput* sheet = OpenSheet(p, 32873);
  ASSERT_NE(sheet, nullptr);
  ModelSpecPage& page = sheet->SpecPage();
  test::TypeName(*page.Edit(ctl::kDependentEdit), QStringLiteral("Literacy"));
  test::TypeName(*page.Edit(ctl::kIndependentEdit), QStringLiteral("REGION"));
  ASSERT_EQ(page.List(ctl::kDependentList)->count(), 1);
  Picture(*sheet, "sheet-model-specification-mml");
  sheet->CancelButton()->click();
  EXPECT_TRUE(p.prompter.messages.empty());
}

TEST(ParamSheetOnScreen, ModelSpecificationOfAReplicatedProcedure) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  CPropSheetParamInput* sheet = OpenSheet(p, 32898);
  ASSERT_NE(sheet, nullptr);
  ModelSpecPage& page = sheet->SpecPage();
  test::TypeName(*page.Edit(ctl::kDependentEdit), QStringLiteral("SES"));
  test::Drop(*page.List(ctl::kReplicateList), {test::Variable("PV1"), test::Variable("PV2"), test::Variable("PV3")});
  page.ReplicationRadio(ModelSpecPageRules::kFAY)->click();
  page.FayFactorEdit()->setText(QStringLiteral("0.5"));
  Picture(*sheet, "sheet-model-specification-replication");
  sheet->CancelButton()->click();
  EXPECT_TRUE(p.prompter.messages.empty());
}

// A test dragged over the lists of a regression: each says what it takes, the tall
// independent list and the one-line weight list alike.
TEST(ParamSheetOnScreen, ARefusedDragSaysWhatTheListTakes) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  CPropSheetParamInput* sheet = OpenSheet(p, 32820);
  ASSERT_NE(sheet, nullptr);
  const std::unique_ptr<QMimeData> data = test::DragData({test::TestItem("Reading")});
  for (const auto& [id, name] : {std::pair{ctl::kIndependentList, "drop-list-refusal"},
                                 std::pair{ctl::kWeightList, "drop-list-refusal-one-line"}}) {
    VariableDropList& list = *sheet->SpecPage().List(id);
    ASSERT_TRUE(test::DragOver(list, *data).refusalShown);
    test::WaitUntilDrawn(*sheet);
    test::SaveScreen(QRect(list.mapToGlobal(QPoint(0, 0)), list.size()), name);
    test::LeaveDrag(list);
    EXPECT_FALSE(list.RefusalShown());
  }
  sheet->CancelButton()->click();
}

TEST(ParamSheetOnScreen, CutScoresDialog) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  // The percentile cut scores ask for cut scores.
  CPropSheetParamInput* sheet = OpenSheet(p, 32906);
  ASSERT_NE(sheet, nullptr);
  ModelSpecPage& page = sheet->SpecPage();
  Picture(*sheet, "sheet-model-specification-cut-scores");
  QListWidget* cuts = page.CutScoreList();
  ASSERT_EQ(cuts->count(), 7);
  bool pictured = false;
  test::WhenModalOpens<CutScoreDialog>([&](CutScoreDialog& dialog) {
    Picture(dialog, "cut-scores-dialog");
    // The picture holds the window's frame with its caption, under the window manager of
    // the on-screen tests (cmake/with-window-manager.sh).
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Cut Scores");
    if (std::getenv("QV_WINDOW_MANAGER") != nullptr) {
      EXPECT_GT(dialog.frameGeometry().height(), dialog.geometry().height());
      EXPECT_GT(dialog.frameGeometry().width(), dialog.geometry().width());
    }
    pictured = true;
    dialog.ValueField()->setText(QStringLiteral("0.5"));
    dialog.OkButton()->click();
  });
  test::DoubleClickLine(*cuts, 2);
  EXPECT_TRUE(pictured);
  EXPECT_EQ(cuts->item(0)->text().toStdString(), "Cut 1      0.500000");
  sheet->CancelButton()->click();
}

}  // namespace
}  // namespace qv
