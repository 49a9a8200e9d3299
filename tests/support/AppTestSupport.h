#pragma once

// The application's surroundings in a test: a folder of its own for the settings, the
// output channels and the help client's copies; scripted answers; a desktop that only
// records what it is asked to open.

#include <filesystem>

#include "tests/support/OutputTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/shell/QvApp.h"

namespace qv::test {

struct AppSurroundings {
  explicit AppSurroundings(const char* name) : folder(name) {}

  ScratchFolder folder;
  // The help client's copies go under the test's folder, never the user's.
  ScopedEnv dataHome{"XDG_DATA_HOME", (folder / "data").c_str()};
  ShellPrompter prompter;
  ShellChooser chooser;
  RecordingDesktop desktop;

  // Options over all of these: the settings file "settings" of the folder (none until
  // the test writes it), a program folder without the help pages, no start-up picture
  // unless asked for, and a fast scheduler.
  QvApp::Options MakeOptions(bool showSplash = false) {
    QvApp::Options options;
    options.settingsFile = folder / "settings";
    options.outputFolder = folder.path();
    options.prompter = &prompter;
    options.chooser = &chooser;
    options.desktop = desktop.Services();
    options.showSplash = showSplash;
    options.tickMilliseconds = 1;
    options.programFolder = folder / "bin";
    return options;
  }
};

}  // namespace qv::test
