#include "ui/dialogs/SpecFileBrowserDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ProcedureFactory.h"
#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "data/database/EADDatabase.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/SpecificationFile.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/FrameTestSupport.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/OutputTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SheetScenarios.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/dialogs/TextPopupDialog.h"
#include "ui/dialogs/tests/SpecFileBrowserTestSupport.h"
#include "ui/shell/HelpWindows.h"
#include "ui/shell/RunListPane.h"
#include "ui/sheets/OutputChannelCombo.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Mark = SpecBrowserChoice::Mark;

const std::string kUnavailable =
    "Some models require unavailable variables (the ones with black icons).  Please uncheck "
    "these, or selected Modify and Run.";

// One saved specification: its model's short name, its title, and whether it was saved
// on another dataset that has a variable this one lacks.
struct Saved {
  const char* model;
  const char* title;
  bool missing;
};

// Specifications saved to a file and read back onto a five-variable dataset, as the
// document hands them to the browser, with two output channels to choose from.
struct BrowserFixture {
  test::ScratchFolder folder{"qv-spec-browser"};
  test::ShellPrompter prompter;
  test::ScriptedChooser chooser;
  OutputChannelSet channels{prompter, DesktopServices{}, folder.path()};
  std::unique_ptr<CEADDatabase> db = test::MakeValueDatabase({"SCORE", "AGE", "SEX", "REGION", "INCOME"}, {});
  std::unique_ptr<CEADDatabase> elsewhere = test::MakeValueDatabase({"SCORE", "AGE", "GHOST"}, {});
  SpecFileContents read;
  std::vector<ModelSpec*> specs;
  std::unique_ptr<SpecFileBrowserDialog> dialog;

  explicit BrowserFixture(const std::vector<Saved>& saved) {
    EXPECT_EQ(channels.AddFileChannel(kSpreadsheetOutput, "Spreadsheet Output"), 1);
    EXPECT_EQ(channels.AddFileChannel(kPlainTextOutput, "Plain Text Output"), 2);
    std::vector<std::unique_ptr<ModelSpec>> written;
    std::vector<ModelSpec*> pointers;
    for (const Saved& s : saved) {
      auto spec = std::make_unique<ModelSpec>(s.missing ? elsewhere.get() : db.get());
      spec->SetShortName(s.model);
      spec->SetLongName(std::string("Model ") + s.model);
      spec->RunTitle = s.title;
      // SCORE on AGE and SEX here; SCORE on AGE and GHOST on the other dataset.
      for (int v : {0, 1, 2}) spec->ModelVariables.Add(v);
      spec->DependentCount = 1;
      pointers.push_back(spec.get());
      written.push_back(std::move(spec));
    }
    const fs::path file = folder / "saved.sQV";
    EXPECT_EQ(WriteSpecificationFile(file, pointers), SpecFileStatus::kOk);
    read = ReadSpecificationFile(file, db.get());
    EXPECT_EQ(read.status, SpecFileStatus::kOk);
    for (const auto& spec : read.specs) specs.push_back(spec.get());
    dialog = std::make_unique<SpecFileBrowserDialog>(specs, channels, prompter, chooser);
    dialog->show();
  }

  QTreeView& List() { return *dialog->List(); }
  QModelIndex Index(int row, int column) { return List().model()->index(row, column); }
  bool Checked(int row) { return Index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked; }
  std::string Text(int row, int column) { return Index(row, column).data().toString().toStdString(); }
};

// Closes any text popup that opens while it watches, and says whether one did.
class PopupWatch {
 public:
  PopupWatch() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* popup = qobject_cast<CTextPopupDialog*>(QApplication::activeModalWidget())) {
        texts_.push_back(popup->Text());
        shown_.push_back(popup->TextEdit()->toPlainText().toStdString());
        QTest::keyClick(popup->TextEdit(), Qt::Key_Space);
      }
    });
    timer_.start(5);
  }
  const std::vector<std::string>& Texts() const { return texts_; }
  const std::vector<std::string>& Shown() const { return shown_; }

 private:
  QTimer timer_;
  std::vector<std::string> texts_;
  std::vector<std::string> shown_;
};

// A click on a check box changes the mark and shows nothing.
void ClickCheckBox(QTreeView& view, int row) {
  PopupWatch watch;
  test::ClickRowCheckBox(view, row);
  EXPECT_TRUE(watch.Texts().empty()) << "the check box of row " << row << " showed the description";
}

void ClickTitle(QTreeView& view, int row) {
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                    view.visualRect(view.model()->index(row, 1)).center());
}

void ClickHeader(QTreeView& view, int column) {
  QHeaderView* header = view.header();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                           header->height() / 2));
}

// The darkness of an icon's middle: 0 black, 255 white.
int MiddleGrey(const QVariant& decoration) {
  const QImage image = decoration.value<QIcon>().pixmap(16, 16).toImage();
  return qGray(image.pixel(image.width() / 2, image.height() / 2));
}

// The rows of a file whose second specification names a variable this dataset lacks: its
// icon is the black one, the other's is not; checking it and pressing "Modify and Run"
// gives it mark 2, with the channel picked in the drop-down.
TEST(SpecFileBrowserDialog, ShowsTheRowsWithABlackIconForMissingVariables) {
  BrowserFixture b({{"LOGIT1", "Sex by age", false}, {"REG2", "Score with a ghost", false}, {"REG3", "", true}});
  SpecFileBrowserDialog& d = *b.dialog;
  EXPECT_EQ(d.windowTitle().toStdString(), "Browse QV specification file");
  EXPECT_EQ(GetContextHelpId(&d), 1420);
  EXPECT_EQ(d.RunImmediatelyButton()->text().toStdString(), "Run Immediately");
  EXPECT_EQ(d.ModifyAndRunButton()->text().toStdString(), "Modify and Run");
  EXPECT_EQ(d.SaveSelectedButton()->text().toStdString(), "Save Selected");
  EXPECT_EQ(d.CancelButton()->text().toStdString(), "Cancel");
  QAbstractItemModel& model = *b.List().model();
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString().toStdString(), "Model");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString().toStdString(), "Title");
  EXPECT_EQ(b.List().header()->sectionSize(0), 140);
  // The title column takes the rest of the list's width.
  EXPECT_EQ(b.List().header()->length(), b.List().viewport()->width());

  ASSERT_EQ(model.rowCount(), 3);
  // The third has no title: its long name stands in.
  const std::vector<std::vector<std::string>> rows = {
      {"LOGIT1", "Sex by age"}, {"REG2", "Score with a ghost"}, {"REG3", "Model REG3"}};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(b.Text(row, 0), rows[static_cast<std::size_t>(row)][0]);
    EXPECT_EQ(b.Text(row, 1), rows[static_cast<std::size_t>(row)][1]);
    EXPECT_FALSE(b.Checked(row));
    if (row == 2) {
      EXPECT_LT(MiddleGrey(b.Index(row, 0).data(Qt::DecorationRole)), 40);
    } else {
      EXPECT_GT(MiddleGrey(b.Index(row, 0).data(Qt::DecorationRole)), 200);
    }
  }

  ASSERT_EQ(d.Combo()->count(), 2);
  d.Combo()->setCurrentIndex(1);
  ClickCheckBox(b.List(), 2);
  EXPECT_TRUE(b.Checked(2));
  d.ModifyAndRunButton()->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_FALSE(d.isVisible());
  const SpecBrowserChoice choice = d.Choice();
  EXPECT_EQ(choice.marks, (std::vector<int>{Mark::kDiscard, Mark::kDiscard, Mark::kModifyAndRun}));
  EXPECT_EQ(choice.outputChannel, 2);
  EXPECT_TRUE(b.prompter.messages.empty());
}

// The buttons, through the rows checked with the mouse: what each leaves as marks,
// whether the dialog ends, and what the user is told.
TEST(SpecFileBrowserDialog, ButtonsLeaveTheirMarks) {
  enum class Button { kRunImmediately, kModifyAndRun, kCancel };
  struct Case {
    const char* name;
    std::vector<int> checked;
    Button button;
    int result;  // -1: the dialog stays open
    std::vector<int> marks;
    std::vector<std::string> messages;
  } cases[] = {
      {"run with nothing checked", {}, Button::kRunImmediately, QDialog::Accepted, {0, 0, 0}, {}},
      {"run the complete ones", {0, 2}, Button::kRunImmediately, QDialog::Accepted, {1, 0, 1}, {}},
      {"run with a missing one checked", {0, 1}, Button::kRunImmediately, -1, {0, 0, 0}, {kUnavailable}},
      {"modify the missing one", {1}, Button::kModifyAndRun, QDialog::Accepted, {0, 2, 0}, {}},
      {"cancel", {0, 2}, Button::kCancel, QDialog::Rejected, {0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserFixture b({{"A", "complete", false}, {"B", "missing", true}, {"C", "complete too", false}});
    for (int row : c.checked) ClickCheckBox(b.List(), row);
    for (int row = 0; row < 3; ++row) {
      EXPECT_EQ(b.Checked(row), std::find(c.checked.begin(), c.checked.end(), row) != c.checked.end()) << row;
    }
    QPushButton* button = c.button == Button::kRunImmediately ? b.dialog->RunImmediatelyButton()
                          : c.button == Button::kModifyAndRun ? b.dialog->ModifyAndRunButton()
                                                              : b.dialog->CancelButton();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(b.dialog->isVisible(), c.result == -1);
    if (c.result != -1) {
      EXPECT_EQ(b.dialog->result(), c.result);
    }
    EXPECT_EQ(b.dialog->Choice().marks, c.marks);
    EXPECT_EQ(b.prompter.messages, c.messages);
  }
}

// After the refusal the user unchecks the black row and runs the rest.
TEST(SpecFileBrowserDialog, AfterTheRefusalUncheckingTheMissingRowRuns) {
  BrowserFixture b({{"A", "complete", false}, {"B", "missing", true}});
  ClickCheckBox(b.List(), 0);
  ClickCheckBox(b.List(), 1);
  b.dialog->RunImmediatelyButton()->click();
  ASSERT_TRUE(b.dialog->isVisible());
  EXPECT_EQ(b.prompter.messages, std::vector<std::string>{kUnavailable});
  // The checks stay as they were for the user to change.
  EXPECT_TRUE(b.Checked(0));
  EXPECT_TRUE(b.Checked(1));
  ClickCheckBox(b.List(), 1);
  EXPECT_FALSE(b.Checked(1));
  b.dialog->RunImmediatelyButton()->click();
  EXPECT_EQ(b.dialog->result(), QDialog::Accepted);
  EXPECT_EQ(b.dialog->Choice().marks, (std::vector<int>{1, 0}));
  EXPECT_EQ(b.dialog->Choice().outputChannel, 1);
}

TEST(SpecFileBrowserDialog, ModelHeaderChecksAllThenUnchecksAll) {
  BrowserFixture b({{"A", "", false}, {"B", "", true}, {"C", "", false}, {"D", "", false}});
  ClickCheckBox(b.List(), 2);
  // The "Title" header does nothing to the checks.
  ClickHeader(b.List(), 1);
  EXPECT_TRUE(b.Checked(2));
  EXPECT_FALSE(b.Checked(0));
  ClickHeader(b.List(), 0);
  for (int row = 0; row < 4; ++row) EXPECT_TRUE(b.Checked(row)) << row;
  ClickHeader(b.List(), 0);
  for (int row = 0; row < 4; ++row) EXPECT_FALSE(b.Checked(row)) << row;
}

// "Save Selected" with two of five rows checked: the file chosen reads back as exactly
// those two, in row order, and the dialog stays open.
TEST(SpecFileBrowserDialog, SaveSelectedWritesTheCheckedSpecifications) {
  BrowserFixture b({{"S1", "", false}, {"S2", "second", false}, {"S3", "", false}, {"S4", "fourth", true}, {"S5", "", false}});
  ClickCheckBox(b.List(), 3);
  ClickCheckBox(b.List(), 1);
  const fs::path path = b.folder / "selected.sQV";
  b.chooser.answers = {path};
  QTest::mouseClick(b.dialog->SaveSelectedButton(), Qt::LeftButton);
  EXPECT_TRUE(b.dialog->isVisible());
  EXPECT_EQ(b.chooser.asked, 1);
  EXPECT_EQ(b.chooser.title, "Save Selected Model Specifications");
  EXPECT_EQ(b.chooser.extension, "sQV");

  const SpecFileContents back = ReadSpecificationFile(path, b.db.get());
  ASSERT_EQ(back.status, SpecFileStatus::kOk);
  ASSERT_EQ(back.specs.size(), 2u);
  EXPECT_EQ(back.specs[0]->GetShortName(), "S2");
  EXPECT_EQ(back.specs[0]->RunTitle, "second");
  EXPECT_EQ(back.specs[0]->LoadState, 1);
  EXPECT_EQ(back.specs[1]->GetShortName(), "S4");
  EXPECT_EQ(back.specs[1]->RunTitle, "fourth");
  // Saved as read here: without the variable this dataset lacks.
  EXPECT_EQ(back.specs[1]->ModelVariables.GetCount(), 2);
  EXPECT_EQ(b.dialog->Choice().marks, (std::vector<int>(5, 0)));
  EXPECT_TRUE(b.prompter.messages.empty());
}

// A click on a row, or Enter on it, shows its description in the text popup; a click on
// its check box only changes the mark.
TEST(SpecFileBrowserDialog, AClickOnARowShowsItsDescription) {
  BrowserFixture b({{"LOGIT1", "Sex by age", false}, {"REG2", "Score with a ghost", true}});
  const std::string second =
      "Model: REG2\r\nTitle: Score with a ghost\r\n\r\nWARNING: Some variables not available on this "
      "dataset!\r\n\r\nDependent: SCORE \r\n\r\nIndependent: AGE ";
  const std::string first = "Model: LOGIT1\r\nTitle: Sex by age\r\n\r\nDependent: SCORE \r\n\r\nIndependent: AGE SEX ";
  {
    PopupWatch watch;
    ClickTitle(b.List(), 1);
    ASSERT_EQ(watch.Texts(), std::vector<std::string>{second});
    EXPECT_EQ(watch.Shown()[0],
              "Model: REG2\nTitle: Score with a ghost\n\nWARNING: Some variables not available on this "
              "dataset!\n\nDependent: SCORE \n\nIndependent: AGE ");
  }
  ClickCheckBox(b.List(), 0);
  EXPECT_TRUE(b.Checked(0));
  {
    PopupWatch watch;
    b.List().setFocus();
    b.List().setCurrentIndex(b.Index(0, 0));
    QTest::keyClick(&b.List(), Qt::Key_Return);
    EXPECT_EQ(watch.Texts(), std::vector<std::string>{first});
  }
  // Enter showed the text and pressed no button.
  EXPECT_TRUE(b.dialog->isVisible());
  EXPECT_EQ(b.dialog->Choice().marks, (std::vector<int>{0, 0}));
}

// The command of the main window, from a completed run to the same run again: the run's
// specification is saved with "&Save specification to disk", the file opened with
// "&Browse Model Specification File", its one row checked and run at once on the plain
// text channel; the second run's table equals the first's cell for cell.
TEST(SpecFileBrowserDialog, MainWindowRunsASavedSpecificationAgain) {
  RegisterProcedureFactory();
  test::ExampleProgram p;
  test::RecordingSheets sheets;
  sheets.confirm = [&p](ModelSpec& spec) {
    test::SpecifyExampleDescriptives(spec, p.app->GetSpreadsheetChannel());
  };
  p.frame->SetParamSheetHost(&sheets);
  CQvDoc& doc = p.app->Document();
  p.frame->FindAction(32780)->trigger();
  ASSERT_TRUE(test::SpinUntil([&] { return doc.GetCompletedCount() == 1 && !p.app->Scheduler().IsRunActive(); }));
  ASSERT_FALSE(doc.GetCompletedAt(0)->IsFailed());

  const fs::path file = p.folder / "descriptives.sQV";
  p.chooser.answers = {file};
  p.frame->QueuePane()->CompletedForm()->List()->RunCommand(0, 720);
  ASSERT_TRUE(fs::exists(file));

  p.chooser.answers = {file};
  std::vector<std::string> rows;
  test::WhenModalOpens<SpecFileBrowserDialog>([&rows](SpecFileBrowserDialog& d) {
    QAbstractItemModel& model = *d.List()->model();
    for (int row = 0; row < model.rowCount(); ++row) rows.push_back(model.index(row, 0).data().toString().toStdString());
    d.Combo()->setCurrentIndex(d.Combo()->findText(QStringLiteral("Plain Text Output")));
    ClickCheckBox(*d.List(), 0);
    d.RunImmediatelyButton()->click();
  });
  p.frame->FindAction(32916)->trigger();
  EXPECT_EQ(rows, std::vector<std::string>{"Descr"});
  ASSERT_TRUE(test::SpinUntil([&] { return doc.GetCompletedCount() == 2 && !p.app->Scheduler().IsRunActive(); }));

  qvBaseModel* first = doc.GetCompletedAt(0);
  qvBaseModel* again = doc.GetCompletedAt(1);
  ASSERT_FALSE(again->IsFailed());
  EXPECT_EQ(again->GetTitle(), first->GetTitle());
  // Cell for cell; only the time in "Run completed on" may differ.
  test::ExpectSameResultTables(again->GetResultTable(), first->GetResultTable());
  // The first run wrote to the spreadsheet channel, the second to the one picked.
  EXPECT_EQ(again->GetSpec()->OutputChannelNumber, p.PlainText());
  const fs::path plainText = p.app->GetOutputManager()->FindChannel(p.PlainText())->GetPath();
  ASSERT_TRUE(fs::exists(plainText));
  EXPECT_GT(fs::file_size(plainText), 0u);
  // Run without a sheet: only the first run's went through one.
  EXPECT_EQ(sheets.opened.size(), 1u);
  EXPECT_TRUE(p.prompter.messages.empty());
}

// The browser as the user sees it: four specifications, one of them black, one checked.
TEST(SpecFileBrowserDialogOnScreen, SeveralRowsOneBlack) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display: ctest runs it under xvfb-run";
  BrowserFixture b({{"LOGIT1", "Logit of sex on age", false},
                    {"REG2", "Regression of score on age and income", false},
                    {"MMLREG", "Score with a variable from another dataset", true},
                    {"DESCR4", "Descriptive statistics by region", false}});
  ClickCheckBox(b.List(), 1);
  b.dialog->move(40, 40);
  test::WaitUntilDrawn(*b.dialog);
  test::SaveScreen(b.dialog->frameGeometry(), "spec-file-browser");
  // Every button shows its whole text.
  for (QPushButton* button : {b.dialog->RunImmediatelyButton(), b.dialog->ModifyAndRunButton(),
                              b.dialog->SaveSelectedButton(), b.dialog->CancelButton()}) {
    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text())) << button->text().toStdString();
  }
}

}  // namespace
}  // namespace qv
