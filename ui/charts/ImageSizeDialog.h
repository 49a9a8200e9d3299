#pragma once

#include <QDialog>

#include "ui/rules/sheets/ImageSizeRules.h"

class QPushButton;
class QSpinBox;

namespace qv {

// Asks for the width and height in pixels of a figure window's whole picture. The two
// keep the picture's aspect ratio: the one the user changes leads and the other follows;
// "Enlarge" and "Reduce" scale the picture by a quarter up or a fifth down. The rules are
// ImageSizeRules'.
class ImageSizeDialog : public QDialog {
  Q_OBJECT

 public:
  ImageSizeDialog(int height, int width, QWidget* parent = nullptr);

  int ImageWidth() const;
  int ImageHeight() const;
  QSpinBox* WidthEdit() const { return width_; }
  QSpinBox* HeightEdit() const { return height_; }
  QPushButton* EnlargeButton() const { return enlarge_; }
  QPushButton* ReduceButton() const { return reduce_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Both spins show the rules' values, without telling the dialog again.
  void ShowValues();

  ImageSizeRules rules_;
  QSpinBox* width_;
  QSpinBox* height_;
  QPushButton* enlarge_;
  QPushButton* reduce_;
};

}  // namespace qv
