#pragma once

#include <QDialog>

#include "ui/rules/sheets/CutScoresRules.h"

class QLineEdit;
class QPushButton;

namespace qv {

// The small modal dialog that edits one cut score of the Model Specification page, opened
// by a double-click on a line of the cut-score list. OK stores the value (a text that is
// not a number is refused with its message, and the dialog stays); Cancel, Escape or
// closing the window unsets the cut score, which is how a cut score is cleared. The page
// rebuilds its list afterwards, whichever way the dialog closed.
class CutScoreDialog : public QDialog {
  Q_OBJECT

 public:
  CutScoreDialog(CutScoresRules& rules, QWidget* parent = nullptr);

  QLineEdit* LabelField() const { return label_; }
  QLineEdit* ValueField() const { return value_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

  void accept() override;
  void reject() override;

 private:
  CutScoresRules& rules_;
  QLineEdit* label_ = nullptr;
  QLineEdit* value_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qv
