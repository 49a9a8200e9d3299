#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QDialog>
#include <QLineEdit>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/HelpClient.h"
#include "app/HelpRouting.h"
#include "app/QvDoc.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "estimation/spec/ModelSpec.h"
#include "tests/support/OutputTestSupport.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/TestData.h"
#include "ui/shell/AboutDialog.h"
#include "ui/shell/HelpWindows.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/QvApp.h"
#include "ui/shell/RunListPane.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/GuiTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The application with a settings file of the test's making, scripted answers, and a
// desktop that only records what it is asked to open.
struct HelpApp : test::AppSurroundings {
  std::vector<std::string> openedUrls;
  // Whether the browser starts.
  bool openUrlWorks = true;
  std::vector<std::vector<int>> pluginMenuIds;
  std::unique_ptr<QvApp> app;

  HelpApp() : test::AppSurroundings("qv-gui-help") {
    QvApp::Options options = MakeOptions();
    options.openUrl = [this](const std::string& address) {
      openedUrls.push_back(address);
      return openUrlWorks;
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
// Whatever keeps the page from opening is said.
TEST(QvAppWebPage, OpensTheWebAddressOfTheSettingsOrTheBuiltInOne) {
  const std::string notWeb = "The address set up for QV on the web (ProductURL) is not an http or https address: ";
  struct Case {
    const char* name;
    std::string settings;
    bool browserStarts;
    bool opened;
    std::string address;  // handed to the browser
    std::string said;
  };
  const std::vector<Case> cases = {
      {"none set", "", true, false, "",
       "No web page is set up for QV on the web: the settings name no address (ProductURL)."},
      {"from the settings", "ProductURL=http://example.org/qv?x=1\n", true, true, "http://example.org/qv?x=1", ""},
      {"no browser", "ProductURL=https://example.org/qv\n", false, false, "https://example.org/qv",
       "No web browser could be started to open https://example.org/qv"},
      {"a local program", "ProductURL=file:///bin/sh\n", true, false, "", notWeb + "file:///bin/sh"},
      {"a script", "ProductURL=javascript:alert(1)\n", true, false, "", notWeb + "javascript:alert(1)"},
      {"no host", "ProductURL=https://\n", true, false, "", notWeb + "https://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HelpApp a;
    ASSERT_TRUE(a.Start(c.settings));
    a.prompter.messages.clear();
    a.openUrlWorks = c.browserStarts;
    EXPECT_EQ(a.app->OpenProductWebPage(), c.opened);
    EXPECT_EQ(a.openedUrls, c.address.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.address});
    EXPECT_EQ(a.prompter.messages, c.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.said});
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

// The main window's help: "&Help Topics" and the default help open the index; F1 asks for
// the active window's context help (the main window's when it is the one active);
// Shift+F1 the same through the context command; F1 on a highlighted menu entry asks for
// that entry's topic, 0 for an entry the table does not know.
TEST(MainWindowHelp, HelpCommandsAndKeysReachTheViewer) {
  test::TestViewer viewer;
  viewer.Listen();
  HelpApp a;
  ASSERT_TRUE(a.Start(a.HelpSettings(viewer.port())));
  a.prompter.messages.clear();
  CMainFrame& frame = a.app->ShowMainWindow();

  QDialog sheet(&frame);
  SetContextHelpId(&sheet, 7011);
  auto activate = [&](QWidget* window) {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return test::SpinUntil([&] { return QApplication::activeWindow() == window; }, 5000);
  };

  // Pressing F1 on a highlighted menu entry.
  auto menuHelp = [&](int id) {
    QAction* entry = frame.FindAction(id);
    QMenu* menu = qobject_cast<QMenu*>(entry->parent());
    ASSERT_NE(menu, nullptr);
    menu->popup(frame.mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(test::SpinUntil([&] { return QApplication::activePopupWidget() == menu; }, 5000));
    menu->setActiveAction(entry);
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(menu, &f1);
    EXPECT_FALSE(menu->isVisible());
  };

  struct Case {
    const char* name;
    QWidget* active;
    std::function<void()> ask;
    std::string received;
  };
  const std::vector<Case> cases = {
      {"Help Topics", &frame, [&] { frame.FindAction(57667)->trigger(); }, "1100\n"},
      {"default help", &frame, [&] { frame.OnCommand(57671); }, "1100\n"},
      {"F1 in the main window", &frame, [&] { frame.FindAction(57670)->trigger(); }, "1100\n"},
      {"F1 in a sheet", &sheet, [&] { frame.FindAction(57670)->trigger(); }, "7011\n"},
      {"Shift+F1 in a sheet", &sheet, [&] { frame.FindAction(57669)->trigger(); }, "7011\n"},
      {"F1 on New Variable Reserve", &frame, [&] { menuHelp(32845); }, "1340\n"},
      {"F1 on About", &frame, [&] { menuHelp(57664); }, "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!activate(c.active)) GTEST_SKIP() << "this platform does not activate windows";
    c.ask();
    EXPECT_EQ(viewer.ReceiveOne(), c.received);
  }
  // In a modal dialog the window's keys are shut out; F1 there still asks for the
  // dialog's context help, and once only.
  test::WhenModalOpens<AboutDialog>([](AboutDialog& about) {
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&about, &f1);
    about.accept();
  });
  a.app->ShowAboutBox(&frame);
  EXPECT_EQ(viewer.ReceiveOne(), "2100\n");
  EXPECT_FALSE(viewer.HasPendingConnection());

  EXPECT_EQ(frame.FindAction(57670)->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_EQ(frame.FindAction(57669)->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F1));
  EXPECT_TRUE(a.prompter.messages.empty());
  EXPECT_TRUE(a.desktop.openedPages.empty());
}

// "QV on the web" opens the address the settings give; with none (the default) it opens
// nothing and says why.
TEST(MainWindowHelp, TheWebPageCommandOpensTheAddressOfTheSettings) {
  for (const std::string& settings : {std::string(), std::string("ProductURL=https://example.org/qv\n")}) {
    SCOPED_TRACE(settings);
    HelpApp a;
    ASSERT_TRUE(a.Start(settings));
    a.prompter.messages.clear();
    a.app->ShowMainWindow().FindAction(32935)->trigger();
    EXPECT_EQ(a.openedUrls, settings.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{"https://example.org/qv"});
    EXPECT_EQ(a.prompter.messages,
              settings.empty() ? std::vector<std::string>{"No web page is set up for QV on the web: the settings "
                                                          "name no address (ProductURL)."}
                               : std::vector<std::string>{});
  }
}

// The plug-ins' commands appear in the main window by their menu paths, whether the
// window was made before the plug-ins were loaded (as the program does) or after; they are
// greyed without a dataset; chosen with one, the plug-in's procedure joins the run queue,
// and a command whose export is missing says so and queues nothing. Once the procedure
// has run, its plug-in context command writes the plug-in's table to the run's channel.
TEST(MainWindowPlugins, PluginCommandsAreOfferedAndQueueTheirProcedures) {
  for (const bool windowFirst : {true, false}) {
    SCOPED_TRACE(windowFirst ? "window made first" : "window made after start-up");
    HelpApp a;
    const fs::path plugins = a.folder / "plugins";
    fs::create_directories(plugins);
    fs::copy_file(fs::path(QV_TEST_PLUGIN_DIR) / "current.so", plugins / "stats.so");
    if (windowFirst) a.app->ShowMainWindow();
    ASSERT_TRUE(a.Start("HomePath=" + plugins.string() + "\n"));
    a.prompter.messages.clear();
    CMainFrame& frame = a.app->ShowMainWindow();

    // The plug-in's paths start with "&Statistics", which holds an '&' and so matches no
    // popup, not even the one the previous record made: each record gets a popup of
    // that name of its own at the end of the bar.
    const QList<QAction*> bar = frame.menuBar()->actions();
    ASSERT_EQ(bar.size(), 11);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      QMenu* own = bar[8 + i]->menu();
      ASSERT_NE(own, nullptr);
      EXPECT_EQ(own->title().toStdString(), "&Statistics");
      ASSERT_EQ(own->actions().size(), 1);
      QMenu* popup = own->actions()[0]->menu();
      ASSERT_NE(popup, nullptr);
      EXPECT_EQ(popup->title().toStdString(), "Test Plug-in");
      ASSERT_EQ(popup->actions().size(), 1);
      EXPECT_EQ(popup->actions()[0]->text().toStdString(), "Procedure " + std::to_string(i + 1));
      EXPECT_EQ(popup->actions()[0]->data().toInt(), 1701 + i);
    }

    frame.UpdateCommandUi();
    EXPECT_FALSE(frame.FindAction(1701)->isEnabled());
    frame.FindAction(1701)->trigger();
    EXPECT_EQ(a.app->Document().GetPendingCount(), 0u);

    a.app->Document().OnOpenDocument(test::SourceDir() / "examples" / "assessment.qv");
    ASSERT_NE(a.app->Document().GetDatabase(), nullptr);
    frame.UpdateCommandUi();
    EXPECT_TRUE(frame.FindAction(1701)->isEnabled());
    frame.FindAction(1702)->trigger();
    EXPECT_EQ(a.app->Document().GetPendingCount(), 0u);
    EXPECT_EQ(a.prompter.messages, std::vector<std::string>{"Required DLL not found!"});
    frame.FindAction(1701)->trigger();
    ASSERT_EQ(a.app->Document().GetPendingCount(), 1u);
    qvBaseModel* run = a.app->Document().GetPendingAt(0);
    EXPECT_EQ(run->GetShortName(), "Plug-in");
    ASSERT_EQ(frame.QueuePane()->QueueRowCount(), 1);
    EXPECT_EQ(frame.QueuePane()->QueueForm()->List()->topLevelItem(0)->text(0).toStdString(), "Plug-in");

    // The plug-in's own sheet would confirm it; the test does.
    OutputChannel* channel = a.app->GetOutputManager()->FindChannel(a.app->GetPlainTextChannel());
    run->SetOutputChannel(channel);
    run->GetSpec()->Ready = 1;
    ASSERT_TRUE(test::SpinUntil(
        [&] { return a.app->Document().GetCompletedCount() == 1 && !a.app->Scheduler().IsRunActive(); }));
    RunListView* completed = frame.QueuePane()->CompletedForm()->List();
    ASSERT_EQ(completed->topLevelItemCount(), 1);
    completed->RunCommand(0, 1001);
    EXPECT_NE(test::ReadFileBytes(channel->GetPath()).find("Report of Plug-in Procedure"), std::string::npos);
    EXPECT_EQ(a.prompter.messages, std::vector<std::string>{"Required DLL not found!"});
  }
}

}  // namespace
}  // namespace qv
