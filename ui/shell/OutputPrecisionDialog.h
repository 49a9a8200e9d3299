#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace qv {

// The Output Precision dialog: the number of decimal places every written result table
// gets, from 0 to 10, or Clear for the procedures' own formats. The rules are
// OutputPrecisionRules'; the dialog shows them.
class OutputPrecisionDialog : public QDialog {
  Q_OBJECT

 public:
  // The dialog over the current setting (-1 automatic).
  explicit OutputPrecisionDialog(int setting, QWidget* parent = nullptr);

  // Runs the dialog modally and returns the new setting.
  static int Ask(int setting, QWidget* parent = nullptr);

  // The setting once the dialog has ended.
  int Setting() const { return setting_; }
  QLineEdit* Field() const { return field_; }
  QPushButton* ClearButton() const { return clear_; }
  // The message of the last refused entry (empty when none).
  const QString& LastMessage() const { return message_; }

 public slots:
  void accept() override;

 private:
  int setting_;
  QLineEdit* field_;
  QPushButton* clear_;
  QString message_;
};

}  // namespace qv
