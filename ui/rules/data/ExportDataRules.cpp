/*
 * Collects the data path and the control path of an export and lets the dialog end only when both
 * are set. Both selections go through ChooseFile, which keeps asking until the user cancels or
 * picks a file that CanWrite accepts. The first data file chosen also supplies the control path
 * when there is none.
 */
#include "ui/rules/data/ExportDataRules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"
#include "ui/rules/data/ExtractionTexts.h"

namespace qv {

namespace fs = std::filesystem;
namespace txt = extraction_texts;

std::string_view ExportDataRules::ExtensionOf(int format) {
  switch (format) {
    case kSas:
      return ".sas";
    case kSpss:
      return ".sps";
    default:
      return ".txt";
  }
}

void ExportDataRules::SelectDataFile() {
  if (!dataPath_.empty()) {
    // The current path's own extension is offered again, whatever the format is now. A cancelled
    // chooser returns an empty path, which must not overwrite the one already held.
    const fs::path chosen = ChooseFile(dataPath_.extension().string(), dataPath_);
    if (!chosen.empty()) dataPath_ = chosen;
  } else {
    dataPath_ = ChooseFile(".csv", "*.csv");
  }
  if (!dataPath_.empty() && controlPath_.empty()) {
    // With /out/scores.csv and the SPSS format, the control path becomes /out/scores.sps.
    controlPath_ = dataPath_;
    controlPath_.replace_extension(ExtensionOf(format_));
  }
}

void ExportDataRules::SelectControlFile() {
  if (!controlPath_.empty()) {
    const fs::path chosen = ChooseFile(controlPath_.extension().string(), controlPath_);
    if (!chosen.empty()) controlPath_ = chosen;
  } else {
    const std::string_view extension = ExtensionOf(format_);
    controlPath_ = ChooseFile(extension, "*" + std::string(extension));
  }
}

bool ExportDataRules::Accept() {
  if (dataPath_.empty() || controlPath_.empty()) {
    prompter_.ShowMessage(txt::kBothPathsRequired);
    return false;
  }
  return true;
}

fs::path ExportDataRules::ChooseFile(std::string_view extension, const fs::path& proposed) {
  // The name offered is the proposed file's name with the extension replaced.
  std::string offered = proposed.stem().string();
  // The stem carries no folder, so only a file name is offered; "*.csv" has the stem "*" and is
  // offered as "*.csv" again.
  if (offered.empty()) offered = "*";
  offered += extension;
  std::string defaultExtension(extension);
  // The default extension is passed without its dot, ".csv" as "csv". It can be empty when the
  // current path has no extension, hence the test before front().
  if (!defaultExtension.empty() && defaultExtension.front() == '.') defaultExtension.erase(0, 1);
  for (;;) {
    const std::optional<fs::path> chosen = chooser_.ChooseSaveFile(txt::kChooseFileTitle, defaultExtension, offered);
    if (!chosen || chosen->empty()) return {};
    if (CanWrite(*chosen)) return *chosen;
    prompter_.ShowMessage(FormatOutputMessage(txt::kUnableToOpenFile, {chosen->string()}));
  }
}

bool ExportDataRules::CanWrite(const fs::path& path) {
  // A new file is made exclusively and removed at once; an existing one is opened for
  // appending, which writes nothing.
  const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (made >= 0) {
    ::close(made);
    // O_EXCL succeeds only if this call made the file, so the removal cannot hit a file that was
    // there before. The error_code form keeps a failed removal from throwing.
    std::error_code ec;
    fs::remove(path, ec);
    return true;
  }
  std::error_code ec;
  // The exclusive open also fails for a missing folder or a lack of permission. This test keeps
  // fopen from creating a file, and from opening a directory or a pipe, where opening could block.
  if (!fs::is_regular_file(path, ec)) return false;
  std::FILE* existing = std::fopen(path.c_str(), "a");
  if (existing == nullptr) return false;
  std::fclose(existing);
  return true;
}

}  // namespace qv
