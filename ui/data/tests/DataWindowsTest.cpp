#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/QvDoc.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/TestData.h"
#include "ui/browser/VariableBrowserView.h"
#include "ui/browser/VariableDragList.h"
#include "ui/data/DataSetExtractionDialog.h"
#include "ui/data/DataWindows.h"
#include "ui/data/ExportDataDialog.h"
#include "ui/data/VariableDropListCtrl.h"
#include "ui/rules/data/ExportDataRules.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Record = BrowserItemRecord;
using Program = test::ExampleProgram;

// The browser's drag data for the records.
QMimeData* DragData(const std::vector<Record>& records) {
  auto* data = new QMimeData;
  const std::vector<std::uint8_t> block = EncodeDragBlock(records);
  data->setData(QString::fromLatin1(kBrowserItemMimeType.data(), static_cast<qsizetype>(kBrowserItemMimeType.size())),
                QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
  return data;
}

// Drags the records over the list and lets go; whether the list took them.
bool DropOn(VariableDropListCtrl& list, const std::vector<Record>& records) {
  const std::unique_ptr<QMimeData> data(DragData(records));
  const QPoint at = list.viewport()->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &drop);
  return drop.isAccepted();
}

// The window the owner closed goes once the event loop comes round.
void ExpectDeleted(QPointer<DataSetExtractionDialog>& window) {
  ASSERT_FALSE(window.isNull());
  EXPECT_FALSE(window->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

std::vector<std::string> Names(VariableDropListCtrl& list) {
  std::vector<std::string> names;
  for (int row = 0; row < list.model()->rowCount(); ++row) {
    names.push_back(list.model()->index(row, 0).data().toString().toStdString());
  }
  return names;
}

// Extract with no database open: the file is asked for, the browser shows its variables with
// edits off, and the window takes drops of the kinds each list takes.
struct Extracting {
  Program p{false};
  fs::path example = p.folder / "assessment.qv";
  DataSetExtractionDialog* window = nullptr;

  Extracting() {
    fs::copy_file(test::SourceDir() / "examples" / "assessment.qv", example);
    p.chooser.answers = {example};
    p.frame->OnCommand(document_command::kExtract);
    window = p.frame->Data().Window();
  }
  CEADDatabase& Source() { return *p.frame->Data().Rules().SourceDatabase(); }
  Record Subtest(const char* name) {
    const std::int64_t packed = Source().LookupTestId(name);
    return Record{Record::kSubtest, static_cast<std::int32_t>(packed), static_cast<std::int32_t>(packed & 0x7FFF), name};
  }
  Record Variable(const char* name) { return Record{Record::kUserVariable, Source().FindVariable(name), 0, name}; }
};

TEST(ExtractionWindow, DragsFromTheBrowserMakeTheExtract) {
  Extracting e;
  ASSERT_NE(e.window, nullptr);
  EXPECT_TRUE(e.window->isVisible());
  EXPECT_FALSE(e.window->isModal());
  EXPECT_EQ(e.window->windowTitle(), "Data Set Extraction");
  EXPECT_TRUE(e.p.app->Document().IsDataWindowOpen());
  CQvVarList& browser = *e.p.frame->BrowserView();
  EXPECT_EQ(browser.Database(), &e.Source());
  EXPECT_FALSE(browser.List()->Rules().IsEditingOn());
  // The design variables, in the file's order.
  std::vector<std::string> design;
  for (int i = 0; i < e.Source().GetVariableCount(); ++i) {
    if (e.Source().GetVariable(i)->GetDesignFlags() != 0) design.push_back(e.Source().GetVariableName(i));
  }
  EXPECT_EQ(design.size(), 3u);
  EXPECT_EQ(Names(*e.window->VariablesList()), design);

  // Each list refuses what the other takes.
  EXPECT_FALSE(DropOn(*e.window->VariablesList(), {e.Subtest("Literacy")}));
  EXPECT_FALSE(DropOn(*e.window->TestsList(), {e.Variable("SES")}));
  EXPECT_TRUE(DropOn(*e.window->VariablesList(), {e.Variable("SES"), e.Variable("REGION")}));
  EXPECT_TRUE(DropOn(*e.window->TestsList(), {e.Subtest("Literacy")}));
  EXPECT_EQ(Names(*e.window->TestsList()), std::vector<std::string>{"Literacy"});
  EXPECT_EQ(e.window->VariablesList()->model()->rowCount(), 3 + 2 + 24);
  // Delete takes the selected row out of the list only.
  e.window->VariablesList()->selectRow(4);
  e.window->VariablesList()->setFocus();
  QTest::keyClick(e.window->VariablesList(), Qt::Key_Delete);
  EXPECT_EQ(e.window->VariablesList()->model()->rowCount(), 3 + 1 + 24);
  EXPECT_NE(e.Source().FindVariable("REGION"), -1);
  // Enter does not make the extract; Escape does not end the window.
  QTest::keyClick(e.window, Qt::Key_Return);
  QTest::keyClick(e.window, Qt::Key_Escape);
  EXPECT_EQ(e.p.frame->Data().Window(), e.window);

  QPointer<DataSetExtractionDialog> gone(e.window);
  e.window->CreateButton()->click();
  EXPECT_EQ(e.p.frame->Data().Window(), nullptr);
  ExpectDeleted(gone);
  EXPECT_TRUE(e.p.prompter.messages.empty());
  CEADDatabase* extract = e.p.app->Document().GetDatabase();
  ASSERT_NE(extract, nullptr);
  EXPECT_EQ(extract->GetVariableCount(), 28);
  EXPECT_NE(extract->FindVariable("SES"), -1);
  EXPECT_EQ(extract->FindVariable("REGION"), -1);
  EXPECT_FALSE(e.p.app->Document().IsDataWindowOpen());
  EXPECT_TRUE(e.p.app->Document().IsModified());
  EXPECT_EQ(browser.Database(), extract);
  EXPECT_TRUE(browser.List()->Rules().IsEditingOn());
  EXPECT_EQ(e.p.frame->windowTitle().toStdString(), "Untitled - QV");
}

TEST(ExtractionWindow, CancelLeavesNoDatabaseAndTheFileAsItWas) {
  Extracting e;
  ASSERT_NE(e.window, nullptr);
  const std::string before = test::ReadFileBytes(e.example);
  DropOn(*e.window->VariablesList(), {e.Variable("SES")});
  // A second Extract meanwhile is refused.
  e.p.frame->Data().Rules().OnExtract();
  EXPECT_EQ(e.p.prompter.messages,
            std::vector<std::string>{"An extract window is already open. Only one at a time, please"});
  QPointer<DataSetExtractionDialog> gone(e.window);
  e.window->CancelButton()->click();
  EXPECT_EQ(e.p.frame->Data().Window(), nullptr);
  ExpectDeleted(gone);
  EXPECT_EQ(e.p.app->Document().GetDatabase(), nullptr);
  EXPECT_FALSE(e.p.app->Document().IsDataWindowOpen());
  EXPECT_EQ(e.p.frame->BrowserView()->Database(), nullptr);
  EXPECT_TRUE(e.p.frame->BrowserView()->List()->Rules().IsEditingOn());
  EXPECT_EQ(test::ReadFileBytes(e.example), before);
}

TEST(ExportDataDialogWindow, NeedsBothFilesAndProposesTheControlFile) {
  Program p;
  ExportDataRules rules(p.app->GetPrompter(), p.app->GetChooser());
  ExportDataDialog dialog(rules);
  EXPECT_EQ(dialog.windowTitle(), "Export Data");
  EXPECT_TRUE(dialog.PlainTextButton()->isChecked());
  EXPECT_FALSE(dialog.ControlFileButton()->isEnabled());
  dialog.OkButton()->click();
  EXPECT_EQ(p.prompter.messages,
            std::vector<std::string>{"You must specify both a data file and a file for the control statements."});
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  dialog.SpssButton()->click();
  p.chooser.answers = {p.folder / "out.csv"};
  dialog.DataFileButton()->click();
  EXPECT_TRUE(dialog.ControlFileButton()->isEnabled());
  EXPECT_EQ(dialog.ControlFileLabel()->text().toStdString(), (p.folder / "out.sps").string());
  dialog.SasButton()->click();
  EXPECT_EQ(rules.GetFormat(), ExportDataRules::kSas);
  EXPECT_EQ(dialog.ControlFileLabel()->text().toStdString(), (p.folder / "out.sps").string());
  dialog.OkButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Simple Export from the menu: the Export Data dialog, the selection window, Enter; the
// dataset is the same bytes afterwards.
TEST(ExportWindow, FromTheMenuToTheFiles) {
  Program p;
  CEADDatabase& db = *p.app->Document().GetDatabase();
  std::vector<std::uint8_t> before;
  SaveDataset(db, before);
  const fs::path data = p.folder / "export.csv";
  test::WhenModalOpens<ExportDataDialog>([&p, data](ExportDataDialog& dialog) {
    dialog.SpssButton()->click();
    p.chooser.answers = {data};
    dialog.DataFileButton()->click();
    dialog.OkButton()->click();
  });
  p.frame->UpdateCommandUi();
  p.frame->FindAction(32931)->trigger();
  DataSetExtractionDialog* window = p.frame->Data().Window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->IsExportVariant());
  EXPECT_TRUE(p.app->Document().IsDataWindowOpen());
  const std::int32_t ses = db.FindVariable("SES");
  EXPECT_TRUE(DropOn(*window->VariablesList(), {Record{Record::kUserVariable, ses, 0, "SES"}}));
  QPointer<DataSetExtractionDialog> gone(window);
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_EQ(p.frame->Data().Window(), nullptr);
  ExpectDeleted(gone);
  EXPECT_EQ(p.prompter.messages, std::vector<std::string>{"Export Complete.\nData written to file " + data.string() +
                                                          ".\nControl Statements written to " +
                                                          (p.folder / "export.sps").string()});
  EXPECT_TRUE(fs::exists(data));
  EXPECT_TRUE(fs::exists(p.folder / "export.sps"));
  EXPECT_FALSE(p.app->Document().IsDataWindowOpen());
  std::vector<std::uint8_t> after;
  SaveDataset(db, after);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(p.app->Document().IsModified());
}

// --- Pictures ----------------------------------------------------------------------------

TEST(DataWindowsOnScreen, TheExtractionWindowBesideTheBrowser) {
  if (!test::OnADisplay()) GTEST_SKIP() << "no display";
  Extracting e;
  ASSERT_NE(e.window, nullptr);
  DropOn(*e.window->VariablesList(), {e.Variable("SES"), e.Variable("BOOKS")});
  DropOn(*e.window->TestsList(), {e.Subtest("Literacy")});
  e.p.frame->show();
  e.window->resize(e.window->sizeHint());
  e.window->move(e.p.frame->frameGeometry().topRight() - QPoint(e.window->width() + 40, -60));
  e.window->raise();
  e.window->activateWindow();
  test::WaitUntilDrawn(*e.window);
  test::SaveScreen(e.window->frameGeometry(), "dialog-data-set-extraction");
}

TEST(DataWindowsOnScreen, TheExportDataDialog) {
  if (!test::OnADisplay()) GTEST_SKIP() << "no display";
  Program p;
  ExportDataRules rules(p.app->GetPrompter(), p.app->GetChooser());
  ExportDataDialog dialog(rules);
  dialog.SpssButton()->click();
  p.chooser.answers = {p.folder / "assessment-export.csv"};
  dialog.DataFileButton()->click();
  dialog.show();
  test::WaitUntilDrawn(dialog);
  test::SaveScreen(dialog.frameGeometry(), "dialog-export-data");
}

}  // namespace
}  // namespace qv
