#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "estimation/output/Prompter.h"

namespace qv {

class Settings;

// How the program waits for the output viewer.
namespace viewer_wait {
inline constexpr std::chrono::milliseconds kSendTimeout{5000};
// After starting the browser, and between later attempts.
inline constexpr std::chrono::milliseconds kAfterBrowserStart{2000};
inline constexpr std::chrono::milliseconds kBetweenAttempts{500};
// The failed attempt after which the user is first asked whether to go on waiting, and
// how many more failures pass before each later question.
inline constexpr int kFirstQuestion = 12;
inline constexpr int kQuestionEvery = 10;
}  // namespace viewer_wait

// Tells the output viewer listening on 127.0.0.1 at `port` to show `path`: one
// connection carrying the path's bytes, CR, LF and a zero byte. When nothing answers,
// the browser is started once on `page`, and the attempts go on (2000 ms after the
// start, then every 500 ms) for as long as the user answers Yes to the question that
// comes after the 12th failed attempt and every 10th after that. 0 when the viewer got
// the path; -1 after "Unable to access output system" when the user gives up, the
// browser cannot be started or the path cannot be sent.
int NotifyOutputViewer(const std::filesystem::path& page, std::uint16_t port,
                       const std::filesystem::path& path, Prompter& prompter,
                       const DesktopServices& desktop);

// Brings the viewer's window (title beginning "QV Output") to the front, telling the
// user when there is none. Does nothing without a desktop to ask.
void RaiseOutputWindow(Prompter& prompter, const DesktopServices& desktop);

// The viewer's settings, read at start-up.
struct OutputViewerSettings {
  std::uint16_t port = 0;
  std::filesystem::path homePath;    // the folder of the viewer's pages and template
  std::filesystem::path userFolder;  // where the prepared pages go
  std::string pageName;              // the page the browser opens, in userFolder
};

// Either the settings or the one message that says why web output is not set up.
struct OutputViewerSetup {
  std::optional<OutputViewerSettings> settings;
  std::string message;
};

// Reads Port, HomePath and URL under the OutApplet key and makes the user folder
// (UserDataFolder()/qv, mode 0700) when it is missing. A port must be 1 to 65535; an
// empty HomePath or URL counts as missing.
OutputViewerSetup ReadOutputViewerSettings(const Settings& settings);

}  // namespace qv
