#pragma once

#include <QDialog>

class QSpinBox;

namespace qv {

// Asks for the number of columns of a figure window's panels, from 1 to the most the
// window offers.
class ColumnCountDialog : public QDialog {
  Q_OBJECT

 public:
  ColumnCountDialog(int value, int most, QWidget* parent = nullptr);

  int Value() const;
  QSpinBox* Edit() const { return edit_; }

 private:
  QSpinBox* edit_;
};

}  // namespace qv
