#pragma once

#include <QDialog>

class QSpinBox;

namespace qv {

// Asks for the width and height in pixels of a figure window's whole picture.
class ImageSizeDialog : public QDialog {
  Q_OBJECT

 public:
  ImageSizeDialog(int height, int width, QWidget* parent = nullptr);

  int ImageWidth() const;
  int ImageHeight() const;
  QSpinBox* WidthEdit() const { return width_; }
  QSpinBox* HeightEdit() const { return height_; }

 private:
  QSpinBox* width_;
  QSpinBox* height_;
};

}  // namespace qv
