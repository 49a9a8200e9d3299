#pragma once

#include "app/PluginProtocol.h"

namespace qv {

// The three objects the host hands the plug-in at its handshake: the document's list of
// open plug-in windows, the output manager, and the document's pending runs. The
// context keeps them for the exports; it owns none of them.
class PluginHostContext {
 public:
  virtual ~PluginHostContext() = default;

  // The handshake: with the override flag clear, an older host gives kPluginHostTooOld
  // and a newer one `newerHostAnswer`, and nothing is kept; otherwise the objects are
  // kept and the answer is 0.
  int Initialize(int hostVersion, OpenDialogList* openWindows, OutputManager* output, RunLists* pendingRuns,
                 int overrideFlag, int newerHostAnswer);

  void AddOpenSheet(const void* window);
  void RemoveOpenSheet(const void* window);
  bool FindOpenSheet(const void* window) const;

  OpenDialogList* GetOpenWindows() const { return openWindows_; }
  OutputManager* GetOutputManager() const { return outputManager_; }
  RunLists* GetPendingRuns() const { return pendingRuns_; }

 private:
  OpenDialogList* openWindows_ = nullptr;
  OutputManager* outputManager_ = nullptr;
  RunLists* pendingRuns_ = nullptr;
};

}  // namespace qv
