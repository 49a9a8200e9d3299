#pragma once

#include <QDialog>
#include <functional>

#include "ui/rules/data/SelectObservationsRules.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace qv {

class CEADDatabase;
class Prompter;

// "Select Observations": the modal dialog in which the database's filter text is edited.
// A thin view over SelectObservationsRules: a double click on a variable or an operator
// appends it to the criteria, OK (also Enter) stores a condition and closes, and
// "&Clear", Escape or closing the window empty the filter and close.
class SelectObservationsDialog : public QDialog {
  Q_OBJECT

 public:
  // `runActive` says whether a run is current; none means never.
  SelectObservationsDialog(CEADDatabase& database, Prompter& prompter, std::function<bool()> runActive = {},
                           QWidget* parent = nullptr);

  QListWidget* VariableList() const { return variables_; }
  QListWidget* OperatorList() const { return operators_; }
  QLineEdit* CriteriaEdit() const { return criteria_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* ClearButton() const { return clear_; }

 public slots:
  void accept() override;
  void reject() override;

 private:
  void Append(const QListWidgetItem* entry);

  SelectObservationsRules rules_;
  QListWidget* variables_ = nullptr;
  QListWidget* operators_ = nullptr;
  QLineEdit* criteria_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* clear_ = nullptr;
};

}  // namespace qv
