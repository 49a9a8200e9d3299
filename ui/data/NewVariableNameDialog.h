#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "ui/rules/browser/TestTreeRules.h"

class QLineEdit;
class QPushButton;

namespace qv {

class Prompter;

// The two small dialogs that ask for a new variable's name and label (VariableNameRules):
// "Name and Label for Variable" for raw scores and the sample indicator, and "Enter New
// Variable Name" for predicted values, whose name edit types in capitals.
class NewVariableNameDialog : public QDialog {
  Q_OBJECT

 public:
  enum class Form { kNameAndLabel, kEnterNewName };

  NewVariableNameDialog(Form form, Prompter& prompter, QWidget* parent = nullptr);

  // What OK accepted; nothing before.
  const std::optional<VariableNameChoice>& Choice() const { return choice_; }
  std::string GetName() const { return choice_ ? choice_->name : std::string(); }
  std::string GetLabel() const { return choice_ ? choice_->label : std::string(); }

  QLineEdit* NameEdit() const { return name_; }
  QLineEdit* LabelEdit() const { return label_; }
  QPushButton* OkButton() const { return ok_; }

 public slots:
  void accept() override;

 private:
  Form form_;
  Prompter& prompter_;
  QLineEdit* name_;
  QLineEdit* label_;
  QPushButton* ok_;
  std::optional<VariableNameChoice> choice_;
};

}  // namespace qv
