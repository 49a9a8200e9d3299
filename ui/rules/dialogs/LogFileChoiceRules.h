#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

class Prompter;

// The rules of accepting a name in the log-file chooser, apart from its widgets: the chosen
// file must be one the program can write, and an existing file asks whether the log
// overwrites it or is appended to it.
class LogFileChoiceRules {
 public:
  // How the log file is to be written: no choice yet, write (or overwrite), append.
  enum Mode : int { kNone = 0, kOverwrite = 1, kAppend = 2 };

  static constexpr std::string_view kUnaccessible = "File is Unaccessible";
  // The caption of the message box that shows kUnaccessible.
  static constexpr std::string_view kErrorCaption = "Error";
  // The caption and buttons of the overwrite-or-append question.
  static constexpr std::string_view kWarningCaption = "Warning";
  static constexpr std::string_view kOverwriteButton = "Overwrite";
  static constexpr std::string_view kAppendButton = "Append";
  static constexpr std::string_view kCancelButton = "Cancel";

  // The overwrite-or-append question for an existing file: shows the text and answers
  // kOverwrite, kAppend, or kNone for Cancel (and Escape).
  using AskOverwriteOrAppend = std::function<int(std::string_view text)>;

  // The text the question shows for an existing file.
  static std::string ExistingFileText(std::string_view path);

  // What the chooser does with the name.
  struct Outcome {
    bool accept = false;  // false: the chooser stays open for another name
    Mode mode = kNone;
    bool operator==(const Outcome&) const = default;
  };

  // The user accepted the name in the chooser. A new file is tried by creating it and
  // removing it at once, so a failed or cancelled choice leaves nothing behind; an
  // existing one is opened for writing without changing it. A file that cannot be written
  // shows kUnaccessible.
  static Outcome FileNameOk(const std::filesystem::path& path, Prompter& prompter, const AskOverwriteOrAppend& ask);
};

}  // namespace qv
