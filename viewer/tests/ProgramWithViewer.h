#pragma once

// The windowed program with the viewer beside it, as the build lays them out, for the
// viewer's tests: the program on the example dataset with settings that name only the
// viewers' ports, and the real qv-viewer started the way the program starts it.

#include <gtest/gtest.h>
#include <signal.h>

#include <QHostAddress>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/GuiTestSupport.h"
#include "tests/support/OutputTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/QvApp.h"

namespace qv::test {

inline std::uint16_t FreePort() {
  QTcpServer server;
  EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  return server.serverPort();
}

inline std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program on the example dataset, its program folder the build's (qv-viewer and the
// viewers' pages), with settings that name only the viewers' ports. The starter stands
// in for starting a program beside it.
struct ProgramWithViewer {
  ScratchFolder folder{"qv-viewer-program"};
  ScopedEnv dataHome{"XDG_DATA_HOME", (folder / "data").c_str()};
  ShellPrompter prompter;
  ShellChooser chooser;
  std::uint16_t outputPort = FreePort();
  std::uint16_t helpPort = FreePort();
  std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> started;
  std::unique_ptr<QvApp> app;
  CMainFrame* frame = nullptr;

  using Starter = std::function<bool(const std::filesystem::path&, const std::vector<std::string>&)>;

  explicit ProgramWithViewer(const Starter& start) {
    std::filesystem::create_directories(folder / "out");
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
    options.startProgram = [this, start](const std::filesystem::path& program, const std::vector<std::string>& args) {
      started.emplace_back(program, args);
      return start(program, args);
    };
    app = std::make_unique<QvApp>(options);
    EXPECT_TRUE(app->Start(SourceDir() / "examples" / "assessment.qv"));
    frame = &app->ShowMainWindow();
  }
};

// The real qv-viewer, started detached as the program asks, each writing what it shows
// to one log file; stopped when this goes.
class RealViewers {
 public:
  RealViewers() = default;
  RealViewers(const RealViewers&) = delete;
  RealViewers& operator=(const RealViewers&) = delete;
  ~RealViewers() {
    for (const qint64 pid : pids_) ::kill(static_cast<pid_t>(pid), SIGTERM);
  }

  // The program's way of starting a viewer, for ProgramWithViewer.
  ProgramWithViewer::Starter Starter() {
    return [this](const std::filesystem::path& program, std::vector<std::string> args) {
      args.insert(args.end(), {"--log", log_.string()});
      QStringList list;
      for (const std::string& a : args) list.append(QString::fromStdString(a));
      qint64 pid = 0;
      const bool ok = QProcess::startDetached(QString::fromStdString(program.string()), list, QString(), &pid);
      if (ok) pids_.push_back(pid);
      return ok;
    };
  }

  std::size_t Count() const { return pids_.size(); }
  std::string Log() const { return ReadAll(log_); }

 private:
  ScratchFolder logs_{"qv-viewer-log"};
  std::filesystem::path log_ = logs_ / "viewer.log";
  std::vector<qint64> pids_;
};

}  // namespace qv::test
