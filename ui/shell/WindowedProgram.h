#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

#include "ui/shell/QvApp.h"

namespace qv {

// Starts the windowed program inside a running QApplication: the application object, its
// main window with the start-up picture over it, then the start proper over the window:
// the dataset named on the command line opened (or the user told it is not there), the
// settings, the channels and the plug-ins' commands. Null when the program cannot go on
// (its start refused, having said why).
std::unique_ptr<QvApp> StartWindowedProgram(const std::optional<std::filesystem::path>& dataset,
                                            QvApp::Options options = {});

// True when Qt has somewhere to draw: a platform chosen through QT_QPA_PLATFORM, or an X
// or Wayland display.
bool HasDisplay();

// The windowed program from start to end: the QApplication, the start, the event loop
// until the main window closes. Returns the exit status: 0 when the program ended, 1 when
// it could not start (without a display, saying so on `err`, before Qt is touched).
int RunWindowedProgram(int& argc, char** argv, const std::optional<std::filesystem::path>& dataset,
                       std::ostream& err);

}  // namespace qv
