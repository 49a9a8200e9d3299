#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/HelpRouting.h"
#include "estimation/output/Prompter.h"
#include "platform/Settings.h"

namespace qv {

// How the help client waits for the help viewer.
namespace help_wait {
inline constexpr std::chrono::milliseconds kSendTimeout{5000};
inline constexpr std::chrono::milliseconds kAfterViewerStart{2000};
inline constexpr std::chrono::milliseconds kBetweenAttempts{500};
// Connection attempts before the user is asked whether to go on waiting.
inline constexpr int kMaximumWaits = 10;
}  // namespace help_wait

// The client of the help viewer: a browser page of ours that listens on a port of this
// machine (127.0.0.1 only) and shows the help topic whose number it is sent, one decimal
// line per request. At start-up the client prepares the viewer's pages in the user's
// folder; for every request it sends the topic, starting the viewer first (through the
// desktop's opener, never a shell) when nothing listens yet.
//
// User-interface thread only; the waits block that thread (2000 ms after starting the
// viewer, 500 ms per further attempt), with the wait cursor on.
class HelpClient : public HelpTopicViewer {
 public:
  // `programFolder` is the program's own folder: without a HomePath setting the viewer's
  // pages are looked for in its "HelpApplet" folder.
  HelpClient(Prompter& prompter, DesktopServices desktop, std::filesystem::path programFolder);

  // Reads the settings under `key` (URL, HomePath, Port; a missing one takes its default
  // and the user is told which), makes the user's folder, copies the frame and splash
  // pages there and writes the load page from its template. 1 when the client is ready
  // (also when it already was), 0 after the message that says what failed.
  int Init(const Settings& settings, std::string_view key = Settings::kHelpViewerKey);

  // Sends the topic to the viewer. 0 when it was delivered, or at once when a start of the
  // viewer is already under way (the request is dropped); -1 when the client is not
  // initialised, the viewer cannot be started or reached, or the user gives up waiting.
  int ShowTopic(int topic) override;

  bool IsInitialized() const { return initialized_; }
  bool IsBusy() const { return busy_; }
  const std::string& GetUrl() const { return url_; }
  const std::filesystem::path& GetHomeFolder() const { return homeFolder_; }
  const std::filesystem::path& GetWorkingFolder() const { return workingFolder_; }
  std::uint16_t GetPort() const { return port_; }

 private:
  void Wait(std::chrono::milliseconds time) const;
  std::filesystem::path ViewerPage() const;

  Prompter& prompter_;
  DesktopServices desktop_;
  std::filesystem::path programFolder_;
  std::string url_;
  std::filesystem::path homeFolder_;
  std::filesystem::path workingFolder_;
  int maximumWaits_ = help_wait::kMaximumWaits;
  std::uint16_t port_ = 0;
  bool initialized_ = false;
  bool busy_ = false;
};

}  // namespace qv
