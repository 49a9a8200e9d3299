#include "ui/dialogs/LogFileDialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/GuiTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/dialogs/AppendOverwriteDialog.h"

namespace qv {
namespace {

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Types the name into the dialog's file-name box and presses its Save button, as a user
// does.
void TypeAndSave(LogFileDialog& dialog, const std::filesystem::path& path) {
  auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  name->setText(QString::fromStdString(path.string()));
  auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_NE(buttons, nullptr);
  QPushButton* save = buttons->button(QDialogButtonBox::Save);
  ASSERT_NE(save, nullptr);
  ASSERT_TRUE(save->isEnabled());
  save->click();
}

void PressEscape(QWidget& widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&widget, &press);
}

TEST(AppendOverwriteDialog, ShowsTheQuestionAndAnswersByButton) {
  const std::string text = "File already exists:\r\n/data/run.log\r\n\r\nWould you like to overwrite or append?";
  struct Case {
    const char* what;
    std::function<void(AppendOverwriteDialog&)> press;
    int result;
  };
  const std::vector<Case> cases = {
      {"Overwrite", [](AppendOverwriteDialog& d) { d.OverwriteButton()->click(); }, 1},
      {"Append", [](AppendOverwriteDialog& d) { d.AppendButton()->click(); }, 2},
      {"Cancel", [](AppendOverwriteDialog& d) { d.CancelButton()->click(); }, 0},
      {"Escape", [](AppendOverwriteDialog& d) { PressEscape(d); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString caption, message, buttons;
    bool readOnly = false;
    test::WhenModalOpens<AppendOverwriteDialog>([&](AppendOverwriteDialog& d) {
      caption = d.windowTitle();
      message = d.Message()->toPlainText();
      readOnly = d.Message()->isReadOnly();
      buttons = d.OverwriteButton()->text() + "|" + d.AppendButton()->text() + "|" + d.CancelButton()->text();
      c.press(d);
    });
    EXPECT_EQ(AppendOverwriteDialog::Ask(text), c.result);
    EXPECT_EQ(caption.toStdString(), "Warning");
    EXPECT_EQ(message.toStdString(), "File already exists:\n/data/run.log\n\nWould you like to overwrite or append?");
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(buttons.toStdString(), "Overwrite|Append|Cancel");
  }
}

TEST(LogFileDialog, IsASaveDialogForLogFiles) {
  test::ShellPrompter prompter;
  LogFileDialog dialog(prompter);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Enter or Select Log File Name");
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog.defaultSuffix().toStdString(), "log");
  EXPECT_EQ(dialog.nameFilters(), QStringList{QStringLiteral("Log Files (*.LOG *.log)")});
  EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
  auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text().toStdString(), "*.log");
}

TEST(LogFileDialog, TheStartPatternIsNotTakenForAFileName) {
  test::ScratchFolder folder{"qv-log-dialog"};
  test::ShellPrompter prompter;
  LogFileDialog dialog(prompter);
  dialog.setDirectory(QString::fromStdString(folder.path().string()));
  dialog.selectFile(QStringLiteral("*.log"));
  dialog.accept();
  EXPECT_EQ(dialog.result(), 0) << "the dialog ended";
  EXPECT_EQ(dialog.Mode(), LogFileChoiceRules::kNone);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  EXPECT_TRUE(prompter.messages.empty());
}

// The name accepted decides how the log is written; an existing file is left as it was.
TEST(LogFileDialog, GivesBackThePathAndHowItIsWritten) {
  struct Case {
    const char* what;
    bool exists;
    const char* answer;  // the warning's button, when it is asked
    int mode;
  };
  const std::vector<Case> cases = {
      {"new file", false, nullptr, 1},
      {"existing, Overwrite", true, "Overwrite", 1},
      {"existing, Append", true, "Append", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder folder{"qv-log-dialog"};
    const std::filesystem::path path = c.exists ? folder.Add("run.log", "earlier run\n") : folder / "run.log";
    test::ShellPrompter prompter;
    QString warning;
    test::WhenModalOpens<LogFileDialog>([&](LogFileDialog& dialog) {
      if (c.answer != nullptr) {
        test::WhenModalOpens<AppendOverwriteDialog>([&](AppendOverwriteDialog& ask) {
          warning = ask.Message()->toPlainText();
          (std::string(c.answer) == "Append" ? ask.AppendButton() : ask.OverwriteButton())->click();
        });
      }
      TypeAndSave(dialog, path);
    });
    const std::optional<AdvancedPageRules::LogChoice> choice = LogFileDialog::Choose(prompter);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->path, path.string());
    EXPECT_EQ(choice->mode, c.mode);
    if (c.exists) {
      EXPECT_EQ(warning.toStdString(),
                "File already exists:\n" + path.string() + "\n\nWould you like to overwrite or append?");
      EXPECT_EQ(Contents(path), "earlier run\n");
    } else {
      EXPECT_TRUE(warning.isEmpty());
      EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_TRUE(prompter.messages.empty());
  }
}

TEST(LogFileDialog, CancelInTheWarningKeepsTheFileDialogOpen) {
  test::ScratchFolder folder{"qv-log-dialog"};
  const std::filesystem::path path = folder.Add("run.log", "earlier run\n");
  test::ShellPrompter prompter;
  bool openAfterCancel = false;
  int modeAfterCancel = -1;
  test::WhenModalOpens<LogFileDialog>([&](LogFileDialog& dialog) {
    test::WhenModalOpens<AppendOverwriteDialog>([](AppendOverwriteDialog& ask) { ask.CancelButton()->click(); });
    TypeAndSave(dialog, path);
    openAfterCancel = dialog.isVisible();
    modeAfterCancel = dialog.Mode();
    // Another try with the same name, answered with Append, ends it.
    test::WhenModalOpens<AppendOverwriteDialog>([](AppendOverwriteDialog& ask) { ask.AppendButton()->click(); });
    TypeAndSave(dialog, path);
  });
  const std::optional<AdvancedPageRules::LogChoice> choice = LogFileDialog::Choose(prompter);
  EXPECT_TRUE(openAfterCancel);
  EXPECT_EQ(modeAfterCancel, LogFileChoiceRules::kNone);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->mode, 2);
  EXPECT_EQ(Contents(path), "earlier run\n");
}

TEST(LogFileDialog, CancellingTheFileDialogGivesNothing) {
  test::ShellPrompter prompter;
  test::WhenModalOpens<LogFileDialog>([](LogFileDialog& dialog) { PressEscape(dialog); });
  EXPECT_FALSE(LogFileDialog::Choose(prompter).has_value());
}

TEST(LogFileDialog, ANewFileInAFolderWithoutWritePermissionIsRefused) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "running as root, where folder permissions do not stop a file being made";
  }
  test::ScratchFolder folder{"qv-log-dialog"};
  const std::filesystem::path locked = folder / "locked";
  std::filesystem::create_directory(locked);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  const std::filesystem::path path = locked / "run.log";
  test::ShellPrompter prompter;
  bool openAfterRefusal = false;
  int modeAfterRefusal = -1;
  test::WhenModalOpens<LogFileDialog>([&](LogFileDialog& dialog) {
    TypeAndSave(dialog, path);
    openAfterRefusal = dialog.isVisible();
    modeAfterRefusal = dialog.Mode();
    dialog.reject();
  });
  EXPECT_FALSE(LogFileDialog::Choose(prompter).has_value());
  chmod(locked.c_str(), 0755);  // so the scratch folder can be removed
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"File is Unaccessible"});
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_EQ(modeAfterRefusal, LogFileChoiceRules::kNone);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace qv
