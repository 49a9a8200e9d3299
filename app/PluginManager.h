#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/PluginProtocol.h"

namespace qv {

class Prompter;
class Settings;

// The objects of the host every plug-in is handed at its handshake; the host keeps them.
struct PluginHostObjects {
  OpenDialogList* openDialogs = nullptr;
  OutputManager* output = nullptr;
  RunLists* pendingRuns = nullptr;
};

// One loaded library: its name (the file name without folder and extension) and handle.
struct PluginModule {
  std::string name;
  void* handle = nullptr;
};

// One menu command of a library.
struct PluginCommand {
  int commandId = 0;
  void* module = nullptr;
  std::string exportName;
};

// Loads the plug-in libraries at start-up and routes their commands. Libraries are
// loaded only from the folder the settings name (HomePath of the main key), each by its
// full path, and their exports are looked up by name in that library alone. Every
// library that answers the handshake is kept; its menu records get command ids from the
// first command id on, in the order the libraries are found (sorted by file name) and,
// within a library, in the order of its list. Ids are never reused while the program
// runs.
//
// User-interface thread only. Libraries stay loaded until the manager goes; whoever
// owns the manager must delete the procedures the plug-ins built before it.
class PluginManager {
 public:
  // The file names the folder search takes.
  static constexpr std::string_view kLibraryExtension = ".so";
  // A library file "libname.so" is the library "name" (as a run's context commands name
  // it); "name.so" is too.
  static constexpr std::string_view kLibraryPrefix = "lib";

  explicit PluginManager(Prompter& prompter, int firstCommandId = 1701);
  ~PluginManager();
  PluginManager(const PluginManager&) = delete;
  PluginManager& operator=(const PluginManager&) = delete;

  // Unloads everything, then loads, greets and registers every library of the plug-in
  // folder; a library that is missing the handshake, rejects it or gives no records is
  // unloaded again without a word. False when no plug-in folder is set (nothing is
  // loaded, nothing said).
  bool LoadAll(const Settings& settings, const PluginHostObjects& host);
  // Loads the library of that name from the plug-in folder ("name.so", else
  // "libname.so"): 1 loaded, 0 not found (or not loadable). A name already loaded is said ("Load Failed: %s") and unloaded first.
  int LoadModule(std::string_view name);
  // Removes the library's commands, frees it and forgets it: 1 freed, 0 not loaded, -1
  // when freeing failed.
  int UnloadModule(std::string_view name);
  void UnloadAll();
  // The handle of a loaded library, its name compared without regard to ASCII case; null
  // when not loaded.
  void* FindModule(std::string_view name) const;
  // The handshake: 1 accepted, 0 rejected.
  int InitializeModule(void* module, const PluginHostObjects& host);
  // Gives each of the library's records the next command id and registers it: 1, or 0
  // when the library gave no list.
  int RegisterSpecs(void* module);
  // The library's records, null when it has none or no such export.
  StatSpecList* LoadStatSpecs(void* module);

  // A plug-in menu command: the procedure the named export builds on the database, or
  // null ("Required DLL not found!" when the id or the export is unknown).
  std::unique_ptr<qvBaseModel> RunMenuCommand(int commandId, CEADDatabase* database);
  // A run's plug-in context command: the table the named export returns. When the
  // library or export is not there, the run's status says so and its summary table is
  // returned.
  Table* RunContextCommand(int commandId, qvBaseModel& run);

  // The loaded libraries, newest first.
  const std::list<PluginModule>& GetModules() const { return modules_; }
  const PluginCommand* FindCommand(int commandId) const;
  int GetNextCommandId() const { return nextCommandId_; }
  const std::filesystem::path& GetHomeFolder() const { return homeFolder_; }

 private:
  // The named export of the library itself (never one of the libraries it links).
  void* FindExport(void* module, const std::string& name) const;

  Prompter& prompter_;
  std::filesystem::path homeFolder_;
  std::list<PluginModule> modules_;
  std::unordered_map<int, PluginCommand> commands_;
  int nextCommandId_;
};

}  // namespace qv
