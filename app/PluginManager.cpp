#include "app/PluginManager.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/HostMessages.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"
#include "estimation/run/BaseModel.h"
#include "platform/Settings.h"

namespace qv {

namespace fs = std::filesystem;
namespace smsg = shell_messages;

namespace {

// The longest plug-in folder the settings may name.
constexpr std::size_t kMaxPathBytes = 260;

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A name the folder search could have given: a file name without folder parts.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The title of a library file: its name without the extension and without the "lib"
// the linker puts before a shared library's name.
std::string ModuleTitle(const std::string& file) {
  std::string title = file.substr(0, file.size() - PluginManager::kLibraryExtension.size());
  if (title.size() > PluginManager::kLibraryPrefix.size() && title.starts_with(PluginManager::kLibraryPrefix)) {
    title.erase(0, PluginManager::kLibraryPrefix.size());
  }
  return title;
}

}  // namespace

PluginManager::PluginManager(Prompter& prompter, int firstCommandId)
    : prompter_(prompter), nextCommandId_(firstCommandId) {}

PluginManager::~PluginManager() { UnloadAll(); }

bool PluginManager::LoadAll(const Settings& settings, const PluginHostObjects& host) {
  UnloadAll();
  const std::optional<std::string> home = settings.GetText(Settings::kMainKey, smsg::kPluginHomePathSetting);
  if (!home || home->empty() || home->size() > kMaxPathBytes) return false;
  homeFolder_ = fs::path(*home);

  // The folder's own order is whatever the file system keeps; sorting the names makes
  // the command ids the same on every start.
  std::vector<std::string> titles;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(homeFolder_, error)) {
    const std::string file = entry.path().filename().native();
    if (file.size() <= kLibraryExtension.size() || !file.ends_with(kLibraryExtension)) continue;
    std::error_code typeError;
    if (!entry.is_regular_file(typeError)) continue;
    titles.push_back(ModuleTitle(file));
  }
  std::sort(titles.begin(), titles.end());
  titles.erase(std::unique(titles.begin(), titles.end()), titles.end());

  for (const std::string& title : titles) {
    if (LoadModule(title) == 0) continue;
    void* module = FindModule(title);
    if (InitializeModule(module, host) == 1 && RegisterSpecs(module) == 1) continue;
    UnloadModule(title);
  }
  return true;
}

int PluginManager::LoadModule(std::string_view name) {
  if (FindModule(name) != nullptr) {
    const int code = errno;
    prompter_.ShowMessage(FormatOutputMessage(smsg::kPluginLoadFailed, {std::to_string(code)}));
    UnloadModule(name);
  }
  // Only a plain file name, only in the plug-in folder, only by its full path: the
  // loader's own search (library path, working folder) never picks a library.
  if (homeFolder_.empty() || !IsPlainName(name)) return 0;
  fs::path path = homeFolder_ / (std::string(name) + std::string(kLibraryExtension));
  std::error_code error;
  if (!fs::exists(path, error)) {
    path = homeFolder_ / (std::string(kLibraryPrefix) + std::string(name) + std::string(kLibraryExtension));
  }
  if (!path.is_absolute()) return 0;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return 0;
  modules_.push_front(PluginModule{std::string(name), handle});
  return 1;
}

int PluginManager::UnloadModule(std::string_view name) {
  const auto module = std::find_if(modules_.begin(), modules_.end(),
                                   [&](const PluginModule& m) { return EqualIgnoringAsciiCase(m.name, name); });
  if (module == modules_.end()) return 0;
  std::erase_if(commands_, [&](const auto& entry) { return entry.second.module == module->handle; });
  const int closed = ::dlclose(module->handle);
  modules_.erase(module);
  return closed == 0 ? 1 : -1;
}

void PluginManager::UnloadAll() {
  while (!modules_.empty()) UnloadModule(modules_.front().name);
}

void* PluginManager::FindModule(std::string_view name) const {
  for (const PluginModule& m : modules_) {
    if (EqualIgnoringAsciiCase(m.name, name)) return m.handle;
  }
  return nullptr;
}

void* PluginManager::FindExport(void* module, const std::string& name) const {
  if (module == nullptr || name.empty()) return nullptr;
  void* symbol = ::dlsym(module, name.c_str());
  if (symbol == nullptr) return nullptr;
  // dlsym also searches the libraries the plug-in links (the engine among them): a name
  // found there is not the plug-in's export.
  link_map* map = nullptr;
  Dl_info info{};
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || ::dladdr(symbol, &info) == 0 ||
      info.dli_fname == nullptr || map->l_name == nullptr || std::strcmp(info.dli_fname, map->l_name) != 0) {
    return nullptr;
  }
  return symbol;
}

int PluginManager::InitializeModule(void* module, const PluginHostObjects& host) {
  auto* initialize = reinterpret_cast<QVInitializePluginFunction>(FindExport(module, kInitializePluginExport));
  if (initialize == nullptr) return 0;
  const int answer = initialize(kPluginHostVersion, host.openDialogs, host.output, host.pendingRuns, 0);
  if (answer == 0) return 1;
  if (answer == kPluginNewerHostItemAnalysis || answer == kPluginNewerHostCalibration) {
    return initialize(kPluginHostVersion, host.openDialogs, host.output, host.pendingRuns, 1) == 0 ? 1 : 0;
  }
  return 0;
}

StatSpecList* PluginManager::LoadStatSpecs(void* module) {
  auto* load = reinterpret_cast<QVLoadStatSpecsFunction>(FindExport(module, kLoadStatSpecsExport));
  return load != nullptr ? load() : nullptr;
}

int PluginManager::RegisterSpecs(void* module) {
  StatSpecList* specs = LoadStatSpecs(module);
  if (specs == nullptr) return 0;
  for (StatSpec* spec : *specs) {
    if (spec == nullptr) continue;
    const int id = nextCommandId_++;
    spec->SetCommandId(id);
    commands_[id] = PluginCommand{id, module, spec->GetExportName()};
  }
  return 1;
}

const PluginCommand* PluginManager::FindCommand(int commandId) const {
  const auto found = commands_.find(commandId);
  return found != commands_.end() ? &found->second : nullptr;
}

std::unique_ptr<qvBaseModel> PluginManager::RunMenuCommand(int commandId, CEADDatabase* database) {
  const PluginCommand* command = FindCommand(commandId);
  auto* build = command != nullptr
                    ? reinterpret_cast<PluginMenuFunction>(FindExport(command->module, command->exportName))
                    : nullptr;
  if (build == nullptr) {
    prompter_.ShowMessage(smsg::kPluginNotFound);
    return nullptr;
  }
  return std::unique_ptr<qvBaseModel>(build(database));
}

Table* PluginManager::RunContextCommand(int commandId, qvBaseModel& run) {
  std::string libraryName;
  std::string exportName;
  PluginContextFunction call = nullptr;
  if (run.GetPluginCommand(commandId, libraryName, exportName)) {
    call = reinterpret_cast<PluginContextFunction>(FindExport(FindModule(libraryName), exportName));
  }
  if (call == nullptr) {
    run.SetStatus(smsg::kPluginContextNotFound, 0);
    return &run.GetSummaryTable();
  }
  return call(&run);
}

}  // namespace qv
