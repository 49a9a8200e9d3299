/*
 * Runs the two tasks that share one variable selection window: extracting chosen variables from a
 * dataset file into the document, and exporting the open database with control statements. Each
 * task passes CanOpen, sets the members it needs and hands the selection to the host; OnCreate and
 * OnCancel later branch on kind_. An extraction owns its source header and record file here, while
 * an export works on the document's database. Every way out of an open window goes through
 * CloseWindow, which resets the members and the document's flag together.
 */
#include "ui/rules/data/DataWindowRules.h"

#include <exception>
#include <fstream>
#include <optional>
#include <string>

#include "app/FrameMessages.h"
#include "app/QvDoc.h"
#include "app/ShellMessages.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/formats/FixedRecordFile.h"
#include "data/language/ParseLog.h"
#include "data/store/IndexList.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"
#include "platform/Archive.h"
#include "ui/rules/data/ExtractionTexts.h"

namespace qv {

namespace fs = std::filesystem;
namespace txt = extraction_texts;

namespace {

// The reasons an extraction log gives, one a line, without their leading severity.
std::string LogReasons(ParseLog& log) {
  // The log is closed before its file is read back, so that its messages are complete on disk.
  log.Close();
  std::string reasons;
  std::ifstream in(log.GetPath());
  std::string line;
  while (std::getline(in, line)) {
    // "0 Bad record" becomes "Bad record", and a line holding only the prefix ends up empty and is
    // dropped. Lines that start otherwise are kept whole.
    if (line.rfind("0 ", 0) == 0) line.erase(0, 2);
    if (line.empty()) continue;
    // The newline goes in front, so the result can be appended directly to a message.
    reasons += "\n" + line;
  }
  return reasons;
}

// Holds the wait cursor for a scope.
class Busy {
 public:
  explicit Busy(Prompter& prompter) : prompter_(prompter) { prompter_.SetBusy(true); }
  // The destructor turns the cursor off on early returns and exceptions too.
  ~Busy() { prompter_.SetBusy(false); }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  Prompter& prompter_;
};

}  // namespace

DataWindowRules::DataWindowRules(CQvDoc& document, Prompter& prompter, FileChooser& chooser, DataWindowHost& host)
    : document_(document), prompter_(prompter), chooser_(chooser), host_(host) {}

// Defaulted here, where the included headers make the owned types complete, as deleting through a
// unique_ptr requires.
DataWindowRules::~DataWindowRules() = default;

bool DataWindowRules::CanOpen() {
  // Both states must be clear: this object must hold no window, and the document's flag must be
  // off as well.
  if (kind_ == DataWindowKind::kNone && !document_.IsDataWindowOpen()) return true;
  prompter_.ShowMessage(frame_messages::kDataWindowOpen);
  return false;
}

void DataWindowRules::OnExtract() {
  if (!CanOpen()) return;
  // The command is offered only without a database and while no run is current: an extract
  // never takes the place of a database or of the data a run reads.
  if (document_.GetDatabase() != nullptr || document_.IsRunActive()) return;

  fs::path path = document_.GetPathName();
  if (path.empty()) {
    const std::optional<fs::path> chosen = chooser_.ChooseOpenFile(txt::kChooseSourceTitle, "qv", "*.qv");
    if (!chosen || chosen->empty()) return;
    path = *chosen;
  }
  std::error_code ec;
  std::ifstream file;
  // The error_code overload reports a bad path as false instead of throwing, and a directory is
  // refused before any open is tried.
  if (fs::is_regular_file(path, ec)) file.open(path, std::ios::binary);
  if (!file.is_open()) {
    prompter_.ShowMessage(FormatOutputMessage(shell_messages::kDataFileNotFound, {path.string()}));
    return;
  }
  // A later Save must not write the extract over the file it comes from.
  document_.ResetTitle();
  document_.UpdateAllViews();

  ArchiveReader in(file);
  // The order of reads matters: the version stands before the header, and the header must be read
  // completely before Position can give the start of the records.
  const int version = CheckArchiveVersion(in);
  if (version == 0) {
    prompter_.ShowMessage(FormatOutputMessage(txt::kNotCurrentVersion, {path.string()}));
    return;
  }
  auto source = std::make_unique<CEADDatabase>(document_.GetNewVariableReserve(), shell_messages::kUntitled);
  source->SetVersion(version);
  try {
    source->SerializeHeader(in);
  } catch (const ArchiveError&) {
    prompter_.ShowMessage(msg::kDatasetFileDamaged);
    return;
  }
  // Everything read so far is the header, so this position is the offset at which the fixed-length
  // records begin. The file is then reopened through FixedRecordFile with that offset.
  const auto headerLength = static_cast<std::int64_t>(in.Position());
  file.close();
  auto records = std::make_unique<FixedRecordFile>(path, "rb", headerLength, source->GetRecordLength());
  if (!records->IsOpen()) {
    prompter_.ShowMessage(FormatOutputMessage(shell_messages::kDataFileNotFound, {path.string()}));
    return;
  }

  // Window state is set only after every check has passed, so the early returns above leave kind_
  // at kNone and the flag untouched.
  document_.SetDataWindowOpen(true);
  kind_ = DataWindowKind::kExtraction;
  source_ = std::move(source);
  records_ = std::move(records);
  sourcePath_ = path;
  host_.ShowSourceInBrowser(*source_);
  selection_ = std::make_unique<DataSetExtractionRules>(prompter_);
  // The selection gets a plain pointer; source_ keeps ownership and must stay alive while the
  // selection uses it.
  selection_->SetSourceDatabase(source_.get());
  host_.OpenSelectionWindow(*selection_, kind_);
}

void DataWindowRules::FinishExtract() {
  if (kind_ != DataWindowKind::kExtraction) return;
  const Busy busy(prompter_);
  // Must be read before the source is taken away: with a null source, GetSelectedVariables skips
  // every index and returns nothing.
  const std::vector<int> chosen = selection_->GetSelectedVariables();
  selection_->TakeSourceDatabase();
  std::unique_ptr<CEADDatabase> extract;
  // With nothing chosen no extract is made and no message appears; the window simply closes.
  if (!chosen.empty()) {
    IndexList list;
    for (const int index : chosen) list.Add(index);
    ParseLog log;
    extract = source_->Extract(list, *records_, log);
    if (extract == nullptr) {
      prompter_.ShowMessage(txt::kExtractFailed);
    } else if (log.GetMessageCount() > 0) {
      // Records that could not be read would stand as missing values: the extract is
      // refused rather than taken for the data.
      extract.reset();
      prompter_.ShowMessage(std::string(txt::kExtractFailed) + LogReasons(log));
    }
  }
  // Must come before CloseWindow, which clears sourcePath_.
  if (extract != nullptr) extract->SetSource(sourcePath_, kSourceDatasetFile);
  CloseWindow();
  host_.ClearBrowser();
  // By now the source header and record file are gone, the browser is cleared and the document's
  // flag is off, so the extract is adopted with the window fully closed.
  if (extract != nullptr) document_.AdoptExtract(extract);
}

void DataWindowRules::CancelExtract() {
  if (kind_ != DataWindowKind::kExtraction) return;
  CloseWindow();
  document_.ResetTitle();
  host_.ClearBrowser();
  document_.UpdateAllViews();
}

void DataWindowRules::OnSimpleExport() {
  if (!CanOpen()) return;
  CEADDatabase* database = document_.GetDatabase();
  if (database == nullptr) return;
  ExportDataRules choice(prompter_, chooser_);
  if (!host_.RunExportDataDialog(choice)) return;
  // A database may have gone while the dialog was open only if something closed it from
  // under a modal dialog; the window opens over the database there is now.
  database = document_.GetDatabase();
  if (database == nullptr) return;

  kind_ = DataWindowKind::kExport;
  document_.SetDataWindowOpen(true);
  // Only an export registers with the document, since it works on the document's own database;
  // CloseWindow undoes this for the same kind.
  document_.AddOpenDialog(this);
  dataPath_ = choice.GetDataFilePath();
  controlPath_ = choice.GetControlFilePath();
  format_ = choice.GetFormat();
  selection_ = std::make_unique<DataSetExtractionRules>(prompter_);
  selection_->SetSourceDatabase(database);
  host_.OpenSelectionWindow(*selection_, kind_);
}

void DataWindowRules::FinishExport() {
  if (kind_ != DataWindowKind::kExport) return;
  const std::vector<int> chosen = selection_->GetSelectedVariables();
  {
    // The inner block ends the wait cursor before the window is closed.
    const Busy busy(prompter_);
    CEADDatabase* database = selection_->SourceDatabase();
    int result = -1;
    bool thrown = false;
    try {
      result = database->ExportWithControlStatements(chosen, dataPath_, controlPath_, format_);
    } catch (const std::exception&) {
      // The exception only sets a flag, so the three outcomes (thrown, negative result, done) are
      // reported in one place and the window closes after each.
      thrown = true;
    }
    if (thrown) {
      prompter_.ShowMessage(txt::kExportException);
    } else if (result < 0) {
      // The text is copied before ClearLastError, because the message still needs it.
      const std::string error = database->GetLastError();
      database->ClearLastError();
      prompter_.ShowMessage(FormatOutputMessage(txt::kExportFailed, {error}));
    } else {
      prompter_.ShowMessage(FormatOutputMessage(txt::kExportComplete, {dataPath_.string(), controlPath_.string()}));
    }
  }
  CloseWindow();
}

void DataWindowRules::CloseExport() {
  if (kind_ != DataWindowKind::kExport) return;
  CloseWindow();
}

// With no window open neither branch applies, so a stray call does nothing.
void DataWindowRules::OnCreate() {
  if (kind_ == DataWindowKind::kExtraction) {
    FinishExtract();
  } else if (kind_ == DataWindowKind::kExport) {
    FinishExport();
  }
}

void DataWindowRules::OnCancel() {
  if (kind_ == DataWindowKind::kExtraction) {
    CancelExtract();
  } else if (kind_ == DataWindowKind::kExport) {
    CloseExport();
  }
}

void DataWindowRules::OnFrameShutdown() {
  if (kind_ == DataWindowKind::kNone) return;
  // Remembered first, because CloseWindow sets kind_ back to kNone.
  const bool extraction = kind_ == DataWindowKind::kExtraction;
  CloseWindow();
  // The browser must not go on showing the header that is gone.
  if (extraction) host_.ClearBrowser();
}

void DataWindowRules::CloseWindow() {
  // Has to run while kind_ still tells an export from an extraction.
  if (kind_ == DataWindowKind::kExport) document_.RemoveOpenDialog(this);
  // The host's window was opened on a reference to *selection_, so it is closed before the
  // selection is destroyed.
  host_.CloseSelectionWindow();
  kind_ = DataWindowKind::kNone;
  // The selection goes before source_, to which it may still hold a plain pointer.
  selection_.reset();
  records_.reset();
  source_.reset();
  sourcePath_.clear();
  dataPath_.clear();
  controlPath_.clear();
  format_ = ExportDataRules::kPlainText;
  document_.SetDataWindowOpen(false);
}

}  // namespace qv
