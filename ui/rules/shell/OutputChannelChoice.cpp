#include "ui/rules/shell/OutputChannelChoice.h"

#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "estimation/spec/ModelSpec.h"

namespace qv {

void OutputChannelChoice::Fill(OutputChannelSet& channels) {
  entries_.clear();
  for (OutputChannel* c = channels.FirstChannel(false); c != nullptr; c = channels.NextChannel()) {
    entries_.push_back(Entry{c->GetName(), c->GetId()});
  }
  selected_ = entries_.empty() ? -1 : 0;
}

void OutputChannelChoice::Select(int index) {
  selected_ = index >= 0 && index < static_cast<int>(entries_.size()) ? index : -1;
}

int OutputChannelChoice::GetSelectedId() const {
  if (selected_ < 0) return -1;
  return entries_[static_cast<std::size_t>(selected_)].channel;
}

void OutputChannelChoice::WriteTo(RunSpec& spec) const {
  spec.OutputChannelNumber = static_cast<std::int16_t>(GetSelectedId());
}

}  // namespace qv
