#include "latentcal/plugin/PluginHostContext.h"

#include <algorithm>

#include "app/ShellMessages.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"

namespace qv {

namespace {

constexpr std::string_view kUnableToWrite = "Unable to write to specified output file";

}  // namespace

void PluginHostContext::Bind(OpenDialogList* openWindows, OutputManager* output, RunLists* pendingRuns) {
  openWindows_ = openWindows;
  output_ = output;
  pendingRuns_ = pendingRuns;
}

void PluginHostContext::AddOpenSheet(const void* window) {
  if (openWindows_ != nullptr) openWindows_->push_front(window);
}

void PluginHostContext::RemoveOpenSheet(const void* window) {
  if (openWindows_ == nullptr) return;
  const auto found = std::find(openWindows_->begin(), openWindows_->end(), window);
  if (found != openWindows_->end()) openWindows_->erase(found);
}

bool PluginHostContext::FindOpenSheet(const void* window) const {
  return openWindows_ != nullptr && std::find(openWindows_->begin(), openWindows_->end(), window) != openWindows_->end();
}

void PluginHostContext::ShowMessage(std::string_view text) const {
  if (output_ != nullptr) output_->GetPrompter().ShowMessage(text);
}

void PluginHostContext::WriteToOutputFile(Table& table, int channel) {
  if (output_ == nullptr) return;
  if (output_->WriteTable(table, channel, 0) == -1) {
    ShowMessage(kUnableToWrite);
    return;
  }
  const int code = output_->DisplayResults(channel);
  if (code != 0) ShowMessage(shell_messages::ShellExecuteErrorText(code - 1));
}

int PluginHostContext::FirstFileChannel() const {
  if (output_ == nullptr) return 0;
  const OutputChannel* channel = output_->FirstChannel(false);
  return channel != nullptr ? channel->GetId() : 0;
}

}  // namespace qv
