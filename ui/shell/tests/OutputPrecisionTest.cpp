#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <optional>
#include <string>
#include <vector>

#include "ui/shell/OutputPrecision.h"
#include "ui/shell/OutputPrecisionDialog.h"
#include "ui/shell/QvApp.h"
#include "app/tests/ShellTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "ui/shell/tests/GuiTestSupport.h"

namespace qv {
namespace {

using Rules = OutputPrecisionRules;
const std::string kRangeMessage = "Please enter an integer between 0 and 10.";

TEST(OutputPrecisionRules, FieldStartsAtTheSettingOrFourWhenAutomatic) {
  struct Case {
    int setting;
    int field;
  };
  for (const Case& c : std::vector<Case>{{-1, 4}, {0, 0}, {3, 3}, {10, 10}}) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(Rules::InitialField(c.setting), c.field);
  }
}

TEST(OutputPrecisionRules, OkAcceptsOnlyWholeNumbersFromZeroToTen) {
  struct Case {
    const char* text;
    std::optional<int> setting;
  };
  const std::vector<Case> cases = {
      {"0", 0},           {"4", 4},          {"10", 10},          {" 7 ", 7},      {"+2", 2},
      {"11", std::nullopt}, {"-1", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
      {"3.5", std::nullopt}, {"3x", std::nullopt}, {"99999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Rules::Accepted accepted = Rules::Accept(c.text);
    EXPECT_EQ(accepted.setting, c.setting);
    EXPECT_EQ(accepted.message, c.setting ? std::string() : kRangeMessage);
  }
}

TEST(OutputPrecisionRules, ClearIsAutomaticCancelKeepsTheSetting) {
  EXPECT_EQ(Rules::SettingAfter(Rules::kClearResult, 5, std::nullopt), -1);
  EXPECT_EQ(Rules::SettingAfter(Rules::kClearResult, 5, 2), -1);
  EXPECT_EQ(Rules::SettingAfter(2, 5, std::nullopt), 5);
  EXPECT_EQ(Rules::SettingAfter(1, 5, 2), 2);
  EXPECT_EQ(Rules::SettingAfter(1, -1, 0), 0);
}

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
  for (const char* entry : {"11", "abc"}) {
    SCOPED_TRACE(entry);
    OutputPrecisionDialog dialog(2);
    dialog.Field()->setText(entry);
    std::string shown;
    test::WhenModalOpens<QMessageBox>([&shown](QMessageBox& box) {
      shown = box.text().toStdString();
      box.accept();
    });
    dialog.accept();
    EXPECT_EQ(shown, kRangeMessage);
    EXPECT_EQ(dialog.LastMessage().toStdString(), kRangeMessage);
    EXPECT_EQ(dialog.result(), 0) << "the dialog ended";
    EXPECT_EQ(dialog.Setting(), 2);
  }
}

TEST(OutputPrecisionDialog, ClearWithABadEntryStillSetsAutomatic) {
  test::WhenModalOpens<OutputPrecisionDialog>([](OutputPrecisionDialog& d) {
    d.Field()->setText("abc");
    d.ClearButton()->click();
  });
  EXPECT_EQ(OutputPrecisionDialog::Ask(7), -1);
}

TEST(OutputPrecisionDialog, CancelLeavesTheSetting) {
  test::WhenModalOpens<OutputPrecisionDialog>([](OutputPrecisionDialog& d) {
    d.Field()->setText("9");
    d.reject();
  });
  EXPECT_EQ(OutputPrecisionDialog::Ask(7), 7);
}

// The command of the application sets the precision the scheduler writes tables with.
TEST(OutputPrecisionDialog, TheCommandSetsTheApplicationsPrecision) {
  test::ScratchFolder folder{"qv-precision"};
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
  test::WhenModalOpens<OutputPrecisionDialog>([](OutputPrecisionDialog& d) { d.ClearButton()->click(); });
  app.OnOutputPrecision();
  EXPECT_EQ(app.GetOutputPrecision(), -1);
}

}  // namespace
}  // namespace qv
