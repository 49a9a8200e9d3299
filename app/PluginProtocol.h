#pragma once

#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the program and its plug-in libraries agree on. A plug-in is a shared library
// that links the engine (so both sides use the same classes) and exports, by name and
// with C linkage, a handshake, its list of menu records, and the functions those records
// and its runs' context commands name.

namespace qv {

class CEADDatabase;
class OutputManager;
class RunLists;
class Table;
class qvBaseModel;

// The host version the handshake offers.
inline constexpr int kPluginHostVersion = 387;
// Answers of a plug-in built for an older host: the host offers again with the override
// flag set. The first is the item-analysis plug-in's, the second the calibration
// plug-in's.
inline constexpr int kPluginNewerHostItemAnalysis = 100010;
inline constexpr int kPluginNewerHostCalibration = 200010;
// A plug-in built for a newer host than this one.
inline constexpr int kPluginHostTooOld = -1;

inline constexpr const char* kInitializePluginExport = "QVInitializePlugin";
inline constexpr const char* kLoadStatSpecsExport = "QVLoadStatSpecs";

// One menu command a plug-in offers: the menu path (the popup levels, then the item's
// text), the export that builds the procedure, and the command id the host gives it (0
// until then). Plug-ins keep their records as their own static objects; the host reads
// them and sets their ids, and never frees them.
class StatSpec {
 public:
  StatSpec() = default;
  StatSpec(std::vector<std::string> path, std::string exportName) { Set(std::move(path), std::move(exportName)); }

  void Set(std::vector<std::string> path, std::string exportName) {
    path_ = std::move(path);
    exportName_ = std::move(exportName);
  }
  // The menu path; returns its depth.
  int GetMenuPath(std::vector<std::string>& path) const {
    path = path_;
    return static_cast<int>(path_.size());
  }
  const std::vector<std::string>& GetMenuPath() const { return path_; }
  int GetDepth() const { return static_cast<int>(path_.size()); }
  const std::string& GetExportName() const { return exportName_; }
  int GetCommandId() const { return commandId_; }
  void SetCommandId(int id) { commandId_ = id; }

 private:
  std::vector<std::string> path_;
  std::string exportName_;
  int commandId_ = 0;
};

// The list of records a plug-in hands over.
using StatSpecList = std::vector<StatSpec*>;
// The document's list of the modeless dialogs open on it; plug-ins register their own
// dialogs there so that the database is not closed under them.
using OpenDialogList = std::list<const void*>;

extern "C" {
// The handshake: host version, the document's open-dialog list, the output manager, the
// document's pending runs, and the override flag. 0 accepts.
using QVInitializePluginFunction = int (*)(int hostVersion, OpenDialogList* openDialogs, OutputManager* output,
                                           RunLists* pendingRuns, int overrideFlag);
// The plug-in's menu records, or null.
using QVLoadStatSpecsFunction = StatSpecList* (*)();
// A menu command: builds a procedure on the database (the host owns it from then on,
// and queues it), or null.
using PluginMenuFunction = qvBaseModel* (*)(CEADDatabase* database);
// A completed run's context command: the table to write as the command's output, owned
// by the run (or the plug-in), never by the host; null for none.
using PluginContextFunction = Table* (*)(qvBaseModel* run);
}

}  // namespace qv
