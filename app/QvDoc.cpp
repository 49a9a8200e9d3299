#include "app/QvDoc.h"

#include <algorithm>
#include <array>
#include <new>
#include <system_error>
#include <utility>

#include "app/ProcedureCatalog.h"
#include "app/ShellMessages.h"
#include "app/UserInterface.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/store/VirtualRecordArray.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"

namespace qv {

namespace fs = std::filesystem;
namespace smsg = shell_messages;
namespace cmd = document_command;

namespace {

// The commands besides the procedure commands that need only an open database. The
// procedure commands say what they need in the procedure catalog.
constexpr std::array kDatabaseCommands = {20001, 32872, 32876, 32903, 32915, 32916, 32932};

}  // namespace

CQvDoc::CQvDoc(Prompter& prompter, FileChooser& chooser, DocumentViews& views)
    : prompter_(prompter),
      chooser_(chooser),
      views_(views),
      plugins_(prompter, cmd::kFirstPluginCommand),
      transfer_(std::make_unique<TransferBridge>()),
      runs_(&views),
      title_(smsg::kUntitled) {}

CQvDoc::~CQvDoc() {
  // The views may be gone by now: the runs are deleted without telling them.
  runs_.SetViews(nullptr);
  runs_.DeleteAllCompleted();
  runs_.DeleteAllPending();
  database_.reset();
}

bool CQvDoc::OnOpenDocument(const fs::path& path) {
  if (IsRunActive() || dataWindowOpen_) {
    prompter_.ShowMessage(smsg::kCannotCloseWhileRunning);
    return false;
  }
  if (!CloseDatabase()) return false;

  std::error_code ec;
  const bool regular = fs::is_regular_file(path, ec);
  const std::uintmax_t size = regular ? fs::file_size(path, ec) : 0;
  if (!regular || ec) {
    prompter_.ShowMessage(FormatOutputMessage(smsg::kDataFileNotFound, {path.string()}));
    ResetTitle();
    return false;
  }
  if (size > kLargeFileBytes && prompter_.AskYesNo(smsg::kLargeDataSet)) {
    // The extract reads only the variables the user picks; nothing is loaded here. The
    // document names the file, which Extract reads.
    SetPathName(path);
    return views_.PostExtractCommand();
  }

  DatasetOpenResult opened;
  try {
    opened = OpenDatasetFile(path, reserve_);
  } catch (const RecordStoreError& e) {
    // Whatever was read is dropped with `opened`; the document keeps no database.
    ShowOpenError(e.GetCode());
    ResetTitle();
    return false;
  } catch (const std::bad_alloc&) {
    ShowOpenError(RecordStoreError::kNoMemory);
    ResetTitle();
    return false;
  }
  if (!opened.database) {
    prompter_.ShowMessage(opened.message.empty() ? std::string(smsg::kNotReadableQvFile) : opened.message);
    ResetTitle();
    return false;
  }
  database_ = std::move(opened.database);
  SetPathName(path);
  modified_ = false;
  views_.UpdateAllViews();
  return true;
}

bool CQvDoc::CloseDatabase() {
  if (IsRunActive()) {
    prompter_.ShowMessage(smsg::kCannotCloseWhileRunning);
    return false;
  }
  if (!openDialogs_.empty()) {
    prompter_.ShowMessage(smsg::kCannotCloseWhileDialogsOpen);
    return false;
  }
  if (!SaveModified()) return false;
  modified_ = false;
  runs_.DeleteAllCompleted();
  runs_.DeleteAllPending();
  database_.reset();
  ResetTitle();
  views_.UpdateAllViews();
  return true;
}

bool CQvDoc::SaveModified() {
  if (!modified_) return true;
  switch (views_.AskSaveChanges(FormatOutputMessage(smsg::kSaveChanges, {title_}))) {
    case DocumentViews::SaveAnswer::kSave:
      return OnFileSave();
    case DocumentViews::SaveAnswer::kDiscard:
      return true;
    case DocumentViews::SaveAnswer::kCancel:
      break;
  }
  return false;
}

bool CQvDoc::OnFileSave() {
  if (pathName_.empty()) return OnFileSaveAs();
  return DoSave(pathName_);
}

bool CQvDoc::OnFileSaveAs() {
  if (database_ == nullptr || IsRunActive()) return false;
  const std::string initial = pathName_.empty() ? title_ : pathName_.filename().string();
  const std::optional<fs::path> chosen = chooser_.ChooseSaveFile(smsg::kSaveAsTitle, smsg::kDatasetExtension, initial);
  if (!chosen) return false;
  return DoSave(*chosen);
}

bool CQvDoc::DoSave(const fs::path& path) {
  // Both save commands are disabled without a database and while a run is current: the
  // worker may be reading the records being written.
  if (database_ == nullptr || IsRunActive()) return false;
  if (!SaveDatasetFile(*database_, path)) {
    const std::string error = database_->GetLastError();
    database_->ClearLastError();
    prompter_.ShowMessage(error.empty() ? std::string(msg::kDatasetFileUnwritable) : error);
    return false;
  }
  SetPathName(path);
  modified_ = false;
  return true;
}

void CQvDoc::AdoptDatabase(std::unique_ptr<CEADDatabase> database) {
  if (database_ != nullptr || database == nullptr) return;
  database_ = std::move(database);
  ResetTitle();
  modified_ = false;
}

bool CQvDoc::AdoptExtract(std::unique_ptr<CEADDatabase>& database) {
  if (database == nullptr || database_ != nullptr || IsRunActive()) return false;
  database_ = std::move(database);
  ResetTitle();
  modified_ = true;
  views_.UpdateAllViews();
  return true;
}

void CQvDoc::ResetTitle() {
  pathName_.clear();
  title_ = smsg::kUntitled;
}

void CQvDoc::SetPathName(const fs::path& path) {
  pathName_ = path;
  title_ = path.filename().string();
}

std::string_view CQvDoc::OpenErrorText(std::uint32_t code) {
  switch (code) {
    case RecordStoreError::kNoMemory:
      return smsg::kNotEnoughMemory;
    case RecordStoreError::kNoTempFile:
    case RecordStoreError::kTempFileIo:
      return smsg::kUnableToWriteTempFiles;
    default:
      return smsg::kUnidentifiedProblem;
  }
}

void CQvDoc::ShowOpenError(std::uint32_t code) { prompter_.ShowMessage(OpenErrorText(code)); }

bool CQvDoc::IsDatabaseCommand(int id) {
  if (id >= cmd::kFirstPluginCommand && id <= cmd::kLastPluginCommand) return true;
  if (const ProcedureCatalogRow* row = FindCatalogRowForCommand(id)) return row->needs == DatasetNeed::kOpenDatabase;
  return std::find(kDatabaseCommands.begin(), kDatabaseCommands.end(), id) != kDatabaseCommands.end();
}

std::optional<bool> CQvDoc::IsCommandEnabled(int id) const {
  const bool open = database_ != nullptr;
  const bool running = IsRunActive();
  switch (id) {
    case cmd::kFilterObservations:
    case cmd::kUpdateMetadata:
    case cmd::kCloseDatabase:
    case cmd::kSave:
    case cmd::kSaveAs:
    case cmd::kEditValueLabels:
    // Recoding rewrites item values the worker of a run may be reading.
    case cmd::kRecodeTestItems:
      return open && !running;
    case cmd::kNewVariableReserve:
      return !open;
    case cmd::kOpen:
    case cmd::kTextImport:
    case cmd::kTextImportFixed:
    case cmd::kSasTransportImport:
    case cmd::kGeneralImport:
      return !open && !dataWindowOpen_;
    case cmd::kExtract:
    case cmd::kSpssImport:
      return !open && !running;
    default:
      break;
  }
  // The commands of procedures that cannot run on their own are never offered.
  if (const ProcedureCatalogRow* row = FindCatalogRowForCommand(id); row && row->needs == DatasetNeed::kWithheld) {
    return false;
  }
  if (IsDatabaseCommand(id)) return open;
  return std::nullopt;
}

void CQvDoc::UpdateAllViews() { views_.UpdateAllViews(); }

bool CQvDoc::GeneralImport() {
  if (database_ != nullptr || dataWindowOpen_) return false;
  CEADDatabase* imported = nullptr;
  const int result = transfer_->Import(&imported);
  // The bridge hands over a database only on success; whatever it gives is owned here.
  std::unique_ptr<CEADDatabase> database(imported);
  bool adopted = false;
  if (result == TransferBridge::kNotReady) {
    ShowTransferNotInstalled();
  } else if (result == 0 || result == TransferBridge::kNothingChosen) {
    if (result == 0 && database != nullptr) {
      AdoptDatabase(std::move(database));
      adopted = true;
    }
    views_.UpdateAllViews();
  } else {
    prompter_.ShowMessage(transfer_->GetErrorText());
  }
  transfer_->ClearErrorText();
  return adopted;
}

bool CQvDoc::GeneralExport() {
  if (database_ == nullptr) return false;
  const int result = transfer_->Export(database_.get());
  if (result == TransferBridge::kNotReady) {
    ShowTransferNotInstalled();
  } else if (result != 0 && result != TransferBridge::kNothingChosen) {
    prompter_.ShowMessage(transfer_->GetErrorText());
  }
  transfer_->ClearErrorText();
  return result == 0;
}

void CQvDoc::ShowTransferNotInstalled() { views_.ShowTransferNotInstalled(); }

void CQvDoc::AddOpenDialog(const void* dialog) { openDialogs_.push_front(dialog); }

void CQvDoc::RemoveOpenDialog(const void* dialog) {
  const auto it = std::find(openDialogs_.begin(), openDialogs_.end(), dialog);
  if (it != openDialogs_.end()) openDialogs_.erase(it);
}

bool CQvDoc::LoadPlugins(const Settings& settings, OutputManager* output,
                         const std::function<void(const StatSpecList&)>& addMenus) {
  const bool loaded = plugins_.LoadAll(settings, PluginHostObjects{&openDialogs_, output, &runs_});
  // A plug-in gives the same records again, now carrying their command ids.
  for (const PluginModule& module : plugins_.GetModules()) {
    StatSpecList* specs = plugins_.LoadStatSpecs(module.handle);
    if (specs != nullptr && addMenus) addMenus(*specs);
  }
  return loaded;
}

bool CQvDoc::RunPluginMenuCommand(int commandId) {
  if (IsRunActive()) {
    prompter_.ShowMessage(smsg::kCannotRunPluginWhileRunning);
    return false;
  }
  // The commands are disabled without a database; a plug-in is never handed none.
  if (database_ == nullptr) return false;
  std::unique_ptr<qvBaseModel> procedure = plugins_.RunMenuCommand(commandId, database_.get());
  if (procedure == nullptr) return false;
  ModelAdded(std::move(procedure));
  return true;
}

Table* CQvDoc::RunPluginContextCommand(int commandId, qvBaseModel& run) {
  return plugins_.RunContextCommand(commandId, run);
}

void CQvDoc::AddVariableHistory(std::string_view name, std::string_view label, int type, std::string_view source) {
  addedVariables_.emplace_back();
  addedVariables_.back().Set(name, label, type, source);
}

}  // namespace qv
