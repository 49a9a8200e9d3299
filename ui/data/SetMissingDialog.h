#pragma once

#include <QDialog>
#include <optional>
#include <string_view>

#include "ui/rules/data/SetMissingRules.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qv {

class Prompter;

// The "Set values to missing" dialog: the variable's statistics, the comparison and the
// value it compares with. OK with a value that is no number in range shows its message and
// the dialog stays. Rules: SetMissingRules.
class SetMissingDialog : public QDialog {
  Q_OBJECT

 public:
  SetMissingDialog(std::string_view info, Prompter& prompter, QWidget* parent = nullptr);

  // Runs the dialog: the choice on OK, nothing on Cancel.
  static std::optional<SetMissingChoice> Ask(std::string_view info, Prompter& prompter, QWidget* parent = nullptr);

  std::optional<SetMissingChoice> Choice() const { return choice_; }
  QLabel* InfoLabel() const { return info_; }
  // The button of a comparison, 1 to 4.
  QRadioButton* ComparisonButton(int comparison) const;
  QLineEdit* ValueField() const { return value_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

  void accept() override;

 private:
  Prompter& prompter_;
  int comparison_ = SetMissingRules::kEqual;
  std::optional<SetMissingChoice> choice_;
  QLabel* info_ = nullptr;
  QRadioButton* comparisons_[4] = {};
  QLineEdit* value_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qv
