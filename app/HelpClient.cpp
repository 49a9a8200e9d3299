#include "app/HelpClient.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app/HostMessages.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"
#include "platform/LoopbackSocket.h"
#include "platform/TemplateFile.h"

namespace qv {

namespace fs = std::filesystem;
namespace smsg = shell_messages;

namespace {

// The longest values the settings may hold, as the viewer's pages were always set up.
constexpr std::size_t kMaxUrlBytes = 4096;
constexpr std::size_t kMaxPathBytes = 260;

// A text setting, or the system's error code that says why it cannot be used: missing
// (or empty), or longer than the client takes.
struct TextSetting {
  std::string text;
  int error = 0;
};

TextSetting ReadText(const Settings& settings, std::string_view key, std::string_view name,
                     std::size_t maxBytes) {
  const std::optional<std::string> value = settings.GetText(key, name);
  if (!value || value->empty()) return {{}, ENOENT};
  if (value->size() > maxBytes) return {{}, ENAMETOOLONG};
  return {*value, 0};
}

std::string Note(std::string_view format, int error) {
  return FormatOutputMessage(format, {std::to_string(error)});
}

// A plain copy that replaces an older one; false when the source cannot be read whole
// or the destination cannot be written.
bool CopyPage(const fs::path& source, const fs::path& destination) {
  try {
    return CTemplateFile(source).WriteTo(destination) == 0;
  } catch (const TemplateFileError&) {
    return false;
  }
}


bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

HelpClient::HelpClient(Prompter& prompter, DesktopServices desktop, fs::path programFolder)
    : prompter_(prompter), desktop_(std::move(desktop)), programFolder_(std::move(programFolder)) {}

int HelpClient::Init(const Settings& settings, std::string_view key) {
  if (initialized_) {
    prompter_.ShowMessage(smsg::kHelpAlreadyInitialized);
    return 1;
  }

  // Each setting that cannot be read takes its default; the note names the last one.
  std::string note;
  TextSetting url = ReadText(settings, key, smsg::kHelpUrlSetting, kMaxUrlBytes);
  if (url.error != 0) {
    url.text = smsg::kHelpDefaultUrl;
    note = Note(smsg::kHelpNoteUrl, url.error);
  }
  TextSetting home = ReadText(settings, key, smsg::kHelpHomePathSetting, kMaxPathBytes);
  if (home.error != 0) {
    note = Note(smsg::kHelpNoteHomePath, home.error);
    homeFolder_ = programFolder_ / smsg::kHelpDefaultHomeFolder;
  } else {
    homeFolder_ = fs::path(home.text);
  }
  // A port outside 1 to 65535 would otherwise be cut to some other port.
  const std::optional<std::string> portText = settings.GetText(key, smsg::kHelpPortSetting);
  const std::optional<std::uint32_t> port = settings.GetNumber(key, smsg::kHelpPortSetting);
  if (!port || *port == 0 || *port > 65535) {
    note = Note(smsg::kHelpNotePort, portText ? EINVAL : ENOENT);
    port_ = static_cast<std::uint16_t>(smsg::kHelpDefaultPort);
  } else {
    port_ = static_cast<std::uint16_t>(*port);
  }
  if (!note.empty()) prompter_.ShowMessage(FormatOutputMessage(smsg::kHelpUsingDefaults, {note}));

  const std::optional<fs::path> dataFolder = UserDataFolder();
  if (!dataFolder) {
    prompter_.ShowMessage(smsg::kHelpNoUserDataFolder);
    return 0;
  }
  const fs::path working = *dataFolder / "qv";
  std::error_code error;
  fs::create_directories(*dataFolder, error);
  if (::mkdir(working.c_str(), 0700) != 0 && errno != EEXIST) error.assign(errno, std::generic_category());
  if (error || !fs::is_directory(working, error)) {
    prompter_.ShowMessage(FormatOutputMessage(smsg::kHelpCouldNotCreateFolder, {working.native()}));
    return 0;
  }

  for (const std::string_view page : {smsg::kHelpFramePage, smsg::kHelpSplashPage}) {
    const fs::path source = homeFolder_ / page;
    const fs::path destination = working / page;
    if (!CopyPage(source, destination)) {
      prompter_.ShowMessage(FormatOutputMessage(smsg::kHelpCouldNotCopy, {source.native(), destination.native()}));
      return 0;
    }
  }
  url_ = std::move(url.text);
  workingFolder_ = working;
  maximumWaits_ = help_wait::kMaximumWaits;

  const fs::path loadPage = working / smsg::kHelpLoadPage;
  try {
    CTemplateFile page(homeFolder_ / smsg::kHelpLoadPageTemplate);
    // The folder is a path of the user's choosing and may hold markup characters:
    // whatever goes into the page stays text there.
    page.Replace(smsg::kHelpPortPlaceholder, EscapeHtml(std::to_string(port_)));
    page.Replace(smsg::kHelpHomePathPlaceholder, EscapeHtml(homeFolder_.native()));
    if (page.WriteTo(loadPage) != 0) {
      prompter_.ShowMessage(FormatOutputMessage(smsg::kHelpFailedToSave, {loadPage.native()}));
      return 0;
    }
  } catch (const std::exception&) {
    prompter_.ShowMessage(FormatOutputMessage(smsg::kHelpFailedToSave, {loadPage.native()}));
    return 0;
  }

  initialized_ = true;
  return 1;
}

int HelpClient::ShowTopic(int topic) {
  if (busy_) return 0;
  if (!initialized_) return -1;
  BusyCursor cursor(prompter_);
  const std::string line = std::to_string(topic) + "\n";

  bool timeoutReported = false;
  const auto giveUp = [this] {
    busy_ = false;
    return -1;
  };
  for (int attempts = 0;;) {
    // A socket whose connect failed is in an unspecified state: each attempt gets a new
    // one.
    LoopbackSocket socket;
    if (!socket.IsValid()) {
      prompter_.ShowMessage(smsg::kHelpSystemUnavailable);
      return giveUp();
    }
    if (!socket.SetSendTimeout(help_wait::kSendTimeout) && !timeoutReported) {
      prompter_.ShowMessage(smsg::kHelpSendTimeoutNotSet);
      timeoutReported = true;
    }
    if (socket.Connect(port_)) {
      // A topic that did not arrive whole is not shown: that is a failure, not success.
      const bool sent = socket.SendAll(line);
      socket.Close();
      if (!sent) {
        prompter_.ShowMessage(smsg::kHelpSystemUnavailable);
        return giveUp();
      }
      if (desktop_.raiseWindow) desktop_.raiseWindow(smsg::kHelpWindowTitle);
      busy_ = false;
      return 0;
    }
    socket.Close();

    if (attempts > maximumWaits_) {
      if (!prompter_.AskYesNo(smsg::kHelpBrowserSlow)) {
        prompter_.ShowMessage(smsg::kHelpSystemUnavailable);
        return giveUp();
      }
      Wait(help_wait::kBetweenAttempts);
      attempts = 2;
      continue;
    }
    ++attempts;
    if (attempts > 1) {
      Wait(help_wait::kBetweenAttempts);
    } else {
      // The first failure: nothing listens yet, so the viewer is started, once.
      busy_ = true;
      if (!desktop_.openPage || !desktop_.openPage(ViewerPage())) return giveUp();
      Wait(help_wait::kAfterViewerStart);
    }
  }
}

void HelpClient::Wait(std::chrono::milliseconds time) const {
  if (desktop_.sleep) {
    desktop_.sleep(time);
  } else {
    std::this_thread::sleep_for(time);
  }
}

fs::path HelpClient::ViewerPage() const {
  const fs::path page = workingFolder_ / url_;
  // The pages' names have always been matched without regard to case (the default URL
  // names "helpAppletFrame.html", the page copied is "HelpAppletFrame.html"): a name that
  // is not there as written is looked for among the working folder's files.
  std::error_code error;
  if (fs::exists(page, error) || page.parent_path() != workingFolder_) return page;
  for (const fs::directory_entry& entry : fs::directory_iterator(workingFolder_, error)) {
    if (EqualIgnoringAsciiCase(entry.path().filename().native(), url_)) return entry.path();
  }
  return page;
}

}  // namespace qv
