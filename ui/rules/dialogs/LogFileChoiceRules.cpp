#include "ui/rules/dialogs/LogFileChoiceRules.h"

#include <cstdio>
#include <system_error>

#include "estimation/output/Prompter.h"

namespace qv {

std::string LogFileChoiceRules::ExistingFileText(std::string_view path) {
  std::string text = "File already exists:\r\n";
  text.append(path);
  text.append("\r\n\r\nWould you like to overwrite or append?");
  return text;
}

LogFileChoiceRules::Outcome LogFileChoiceRules::FileNameOk(const std::filesystem::path& path, Prompter& prompter,
                                                           const AskOverwriteOrAppend& ask) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    // "x" creates the file only if it is not there, so the probe never takes over a file
    // that appeared meanwhile, and removing it afterwards removes only our own.
    std::FILE* probe = std::fopen(path.c_str(), "wbx");
    if (probe == nullptr) {
      prompter.ShowMessage(kUnaccessible);
      return {false, kNone};
    }
    std::fclose(probe);
    std::filesystem::remove(path, error);
    return {true, kOverwrite};
  }
  // Append mode opens for writing without cutting the file short.
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) {
    prompter.ShowMessage(kUnaccessible);
    return {false, kNone};
  }
  std::fclose(file);
  const int answer = ask(ExistingFileText(path.string()));
  const Mode mode = answer == kOverwrite ? kOverwrite : answer == kAppend ? kAppend : kNone;
  return {mode != kNone, mode};
}

}  // namespace qv
