#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "procedures/mml/MmlRegressionModel.h"
#include "procedures/mml/tests/MmlRegressionFixture.h"
#include "tests/support/FrameTestSupport.h"
#include "tests/support/GuiTestSupport.h"
#include "ui/data/AddMleScoresDialog.h"
#include "ui/data/GeneratePvDialog.h"
#include "ui/data/NewVariableNameDialog.h"
#include "ui/data/NewVariableReserveDialog.h"
#include "ui/data/ReplicateWeightsDialog.h"
#include "ui/data/ScoreConversionDialog.h"

namespace qv {
namespace {

// Shows the dialog, saves its picture with its frame, and checks that every button shows
// its whole text.
void Picture(QDialog& dialog, const char* name) {
  dialog.move(40, 40);
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  test::WaitUntilDrawn(dialog);
  // On a busy machine the window manager may map the window before it is painted: paint
  // it once more and let the server catch up before the picture is taken.
  dialog.repaint();
  QElapsedTimer settle;
  settle.start();
  test::SpinUntil([&] { return settle.elapsed() > 300; });
  test::SaveScreen(dialog.frameGeometry(), name);
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text())) << button->text().toStdString();
  }
  for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
    EXPECT_TRUE(dialog.rect().contains(edit->geometry())) << name;
  }
}

TEST(DataDialogsOnScreen, ScoreDialogs) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display: ctest runs it under xvfb-run";
  test::ShellPrompter prompter;
  {
    ScoreConversionDialog dialog(nullptr, prompter);
    dialog.AddScoresCheck()->click();
    Picture(dialog, "dialog-score-conversion");
  }
  {
    AddMleScoresDialog dialog(prompter);
    dialog.SetInfoText("Reading, Literacy");
    Picture(dialog, "dialog-add-mle-scores");
  }
  {
    NewVariableNameDialog dialog(NewVariableNameDialog::Form::kNameAndLabel, prompter);
    Picture(dialog, "dialog-name-and-label");
  }
  {
    NewVariableNameDialog dialog(NewVariableNameDialog::Form::kEnterNewName, prompter);
    Picture(dialog, "dialog-enter-new-variable-name");
  }
  {
    NewVariableReserveDialog dialog(1000, prompter);
    Picture(dialog, "dialog-new-variable-reserve");
  }
  {
    auto db = test::LoadMmlDataset("rasch.dct");
    MmlRegressionModel run(test::MakeMmlRegressionSpec(*db, {21, -5.0, 10.0}, false));
    ASSERT_EQ(run.Run(), 0);
    GeneratePvDialog dialog(run, prompter);
    Picture(dialog, "dialog-plausible-values");
  }
  EXPECT_TRUE(prompter.messages.empty());
}

TEST(DataDialogsOnScreen, ReplicateWeights) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display: ctest runs it under xvfb-run";
  test::FrameDoc f;
  CEADDatabase& db = *f.doc.GetDatabase();
  for (int v : {test::kX1Var, test::kX2Var, test::kX3Var}) db.GetVariable(v)->SetDesignFlags(0x50);
  QPointer<ReplicateWeightsDialog> dialog = new ReplicateWeightsDialog(f.doc, db, f.prompter);
  Picture(*dialog, "dialog-set-replicate-weights");
  dialog->CancelButton()->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());
}

}  // namespace
}  // namespace qv
