#pragma once

#include <filesystem>
#include <string_view>

namespace qv {

class FileChooser;
class Prompter;

// The rules of the Export Data dialog: the package the export prepares the data for (SAS,
// SPSS or a plain-text codebook), the data file and the file of control statements. The
// control file is proposed from the data file with the format's extension the first time a
// data file is chosen; a path once set changes only when the user chooses another.
//
// Choosing a file never changes a file on disk: that the chosen file can be written is
// checked without truncating an existing file or leaving a new one behind.
class ExportDataRules {
 public:
  static constexpr int kSas = 1;
  static constexpr int kSpss = 2;
  static constexpr int kPlainText = 3;

  ExportDataRules(Prompter& prompter, FileChooser& chooser) : prompter_(prompter), chooser_(chooser) {}

  // The radio buttons; plain text at the start.
  int GetFormat() const { return format_; }
  void SetFormat(int format) { format_ = format; }
  // ".sas", ".sps" or ".txt" by format.
  static std::string_view ExtensionOf(int format);

  const std::filesystem::path& GetDataFilePath() const { return dataPath_; }
  const std::filesystem::path& GetControlFilePath() const { return controlPath_; }

  // "Select Output Data File": the chooser offers the current data file (or "*.csv"); a
  // chosen file replaces it (with no data file yet, a cancelled chooser leaves it empty).
  // A data file and no control file yet: the control file becomes the data file with the
  // format's extension.
  void SelectDataFile();
  // "Select Dictionary/Control File": the same for the control file, with the format's
  // extension.
  void SelectControlFile();
  // The control file's button is enabled once there is a data file.
  bool IsControlFileEnabled() const { return !dataPath_.empty(); }

  // OK: true when both paths are set; otherwise "You must specify both a data file and a
  // file for the control statements." and false.
  bool Accept();

  // The file chooser of the dialog: offers the proposed name with its extension replaced by
  // `extension` ("*" for an empty name). A chosen file that cannot be opened for writing
  // brings "Unable to open file %s" and the chooser again. Empty when it is cancelled.
  std::filesystem::path ChooseFile(std::string_view extension, const std::filesystem::path& proposed);
  // Whether the file can be opened for appending: an existing file is left as it was, a new
  // one is made and removed again.
  static bool CanWrite(const std::filesystem::path& path);

 private:
  Prompter& prompter_;
  FileChooser& chooser_;
  int format_ = kPlainText;
  std::filesystem::path dataPath_;
  std::filesystem::path controlPath_;
};

}  // namespace qv
