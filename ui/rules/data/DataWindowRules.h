#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "ui/rules/data/DataSetExtractionRules.h"
#include "ui/rules/data/ExportDataRules.h"

namespace qv {

class CEADDatabase;
class CQvDoc;
class FileChooser;
class FixedRecordFile;
class Prompter;

// Which data window is open.
enum class DataWindowKind { kNone, kExtraction, kExport };

// What the data-window commands need from the main window: the browser and the windows.
class DataWindowHost {
 public:
  virtual ~DataWindowHost() = default;
  // The browser shows the database being extracted from, with its edits switched off.
  virtual void ShowSourceInBrowser(CEADDatabase& database) = 0;
  // The browser shows nothing; its edits are on again.
  virtual void ClearBrowser() = 0;
  // Opens the modeless selection window over the rules (the export variant for kExport).
  virtual void OpenSelectionWindow(DataSetExtractionRules& selection, DataWindowKind kind) = 0;
  // Closes and deletes the selection window.
  virtual void CloseSelectionWindow() = 0;
  // Runs the Export Data dialog modally over the rules; true on OK.
  virtual bool RunExportDataDialog(ExportDataRules& rules) = 0;
};

// The main window's Extract and Simple Export and the one-data-window rule: at most one
// selection window is open, and the document's data-window flag says so while it is.
//
// Extract reads only the header of a dataset file, shows its variables in the browser (edits
// off) for the user to drag into the selection window, and on "Create Extract" reads the
// chosen variables' records from the file into a new database that becomes the document's.
// It runs only when the document has no database, so no database is ever replaced; and an
// extract that could not read every record is refused whole rather than taken with missing
// values in place of the data. Simple Export writes the chosen variables of the open
// database with the control statements of the format chosen in the Export Data dialog; while
// its window is open the database counts as having an open dialog, so it cannot be closed
// under the window.
//
// User-interface thread only.
class DataWindowRules {
 public:
  DataWindowRules(CQvDoc& document, Prompter& prompter, FileChooser& chooser, DataWindowHost& host);
  ~DataWindowRules();
  DataWindowRules(const DataWindowRules&) = delete;
  DataWindowRules& operator=(const DataWindowRules&) = delete;

  // The File menu's commands.
  void OnExtract();
  void OnSimpleExport();

  // The selection window's "Create Extract" (and Enter in the export window), and its
  // "Cancel": the extract's or the export's finish or cancel.
  void OnCreate();
  void OnCancel();
  void FinishExtract();
  void CancelExtract();
  void FinishExport();
  void CloseExport();
  // The main window goes: an open data window goes with it, changing nothing.
  void OnFrameShutdown();

  DataWindowKind Kind() const { return kind_; }
  DataSetExtractionRules* Selection() const { return selection_.get(); }
  // The database being extracted from, while the extraction window is open.
  CEADDatabase* SourceDatabase() const { return source_.get(); }
  const std::filesystem::path& SourcePath() const { return sourcePath_; }
  // The paths and format the export window carries.
  const std::filesystem::path& ExportDataPath() const { return dataPath_; }
  const std::filesystem::path& ExportControlPath() const { return controlPath_; }
  int ExportFormat() const { return format_; }

 private:
  // Whether Extract or Simple Export may open a window; says why not.
  bool CanOpen();
  // Closes the window and forgets everything it held.
  void CloseWindow();

  CQvDoc& document_;
  Prompter& prompter_;
  FileChooser& chooser_;
  DataWindowHost& host_;
  DataWindowKind kind_ = DataWindowKind::kNone;
  std::unique_ptr<DataSetExtractionRules> selection_;
  std::unique_ptr<CEADDatabase> source_;
  std::unique_ptr<FixedRecordFile> records_;
  std::filesystem::path sourcePath_;
  std::filesystem::path dataPath_;
  std::filesystem::path controlPath_;
  int format_ = ExportDataRules::kPlainText;
};

}  // namespace qv
