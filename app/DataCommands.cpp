/*
 * Carries out the document's data commands: three imports, a metadata update from a dictionary,
 * and the reports these and the test-metadata check produce. Each import fills a new database held
 * by a local pointer and hands it to the document only once reading has succeeded, so a failed
 * import leaves the document without one. The update and the test-metadata check work on the
 * database the document already holds. Parse logs and test metadata become tables, which go
 * through one routine to the web output channel and are then displayed.
 */
#include "app/DataCommands.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/DataCommandMessages.h"
#include "app/QvDoc.h"
#include "app/ShellMessages.h"
#include "app/UserInterface.h"
#include "data/database/EADDatabase.h"
#include "data/formats/SasTransportReader.h"
#include "data/language/ParseLog.h"
#include "data/store/SpssSavReader.h"
#include "data/store/VirtualRecordArray.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "estimation/output/Prompter.h"
#include "numerics/Table.h"

namespace qv {

namespace fs = std::filesystem;
namespace dmsg = data_command_messages;
namespace smsg = shell_messages;

namespace {

// The reports' tables start with room for this many rows; they grow past it.
constexpr int kReportRows = 510;

// The wait cursor for the length of a scope.
class BusyScope {
 public:
  // Tied to scope so that the busy state ends on every way out, including an exception that leaves
  // the block.
  explicit BusyScope(Prompter& prompter) : prompter_(prompter) { prompter_.SetBusy(true); }
  ~BusyScope() { prompter_.SetBusy(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  Prompter& prompter_;
};

// The import's failure message, with the reader's reason after it when one is known.
std::string FailureText(std::string_view message, const std::string& reason) {
  std::string text(message);
  if (!reason.empty()) {
    text += '\n';
    text += reason;
  }
  return text;
}

}  // namespace

// Returns true, after telling the user, when a run is active; callers must then stop before they
// touch the database.
bool DataCommands::RefuseWhileRunning() {
  if (!s_.document.IsRunActive()) return false;
  s_.prompter.ShowMessage(smsg::kCannotCloseWhileRunning);
  return true;
}

// Ownership passes to the document here, so anything still to be set on the database, such as its
// source, has to be set before this call.
void DataCommands::Adopt(std::unique_ptr<CEADDatabase> database) {
  s_.document.AdoptDatabase(std::move(database));
}

// Returns true only when the document took over a new database. A cancelled file dialog ends the
// command with no message.
bool DataCommands::ImportSasTransport() {
  if (RefuseWhileRunning()) return false;
  // The imports are offered only while no database is open; one is never replaced here.
  if (s_.document.GetDatabase() != nullptr) return false;
  const std::optional<fs::path> path =
      s_.chooser.ChooseOpenFile(dmsg::kSasTransportTitle, dmsg::kSasTransportExtension, dmsg::kSasTransportFilter);
  if (!path) return false;

  bool adopted = false;
  {
    BusyScope busy(s_.prompter);
    auto database = std::make_unique<CEADDatabase>(s_.document.GetNewVariableReserve(), smsg::kUntitled);
    database->SetDataFilePath(*path);
    // Ends as 0 when variables and records were loaded, 1 when there are variables but no data;
    // any other value is a failure. Starting at -1 means no path counts as success by default.
    int result = -1;
    try {
      SasTransportReader reader(*path, "rb");
      // A file the reader refused defines nothing and has no records to read: its reason
      // is the database's last error.
      result = database->DefineTransportVariables(reader) == 0 ? database->LoadFixedColumnRecords(reader) : -1;
    } catch (const RecordStoreError& e) {
      // The error is reported here and the database dropped, which makes the block below skip its
      // own message: the user sees one message per failure.
      s_.document.ShowOpenError(e.GetCode());
      database.reset();
    } catch (const std::bad_alloc&) {
      s_.document.ShowOpenError(RecordStoreError::kNoMemory);
      database.reset();
    }
    if (database != nullptr) {
      if (result == 1) {
        // The variables are kept; there is no source to record without data.
        s_.prompter.ShowMessage(dmsg::kNoDataToImport);
        Adopt(std::move(database));
        adopted = true;
      } else if (result != 0) {
        s_.prompter.ShowMessage(FailureText(dmsg::kFatalImportError, database->GetLastError()));
      } else {
        database->SetSource(*path, kSourceSasTransport);
        Adopt(std::move(database));
        adopted = true;
      }
    }
  }
  s_.document.UpdateAllViews();
  return adopted;
}

bool DataCommands::ImportDictionary() {
  if (RefuseWhileRunning()) return false;
  if (s_.document.GetDatabase() != nullptr) return false;
  const std::optional<fs::path> path =
      s_.chooser.ChooseOpenFile(dmsg::kDictionaryTitle, dmsg::kDictionaryExtension, dmsg::kDictionaryFilter);
  if (!path) return false;
  // Only tests that the file can be opened; the temporary stream is closed again before the
  // dictionary is read.
  if (!std::ifstream(*path).is_open()) {
    s_.prompter.ShowMessage(dmsg::kUnableToOpenFile);
    return false;
  }

  bool adopted = false;
  std::unique_ptr<ParseLog> log;
  {
    BusyScope busy(s_.prompter);
    auto database = std::make_unique<CEADDatabase>(s_.document.GetNewVariableReserve(), smsg::kUntitled);
    // Nonzero means success here, the reverse of the SAS and SPSS readers' results.
    if (database->ReadDictionary(*path, log) != 0) {
      // After a good dictionary the log is discarded, so the check further down shows a log only
      // when the dictionary itself was refused. A failure to read the data is told by message
      // instead.
      log.reset();
      try {
        if (database->ReadDataFile()) {
          database->SetSource(*path, kSourceTextWithDictionary);
          Adopt(std::move(database));
          adopted = true;
        } else {
          // The data file could not be opened, a line holds a zero byte, or the last
          // record is cut short: data that lost part of itself is not taken.
          s_.prompter.ShowMessage(FailureText(dmsg::kFatalImportError, database->GetLastError()));
        }
      } catch (const RecordStoreError& e) {
        s_.document.ShowOpenError(e.GetCode());
      } catch (const std::bad_alloc&) {
        s_.document.ShowOpenError(RecordStoreError::kNoMemory);
      }
    }
  }
  // Runs after the busy scope has closed, so the report is written and displayed with the wait
  // cursor already gone.
  if (log != nullptr) {
    ShowParseLog(*log);
    log.reset();
  }
  s_.document.UpdateAllViews();
  return adopted;
}

bool DataCommands::ImportSpss() {
  if (RefuseWhileRunning()) return false;
  if (s_.document.GetDatabase() != nullptr) return false;
  const std::optional<fs::path> path =
      s_.chooser.ChooseOpenFile(dmsg::kSpssTitle, dmsg::kSpssExtension, dmsg::kSpssFilter);
  if (!path) return false;
  SpssSavReader reader;
  if (reader.Open(path->string(), 0) != 0) {
    s_.prompter.ShowMessage(dmsg::kNotSpssFile);
    return false;
  }

  bool adopted = false;
  {
    BusyScope busy(s_.prompter);
    auto database = std::make_unique<CEADDatabase>(s_.document.GetNewVariableReserve(), smsg::kUntitled);
    try {
      if (reader.Read(*database) != 0) {
        s_.prompter.ShowMessage(dmsg::kImportFailed);
      } else {
        database->SetSource(*path, kSourceSpss);
        reader.Close();
        Adopt(std::move(database));
        adopted = true;
      }
    } catch (const RecordStoreError& e) {
      s_.document.ShowOpenError(e.GetCode());
    } catch (const std::bad_alloc&) {
      s_.document.ShowOpenError(RecordStoreError::kNoMemory);
    }
  }
  if (adopted) s_.document.UpdateAllViews();
  return adopted;
}

// Changes the open database in place rather than building a new one. The update's result is 0 on
// failure, and only then is its log shown.
bool DataCommands::UpdateMetadata() {
  if (RefuseWhileRunning()) return false;
  CEADDatabase* database = s_.document.GetDatabase();
  if (database == nullptr) return false;
  const std::optional<fs::path> path = s_.chooser.ChooseOpenFile(
      FormatOutputMessage(dmsg::kUpdateTitle, {database->GetName()}), dmsg::kDictionaryExtension,
      dmsg::kDictionaryFilter);
  if (!path) return false;
  if (!std::ifstream(*path).is_open()) {
    s_.prompter.ShowMessage(dmsg::kUnableToOpenFile);
    return false;
  }

  std::unique_ptr<ParseLog> log;
  int result = 0;
  {
    BusyScope busy(s_.prompter);
    result = database->UpdateFromDictionary(*path, log);
  }
  if (result == 0 && log != nullptr) ShowParseLog(*log);
  log.reset();
  // The changed definitions are the user's work: closing asks whether to save them.
  if (result != 0) s_.document.SetModifiedFlag();
  s_.document.UpdateAllViews();
  return result != 0;
}

void DataCommands::CheckTestMetadata() {
  CEADDatabase* database = s_.document.GetDatabase();
  if (database == nullptr) return;
  std::unique_ptr<ParseLog> log;
  database->CheckItemParameters(log);
  if (log != nullptr) WriteTestMetadataReport(*log);
}

// The title is set after the errors are loaded, so it stands in the first cell whatever the load
// put there.
void DataCommands::LoadParseLogTable(ParseLog& log, Table& table) {
  log.LoadErrorTable(table);
  table.GetRow(0).GetCell(0)->SetText(dmsg::kFileNotImported);
}

// Turns the tagged log into one row per heading. A piece starting with "<" and a known letter
// opens a row; pieces without "<" are added to that row's text. For example, "<TMath" followed by
// " A" gives a row reading "Test: Math A".
void DataCommands::LoadTestMetadataReport(std::FILE* log, Table& table) {
  int row = -1;
  std::string text;
  std::string piece;
  // Writes the gathered text to the current row. It is needed before each new row and once after
  // the loop, because continuation pieces are held only in the text until then.
  const auto store = [&] {
    if (row >= 0) table.GetRow(row).GetCell(0)->SetText(text);
  };
  while (message_log::ReadPiece(log, piece)) {
    if (piece.front() != '<') {
      // Text before the first row has no row to go to.
      if (row >= 0) text += piece;
      continue;
    }
    std::string_view prefix;
    int kind = 0;
    // A lone "<" counts as an unknown tag, so substr(2) below is reached only with at least two
    // characters. Unknown tags are skipped without closing the current row.
    switch (piece.size() > 1 ? piece[1] : '\0') {
      case 'T':
        prefix = dmsg::kTestPrefix;
        kind = kHeadingRow;
        break;
      case 'S':
        prefix = dmsg::kSubtestPrefix;
        kind = kLabelRow;
        break;
      case 'i':
        prefix = dmsg::kItemDataPrefix;
        kind = kNoteRow;
        break;
      case 'I':
        prefix = dmsg::kItemParametersPrefix;
        kind = kBodyRow;
        break;
      default:
        continue;
    }
    store();
    ++row;
    text = std::string(prefix) + piece.substr(2);
    table.GetRow(row).GetCell(0)->SetText(text);
    table.GetRow(row).SetKind(kind);
  }
  store();
}

void DataCommands::ShowParseLog(ParseLog& log) {
  Table table(kReportRows, 2);
  table.SetKind(kNoteRow);
  LoadParseLogTable(log, table);
  WriteToWebChannel(table, kOverwriteOutput);
}

void DataCommands::WriteTestMetadataReport(ParseLog& log) {
  Table table(kReportRows, 1);
  if (std::FILE* file = log.GetFile(); file != nullptr && !log.GetPath().empty()) {
    // The stream was being written: it has to be flushed and repositioned before it can be read.
    std::fflush(file);
    std::rewind(file);
    LoadTestMetadataReport(file, table);
    // Leaves the position at the end, so that later writes to the log would follow its existing
    // text.
    std::fseek(file, 0, SEEK_END);
  }
  // Reached even when the log has no file or path; the table then goes out without any report
  // rows.
  WriteToWebChannel(table, kAppendOutput);
}

void DataCommands::WriteToWebChannel(Table& table, int flags) {
  // Without a channel source the number is -1, which the next test reports as a failed write
  // without calling WriteTable.
  const int channel = s_.webChannel ? s_.webChannel() : -1;
  if (channel < 0 || s_.results.WriteTable(table, channel, flags) == -1) {
    s_.prompter.ShowMessage(smsg::kUnableToWriteOutput);
    return;
  }
  const int shown = s_.results.DisplayResults(channel);
  if (shown != kDisplayed && shown != kNothingToDisplay) {
    // The display result is one higher than the code the error text expects: a result of 3 looks
    // up code 2.
    s_.prompter.ShowMessage(smsg::ShellExecuteErrorText(shown - 1));
  }
}

}  // namespace qv
