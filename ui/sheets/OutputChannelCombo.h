#pragma once

#include <QComboBox>

#include "ui/rules/shell/OutputChannelChoice.h"

namespace qv {

class OutputChannelSet;

// The "Output to" drop-down: one entry per output channel that has a file, in the output
// manager's order, the first selected. The choice itself lives in OutputChannelChoice.
class OutputChannelCombo : public QComboBox {
 public:
  explicit OutputChannelCombo(QWidget* parent = nullptr);

  // Lists the channels anew and selects the first.
  void Fill(OutputChannelSet& channels);
  // The selected channel's number; -1 when nothing is selected.
  int GetSelectedId() const { return choice_.GetSelectedId(); }
  const OutputChannelChoice& Choice() const { return choice_; }

 private:
  OutputChannelChoice choice_;
};

}  // namespace qv
