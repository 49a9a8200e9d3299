#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/PluginManager.h"
#include "app/RunLists.h"
#include "app/TransferBridge.h"

namespace qv {

class CEADDatabase;
class DocumentViews;
class FileChooser;
class OutputManager;
class Prompter;
class Settings;
class Table;

// Whether a run is current: the scheduler answers, the document asks before it lets the
// database be closed, replaced or saved.
class RunActivity {
 public:
  virtual ~RunActivity() = default;
  virtual bool IsRunActive() const = 0;
};

// Command ids the document enables and carries out.
namespace document_command {
inline constexpr int kOpen = 57601;
inline constexpr int kCloseDatabase = 57602;
inline constexpr int kSave = 57603;
inline constexpr int kSaveAs = 57604;
inline constexpr int kTextImport = 32773;
inline constexpr int kTextImportFixed = 32811;
inline constexpr int kSasTransportImport = 32812;
inline constexpr int kGeneralImport = 32930;
inline constexpr int kFilterObservations = 32793;
inline constexpr int kUpdateMetadata = 32867;
inline constexpr int kEditValueLabels = 32844;
inline constexpr int kNewVariableReserve = 32845;
inline constexpr int kExtract = 32868;
inline constexpr int kSpssImport = 32907;
inline constexpr int kGeneralExport = 32932;
// The hidden menu's "Recode Test Items".
inline constexpr int kRecodeTestItems = 20001;
// The commands of the procedures the plug-ins add.
inline constexpr int kFirstPluginCommand = 1701;
inline constexpr int kLastPluginCommand = 2700;
}  // namespace document_command

// One variable derived since start-up: its name as stored, label, storage type ('B',
// 'F' or 'D') and the defining expression.
struct AddedVariableRecord {
  std::string name;
  std::string label;
  int type = 0;
  std::string source;

  void Set(std::string_view n, std::string_view l, int t, std::string_view s) {
    name = n;
    label = l;
    type = t;
    source = s;
  }
};

// The one document of the program: the open analysis database and everything that
// belongs to the work on it (pending and completed runs, the modeless dialogs open on
// it, the variables added since start-up, the new-variable reserve). It opens, saves and
// closes ".qv" files and refuses to close or replace the database while a run is current
// or while dialogs that work on it are open. Every refusal is a message to the user and
// leaves the state as it was.
//
// User-interface thread only. The worker thread of a run works on the database through
// the procedure's specification; closing and replacing are refused while a run is
// current, which keeps that database alive.
class CQvDoc : public ModelListSink {
 public:
  // Files longer than this many bytes bring the question whether to extract instead.
  static constexpr std::uintmax_t kLargeFileBytes = 10'000'000;
  static constexpr int kInitialReserve = 1000;

  CQvDoc(Prompter& prompter, FileChooser& chooser, DocumentViews& views);
  ~CQvDoc() override;
  CQvDoc(const CQvDoc&) = delete;
  CQvDoc& operator=(const CQvDoc&) = delete;

  // The scheduler that says whether a run is current; none means never.
  void SetRunActivity(const RunActivity* activity) { activity_ = activity; }
  bool IsRunActive() const { return activity_ != nullptr && activity_->IsRunActive(); }

  // --- The ".qv" file ---------------------------------------------------------------
  // Opens a file over the open database. False when refused (a run, the data window,
  // dialogs, the save question cancelled), when the file cannot be read (the user is
  // told why; the document is left without a database, titled "Untitled"), or when it
  // is large and the user chose to extract instead: then the Extract command is posted
  // and the result is whether it was posted, with no database loaded.
  bool OnOpenDocument(const std::filesystem::path& path);
  // Closes the database with its runs. False when refused.
  bool CloseDatabase();
  // Saves to the document's file, asking for one when it has none; Save As always asks.
  // False when there is nothing to save, a run is current, the user cancels, or the
  // file cannot be written (the user is told).
  bool OnFileSave();
  bool OnFileSaveAs();
  bool DoSave(const std::filesystem::path& path);
  // The save question of a changed database ("Save changes to <title>?"), asked before
  // the database goes (closing it, opening another, leaving the program): Yes saves it,
  // No lets the changes go, Cancel keeps it. True when the database may go: it was not
  // changed, it was saved, or the user chose not to save.
  bool SaveModified();
  // Empties the path name and titles the document "Untitled".
  void ResetTitle();
  // Shows the message for a code thrown by the record store.
  void ShowOpenError(std::uint32_t code);
  static std::string_view OpenErrorText(std::uint32_t code);

  // An imported database becomes the document's, untitled and unchanged (its source
  // file still holds the data). Only a document without a database takes one.
  void AdoptDatabase(std::unique_ptr<CEADDatabase> database);
  CEADDatabase* GetDatabase() const { return database_.get(); }
  const std::filesystem::path& GetPathName() const { return pathName_; }
  const std::string& GetTitle() const { return title_; }
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified = true) { modified_ = modified; }
  // Tells the views that the database or its metadata changed.
  void UpdateAllViews();

  // --- Command enabling -------------------------------------------------------------
  // Whether the document enables a command now; nothing for a command it does not
  // handle.
  std::optional<bool> IsCommandEnabled(int id) const;
  // True for the commands of the Statistics and Graphics menus and the other commands
  // that need only an open database.
  static bool IsDatabaseCommand(int id);

  // --- Open dialogs -----------------------------------------------------------------
  // A modeless dialog or sheet working on the document registers while it is open.
  void AddOpenDialog(const void* dialog);
  void RemoveOpenDialog(const void* dialog);
  std::size_t GetOpenDialogCount() const { return openDialogs_.size(); }
  // The list itself, which the plug-ins are handed at start-up for their own dialogs.
  OpenDialogList& GetOpenDialogList() { return openDialogs_; }

  // The extraction or simple-export window of the main frame is open.
  void SetDataWindowOpen(bool open) { dataWindowOpen_ = open; }
  bool IsDataWindowOpen() const { return dataWindowOpen_; }
  // Takes a database made from another (an extract) as the open one, when there is none and
  // no run is current: it is marked changed and has no file of its own, so that a save never
  // writes it over the file it came from. False, with the database left to the caller,
  // otherwise.
  bool AdoptExtract(std::unique_ptr<CEADDatabase>& database);

  // --- Runs ---------------------------------------------------------------------------
  void ModelAdded(std::unique_ptr<qvBaseModel> procedure) override { runs_.ModelAdded(std::move(procedure)); }
  void ModelRemoved(const RunSpec* specification) override { runs_.ModelRemoved(specification); }
  qvBaseModel* GetPendingAt(std::size_t n) const { return runs_.GetPendingAt(n); }
  std::size_t GetPendingCount() const { return runs_.GetPendingCount(); }
  bool DeletePendingAt(std::size_t n) { return runs_.DeletePendingAt(n); }
  std::unique_ptr<qvBaseModel> PopReadyModel() { return runs_.PopReadyModel(); }
  void CompleteModel(std::unique_ptr<qvBaseModel> procedure) { runs_.CompleteModel(std::move(procedure)); }
  std::size_t GetCompletedCount() const { return runs_.GetCompletedCount(); }
  qvBaseModel* GetCompletedAt(std::size_t i) const { return runs_.GetCompletedAt(i); }
  int DeleteCompletedAt(std::size_t i) { return runs_.DeleteCompletedAt(i); }
  void DeleteAllCompleted() { runs_.DeleteAllCompleted(); }
  RunLists& Runs() { return runs_; }

  // --- Plug-ins ---------------------------------------------------------------------
  // Loads the plug-ins of the plug-in folder the settings name, handing each the open-
  // dialog list, the output manager and the pending runs; then gives the menu records of
  // every library kept, newest first, to `addMenus` (the main frame's menus). False when
  // no plug-in folder is set.
  bool LoadPlugins(const Settings& settings, OutputManager* output,
                   const std::function<void(const StatSpecList&)>& addMenus = {});
  // A plug-in menu command (ids 1701 to 2700): refused with a message while a run is
  // current; otherwise the procedure the plug-in builds on the database is queued. True
  // when one was queued.
  bool RunPluginMenuCommand(int commandId);
  // A completed run's plug-in context command: the table to write as its output (the
  // run's summary table, with the status saying so, when the plug-in is not there).
  Table* RunPluginContextCommand(int commandId, qvBaseModel& run);
  PluginManager& Plugins() { return plugins_; }

  // --- General import and export through the transfer bridge ----------------------------
  // "&File/&Import/&General Import...": the bridge reads a foreign file into a new
  // database, which the document takes. A bridge that is not ready shows the "Transfer
  // subsystem not installed" dialog; a cancelled choice says nothing; any other failure
  // shows the bridge's text. True when the document took a database.
  bool GeneralImport();
  // "&File/Export Data/&General Export...": the bridge writes the open database to a
  // foreign file. True when it was written.
  bool GeneralExport();
  void ShowTransferNotInstalled();
  TransferBridge& Transfer() { return *transfer_; }
  // Puts another binding in place of the one made with the document (tests).
  void SetTransferBridge(std::unique_ptr<TransferBridge> bridge) { transfer_ = std::move(bridge); }

  // --- Added variables and the reserve ------------------------------------------------
  void AddVariableHistory(std::string_view name, std::string_view label, int type, std::string_view source);
  const std::vector<AddedVariableRecord>& GetAddedVariables() const { return addedVariables_; }
  // Bytes reserved in each record for variables added later; given to every database
  // the document creates.
  int GetNewVariableReserve() const { return reserve_; }
  void SetNewVariableReserve(int bytes) { reserve_ = bytes; }

 private:
  void SetPathName(const std::filesystem::path& path);

  Prompter& prompter_;
  FileChooser& chooser_;
  DocumentViews& views_;
  // Declared before the runs: the procedures plug-ins built are deleted before their
  // libraries are unloaded.
  PluginManager plugins_;
  // Made with the document: it loads the bridge library from the program's folder.
  std::unique_ptr<TransferBridge> transfer_;
  const RunActivity* activity_ = nullptr;
  RunLists runs_;
  std::unique_ptr<CEADDatabase> database_;
  std::list<const void*> openDialogs_;
  std::vector<AddedVariableRecord> addedVariables_;
  int reserve_ = kInitialReserve;
  bool dataWindowOpen_ = false;
  bool modified_ = false;
  std::filesystem::path pathName_;
  std::string title_;
};

}  // namespace qv
