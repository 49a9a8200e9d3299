#include "ui/shell/WindowedProgram.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/QvDoc.h"
#include "tests/support/OutputTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/TestData.h"
#include "ui/rules/shell/GuiMessages.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/SplashWindow.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/GuiTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The program's command line decides, and the windowed program starts into its main
// window with the dataset it was given open, or says the dataset is not there.
TEST(WindowedProgram, StartsFromItsCommandLineIntoTheMainWindow) {
  const fs::path example = test::SourceDir() / "examples" / "assessment.qv";
  ASSERT_TRUE(fs::exists(example)) << example;
  const fs::path missing = fs::temp_directory_path() / "qv-windowed-no-such-file.qv";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool opened;
    std::string title;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"dataset", {example.string()}, true, "assessment.qv - QV", {}},
      {"missing dataset", {missing.string()}, false, "Untitled - QV", "Data file " + missing.string() + " not found"},
      {"no argument", {}, false, "Untitled - QV", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::AppSurroundings o("qv-windowed");
    std::unique_ptr<QvApp> app;
    std::ostringstream out;
    std::ostringstream err;
    const int status =
        RunCommandLine(c.arguments, out, err, [&](const std::optional<fs::path>& dataset) {
          app = StartWindowedProgram(dataset, o.MakeOptions());
          return app ? 0 : 1;
        });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(out.str().empty());
    EXPECT_TRUE(err.str().empty());
    ASSERT_NE(app, nullptr);
    CMainFrame* frame = app->MainWindow();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle().toStdString(), c.title);
    EXPECT_EQ(app->Document().GetDatabase() != nullptr, c.opened);
    // The dataset's message comes first, before the settings are read.
    ASSERT_FALSE(o.prompter.messages.empty());
    if (c.message.empty()) {
      EXPECT_EQ(o.prompter.messages[0], "Web Browser Output is not setup (PORT). It will not be available");
    } else {
      EXPECT_EQ(o.prompter.messages[0], c.message);
    }
    // The channels exist, so the window's "&Results" menu offers them.
    EXPECT_GT(app->GetPlainTextChannel(), 0);
  }
}

// The start-up picture shows over the main window, and only when asked for.
TEST(WindowedProgram, TheStartUpPictureShowsOverTheMainWindow) {
  for (const bool splash : {true, false}) {
    SCOPED_TRACE(splash);
    test::AppSurroundings o("qv-windowed");
    std::unique_ptr<QvApp> app = StartWindowedProgram(std::nullopt, o.MakeOptions(splash));
    ASSERT_NE(app, nullptr);
    SplashWindow* showing = SplashWindow::Showing();
    if (splash) {
      ASSERT_NE(showing, nullptr);
      EXPECT_TRUE(showing->isVisible());
      EXPECT_EQ(showing->parentWidget(), app->MainWindow());
      EXPECT_EQ(showing->geometry().center(), app->MainWindow()->frameGeometry().center());
      SplashWindow::HideSplashScreen();
    } else {
      EXPECT_EQ(showing, nullptr);
    }
  }
}

// The built program, run as a user runs it, with no display at all: a batch file still
// runs (its tests are the shell's), the windowed program says what it needs and ends.
TEST(WindowedProgram, WithoutADisplayTheProgramSaysSoAndEnds) {
  test::ScratchFolder folder("qv-no-display");
  for (const std::string arguments : {"", " data.qv"}) {
    SCOPED_TRACE(arguments);
    const std::string command = "cd '" + folder.path().string() +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                std::string(QV_PROGRAM_PATH) + "'" + arguments + " >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(test::ReadFileBytes(folder / "err.txt"), std::string(gui_messages::kNoDisplay) + "\n");
    EXPECT_EQ(test::ReadFileBytes(folder / "out.txt"), "");
  }
}

// The built program started as a user starts it, with a dataset, on the offscreen
// platform, with both viewers set up so that start-up has nothing to ask: it opens the
// dataset, reads the settings, prepares the viewers' pages (which shows it got through
// its start without a message box in the way), and then keeps running in its event loop
// until it is told to end.
TEST(WindowedProgram, TheBuiltProgramStartsWithADatasetAndKeepsRunning) {
  test::ScratchFolder folder("qv-program-windows");
  fs::copy_file(test::SourceDir() / "examples" / "assessment.qv", folder / "data.qv");
  const fs::path pages = folder / "pages";
  fs::create_directories(pages);
  for (const char* page : {"OutputAppletFrame.html", "OutputAppletSplash.html", "HelpAppletFrame.html",
                           "HelpAppletSplash.html"}) {
    test::WriteFile(pages / page, "<p/>");
  }
  test::WriteFile(pages / "OutApplet.ht_", "#PORTNO#");
  test::WriteFile(pages / "HelpApplet.ht_", "#PORTNO#");
  test::WriteFile(folder / "settings", "[OutApplet]\nPort=5150\nHomePath=" + pages.string() +
                                           "\nURL=OutputAppletLoad.html\n[HelpApplet]\nPort=4097\nHomePath=" +
                                           pages.string() + "\nURL=HelpAppletLoad.html\n");

  // Everything the child needs is made before the fork: after it, only exec.
  std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen",
                                          "QV_SETTINGS_FILE=" + (folder / "settings").string(),
                                          "XDG_DATA_HOME=" + (folder / "data").string()};
  // The sanitizers' settings go along, so a sanitizer run checks the child as it checks us.
  for (const char* name : {"PATH", "HOME", "LANG", "TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = QV_PROGRAM_PATH;
  std::string dataset = (folder / "data.qv").string();
  char* argv[] = {program.data(), dataset.data(), nullptr};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }

  const fs::path pageCopies = folder / "data" / "qv";
  int status = 0;
  bool ended = false;
  const bool started = test::SpinUntil([&] {
    if (::waitpid(child, &status, WNOHANG) == child) ended = true;
    return ended || (fs::exists(pageCopies / "OutputAppletLoad.html") && fs::exists(pageCopies / "HelpAppletLoad.html"));
  });
  EXPECT_FALSE(ended) << "the program ended with status " << status;
  EXPECT_TRUE(started);
  if (!ended) {
    // Still there a moment later: in its event loop, not on its way out.
    QElapsedTimer moment;
    moment.start();
    test::SpinUntil([&] { return moment.elapsed() > 500; });
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);
    ::kill(child, SIGTERM);
    EXPECT_EQ(::waitpid(child, &status, 0), child);
  }
  EXPECT_EQ(test::ReadFileBytes(pageCopies / "OutputAppletLoad.html"), "5150");
  EXPECT_EQ(test::ReadFileBytes(pageCopies / "HelpAppletLoad.html"), "4097");
}

}  // namespace
}  // namespace qv
