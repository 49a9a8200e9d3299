#pragma once

#include <QDialog>

class QPushButton;

namespace qv {

class OutputChannelCombo;
class OutputChannelSet;

// "Select Output": which output channel a table goes to. The drop-down lists the
// channels that have files, the first selected; OK keeps the chosen channel's number for
// the caller to read.
class CSelectOutputDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CSelectOutputDialog(OutputChannelSet& channels, QWidget* parent = nullptr);

  // The channel chosen with OK; -1 before OK, or when no channel was there to choose.
  int GetChannel() const { return channel_; }
  OutputChannelCombo* Combo() const { return combo_; }
  QPushButton* OkButton() const { return ok_; }

 public slots:
  void accept() override;

 private:
  OutputChannelCombo* combo_;
  QPushButton* ok_;
  int channel_ = -1;
};

}  // namespace qv
