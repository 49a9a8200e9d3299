/*
 * Tests how the number of decimal places for estimates is chosen, where -1 stands for automatic
 * and the field then shows 4. Some tests drive a dialog object directly. Those that go through Ask
 * or the application's command first register a handler with WhenModalOpens, since the call that
 * opens the modal dialog does not return until the handler has ended it.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <string>

#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/shell/OutputPrecisionDialog.h"
#include "ui/shell/QvApp.h"
#include "tests/support/GuiTestSupport.h"

namespace qv {
namespace {

const std::string kRangeMessage = "Please enter an integer between 0 and 10.";

TEST(OutputPrecisionDialog, ShowsCaptionAndFourWhenAutomatic) {
  OutputPrecisionDialog dialog(-1);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Number of decimal places for estimates");
  EXPECT_EQ(dialog.Field()->text().toStdString(), "4");
  EXPECT_EQ(OutputPrecisionDialog(6).Field()->text().toStdString(), "6");
}

TEST(OutputPrecisionDialog, OkWithoutEditingFixesFour) {
  int setting = 99;
  test::WhenModalOpens<OutputPrecisionDialog>([](OutputPrecisionDialog& d) { d.accept(); });
  setting = OutputPrecisionDialog::Ask(-1);
  EXPECT_EQ(setting, 4);
}

TEST(OutputPrecisionDialog, BadEntriesKeepTheDialogOpenAndTheSetting) {
  // One entry is a number just above the top of the range, the other is no number at all; both
  // must give the same message.
  for (const char* entry : {"11", "abc"}) {
    SCOPED_TRACE(entry);
    OutputPrecisionDialog dialog(2);
    dialog.Field()->setText(entry);
    std::string shown;
    // Registered before accept(), because the message box opens inside that call and must be
    // closed for it to return.
    test::WhenModalOpens<QMessageBox>([&shown](QMessageBox& box) {
      shown = box.text().toStdString();
      box.accept();
    });
    dialog.accept();
    EXPECT_EQ(shown, kRangeMessage);
    EXPECT_EQ(dialog.LastMessage().toStdString(), kRangeMessage);
    // QDialog::Accepted is 1, so a 0 here means accept() did not end the dialog as accepted.
    EXPECT_EQ(dialog.result(), 0) << "the dialog ended";
    EXPECT_EQ(dialog.Setting(), 2);
  }
}

TEST(OutputPrecisionDialog, ClearWithABadEntryStillSetsAutomatic) {
  test::WhenModalOpens<OutputPrecisionDialog>([](OutputPrecisionDialog& d) {
    d.Field()->setText("abc");
    // Clear gives -1 even though OK would refuse "abc".
    d.ClearButton()->click();
  });
  EXPECT_EQ(OutputPrecisionDialog::Ask(7), -1);
}

TEST(OutputPrecisionDialog, CancelLeavesTheSetting) {
  test::WhenModalOpens<OutputPrecisionDialog>([](OutputPrecisionDialog& d) {
    // A valid entry different from 7, so getting 7 back shows the edit was dropped.
    d.Field()->setText("9");
    d.reject();
  });
  EXPECT_EQ(OutputPrecisionDialog::Ask(7), 7);
}

// The command of the application sets the precision the scheduler writes tables with.
TEST(OutputPrecisionDialog, TheCommandSetsTheApplicationsPrecision) {
  test::ScratchFolder folder{"qv-precision"};
  // Declared before the application, which is given their addresses, so they outlive it.
  test::ShellPrompter prompter;
  test::ShellChooser chooser;
  QvApp::Options options;
  options.settingsFile = folder.path() / "settings";
  options.outputFolder = folder.path();
  options.prompter = &prompter;
  options.chooser = &chooser;
  options.showSplash = false;
  QvApp app(options);
  EXPECT_EQ(app.GetOutputPrecision(), -1);
  test::WhenModalOpens<OutputPrecisionDialog>([](OutputPrecisionDialog& d) {
    d.Field()->setText("3");
    d.accept();
  });
  app.OnOutputPrecision();
  EXPECT_EQ(app.GetOutputPrecision(), 3);
  // Starts from the 3 set above, so -1 afterwards shows that a fixed precision can return to
  // automatic.
  test::WhenModalOpens<OutputPrecisionDialog>([](OutputPrecisionDialog& d) { d.ClearButton()->click(); });
  app.OnOutputPrecision();
  EXPECT_EQ(app.GetOutputPrecision(), -1);
}

}  // namespace
}  // namespace qv
