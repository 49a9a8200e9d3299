// The windowed program with the viewer beside it, as the build lays them out: the
// default settings point at qv-viewer, a finished run starts it and its table shows.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/HelpRouting.h"
#include "app/ProcedureCommands.h"
#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "data/database/EADDatabase.h"
#include "estimation/output/OutputManager.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/QvApp.h"
#include "viewer/ViewerWindow.h"
#include "viewer/tests/ProgramWithViewer.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using test::SpinUntil;

// The parameter sheet's stand-in: confirms the descriptive statistics of SES by REGION
// over the example's design, as the sheet's OK would.
class DescriptiveSheet : public ParamSheetHost {
 public:
  explicit DescriptiveSheet(int channel) : channel_(channel) {}
  void OpenParamSheet(Sheet, ModelListSink&, qvBaseModel&, RunSpec& runSpec,
                      std::unique_ptr<ParamInputSpec>) override {
    auto& spec = dynamic_cast<ModelSpec&>(runSpec);
    test::SpecifyExampleDescriptives(spec, channel_);
    spec.Ready = 1;
  }

 private:
  int channel_;
};

// Runs the descriptive statistics into the web channel and waits until it is done.
void RunDescriptives(test::ProgramWithViewer& p) {
  DescriptiveSheet sheet(p.app->GetWebChannel());
  p.frame->SetParamSheetHost(&sheet);
  QAction* descriptives = p.frame->FindAction(32780);
  ASSERT_NE(descriptives, nullptr);
  ASSERT_TRUE(descriptives->isEnabled());
  descriptives->trigger();
  ASSERT_TRUE(SpinUntil([&] {
    return p.app->Document().GetCompletedCount() == 1 && !p.app->Scheduler().IsRunActive();
  })) << "completed " << p.app->Document().GetCompletedCount() << ", messages: " << p.prompter.messages.size()
      << (p.prompter.messages.empty() ? std::string() : " first: " + p.prompter.messages.front());
  p.frame->SetParamSheetHost(nullptr);
}

// Starts the viewer in this process, as qv-viewer would start with the arguments.
struct InProcessViewers {
  std::vector<std::unique_ptr<ViewerWindow>> windows;
  bool Start(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"qv-viewer"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::string error;
    const std::optional<ViewerOptions> options = ParseViewerOptions(static_cast<int>(argv.size()), argv.data(), error);
    if (!options) {
      ADD_FAILURE() << error;
      return false;
    }
    windows.push_back(std::make_unique<ViewerWindow>(*options));
    return windows.back()->Listen();
  }
};

TEST(ViewerFromProgram, WithTheViewerBesideItTheProgramAsksNothingAndARunsTableShowsInIt) {
  InProcessViewers viewers;
  test::ProgramWithViewer p([&](const fs::path&, const std::vector<std::string>& args) { return viewers.Start(args); });
  // The defaults work, so start-up says nothing about the viewers.
  EXPECT_TRUE(p.prompter.messages.empty()) << p.prompter.messages.front();
  ASSERT_NE(p.app->GetWebChannel(), -1);

  RunDescriptives(p);
  ASSERT_EQ(p.started.size(), 1u);
  EXPECT_EQ(p.started[0].first, fs::path(QV_PROGRAM_DIR) / "qv-viewer");
  EXPECT_EQ(p.started[0].second, (std::vector<std::string>{"--mode", "output", "--port", std::to_string(p.outputPort),
                                                           "--root", (p.folder / "out").string()}));
  ASSERT_EQ(viewers.windows.size(), 1u);
  ViewerWindow& viewer = *viewers.windows[0];
  ASSERT_TRUE(SpinUntil([&] { return !viewer.Shown().isEmpty(); }));
  // The viewer shows what the channel wrote: the table of the run.
  const fs::path written = viewer.Shown().front().toStdString();
  EXPECT_EQ(written.parent_path(), fs::canonical(p.folder / "out"));
  EXPECT_TRUE(viewer.ShownHtml().contains(QStringLiteral("Robust Descriptive Statistics")));
  EXPECT_TRUE(viewer.ShownHtml().contains(QStringLiteral("Observations:      \t3000")));
  EXPECT_EQ(viewer.ShownHtml().toStdString(), test::ReadAll(written));
  EXPECT_TRUE(viewer.LogLines().isEmpty());
  EXPECT_TRUE(p.prompter.messages.empty());

  // Help goes to a help viewer started on the pages beside the program.
  EXPECT_EQ(p.app->WinHelp(3310, help_command::kForceFile), 0);
  ASSERT_EQ(p.started.size(), 2u);
  EXPECT_EQ(p.started[1].second, (std::vector<std::string>{"--mode", "help", "--port", std::to_string(p.helpPort),
                                                           "--root", (fs::path(QV_PROGRAM_DIR) / "HelpApplet").string()}));
  ASSERT_EQ(viewers.windows.size(), 2u);
  ASSERT_TRUE(SpinUntil([&] { return !viewers.windows[1]->Shown().isEmpty(); }));
  EXPECT_TRUE(viewers.windows[1]->Shown().back().endsWith(QStringLiteral("topics/3310.html")));
  EXPECT_TRUE(p.prompter.messages.empty());
}

// On a virtual X display: the real qv-viewer, started by the program, with a run's table.
TEST(ViewerOnScreen, TheOutputViewerShowsARunsTable) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display: ctest runs it under xvfb-run";
  test::RealViewers viewers;
  test::ProgramWithViewer p(viewers.Starter());
  EXPECT_TRUE(p.prompter.messages.empty());
  RunDescriptives(p);
  ASSERT_EQ(viewers.Count(), 1u);
  EXPECT_TRUE(p.prompter.messages.empty());
  // The viewer logs each page it shows.
  ASSERT_TRUE(SpinUntil([&] { return viewers.Log().find("showing ") != std::string::npos; }, 20000)) << viewers.Log();
  EXPECT_EQ(viewers.Log().find("refused"), std::string::npos) << viewers.Log();

  // Only the viewer stays on the screen for its picture.
  p.frame->hide();
  QElapsedTimer settle;
  settle.start();
  SpinUntil([&] { return settle.elapsed() > 1500; });
  test::SaveScreen(QRect(0, 0, 960, 720), "output-viewer");
}

}  // namespace
}  // namespace qv
