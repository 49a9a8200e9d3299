#include "ui/sheets/OutputChannelCombo.h"

#include <QString>

namespace qv {

OutputChannelCombo::OutputChannelCombo(QWidget* parent) : QComboBox(parent) {
  setObjectName(QStringLiteral("outputChannelCombo"));
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  connect(this, &QComboBox::currentIndexChanged, this, [this](int index) { choice_.Select(index); });
}

void OutputChannelCombo::Fill(OutputChannelSet& channels) {
  choice_.Fill(channels);
  const QSignalBlocker quiet(this);
  clear();
  for (const OutputChannelChoice::Entry& entry : choice_.Entries()) {
    addItem(QString::fromStdString(entry.name), static_cast<int>(entry.channel));
  }
  setCurrentIndex(choice_.SelectedIndex());
}

}  // namespace qv
