// The kit's dialogs, when no answer is set in the environment: the file dialog with its
// formats, and a question the prompt window leaves to the user.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <string>

#include "dataferry/KitPromptFrame.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

TEST(KitDialogs, TheFileDialogGivesTheFileAndTheFormatChosen) {
  const std::string chosen = test::TestDataPath("dataferry/fixture.dta").string();
  QStringList filters;
  test::WhenModalOpens<QFileDialog>([&](QFileDialog& dialog) {
    filters = dialog.nameFilters();
    dialog.selectNameFilter(QStringLiteral("Stata data (*.dta)"));
    dialog.selectFile(QString::fromStdString(chosen));
    // The dialog's own Open button.
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    if (buttons == nullptr) {
      ADD_FAILURE() << "the file dialog has no buttons";
      dialog.reject();
      return;
    }
    buttons->button(QDialogButtonBox::Open)->click();
  });
  KitPromptFrame host(nullptr, false);
  std::string path;
  std::string format;
  ASSERT_TRUE(host.ChooseFile(false, path, format));
  EXPECT_EQ(path, chosen);
  EXPECT_EQ(format, "dta");
  // Reading offers every format the kit reads.
  EXPECT_EQ(filters.size(), 8);
}

TEST(KitDialogs, WritingOffersOnlyTheFormatsTheKitWrites) {
  QStringList filters;
  test::WhenModalOpens<QFileDialog>([&](QFileDialog& dialog) {
    filters = dialog.nameFilters();
    dialog.reject();
  });
  KitPromptFrame host(nullptr, false);
  std::string path;
  std::string format;
  EXPECT_FALSE(host.ChooseFile(true, path, format));
  EXPECT_EQ(filters, (QStringList{QStringLiteral("SPSS data (*.sav)"), QStringLiteral("SPSS portable file (*.por)"),
                                  QStringLiteral("Stata data (*.dta)"),
                                  QStringLiteral("SAS transport file (*.xpt *.tpt)"),
                                  QStringLiteral("Comma-separated text (*.csv)")}));
}

TEST(KitDialogs, AnyOtherQuestionIsLeftToTheUser) {
  QString caption;
  test::WhenModalOpens<QMessageBox>([&caption](QMessageBox& box) {
    caption = box.windowTitle();
    box.button(QMessageBox::Yes)->click();
  });
  KitPromptFrame prompt(nullptr, true);
  EXPECT_EQ(prompt.Ask("Replace the file?", "The file exists."), 1);
  EXPECT_EQ(caption, QStringLiteral("Replace the file?"));
  // The formatted-variables question never reaches the user.
  EXPECT_EQ(prompt.Ask("CREATE EXTRA FORMATTED VARIABLES?", ""), 1);
}

}  // namespace
}  // namespace qv
