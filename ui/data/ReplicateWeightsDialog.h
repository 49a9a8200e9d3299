#pragma once

#include <QString>
#include <memory>

#include "ui/sheets/DlgNonModal.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;

namespace qv {

class CEADDatabase;
class CQvDoc;
class Prompter;
class ReplicateWeightsRules;
class VariableDropList;

// "Set Replicate Weights": a modeless window in which the dataset's replicate weights are
// listed and the replication method is chosen; variables are dragged into its list from
// the browser (or picked with the list's "Add..."), and Delete takes the current one out.
// OK writes the design flags (ReplicateWeightsRules), marks the document changed and
// refreshes its views; OK and Cancel close the window, which deletes itself. While it is
// open it is in the document's list of open dialogs.
class ReplicateWeightsDialog : public CDlgNonModal {
  Q_OBJECT

 public:
  ReplicateWeightsDialog(CQvDoc& document, CEADDatabase& database, Prompter& prompter, QWidget* parent = nullptr);
  ~ReplicateWeightsDialog() override;

  VariableDropList* List() const { return list_; }
  QLabel* CountLabel() const { return count_; }
  QRadioButton* MethodButton(int method) const;
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 public slots:
  void accept() override;
  void reject() override;

 private:
  void OnDropped(const QString& name);
  void OnDeleted(int row);
  void ShowEntries();

  Prompter& prompter_;
  std::unique_ptr<ReplicateWeightsRules> rules_;
  VariableDropList* list_;
  QLabel* count_;
  QButtonGroup* methods_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace qv
