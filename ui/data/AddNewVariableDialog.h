#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "ui/rules/data/AddNewVariableRules.h"

class QLineEdit;
class QListView;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStringListModel;

namespace qv {

class CDataset;
class CQvDoc;
class Prompter;
class WaitDialog;

// "Add New Variable": the new variable's name, label, type and defining expression, with
// the dataset's variables and the operators to double-click into the definition. OK
// checks, creates and computes the variable through AddNewVariableRules and ends the
// dialog with Accepted only when a variable was added; Enter never closes it (in the
// definition it starts a new line). Modal.
class AddNewVariableDialog : public QDialog {
  Q_OBJECT

 public:
  // `addHistory` appends to the document's history of added variables.
  AddNewVariableDialog(CDataset& dataset, Prompter& prompter,
                       std::function<void(const AddedVariableRecord&)> addHistory, QWidget* parent = nullptr);
  ~AddNewVariableDialog() override;

  // Runs the dialog modally on the dataset, pre-filled from the record when one is given,
  // recording what it adds in the document's history. True when a variable was added.
  static bool Run(CDataset& dataset, CQvDoc& document, Prompter& prompter, QWidget* parent,
                  const AddedVariableRecord* record = nullptr);

  // Pre-fills name, label and definition before the dialog runs; the type stays Float.
  void LoadFromRecord(const AddedVariableRecord& record);

  QLineEdit* NameEdit() const { return name_; }
  QLineEdit* LabelEdit() const { return label_; }
  QRadioButton* TypeButton(int choice) const { return types_[static_cast<std::size_t>(choice)]; }
  QLineEdit* SizeText(int choice) const { return sizes_[static_cast<std::size_t>(choice)]; }
  QLineEdit* BytesLeftEdit() const { return bytesLeft_; }
  QPlainTextEdit* DefinitionEdit() const { return definition_; }
  QListView* VariableList() const { return variables_; }
  QListWidget* OperatorList() const { return operators_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  const AddNewVariableRules& Rules() const { return rules_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ReadControls();
  void WriteControls();
  void AppendEntry(const QString& entry);
  void OnOk();
  void SetWaiting(bool on);

  AddNewVariableRules rules_;
  QLineEdit* name_;
  QLineEdit* label_;
  std::array<QRadioButton*, 3> types_{};
  std::array<QLineEdit*, 3> sizes_{};
  QLineEdit* bytesLeft_;
  QPlainTextEdit* definition_;
  QListView* variables_;
  QStringListModel* variableNames_;
  QListWidget* operators_;
  QPushButton* ok_;
  QPushButton* cancel_;
  WaitDialog* wait_ = nullptr;
  bool started_ = false;
};

}  // namespace qv
