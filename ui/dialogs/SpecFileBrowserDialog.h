#pragma once

#include <QDialog>
#include <memory>
#include <span>
#include <vector>

#include "app/SpecFileCommands.h"

class QPushButton;
class QTreeView;

namespace qv {

class FileChooser;
class ModelSpec;
class OutputChannelCombo;
class OutputChannelSet;
class Prompter;
class SpecFileBrowserRules;

// "Browse QV specification file": the specifications read from a saved-specification
// file, one checkable row each with its model and title, a black icon for those whose
// variables are not all on the dataset. The user checks rows (a click on the "Model"
// header checks them all, the next unchecks them all), picks the output channel, and
// runs the checked ones at once, opens them in their sheets, or saves them to a new file.
// A click on a row shows its description. The rules are SpecFileBrowserRules'; the
// dialog shows them and passes on what the user does.
class SpecFileBrowserDialog : public QDialog {
  Q_OBJECT

 public:
  // The specifications stay the caller's. Messages go to the prompter; "Save Selected"
  // asks the chooser for its file.
  SpecFileBrowserDialog(std::span<ModelSpec* const> specs, OutputChannelSet& channels, Prompter& prompter,
                        FileChooser& chooser, QWidget* parent = nullptr);
  ~SpecFileBrowserDialog() override;

  // Runs the browser modally and returns what it ended with (Cancel: every mark 0).
  static SpecBrowserChoice Browse(std::span<ModelSpec* const> specs, OutputChannelSet& channels,
                                  Prompter& prompter, FileChooser& chooser, QWidget* parent = nullptr);

  // One mark per specification, and the channel a run button stored (-1 before one).
  SpecBrowserChoice Choice() const;

  QTreeView* List() const { return list_; }
  OutputChannelCombo* Combo() const { return combo_; }
  QPushButton* RunImmediatelyButton() const { return runImmediately_; }
  QPushButton* ModifyAndRunButton() const { return modifyAndRun_; }
  QPushButton* SaveSelectedButton() const { return saveSelected_; }
  QPushButton* CancelButton() const { return cancel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class ListModel;

  void ShowDescription(int row);

  std::unique_ptr<SpecFileBrowserRules> rules_;
  FileChooser& chooser_;
  std::unique_ptr<ListModel> model_;
  QTreeView* list_;
  OutputChannelCombo* combo_;
  QPushButton* runImmediately_;
  QPushButton* modifyAndRun_;
  QPushButton* saveSelected_;
  QPushButton* cancel_;
};

}  // namespace qv
