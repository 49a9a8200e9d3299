#pragma once

#include <QDialog>
#include <optional>
#include <span>

#include "ui/rules/data/AddedVariablesHistoryRules.h"

class QPushButton;
class QTreeWidget;

namespace qv {

class OutputChannelCombo;
class OutputChannelSet;

// "History of variables added": the variables derived since start-up, by name, with
// their labels. A click on a row chooses its record and ends the dialog with Accepted;
// "Output All" writes the whole history to the chosen output channel and the dialog stays.
// Modal.
class AddedVariablesHistoryDialog : public QDialog {
  Q_OBJECT

 public:
  // The records and the channels stay the caller's; the services write and show the
  // table (see AddedVariablesHistoryRules).
  AddedVariablesHistoryDialog(std::span<const AddedVariableRecord> records, OutputChannelSet& channels,
                              AddedVariablesHistoryRules::Services services, QWidget* parent = nullptr);

  // Runs the dialog modally: the chosen record, or nothing when it was cancelled.
  static std::optional<AddedVariableRecord> Choose(std::span<const AddedVariableRecord> records,
                                                   OutputChannelSet& channels,
                                                   AddedVariablesHistoryRules::Services services,
                                                   QWidget* parent = nullptr);

  // A copy of the record whose row was clicked; nothing before a click.
  const std::optional<AddedVariableRecord>& GetSelectedRecord() const { return selected_; }

  QTreeWidget* List() const { return list_; }
  OutputChannelCombo* Combo() const { return combo_; }
  QPushButton* OutputAllButton() const { return outputAll_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  void Activate(int recordIndex);

  std::span<const AddedVariableRecord> records_;
  AddedVariablesHistoryRules rules_;
  QTreeWidget* list_;
  OutputChannelCombo* combo_;
  QPushButton* outputAll_;
  QPushButton* cancel_;
  std::optional<AddedVariableRecord> selected_;
};

}  // namespace qv
