// The program started with the item-analysis plug-in in its plug-in folder: the main
// window's Statistics menu holds the plug-in's five commands under their paths, and a
// command's run goes through the program's queue.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestData.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/QvApp.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct ProgramWithPlugin : test::AppSurroundings {
  std::unique_ptr<QvApp> app;

  ProgramWithPlugin() : test::AppSurroundings("qv-classicstat-menu") {
    const fs::path plugins = folder / "plugins";
    fs::create_directories(plugins);
    fs::copy_file(QV_CLASSICSTAT_LIBRARY, plugins / "classicstat.so");
    app = std::make_unique<QvApp>(MakeOptions());
    test::WriteFile(folder / "settings", "HomePath=" + plugins.string() + "\n");
    EXPECT_TRUE(app->Start(std::nullopt));
    prompter.messages.clear();
  }
};

QMenu* SubMenu(QMenu* menu, const std::string& title) {
  if (menu == nullptr) return nullptr;
  for (QAction* action : menu->actions()) {
    if (action->menu() != nullptr && action->menu()->title().toStdString() == title) return action->menu();
  }
  return nullptr;
}

std::vector<std::string> Texts(QMenu* menu) {
  std::vector<std::string> texts;
  for (QAction* action : menu->actions()) texts.push_back(action->text().toStdString());
  return texts;
}

QMenu* StatisticsMenu(CMainFrame& frame) {
  for (QAction* top : frame.menuBar()->actions()) {
    if (top->menu() != nullptr && top->menu()->title() == QStringLiteral("&Statistics")) return top->menu();
  }
  return nullptr;
}

TEST(ClassicStatMenu, TheStatisticsMenuOffersThePluginsCommands) {
  ProgramWithPlugin p;
  CMainFrame& frame = p.app->ShowMainWindow();
  QMenu* analysis = SubMenu(StatisticsMenu(frame), "IRT/Test Analysis");
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(Texts(analysis), (std::vector<std::string>{"Item Analysis", "Production"}));
  QMenu* production = SubMenu(analysis, "Production");
  ASSERT_NE(production, nullptr);
  EXPECT_EQ(Texts(production), (std::vector<std::string>{"Define Analysis", "Edit Analysis", "Validate Analysis",
                                                          "Run Analyses from File"}));
  EXPECT_EQ(analysis->actions()[0]->data().toInt(), 1701);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(production->actions()[i]->data().toInt(), 1702 + i);

  // With a dataset open, the command's run is queued, runs at once and completes with
  // its note; nothing is asked or said.
  p.app->Document().OnOpenDocument(test::SourceDir() / "examples" / "assessment.qv");
  ASSERT_NE(p.app->Document().GetDatabase(), nullptr);
  frame.UpdateCommandUi();
  ASSERT_TRUE(frame.FindAction(1701)->isEnabled());
  frame.FindAction(1701)->trigger();
  ASSERT_TRUE(test::SpinUntil(
      [&] { return p.app->Document().GetCompletedCount() == 1 && !p.app->Scheduler().IsRunActive(); }));
  EXPECT_EQ(p.app->Document().GetPendingCount(), 0u);
  for (const std::string& m : p.prompter.messages) ADD_FAILURE() << m;
  // Its note went to the program's first output channel.
  OutputChannel* channel = p.app->GetOutputManager()->FirstChannel(false);
  ASSERT_NE(channel, nullptr);
  const std::string written = test::ReadFileBytes(channel->GetPath());
  EXPECT_NE(written.find("Specify Item Analyses"), std::string::npos) << channel->GetPath() << ":\n" << written;
}

TEST(ClassicStatMenuOnScreen, TheItemAnalysisCommandsInTheStatisticsMenu) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display: ctest runs it under xvfb-run";
  ProgramWithPlugin p;
  CMainFrame& frame = p.app->ShowMainWindow();
  // With the example open, as a user would choose the commands.
  p.app->Document().OnOpenDocument(test::SourceDir() / "examples" / "assessment.qv");
  frame.move(0, 0);
  test::WaitUntilDrawn(frame);
  QMenu* statistics = StatisticsMenu(frame);
  ASSERT_NE(statistics, nullptr);
  QMenu* analysis = SubMenu(statistics, "IRT/Test Analysis");
  QMenu* production = SubMenu(analysis, "Production");
  ASSERT_NE(production, nullptr);
  // The menus open as the user opens them: the Statistics menu under its title, each
  // submenu beside the entry that holds it.
  QAction* title = nullptr;
  for (QAction* top : frame.menuBar()->actions()) {
    if (top->menu() == statistics) title = top;
  }
  ASSERT_NE(title, nullptr);
  statistics->popup(frame.menuBar()->mapToGlobal(frame.menuBar()->actionGeometry(title).bottomLeft()));
  ASSERT_TRUE(test::SpinUntil([&] { return statistics->isVisible(); }));
  statistics->setActiveAction(analysis->menuAction());
  analysis->popup(statistics->mapToGlobal(statistics->actionGeometry(analysis->menuAction()).topRight()));
  ASSERT_TRUE(test::SpinUntil([&] { return analysis->isVisible(); }));
  analysis->setActiveAction(production->menuAction());
  production->popup(analysis->mapToGlobal(analysis->actionGeometry(production->menuAction()).topRight()));
  ASSERT_TRUE(test::SpinUntil([&] { return production->isVisible(); }));
  test::WaitUntilDrawn(*production);
  const QRect area = frame.frameGeometry().united(production->geometry()).united(analysis->geometry());
  test::SaveScreen(area, "item-analysis-menu");
  production->close();
  analysis->close();
  statistics->close();
}

}  // namespace
}  // namespace qv
