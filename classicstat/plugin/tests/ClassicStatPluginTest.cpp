// The built plug-in library as the program's plug-in host loads it: its handshake, its
// five menu records, and what its commands give.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/PluginManager.h"
#include "app/RunLists.h"
#include "estimation/run/BaseModel.h"
#include "numerics/Table.h"
#include "platform/Settings.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A plug-in folder holding the built library under the name the host knows it by.
struct PluginFolder {
  test::ScratchFolder folder{"qv-classicstat"};
  Settings settings;

  PluginFolder() {
    settings.SetText("", "HomePath", folder.path().native());
    fs::copy_file(QV_CLASSICSTAT_LIBRARY, folder / "classicstat.so");
  }
};

const std::vector<std::vector<std::string>> kMenuPaths = {
    {"Statistics", "IRT/Test Analysis", "Item Analysis"},
    {"Statistics", "IRT/Test Analysis", "Production", "Define Analysis"},
    {"Statistics", "IRT/Test Analysis", "Production", "Edit Analysis"},
    {"Statistics", "IRT/Test Analysis", "Production", "Validate Analysis"},
    {"Statistics", "IRT/Test Analysis", "Production", "Run Analyses from File"},
};
const std::vector<std::string> kExports = {"RunItemAnalysis", "DefineXMLAnalysis", "EditXMLAnalysis",
                                           "ValidateXMLAnalysis", "RunIAFromXML"};

TEST(ClassicStatPlugin, TheHostLoadsItAndOffersItsFiveCommands) {
  PluginFolder plugins;
  test::ShellPrompter prompter;
  PluginManager manager(prompter);
  OpenDialogList dialogs;
  RunLists pending(nullptr);
  const PluginHostObjects host{&dialogs, nullptr, &pending};
  ASSERT_TRUE(manager.LoadAll(plugins.settings, host));
  EXPECT_TRUE(prompter.messages.empty());
  void* module = manager.FindModule("classicstat");
  ASSERT_NE(module, nullptr);
  // Asked again, the library gives the same five records, not ten.
  StatSpecList* specs = manager.LoadStatSpecs(module);
  ASSERT_NE(specs, nullptr);
  ASSERT_EQ(specs->size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const StatSpec& spec = *(*specs)[i];
    EXPECT_EQ(spec.GetMenuPath(), kMenuPaths[i]);
    EXPECT_EQ(spec.GetDepth(), static_cast<int>(kMenuPaths[i].size()));
    EXPECT_EQ(spec.GetExportName(), kExports[i]);
    EXPECT_EQ(spec.GetCommandId(), 1701 + static_cast<int>(i));
    ASSERT_NE(manager.FindCommand(1701 + static_cast<int>(i)), nullptr);
  }

  // Each command's window is still to come: its run is ready at once and says so, and
  // nothing is left to the host to crash on.
  auto db = test::MakeValueDatabase({"X"}, {{1}});
  const std::vector<std::string> titles = {"Specify Item Analyses", "Define Item Analyses", "Define Item Analyses",
                                           "Validate Analysis", "Run Analyses from File"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    std::unique_ptr<qvBaseModel> run = manager.RunMenuCommand(1701 + i, db.get());
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->GetReady());
    EXPECT_EQ(run->Run(), 0);
    EXPECT_EQ(run->GetRunState(), 1);
    const std::string text = run->GetResultTable().GetRow(0).GetCell(0)->GetText();
    EXPECT_EQ(text, "The window \"" + titles[static_cast<std::size_t>(i)] +
                        "\" is not available in this version of QV: nothing was specified or run.");
  }
  EXPECT_TRUE(prompter.messages.empty());
}

TEST(ClassicStatPlugin, TheHandshakeAnswersByHostVersion) {
  void* library = ::dlopen(QV_CLASSICSTAT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto* initialize = reinterpret_cast<QVInitializePluginFunction>(::dlsym(library, "QVInitializePlugin"));
  ASSERT_NE(initialize, nullptr);
  struct Case {
    int version;
    int overrideFlag;
    int answer;
  };
  for (const Case& c : {Case{386, 0, -1}, Case{388, 0, 100010}, Case{387, 0, 0}, Case{388, 1, 0}}) {
    EXPECT_EQ(initialize(c.version, nullptr, nullptr, nullptr, c.overrideFlag), c.answer) << c.version;
  }
  // The context-command exports refuse a run that is not an item analysis.
  auto* build = reinterpret_cast<PluginMenuFunction>(::dlsym(library, "RunItemAnalysis"));
  ASSERT_NE(build, nullptr);
  std::unique_ptr<qvBaseModel> notice(build(nullptr));
  for (const char* name : {"DetailedItemReport", "XMLOutput", "WinstepsOutput"}) {
    auto* command = reinterpret_cast<PluginContextFunction>(::dlsym(library, name));
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command(notice.get()), nullptr) << name;
  }
  notice.reset();
  ::dlclose(library);
}

}  // namespace
}  // namespace qv
