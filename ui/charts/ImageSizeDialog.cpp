#include "ui/charts/ImageSizeDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

#include "graphics/scene/FigureLayout.h"

namespace qv {

namespace {
QString Text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// A picture larger than this in either direction is more than any page or screen shows.
constexpr int kLargestSide = 20000;
}  // namespace

ImageSizeDialog::ImageSizeDialog(int height, int width, QWidget* parent)
    : QDialog(parent), width_(new QSpinBox(this)), height_(new QSpinBox(this)) {
  setWindowTitle(Text(figure_texts::kImageSizeCaption));
  auto* form = new QFormLayout(this);
  width_->setRange(1, kLargestSide);
  width_->setValue(width);
  height_->setRange(1, kLargestSide);
  height_->setValue(height);
  form->addRow(QStringLiteral("&Width:"), width_);
  form->addRow(QStringLiteral("&Height:"), height_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

int ImageSizeDialog::ImageWidth() const { return width_->value(); }
int ImageSizeDialog::ImageHeight() const { return height_->value(); }

}  // namespace qv
