#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class OutputChannelSet;
class RunSpec;

// The output channel drop-down of the parameter sheet, the specification file browser and
// several dialogs, apart from its widget: one entry per channel that has a file, in the
// output manager's order, each entry's text the channel's name.
class OutputChannelChoice {
 public:
  struct Entry {
    std::string name;
    std::uint16_t channel = 0;
    bool operator==(const Entry&) const = default;
  };

  // Lists the channels in use and selects the first entry (nothing when there is none).
  // Free slots are skipped: a channel without a file cannot take output.
  void Fill(OutputChannelSet& channels);

  const std::vector<Entry>& Entries() const { return entries_; }
  // The user's pick; an index outside the entries clears the selection.
  void Select(int index);
  int SelectedIndex() const { return selected_; }
  // The selected channel's number; -1 when nothing is selected.
  int GetSelectedId() const;

  // Writes the picked channel into the run's settings, as the run will use it; a run
  // without a pick gets -1.
  void WriteTo(RunSpec& spec) const;

 private:
  std::vector<Entry> entries_;
  int selected_ = -1;
};

}  // namespace qv
