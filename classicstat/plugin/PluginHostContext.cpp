#include "classicstat/plugin/PluginHostContext.h"

#include <algorithm>

namespace qv {

int PluginHostContext::Initialize(int hostVersion, OpenDialogList* openWindows, OutputManager* output,
                                  RunLists* pendingRuns, int overrideFlag, int newerHostAnswer) {
  if (overrideFlag == 0) {
    if (hostVersion < kPluginHostVersion) return kPluginHostTooOld;
    if (hostVersion > kPluginHostVersion) return newerHostAnswer;
  }
  openWindows_ = openWindows;
  outputManager_ = output;
  pendingRuns_ = pendingRuns;
  return 0;
}

void PluginHostContext::AddOpenSheet(const void* window) {
  if (openWindows_ != nullptr) openWindows_->push_front(window);
}

void PluginHostContext::RemoveOpenSheet(const void* window) {
  if (openWindows_ == nullptr) return;
  const auto at = std::find(openWindows_->begin(), openWindows_->end(), window);
  if (at != openWindows_->end()) openWindows_->erase(at);
}

bool PluginHostContext::FindOpenSheet(const void* window) const {
  return openWindows_ != nullptr && std::find(openWindows_->begin(), openWindows_->end(), window) != openWindows_->end();
}

}  // namespace qv
