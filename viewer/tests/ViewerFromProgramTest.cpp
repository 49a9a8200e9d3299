// The windowed program with the viewer beside it, as the build lays them out: the
// default settings point at qv-viewer, a finished run starts it and its table shows.

#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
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
#include "tests/support/OutputTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/TestData.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/QvApp.h"
#include "viewer/ViewerWindow.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using test::SpinUntil;

std::uint16_t FreePort() {
  QTcpServer server;
  EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  return server.serverPort();
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The parameter sheet's stand-in: confirms the descriptive statistics of SES by REGION
// over the example's design, as the sheet's OK would.
class DescriptiveSheet : public ParamSheetHost {
 public:
  explicit DescriptiveSheet(int channel) : channel_(channel) {}
  void OpenParamSheet(Sheet, ModelListSink&, qvBaseModel&, RunSpec& runSpec,
                      std::unique_ptr<ParamInputSpec>) override {
    auto& spec = dynamic_cast<ModelSpec&>(runSpec);
    CEADDatabase* db = spec.GetDatabase();
    spec.ModelVariables.Add(db->FindVariable("SES"));
    spec.ModelVariables.Add(db->FindVariable("REGION"));
    spec.DependentCount = 1;
    spec.WeightVariable = db->FindVariable("WT");
    spec.StrataVariable = db->FindVariable("STRATUM");
    spec.ClusterVariable = db->FindVariable("SCHOOL");
    spec.DesignFlags = ModelSpec::kDesignWeight | ModelSpec::kDesignStrata | ModelSpec::kDesignCluster;
    spec.OutputChannelNumber = static_cast<std::int16_t>(channel_);
    spec.Ready = 1;
  }

 private:
  int channel_;
};

// The program on the example dataset, its program folder the build's (qv-viewer and the
// viewers' pages), with settings that name only the viewers' ports.
struct ProgramWithViewer {
  test::ScratchFolder folder{"qv-viewer-program"};
  test::ScopedEnv dataHome{"XDG_DATA_HOME", (folder / "data").c_str()};
  test::ShellPrompter prompter;
  test::ShellChooser chooser;
  std::uint16_t outputPort = FreePort();
  std::uint16_t helpPort = FreePort();
  std::vector<std::pair<fs::path, std::vector<std::string>>> started;
  std::unique_ptr<QvApp> app;
  CMainFrame* frame = nullptr;

  using Starter = std::function<bool(const fs::path&, const std::vector<std::string>&)>;

  explicit ProgramWithViewer(const Starter& start) {
    fs::create_directories(folder / "out");
    std::ofstream(folder / "settings") << "[OutApplet]\nPort=" << outputPort << "\n[HelpApplet]\nPort=" << helpPort
                                       << "\n";
    QvApp::Options options;
    options.settingsFile = folder / "settings";
    options.outputFolder = folder / "out";
    options.prompter = &prompter;
    options.chooser = &chooser;
    options.showSplash = false;
    options.tickMilliseconds = 1;
    options.programFolder = QV_PROGRAM_DIR;
    options.startProgram = [this, start](const fs::path& program, const std::vector<std::string>& args) {
      started.emplace_back(program, args);
      return start(program, args);
    };
    app = std::make_unique<QvApp>(options);
    EXPECT_TRUE(app->Start(test::SourceDir() / "examples" / "assessment.qv"));
    frame = &app->ShowMainWindow();
  }

  // Runs the descriptive statistics into the web channel and waits until it is done.
  void RunDescriptives() {
    DescriptiveSheet sheet(app->GetWebChannel());
    frame->SetParamSheetHost(&sheet);
    QAction* descriptives = frame->FindAction(32780);
    ASSERT_NE(descriptives, nullptr);
    ASSERT_TRUE(descriptives->isEnabled());
    descriptives->trigger();
    ASSERT_TRUE(SpinUntil([&] {
      return app->Document().GetCompletedCount() == 1 && !app->Scheduler().IsRunActive();
    })) << "completed " << app->Document().GetCompletedCount() << ", messages: " << prompter.messages.size()
        << (prompter.messages.empty() ? std::string() : " first: " + prompter.messages.front());
    frame->SetParamSheetHost(nullptr);
  }
};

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
  ProgramWithViewer p([&](const fs::path&, const std::vector<std::string>& args) { return viewers.Start(args); });
  // The defaults work, so start-up says nothing about the viewers.
  EXPECT_TRUE(p.prompter.messages.empty()) << p.prompter.messages.front();
  ASSERT_NE(p.app->GetWebChannel(), -1);

  p.RunDescriptives();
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
  EXPECT_EQ(viewer.ShownHtml().toStdString(), ReadAll(written));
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
  test::ScratchFolder logs("qv-viewer-log");
  const fs::path log = logs / "viewer.log";
  std::vector<qint64> pids;
  ProgramWithViewer p([&](const fs::path& program, std::vector<std::string> args) {
    args.insert(args.end(), {"--log", log.string()});
    QStringList list;
    for (const std::string& a : args) list.append(QString::fromStdString(a));
    qint64 pid = 0;
    const bool ok = QProcess::startDetached(QString::fromStdString(program.string()), list, QString(), &pid);
    if (ok) pids.push_back(pid);
    return ok;
  });
  struct StopViewers {
    std::vector<qint64>& pids;
    ~StopViewers() {
      for (const qint64 pid : pids) ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
  } stop{pids};
  EXPECT_TRUE(p.prompter.messages.empty());
  p.RunDescriptives();
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(p.prompter.messages.empty());
  // The viewer logs each page it shows.
  ASSERT_TRUE(SpinUntil([&] { return ReadAll(log).find("showing ") != std::string::npos; }, 20000)) << ReadAll(log);
  EXPECT_EQ(ReadAll(log).find("refused"), std::string::npos) << ReadAll(log);

  // Only the viewer stays on the screen for its picture.
  p.frame->hide();
  QElapsedTimer settle;
  settle.start();
  SpinUntil([&] { return settle.elapsed() > 1500; });
  test::SaveScreen(QRect(0, 0, 960, 720), "output-viewer");
}

}  // namespace
}  // namespace qv
