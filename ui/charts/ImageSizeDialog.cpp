#include "ui/charts/ImageSizeDialog.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "graphics/scene/FigureLayout.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace texts = image_size_texts;

ImageSizeDialog::ImageSizeDialog(int height, int width, QWidget* parent)
    : QDialog(parent), width_(new QSpinBox(this)), height_(new QSpinBox(this)) {
  setWindowTitle(ToQt(figure_texts::kImageSizeCaption));
  rules_.SetHeight(height);
  rules_.SetWidth(width);
  for (QSpinBox* spin : {width_, height_}) {
    spin->setRange(1, ImageSizeRules::kLargest);
    spin->installEventFilter(this);
  }
  ShowValues();
  auto* form = new QFormLayout(this);
  form->addRow(ToQt(texts::kWidth), width_);
  form->addRow(ToQt(texts::kHeight), height_);
  enlarge_ = new QPushButton(ToQt(texts::kEnlarge), this);
  reduce_ = new QPushButton(ToQt(texts::kReduce), this);
  auto* scale = new QHBoxLayout;
  scale->addWidget(enlarge_);
  scale->addWidget(reduce_);
  form->addRow(scale);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);

  connect(width_, &QSpinBox::valueChanged, this, [this](int w) {
    if (rules_.WidthEdited(w)) ShowValues();
  });
  connect(height_, &QSpinBox::valueChanged, this, [this](int h) {
    if (rules_.HeightEdited(h)) ShowValues();
  });
  connect(enlarge_, &QPushButton::clicked, this, [this] {
    rules_.Enlarge();
    ShowValues();
  });
  connect(reduce_, &QPushButton::clicked, this, [this] {
    rules_.Reduce();
    ShowValues();
  });
  rules_.MarkInitialised();
}

bool ImageSizeDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == width_) rules_.ChangingWidth();
    if (watched == height_) rules_.ChangingHeight();
  }
  return QDialog::eventFilter(watched, event);
}

void ImageSizeDialog::ShowValues() {
  const QSignalBlocker blockWidth(width_);
  const QSignalBlocker blockHeight(height_);
  width_->setValue(rules_.GetWidth());
  height_->setValue(rules_.GetHeight());
}

int ImageSizeDialog::ImageWidth() const { return width_->value(); }
int ImageSizeDialog::ImageHeight() const { return height_->value(); }

}  // namespace qv
