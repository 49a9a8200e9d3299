#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qv {

class FileChooser;
class ItemAnalysisModel;
class Prompter;
class Table;

// The file outputs of a completed item analysis: the XML results document and the
// Rasch program's (Winsteps) control and data files. The context commands ask for the
// files; batch runs pass the files their definitions name. Each reports its outcome as
// one message in the run's command table, which it returns.
//
// A file is written whole or not at all (SafeOutputFile), and the outcome says so only
// when every byte was stored.
class ItemAnalysisOutput {
 public:
  explicit ItemAnalysisOutput(ItemAnalysisModel& run) : run_(run) {}

  // "&XML Output File": asks for the file, then WriteXmlResults.
  Table& XmlOutput(FileChooser& chooser, Prompter& prompter);
  // "&Winsteps control file": asks for the control file, then the data file, then
  // WriteWinstepsFiles for the first form.
  Table& WinstepsOutput(FileChooser& chooser, Prompter& prompter);

  // The definition followed by the results. Not accepted: the cancel message, and the
  // specification's XML output file is left as it was.
  Table& WriteXmlResults(const std::filesystem::path& path, bool accepted);
  // The data file, then the control file, of form `form`.
  Table& WriteWinstepsFiles(int form, const std::filesystem::path& data, const std::filesystem::path& control,
                            bool accepted);
  // 0, or -1 when the run has no database, the form or an item's variable is not there,
  // or the file cannot be written.
  int WriteWinstepsData(int form, const std::filesystem::path& data);
  int WriteWinstepsControl(int form, const std::filesystem::path& control, const std::filesystem::path& data);

  // Whether the last write wrote all its files.
  bool Succeeded() const { return succeeded_; }

  // A save dialog with the title, extension and filter, again after "Unable to open file
  // %s.  Try again?" while the chosen file cannot be written (nothing is created to
  // find out). Nothing when the user cancels.
  static std::optional<std::filesystem::path> ChooseOutputFile(FileChooser& chooser, Prompter& prompter,
                                                               std::string_view title, std::string_view extension,
                                                               std::string_view filter);

 private:
  Table& Note(std::string_view text, bool succeeded);

  ItemAnalysisModel& run_;
  bool succeeded_ = false;
};

}  // namespace qv
