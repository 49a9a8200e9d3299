#include "ui/charts/ColumnCountDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "graphics/scene/FigureLayout.h"

namespace qv {

namespace {
QString Text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

ColumnCountDialog::ColumnCountDialog(int value, int most, QWidget* parent) : QDialog(parent), edit_(new QSpinBox(this)) {
  setWindowTitle(Text(figure_texts::kColumnsCaption));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(Text(figure_texts::kColumnsText), this);
  label->setBuddy(edit_);
  layout->addWidget(label);
  // The spin box holds the count to the range itself, so no count outside it reaches OK.
  edit_->setRange(1, std::max(most, 1));
  edit_->setValue(value);
  layout->addWidget(edit_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

int ColumnCountDialog::Value() const { return edit_->value(); }

}  // namespace qv
