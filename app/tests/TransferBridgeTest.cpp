// The document's binding of the transfer bridge, on the bridge built beside the program
// and on stand-ins that the binding must refuse; and the document's general import and
// export through it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/QvDoc.h"
#include "app/TransferBridge.h"
#include "app/TransferMessages.h"
#include "data/database/EADDatabase.h"
#include "dataferry/DataFerryMessages.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
namespace tmsg = transfer_messages;

// Answers the bridge's file question for as long as it lives.
class Answer {
 public:
  explicit Answer(const std::string& answer) { ::setenv(dataferry_messages::kAnswerVariable, answer.c_str(), 1); }
  ~Answer() { ::unsetenv(dataferry_messages::kAnswerVariable); }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
};

// A folder holding one of the stand-ins under the bridge's file name.
fs::path FolderWithFakeBridge(const test::ScratchFolder& folder, const std::string& fake) {
  fs::copy_file(fs::path(QV_TEST_PLUGIN_DIR) / "bridges" / (fake + ".so"), folder / TransferBridge::kLibraryName);
  return folder.path();
}

TEST(TransferBridge, BindsTheBridgeBesideTheProgram) {
  TransferBridge bridge{fs::path(QV_DATAFERRY_DIR)};
  ASSERT_TRUE(bridge.IsReady()) << bridge.GetErrorText();
  EXPECT_EQ(bridge.GetKitFolder(), std::string(QV_DATAFERRY_DIR) + "/");
  EXPECT_EQ(bridge.GetErrorText(), "");

  Answer answer(test::TestDataPath("dataferry/fixture.csv").string() + ";csv");
  CEADDatabase* imported = nullptr;
  ASSERT_EQ(bridge.Import(&imported), 0) << bridge.GetErrorText();
  std::unique_ptr<CEADDatabase> database(imported);
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->GetVariable(0)->GetName(), "GRADE");
  EXPECT_EQ(database->GetRecordCount(), 8);
}

TEST(TransferBridge, RefusesWhatIsNotTheBridge) {
  test::ScratchFolder empty("qv-bridge");
  test::ScratchFolder newer("qv-bridge");
  test::ScratchFolder lacking("qv-bridge");
  struct Case {
    const char* what;
    fs::path folder;
    std::string_view text;
  };
  const Case cases[] = {
      {"no library", empty.path(), tmsg::kUnableToLoad},
      {"a relative folder", fs::path("program"), tmsg::kUnableToLoad},
      {"version 1.01", FolderWithFakeBridge(newer, "version_1_01"), tmsg::kUnableToInitialize},
      {"an export missing", FolderWithFakeBridge(lacking, "no_error_export"), tmsg::kUnableToInitialize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TransferBridge bridge(c.folder);
    EXPECT_FALSE(bridge.IsReady());
    EXPECT_EQ(bridge.GetErrorText(), c.text);
    CEADDatabase* slot = nullptr;
    EXPECT_EQ(bridge.Import(&slot), TransferBridge::kNotReady);
    EXPECT_EQ(slot, nullptr);
    CEADDatabase database;
    EXPECT_EQ(bridge.Export(&database), TransferBridge::kNotReady);
  }
}

struct GeneralFixture {
  test::ShellPrompter prompter;
  test::ShellChooser chooser;
  test::ScriptedViews views;
  CQvDoc doc{prompter, chooser, views};
  test::ScratchFolder folder{"qv-general"};

  GeneralFixture() { doc.SetTransferBridge(std::make_unique<TransferBridge>(fs::path(QV_DATAFERRY_DIR))); }
};

TEST(GeneralImport, TheDocumentTakesTheImportedDatabase) {
  GeneralFixture f;
  Answer answer(test::TestDataPath("dataferry/fixture.sav").string() + ";");
  EXPECT_TRUE(f.doc.GeneralImport());
  ASSERT_NE(f.doc.GetDatabase(), nullptr);
  EXPECT_EQ(f.doc.GetDatabase()->GetVariable(0)->GetName(), "GRADE");
  EXPECT_FALSE(f.doc.IsModified());
  EXPECT_EQ(f.doc.GetTitle(), "Untitled");
  EXPECT_EQ(f.views.updates, 1);
  EXPECT_TRUE(f.prompter.messages.empty());
  // The command is not offered while a database is open; called anyway it does nothing.
  EXPECT_EQ(f.doc.IsCommandEnabled(document_command::kGeneralImport), false);
  EXPECT_FALSE(f.doc.GeneralImport());
}

TEST(GeneralImport, ACancelledChoiceSaysNothingAndRefreshes) {
  GeneralFixture f;
  Answer cancelled("");
  EXPECT_FALSE(f.doc.GeneralImport());
  EXPECT_EQ(f.doc.GetDatabase(), nullptr);
  EXPECT_EQ(f.views.updates, 1);
  EXPECT_TRUE(f.prompter.messages.empty());
  EXPECT_EQ(f.doc.Transfer().GetErrorText(), "");
}

TEST(GeneralImport, AFailureShowsTheBridgesText) {
  GeneralFixture f;
  const auto garbage = f.folder.Add("garbage.dta", "not a Stata file");
  Answer answer(garbage.string() + ";");
  EXPECT_FALSE(f.doc.GeneralImport());
  EXPECT_EQ(f.doc.GetDatabase(), nullptr);
  EXPECT_EQ(f.prompter.messages,
            std::vector<std::string>{"Unable to open requested file. Possibly bad file or wrong file type."});
  EXPECT_EQ(f.doc.Transfer().GetErrorText(), "");
}

TEST(GeneralImport, WithoutTheBridgeTheNotInstalledDialogShows) {
  GeneralFixture f;
  test::ScratchFolder empty("qv-bridge");
  f.doc.SetTransferBridge(std::make_unique<TransferBridge>(empty.path()));
  EXPECT_FALSE(f.doc.GeneralImport());
  EXPECT_EQ(f.views.transferNotInstalled, 1);
  EXPECT_TRUE(f.prompter.messages.empty());
}

TEST(GeneralExport, WritesTheOpenDatabaseAndSaysWhyItCannot) {
  GeneralFixture f;
  {
    Answer answer(test::TestDataPath("dataferry/fixture.sav").string() + ";");
    ASSERT_TRUE(f.doc.GeneralImport());
  }
  EXPECT_EQ(f.doc.IsCommandEnabled(document_command::kGeneralExport), true);
  {
    Answer answer((f.folder / "out.dta").string() + ";dta");
    EXPECT_TRUE(f.doc.GeneralExport());
    EXPECT_TRUE(fs::is_regular_file(f.folder / "out.dta"));
  }
  {
    Answer answer((f.folder / "absent" / "out.dta").string() + ";dta");
    EXPECT_FALSE(f.doc.GeneralExport());
    EXPECT_EQ(f.prompter.messages,
              std::vector<std::string>{"Unable to open requested file. Possibly bad file or wrong file type."});
  }
  test::ScratchFolder empty("qv-bridge");
  f.doc.SetTransferBridge(std::make_unique<TransferBridge>(empty.path()));
  EXPECT_FALSE(f.doc.GeneralExport());
  EXPECT_EQ(f.views.transferNotInstalled, 1);
  // The database is only read.
  EXPECT_FALSE(f.doc.IsModified());
}

}  // namespace
}  // namespace qv
