#pragma once

#include <QDialog>
#include <optional>
#include <string_view>

#include "ui/rules/data/DummyCodeRules.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

// The "Dummy code a variable" dialog: the base name of the new 0/1 variables and whether
// the missing value makes a category of its own. Rules: DummyCodeRules.
class DummyCodeDialog : public QDialog {
  Q_OBJECT

 public:
  DummyCodeDialog(std::string_view variableName, QWidget* parent = nullptr);

  // Runs the dialog on the variable: the choice on OK, nothing on Cancel.
  static std::optional<DummyCodeChoice> Ask(std::string_view variableName, QWidget* parent = nullptr);

  DummyCodeChoice Choice() const;
  QLabel* InfoLabel() const { return info_; }
  QLineEdit* BaseNameField() const { return baseName_; }
  QCheckBox* IncludeMissingBox() const { return includeMissing_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  QLabel* info_ = nullptr;
  QLineEdit* baseName_ = nullptr;
  QCheckBox* includeMissing_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qv
