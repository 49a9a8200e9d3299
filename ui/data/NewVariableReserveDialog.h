#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace qv {

class Prompter;

// "New Variable Reserve": the number of bytes of each record kept free for variables
// added later, from 100 to 10000 (NewVariableReserveRules). The edit takes digits only;
// its arrows, and the Up and Down keys in it, step the number by one within the range.
// A typed number outside the range is refused on OK and the dialog stays.
class NewVariableReserveDialog : public QDialog {
  Q_OBJECT

 public:
  NewVariableReserveDialog(int reserve, Prompter& prompter, QWidget* parent = nullptr);

  // The reserve: the one given, and after OK the one accepted.
  int GetReserve() const { return reserve_; }

  QLineEdit* ReserveEdit() const { return edit_; }
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }
  QPushButton* OkButton() const { return ok_; }

 public slots:
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Step(int by);

  Prompter& prompter_;
  int reserve_;
  QLineEdit* edit_;
  QToolButton* up_;
  QToolButton* down_;
  QPushButton* ok_;
};

}  // namespace qv
