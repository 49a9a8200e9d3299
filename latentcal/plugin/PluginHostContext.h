#pragma once

#include "app/PluginProtocol.h"

namespace qv {

class Table;

// What a plug-in keeps of the host: the document's list of open plug-in windows, the
// output manager and the pending-run list, handed over at the handshake. The context
// owns none of them.
class PluginHostContext {
 public:
  virtual ~PluginHostContext() = default;

  // Stores the three objects.
  void Bind(OpenDialogList* openWindows, OutputManager* output, RunLists* pendingRuns);
  bool IsBound() const { return output_ != nullptr || openWindows_ != nullptr || pendingRuns_ != nullptr; }

  // The window goes to the head of the list; removing takes the first entry equal to it.
  void AddOpenSheet(const void* window);
  void RemoveOpenSheet(const void* window);
  bool FindOpenSheet(const void* window) const;

  // Writes the table to the output channel and shows the channel, telling the user when
  // either fails.
  void WriteToOutputFile(Table& table, int channel);
  // A message box through the host's prompter; nothing without an output manager.
  void ShowMessage(std::string_view text) const;

  OutputManager* GetOutputManager() const { return output_; }
  RunLists* GetPendingRuns() const { return pendingRuns_; }
  // The number of the first output channel that has a file, 0 when there is none.
  int FirstFileChannel() const;

 private:
  OpenDialogList* openWindows_ = nullptr;
  OutputManager* output_ = nullptr;
  RunLists* pendingRuns_ = nullptr;
};

}  // namespace qv
