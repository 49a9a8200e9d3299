#include "estimation/output/WebOutputChannel.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <thread>

#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputMessages.h"
#include "estimation/output/Prompter.h"
#include "platform/LoopbackSocket.h"
#include "platform/Settings.h"
#include "platform/TemplateFile.h"

namespace qv {

namespace fs = std::filesystem;
namespace text = output_messages;

namespace {

// A plain copy that replaces an older one; false when the source cannot be read whole
// or the destination cannot be written.
bool CopyPage(const fs::path& source, const fs::path& destination) {
  try {
    return CTemplateFile(source).WriteTo(destination) == 0;
  } catch (const TemplateFileError&) {
    return false;
  }
}

void Wait(const DesktopServices& desktop, std::chrono::milliseconds time) {
  if (desktop.sleep) {
    desktop.sleep(time);
  } else {
    std::this_thread::sleep_for(time);
  }
}


}  // namespace

int OutputChannel::SetUpViewerPages(const fs::path& path, const fs::path& folder, int kind,
                                    std::string_view name, std::uint16_t port,
                                    const fs::path& homePath, const fs::path& userFolder,
                                    std::string_view pageName, Prompter& prompter) {
  Assign(path, folder, kind, name);
  port_ = port;
  pageName_ = std::string(pageName);
  pageFolder_ = userFolder;

  for (const std::string_view page : {text::kFramePage, text::kSplashPage}) {
    const fs::path source = homePath / page;
    const fs::path destination = userFolder / page;
    if (!CopyPage(source, destination)) {
      prompter.ShowMessage(
          FormatOutputMessage(text::kCouldNotCopy, {source.native(), destination.native()}));
      return -1;
    }
  }

  const fs::path templatePath = homePath / text::kLoadPageTemplate;
  const fs::path loadPage = userFolder / text::kLoadPage;
  try {
    CTemplateFile page(templatePath);
    // Whatever goes into the page stays text there: the folder is a path of the user's
    // choosing and may hold markup characters.
    page.Replace(text::kPortPlaceholder, EscapeHtml(std::to_string(port)));
    page.Replace(text::kHomePathPlaceholder, EscapeHtml(homePath.native()));
    // Without its load page the browser would open a stale or missing page and the
    // viewer would never answer, so a failed write is a failed set-up.
    if (page.WriteTo(loadPage) != 0) {
      prompter.ShowMessage(
          FormatOutputMessage(text::kCouldNotCopy, {templatePath.native(), loadPage.native()}));
      return -1;
    }
  } catch (const TemplateFileError& e) {
    prompter.ShowMessage(e.Message());
    return -1;
  }
  return 0;
}

int NotifyOutputViewer(const fs::path& page, std::uint16_t port, const fs::path& path,
                       Prompter& prompter, const DesktopServices& desktop) {
  BusyCursor busy(prompter);
  std::string message = path.native() + "\r\n";
  message.push_back('\0');

  bool timeoutReported = false;
  for (int failures = 0;;) {
    // A socket whose connect failed is in an unspecified state: each attempt gets a
    // new one.
    LoopbackSocket socket;
    if (!socket.IsValid()) break;
    if (!socket.SetSendTimeout(viewer_wait::kSendTimeout) && !timeoutReported) {
      prompter.ShowMessage(text::kSendTimeoutNotSet);
      timeoutReported = true;
    }
    if (socket.Connect(port)) {
      // A path that did not arrive whole is not shown: that is a failure, not success.
      const bool sent = socket.SendAll(message);
      socket.Close();
      if (!sent) break;
      RaiseOutputWindow(prompter, desktop);
      return 0;
    }
    socket.Close();

    ++failures;
    if (failures == 1) {
      if (!desktop.openPage || !desktop.openPage(page)) break;
      Wait(desktop, viewer_wait::kAfterBrowserStart);
      continue;
    }
    if (failures >= viewer_wait::kFirstQuestion &&
        (failures - viewer_wait::kFirstQuestion) % viewer_wait::kQuestionEvery == 0 &&
        !prompter.AskYesNo(text::kBrowserSlow)) {
      break;
    }
    Wait(desktop, viewer_wait::kBetweenAttempts);
  }
  prompter.ShowMessage(text::kOutputSystemUnavailable);
  return -1;
}

void RaiseOutputWindow(Prompter& prompter, const DesktopServices& desktop) {
  if (!desktop.raiseWindow) return;
  if (!desktop.raiseWindow(text::kViewerWindowTitle)) {
    prompter.ShowMessage(text::kCannotRaiseOutputWindow);
  }
}

OutputViewerSetup ReadOutputViewerSettings(const Settings& settings) {
  OutputViewerSetup setup;
  const auto fail = [&](std::string message) {
    setup.message = std::move(message);
    return setup;
  };

  const std::optional<std::uint32_t> port =
      settings.GetNumber(Settings::kOutputViewerKey, text::kPortSetting);
  // A port outside 16 bits would otherwise be cut to some other port.
  if (!port || *port == 0 || *port > 65535) return fail(std::string(text::kWebNotSetUpPort));

  const std::optional<std::string> home =
      settings.GetText(Settings::kOutputViewerKey, text::kHomePathSetting);
  if (!home || home->empty()) return fail(std::string(text::kWebNotSetUpHomePath));

  const std::optional<fs::path> dataFolder = UserDataFolder();
  if (!dataFolder) return fail(std::string(text::kNoUserDataFolder));
  const fs::path userFolder = *dataFolder / "qv";
  std::error_code error;
  fs::create_directories(*dataFolder, error);
  if (::mkdir(userFolder.c_str(), 0700) != 0 && errno != EEXIST)
    error.assign(errno, std::generic_category());
  if (error || !fs::is_directory(userFolder, error)) {
    return fail(FormatOutputMessage(text::kCouldNotCreateFolder, {userFolder.native()}));
  }

  const std::optional<std::string> url =
      settings.GetText(Settings::kOutputViewerKey, text::kUrlSetting);
  if (!url || url->empty()) return fail(std::string(text::kWebNotSetUpUrl));

  setup.settings =
      OutputViewerSettings{static_cast<std::uint16_t>(*port), fs::path(*home), userFolder, *url};
  return setup;
}

}  // namespace qv
