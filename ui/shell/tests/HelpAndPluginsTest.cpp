#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Document.h"
#include "app/HelpClient.h"
#include "app/HelpRouting.h"
#include "app/tests/ShellTestSupport.h"
#include "estimation/output/tests/OutputTestSupport.h"
#include "ui/shell/AboutDialog.h"
#include "ui/shell/HelpWindows.h"
#include "ui/shell/QvApp.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The application with a settings file of the test's making, scripted answers, and a
// desktop that only records what it is asked to open.
struct HelpApp {
  test::ScratchFolder folder{"qv-gui-help"};
  test::ScopedEnv dataHome{"XDG_DATA_HOME", (folder / "data").c_str()};
  test::ShellPrompter prompter;
  test::ShellChooser chooser;
  test::RecordingDesktop desktop;
  std::vector<std::string> openedUrls;
  std::vector<std::vector<int>> pluginMenuIds;
  std::unique_ptr<QvApp> app;

  HelpApp() {
    QvApp::Options options;
    options.settingsFile = folder / "settings";
    options.outputFolder = folder.path();
    options.prompter = &prompter;
    options.chooser = &chooser;
    options.desktop = desktop.Services();
    options.showSplash = false;
    options.tickMilliseconds = 1;
    options.programFolder = folder / "bin";
    options.openUrl = [this](const std::string& address) {
      openedUrls.push_back(address);
      return true;
    };
    options.addPluginMenus = [this](const StatSpecList& specs) {
      std::vector<int> ids;
      for (const StatSpec* spec : specs) ids.push_back(spec->GetCommandId());
      pluginMenuIds.push_back(ids);
    };
    app = std::make_unique<QvApp>(options);
  }

  bool Start(const std::string& settingsText) {
    test::WriteFile(folder / "settings", settingsText);
    return app->Start(std::nullopt);
  }

  // The help viewer's pages in a folder of their own, and the settings that name them.
  std::string HelpSettings(std::uint16_t port) {
    const fs::path pages = folder / "help";
    fs::create_directories(pages);
    test::WriteFile(pages / "HelpAppletFrame.html", "<frameset/>");
    test::WriteFile(pages / "HelpAppletSplash.html", "<p/>");
    test::WriteFile(pages / "HelpApplet.ht_", "#PORTNO#");
    return "[HelpApplet]\nURL=HelpAppletLoad.html\nHomePath=" + pages.string() + "\nPort=" + std::to_string(port) +
           "\n";
  }
};

const std::string kNoViewer = "Web Browser Output is not setup (PORT). It will not be available";

// With the help viewer set up: the index, a forced topic, and the context topic of the
// active window (none here: the main window's), whatever data comes with it.
TEST(QvAppHelp, HelpRequestsReachTheViewerAsTheirCommandsSay) {
  test::TestViewer viewer;
  viewer.Listen();
  HelpApp a;
  ASSERT_TRUE(a.Start(a.HelpSettings(viewer.port())));
  EXPECT_EQ(a.prompter.messages, std::vector<std::string>{kNoViewer});
  EXPECT_TRUE(a.app->GetHelpClient().IsInitialized());
  EXPECT_EQ(test::ReadFileBytes(a.folder / "data" / "qv" / "HelpAppletLoad.html"), std::to_string(viewer.port()));

  QWidget main;
  SetContextHelpId(&main, 3210);
  a.app->SetMainWindow(&main);
  ASSERT_EQ(QApplication::activeWindow(), nullptr);

  struct Case {
    int command;
    std::uintptr_t data;
    std::string received;
  };
  const std::vector<Case> cases = {
      {help_command::kFinder, 0, "1100\n"},
      {help_command::kForceFile, 1344, "1344\n"},
      {help_command::kContext, 999, "3210\n"},
      {5, 1344, "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(a.app->WinHelp(c.data, c.command), 0);
    EXPECT_EQ(viewer.ReceiveOne(), c.received);
  }
  EXPECT_EQ(a.prompter.messages, std::vector<std::string>{kNoViewer});
  EXPECT_TRUE(a.desktop.openedPages.empty());
}

TEST(QvAppHelp, WithoutTheHelpViewerEveryRequestSaysHelpIsNotAvailable) {
  HelpApp a;
  ASSERT_TRUE(a.Start("[HelpApplet]\nPort=4097\nHomePath=/nonexistent/help\nURL=x.html\n"));
  EXPECT_EQ(a.prompter.messages,
            (std::vector<std::string>{kNoViewer,
                                      "Could not copy /nonexistent/help/HelpAppletFrame.html to " +
                                          (a.folder / "data" / "qv" / "HelpAppletFrame.html").string(),
                                      "On-line help is not setup.  It will not be available"}));
  a.prompter.messages.clear();
  EXPECT_EQ(a.app->WinHelp(0, help_command::kFinder), -1);
  EXPECT_EQ(a.app->WinHelp(0, help_command::kContents), 0);
  EXPECT_EQ(a.prompter.messages, std::vector<std::string>{"Help is not available"});
  EXPECT_TRUE(a.desktop.openedPages.empty());
}

// The walk over real widgets: a widget's own id, else its parents', up to the main window.
TEST(QvAppHelp, ContextHelpIdsComeFromTheWidgetOrItsParents) {
  HelpApp a;
  QWidget main;
  SetContextHelpId(&main, 1100);
  auto* sheet = new QDialog(&main);
  auto* page = new QWidget(sheet);
  SetContextHelpId(page, 7011);
  auto* edit = new QLineEdit(page);
  auto* plain = new QLineEdit(sheet);
  QWidget floating;
  auto* floatingEdit = new QLineEdit(&floating);
  AboutDialog about(&main);
  a.app->SetMainWindow(&main);

  EXPECT_EQ(a.app->FindContextHelpId(edit), 7011);
  EXPECT_EQ(a.app->FindContextHelpId(page), 7011);
  EXPECT_EQ(a.app->FindContextHelpId(plain), 1100);
  EXPECT_EQ(a.app->FindContextHelpId(sheet), 1100);
  EXPECT_EQ(a.app->FindContextHelpId(nullptr), 1100);
  EXPECT_EQ(a.app->FindContextHelpId(&about), 2100);
  EXPECT_EQ(a.app->FindContextHelpId(floatingEdit), 0);
  EXPECT_EQ(GetContextHelpId(plain), 0);
}

TEST(QvAppHelp, TheHelpTopicTableAnswersForTheApplication) {
  EXPECT_EQ(QvApp::LookupHelpTopic(32911), 3290);
  EXPECT_EQ(QvApp::LookupHelpTopic(32922), 7013);
  EXPECT_EQ(QvApp::LookupHelpTopic(57664), 0);
}

// The product's web page: the address the settings give (none is built in); anything
// that is not a web address is never handed to the desktop.
TEST(QvAppWebPage, OpensTheWebAddressOfTheSettingsOrTheBuiltInOne) {
  struct Case {
    const char* name;
    std::string settings;
    bool opened;
    std::string address;
  };
  const std::vector<Case> cases = {
      {"none set", "", false, ""},
      {"from the settings", "ProductURL=http://example.org/qv?x=1\n", true, "http://example.org/qv?x=1"},
      {"a local program", "ProductURL=file:///bin/sh\n", false, ""},
      {"a script", "ProductURL=javascript:alert(1)\n", false, ""},
      {"no host", "ProductURL=https://\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HelpApp a;
    ASSERT_TRUE(a.Start(c.settings));
    EXPECT_EQ(a.app->OpenProductWebPage(), c.opened);
    EXPECT_EQ(a.openedUrls, c.opened ? std::vector<std::string>{c.address} : std::vector<std::string>{});
  }
}

// Start-up loads the plug-ins of the plug-in folder and hands their menus on.
TEST(QvAppPlugins, StartUpLoadsThePluginsAndHandsTheirMenusOn) {
  HelpApp a;
  const fs::path plugins = a.folder / "plugins";
  fs::create_directories(plugins);
  fs::copy_file(fs::path(QV_TEST_PLUGIN_DIR) / "current.so", plugins / "stats.so");
  ASSERT_TRUE(a.Start("HomePath=" + plugins.string() + "\n"));
  EXPECT_EQ(a.pluginMenuIds, (std::vector<std::vector<int>>{{1701, 1702, 1703}}));
  ASSERT_EQ(a.app->GetPluginMenus().size(), 3u);
  EXPECT_EQ(a.app->GetPluginMenus()[2].commandId, 1703);
  EXPECT_EQ(a.app->GetPluginMenus()[2].path,
            (std::vector<std::string>{"&Statistics", "Test Plug-in", "Procedure 3"}));
  ASSERT_NE(a.app->Document().Plugins().FindModule("stats"), nullptr);
  // The plug-in was handed the channels the program writes to.
  EXPECT_NE(a.app->GetOutputManager(), nullptr);
}

}  // namespace
}  // namespace qv
