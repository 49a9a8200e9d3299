#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace qv {

// Everything the output channels ask of the user. The windowed program answers with
// message boxes and its dialogs; tests script the answers.
class Prompter {
 public:
  // The answers of the output-exists dialog.
  enum OverwriteChoice : int { kCancel = 0, kOverwrite = 1, kAppend = 2, kNewLocation = 3 };

  virtual ~Prompter() = default;
  // A message box with the text and an OK button.
  virtual void ShowMessage(std::string_view text) = 0;
  // A question with Yes and No buttons; true for Yes.
  virtual bool AskYesNo(std::string_view question) = 0;
  // The output-exists dialog with its caption, text and four buttons; returns an
  // OverwriteChoice.
  virtual int AskOverwrite(std::string_view caption, std::string_view text) = 0;
  // The wait cursor, on while the program blocks waiting for the output viewer.
  virtual void SetBusy(bool busy) { static_cast<void>(busy); }
};

// The wait cursor for as long as it lives: a command that works through the records, or
// blocks on a peer, holds one.
class BusyCursor {
 public:
  explicit BusyCursor(Prompter& prompter) : prompter_(prompter) { prompter_.SetBusy(true); }
  ~BusyCursor() { prompter_.SetBusy(false); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  Prompter& prompter_;
};

// The file dialogs: to save a file and to open one.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // Asks for a file to write; nothing when the user cancels.
  virtual std::optional<std::filesystem::path> ChooseSaveFile(std::string_view title,
                                                              std::string_view defaultExtension,
                                                              std::string_view initialName) = 0;
  // Asks for an existing file to read; nothing when the user cancels. A chooser with one
  // dialog for both kinds of question (the tests' scripted ones) answers this one as it
  // answers ChooseSaveFile.
  virtual std::optional<std::filesystem::path> ChooseOpenFile(std::string_view title,
                                                              std::string_view defaultExtension,
                                                              std::string_view initialName) {
    return ChooseSaveFile(title, defaultExtension, initialName);
  }
};

// What the channels need from the desktop. None of these goes through a shell: the
// windowed program hands files and pages to the desktop's opener by path. An empty
// function counts as a service that is not there.
struct DesktopServices {
  // Shows a result file in the application the desktop associates with it.
  std::function<bool(const std::filesystem::path&)> openFile;
  // Starts the browser on a viewer page.
  std::function<bool(const std::filesystem::path&)> openPage;
  // Brings to the front the first top-level window whose title begins with the prefix;
  // false when there is none.
  std::function<bool(std::string_view titlePrefix)> raiseWindow;
  // Waits; the default (empty) sleeps the calling thread.
  std::function<void(std::chrono::milliseconds)> sleep;
};

}  // namespace qv
