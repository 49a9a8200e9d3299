#include "app/PluginManager.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "estimation/output/OutputManager.h"
#include "numerics/Table.h"
#include "platform/Settings.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The test plug-ins as built (see tests/plugin/TestPlugin.cpp): "current" is built for
// this host (3 records), "older" for an older host that answers 200010 (5 records),
// "older_items" answers 100010 (4 records), "older_unknown" answers an unknown code,
// "newer" needs a newer host (-1), "no_handshake" lacks the handshake, "no_specs" gives
// no records.
fs::path Built(const std::string& variant) { return fs::path(QV_TEST_PLUGIN_DIR) / (variant + ".so"); }

// A plug-in folder of the test's own; libraries are copied in under the names a test
// needs, and the settings name the folder.
struct PluginFolder {
  test::ScratchFolder folder{"qv-plugins"};
  Settings settings;

  PluginFolder() { settings.SetText("", "HomePath", folder.path().native()); }
  void Install(const std::string& variant, const std::string& name) {
    fs::copy_file(Built(variant), folder / (name + ".so"), fs::copy_options::overwrite_existing);
  }
};

std::vector<std::string> ModuleNames(const PluginManager& manager) {
  std::vector<std::string> names;
  for (const PluginModule& m : manager.GetModules()) names.push_back(m.name);
  return names;
}

std::vector<int> RecordIds(PluginManager& manager, const std::string& name) {
  std::vector<int> ids;
  StatSpecList* specs = manager.LoadStatSpecs(manager.FindModule(name));
  if (specs == nullptr) return ids;
  for (const StatSpec* spec : *specs) ids.push_back(spec->GetCommandId());
  return ids;
}

// The handshake as each plug-in answers it: who is kept, with which records and after
// which last override flag.
TEST(PluginManager, TheHandshakeDecidesWhichLibrariesAreKept) {
  struct Case {
    const char* variant;
    bool kept;
    int records;
    int lastOverride;
  };
  const std::vector<Case> cases = {
      {"current", true, 3, 0},
      {"older", true, 5, 1},
      {"older_items", true, 4, 1},
      {"older_unknown", false, 0, -1},
      {"newer", false, 0, -1},
      {"no_handshake", false, 0, -1},
      {"no_specs", false, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    PluginFolder plugins;
    plugins.Install(c.variant, "plugin");
    test::ShellPrompter prompter;
    PluginManager manager(prompter);
    OpenDialogList dialogs;
    RunLists pending(nullptr);
    int output = 0;  // never used by the test plug-ins, only handed on
    const PluginHostObjects host{&dialogs, reinterpret_cast<OutputManager*>(&output), &pending};
    EXPECT_TRUE(manager.LoadAll(plugins.settings, host));
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(ModuleNames(manager), c.kept ? std::vector<std::string>{"plugin"} : std::vector<std::string>{});
    // Ids are given only to kept libraries' records.
    EXPECT_EQ(manager.GetNextCommandId(), 1701 + c.records);
    if (!c.kept) continue;
    std::vector<int> expectedIds;
    for (int i = 0; i < c.records; ++i) expectedIds.push_back(1701 + i);
    EXPECT_EQ(RecordIds(manager, "plugin"), expectedIds);

    using Handshakes = int (*)(int*, const void**);
    auto* handshakes = reinterpret_cast<Handshakes>(::dlsym(manager.FindModule("plugin"), "TestPluginHandshakes"));
    ASSERT_NE(handshakes, nullptr);
    int lastOverride = -1;
    const void* objects[3] = {};
    EXPECT_GE(handshakes(&lastOverride, objects), c.lastOverride + 1);
    EXPECT_EQ(lastOverride, c.lastOverride);
    EXPECT_EQ(objects[0], &dialogs);
    EXPECT_EQ(objects[1], &output);
    EXPECT_EQ(objects[2], &pending);
  }
}

// Libraries are taken in the order of their names; a rejected one takes no ids; files
// that are not plug-in libraries are passed over without a word.
TEST(PluginManager, CommandIdsFollowTheLibrariesInOrder) {
  PluginFolder plugins;
  plugins.Install("older", "c_second");
  plugins.Install("newer", "b_rejected");
  plugins.Install("current", "a_first");
  plugins.folder.Add("notes.txt", "not a library");
  plugins.folder.Add("broken.so", "not a library either");
  fs::create_directories(plugins.folder / "folder.so");
  test::ShellPrompter prompter;
  PluginManager manager(prompter);
  EXPECT_TRUE(manager.LoadAll(plugins.settings, {}));
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_EQ(ModuleNames(manager), (std::vector<std::string>{"c_second", "a_first"}));
  EXPECT_EQ(RecordIds(manager, "a_first"), (std::vector<int>{1701, 1702, 1703}));
  EXPECT_EQ(RecordIds(manager, "c_second"), (std::vector<int>{1704, 1705, 1706, 1707, 1708}));
  ASSERT_NE(manager.FindCommand(1705), nullptr);
  EXPECT_EQ(manager.FindCommand(1705)->module, manager.FindModule("C_SECOND"));
  EXPECT_EQ(manager.FindCommand(1705)->exportName, "NoSuchExport");
  EXPECT_EQ(manager.FindCommand(1709), nullptr);

  // Unloading takes the library's commands with it; its ids are not given again.
  EXPECT_EQ(manager.UnloadModule("A_First"), 1);
  EXPECT_EQ(manager.UnloadModule("a_first"), 0);
  EXPECT_EQ(manager.FindCommand(1701), nullptr);
  EXPECT_NE(manager.FindCommand(1704), nullptr);
  EXPECT_EQ(manager.GetNextCommandId(), 1709);
}

TEST(PluginManager, WithoutAPluginFolderNothingIsLoadedOrSaid) {
  test::ShellPrompter prompter;
  PluginManager manager(prompter);
  EXPECT_FALSE(manager.LoadAll(Settings(), {}));
  Settings missingFolder;
  missingFolder.SetText("", "HomePath", "/nonexistent/qv-plugins");
  EXPECT_TRUE(manager.LoadAll(missingFolder, {}));
  EXPECT_TRUE(manager.GetModules().empty());
  EXPECT_TRUE(prompter.messages.empty());
}

// Two libraries whose names differ only in case: the second load says so and replaces
// the first.
TEST(PluginManager, ALibraryOfANameAlreadyLoadedIsSaidAndReplaced) {
  PluginFolder plugins;
  plugins.Install("current", "Stats");
  plugins.Install("older", "stats");
  test::ShellPrompter prompter;
  PluginManager manager(prompter);
  EXPECT_TRUE(manager.LoadAll(plugins.settings, {}));
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].rfind("Load Failed: ", 0), 0u) << prompter.messages[0];
  EXPECT_EQ(ModuleNames(manager), std::vector<std::string>{"stats"});
  // The first library's ids went with it.
  EXPECT_EQ(manager.FindCommand(1701), nullptr);
  EXPECT_EQ(RecordIds(manager, "stats"), (std::vector<int>{1704, 1705, 1706, 1707, 1708}));
}

// Libraries come only from the plug-in folder, by a plain file name.
TEST(PluginManager, OnlyPlainNamesInThePluginFolderAreLoaded) {
  PluginFolder plugins;
  plugins.Install("current", "inside");
  test::ScratchFolder elsewhere{"qv-elsewhere"};
  fs::copy_file(Built("current"), elsewhere / "outside.so");
  test::ShellPrompter prompter;
  PluginManager manager(prompter);
  EXPECT_EQ(manager.LoadModule("inside"), 0);  // no folder yet
  ASSERT_TRUE(manager.LoadAll(plugins.settings, {}));
  const std::string escape = "../" + elsewhere.path().filename().string() + "/outside";
  for (const std::string& name : {escape, (elsewhere / "outside").string(), std::string(), std::string(".."),
                                  std::string("missing")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(manager.LoadModule(name), 0);
  }
  EXPECT_EQ(ModuleNames(manager), std::vector<std::string>{"inside"});
}

struct LoadedPlugin {
  PluginFolder plugins;
  test::ShellPrompter prompter;
  PluginManager manager{prompter};
  LoadedPlugin() {
    plugins.Install("current", "stats");
    EXPECT_TRUE(manager.LoadAll(plugins.settings, {}));
  }
};

// Record 1 builds a procedure; record 2 names an export the library lacks; record 3
// names a C library function, which the library can reach but does not export itself.
TEST(PluginManager, MenuCommandsBuildTheNamedExportsProcedure) {
  LoadedPlugin p;
  auto db = test::MakeProcedureDatabase();
  std::unique_ptr<qvBaseModel> run = p.manager.RunMenuCommand(1701, db.get());
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->GetTitle(), "Plug-in Procedure");
  EXPECT_TRUE(p.prompter.messages.empty());
  for (int id : {1702, 1703, 1704, 1}) {
    SCOPED_TRACE(id);
    p.prompter.messages.clear();
    EXPECT_EQ(p.manager.RunMenuCommand(id, db.get()), nullptr);
    EXPECT_EQ(p.prompter.messages, std::vector<std::string>{"Required DLL not found!"});
  }
  run.reset();  // before the library goes
}

TEST(PluginManager, ContextCommandsWriteThePluginsTableOrSayItIsMissing) {
  LoadedPlugin p;
  std::unique_ptr<qvBaseModel> run = p.manager.RunMenuCommand(1701, nullptr);
  ASSERT_NE(run, nullptr);
  Table* report = p.manager.RunContextCommand(1001, *run);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->GetRow(0).GetCell(0)->GetText(), "Report of Plug-in Procedure");
  std::string status;
  EXPECT_EQ(run->TakeStatus(status), 0);

  for (int id : {1002, 1003, 1004}) {  // library not loaded; export missing; no such command
    SCOPED_TRACE(id);
    Table* summary = p.manager.RunContextCommand(id, *run);
    ASSERT_EQ(summary, &run->GetResultTable());
    // The summary shows the status, which carries no abort mark.
    EXPECT_EQ(summary->GetRow(2).GetCell(0)->GetText(), "System Error: Required DLL not found");
    EXPECT_EQ(run->GetAbortCode(), 0);
  }
  run.reset();
}

class FakeActivity : public RunActivity {
 public:
  bool active = false;
  bool IsRunActive() const override { return active; }
};

// The document loads the plug-ins at start-up, hands the menu records on, queues what a
// plug-in command builds and refuses plug-in commands while a run is current.
TEST(PluginManager, TheDocumentLoadsThePluginsAndQueuesTheirProcedures) {
  PluginFolder plugins;
  plugins.Install("current", "alpha");
  plugins.Install("older", "beta");
  test::ShellPrompter prompter;
  test::ShellChooser chooser;
  test::ScriptedViews views;
  FakeActivity activity;
  CQvDoc doc(prompter, chooser, views);
  doc.SetRunActivity(&activity);

  std::vector<std::vector<int>> menus;
  std::vector<std::string> firstPaths;
  EXPECT_TRUE(doc.LoadPlugins(plugins.settings, nullptr, [&](const StatSpecList& specs) {
    std::vector<int> ids;
    for (const StatSpec* s : specs) ids.push_back(s->GetCommandId());
    menus.push_back(ids);
    std::vector<std::string> path;
    EXPECT_EQ(specs.front()->GetMenuPath(path), 3);
    firstPaths.push_back(path[0] + "/" + path[1] + "/" + path[2]);
  }));
  // Newest library first: beta was loaded after alpha.
  EXPECT_EQ(menus, (std::vector<std::vector<int>>{{1704, 1705, 1706, 1707, 1708}, {1701, 1702, 1703}}));
  EXPECT_EQ(firstPaths, (std::vector<std::string>{"&Statistics/Test Plug-in/Procedure 1",
                                                  "&Statistics/Test Plug-in/Procedure 1"}));

  // Without a database the command does nothing (it is disabled then).
  EXPECT_FALSE(doc.RunPluginMenuCommand(1701));
  const test::ScratchFolder folder{"qv-plugin-doc"};
  auto db = test::MakeProcedureDatabase();
  ASSERT_TRUE(SaveDatasetFile(*db, folder / "data.qv"));
  ASSERT_TRUE(doc.OnOpenDocument(folder / "data.qv"));

  activity.active = true;
  EXPECT_FALSE(doc.RunPluginMenuCommand(1701));
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"Cannot run a plug-in command while a model is running"});
  EXPECT_EQ(doc.GetPendingCount(), 0u);
  activity.active = false;
  prompter.messages.clear();

  EXPECT_TRUE(doc.RunPluginMenuCommand(1704));
  ASSERT_EQ(doc.GetPendingCount(), 1u);
  EXPECT_EQ(doc.GetPendingAt(0)->GetTitle(), "Plug-in Procedure");
  EXPECT_FALSE(doc.RunPluginMenuCommand(1702));
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"Required DLL not found!"});
  EXPECT_EQ(doc.GetPendingCount(), 1u);

  Table* report = doc.RunPluginContextCommand(1001, *doc.GetPendingAt(0));
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->GetRow(0).GetCell(0)->GetText(), "Report of Plug-in Procedure");
  // The document goes with its queued plug-in procedure, then the libraries.
}

}  // namespace
}  // namespace qv
