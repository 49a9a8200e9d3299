#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "app/TransferBridge.h"
#include "data/database/EADDatabase.h"
#include "tests/support/ProgramFixture.h"
#include "ui/browser/VariableBrowserView.h"
#include "ui/browser/VariableDragList.h"
#include "ui/shell/MainFrame.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

fs::path TestData(const std::string& relative) { return test::SourceDir() / "testdata" / relative; }

int ListedVariables(CMainFrame& frame) { return frame.BrowserView()->List()->model()->rowCount(); }

// From the File menu: a dictionary import fills the browser, the imports grey while the
// database is open, Update Metadata changes it, and closing it lets the next import in.
TEST(DataCommandsInMainWindow, ImportUpdateAndImportAgainFromTheMenus) {
  test::ExampleProgram p(false);
  CMainFrame& frame = *p.frame;
  frame.UpdateCommandUi();
  ASSERT_TRUE(frame.FindAction(32811)->isEnabled());
  EXPECT_FALSE(frame.FindAction(32867)->isEnabled());

  p.chooser.answers.emplace_back(TestData("dbops/main.dct"));
  frame.FindAction(32811)->trigger();
  EXPECT_TRUE(p.prompter.messages.empty());
  CEADDatabase* db = p.app->Document().GetDatabase();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->GetRecordCount(), 3);
  EXPECT_EQ(frame.BrowserView()->Database(), db);
  EXPECT_EQ(ListedVariables(frame), 4);
  EXPECT_EQ(frame.windowTitle().toStdString(), "Untitled - QV");

  frame.UpdateCommandUi();
  for (int id : {32811, 32812, 32907}) EXPECT_FALSE(frame.FindAction(id)->isEnabled()) << id;
  ASSERT_TRUE(frame.FindAction(32867)->isEnabled());
  p.chooser.answers.emplace_back(TestData("dbops/update.dct"));
  frame.FindAction(32867)->trigger();
  ASSERT_NE(db->GetVariableByName("G"), nullptr);
  EXPECT_EQ(db->GetVariableByName("G")->GetLabel(), "Group");
  EXPECT_TRUE(p.app->Document().IsModified());

  // The change is let go before closing, which would otherwise ask about saving it.
  p.app->Document().SetModifiedFlag(false);
  frame.OnCommand(document_command::kCloseDatabase);
  ASSERT_EQ(p.app->Document().GetDatabase(), nullptr);
  EXPECT_EQ(ListedVariables(frame), 0);

  frame.UpdateCommandUi();
  ASSERT_TRUE(frame.FindAction(32812)->isEnabled());
  p.chooser.answers.emplace_back(TestData("sas/two_members.xpt"));
  frame.FindAction(32812)->trigger();
  ASSERT_NE(p.app->Document().GetDatabase(), nullptr);
  EXPECT_EQ(p.app->Document().GetDatabase()->GetVariableName(0), "X");
  EXPECT_EQ(ListedVariables(frame), 1);
  EXPECT_TRUE(p.prompter.messages.empty());
}

// A failed import leaves the window without a database and says why.
TEST(DataCommandsInMainWindow, AFailedImportLeavesTheBrowserEmpty) {
  test::ExampleProgram p(false);
  p.chooser.answers.emplace_back(TestData("reader-faults/spss/wrongdata-count-zero-with-cases.sav"));
  p.frame->FindAction(32907)->trigger();
  EXPECT_EQ(p.app->Document().GetDatabase(), nullptr);
  EXPECT_EQ(p.prompter.messages, std::vector<std::string>{"Import Failed."});
  EXPECT_EQ(ListedVariables(*p.frame), 0);
}

// General Import and General Export from the menus, through the bridge built beside the
// program, its file question answered by the environment: the imported file fills the
// browser, and the export writes the open database.
TEST(DataCommandsInMainWindow, GeneralImportAndExportThroughTheBridge) {
  test::ExampleProgram p(false);
  CMainFrame& frame = *p.frame;
  auto bridge = std::make_unique<TransferBridge>(fs::path(QV_DATAFERRY_DIR));
  ASSERT_TRUE(bridge->IsReady()) << bridge->GetErrorText();
  bridge->SetWindow(&frame);
  p.app->Document().SetTransferBridge(std::move(bridge));
  frame.UpdateCommandUi();
  ASSERT_TRUE(frame.FindAction(32930)->isEnabled());
  EXPECT_FALSE(frame.FindAction(32932)->isEnabled());

  ::setenv("QV_DATAFERRY_ANSWER", (TestData("dataferry/fixture.dta").string() + ";").c_str(), 1);
  frame.FindAction(32930)->trigger();
  EXPECT_TRUE(p.prompter.messages.empty());
  CEADDatabase* db = p.app->Document().GetDatabase();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(frame.BrowserView()->Database(), db);
  // Every variable of the file but its text variable.
  EXPECT_EQ(ListedVariables(frame), 8);
  EXPECT_EQ(frame.windowTitle().toStdString(), "Untitled - QV");

  frame.UpdateCommandUi();
  EXPECT_FALSE(frame.FindAction(32930)->isEnabled());
  ASSERT_TRUE(frame.FindAction(32932)->isEnabled());
  const fs::path out = fs::temp_directory_path() / ("qv-general-export-" + std::to_string(::getpid()) + ".sav");
  ::setenv("QV_DATAFERRY_ANSWER", (out.string() + ";sav").c_str(), 1);
  frame.FindAction(32932)->trigger();
  ::unsetenv("QV_DATAFERRY_ANSWER");
  EXPECT_TRUE(p.prompter.messages.empty());
  EXPECT_GT(fs::file_size(out), 0u);
  fs::remove(out);
}

}  // namespace
}  // namespace qv
