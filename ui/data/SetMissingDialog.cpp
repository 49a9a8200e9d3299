/*
 * Asks which values of a variable become missing: a comparison picked by radio button and a number
 * to compare with. The buttons' clicks keep comparison_ current, and OK passes it with the typed
 * text to SetMissingRules::Ok, which gives back a choice or none. Ask wraps the whole run in one
 * call for callers that need just the result.
 */
#include "ui/data/SetMissingDialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/rules/data/TransformTexts.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace txt = transform_texts;

SetMissingDialog::SetMissingDialog(std::string_view info, Prompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter) {
  setWindowTitle(ToQt(txt::kMissingCaption));
  setObjectName(QStringLiteral("setMissingDialog"));
  info_ = new QLabel(ToQt(info), this);
  info_->setObjectName(QStringLiteral("missingInfo"));
  // The statistics are written in fixed-width columns.
  info_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  info_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* box = new QGroupBox(ToQt(txt::kMissingIf), this);
  auto* boxLayout = new QVBoxLayout(box);
  // The order fixes the numbers: the button at index i stands for comparison i + 1, so "greater"
  // at index 2 stores 3. Reordering the texts changes what SetMissingRules::Ok is told.
  const std::string_view texts[] = {txt::kIsEqual, txt::kIsNotEqual, txt::kIsGreater, txt::kIsLess};
  for (int i = 0; i < 4; ++i) {
    comparisons_[i] = new QRadioButton(ToQt(texts[i]), box);
    boxLayout->addWidget(comparisons_[i]);
    connect(comparisons_[i], &QRadioButton::clicked, this, [this, i] { comparison_ = i + 1; });
  }
  // setChecked does not emit clicked, so comparison_ is not written here. It starts as kEqual,
  // which has to stay the number of this first button.
  comparisons_[0]->setChecked(true);

  value_ = new QLineEdit(QStringLiteral("0"), this);
  value_->setObjectName(QStringLiteral("missingValueField"));
  value_->setMinimumWidth(value_->fontMetrics().horizontalAdvance(QStringLiteral("-999999999.9")) + 16);
  auto* enter = new QLabel(ToQt(txt::kEnterNumber), this);
  enter->setBuddy(value_);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(ToQt(txt::kOk), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(ToQt(txt::kCancel), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &SetMissingDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* grid = new QGridLayout(this);
  grid->addWidget(info_, 0, 0, 1, 2);
  grid->addWidget(box, 1, 0, 1, 2);
  grid->addWidget(value_, 2, 0);
  grid->addWidget(enter, 2, 1);
  grid->addWidget(buttons, 3, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setSizeConstraint(QLayout::SetFixedSize);

  setTabOrder(comparisons_[0], value_);
  setTabOrder(value_, ok_);
  setTabOrder(ok_, cancel_);
  value_->setFocus();
  value_->selectAll();
}

QRadioButton* SetMissingDialog::ComparisonButton(int comparison) const {
  // Comparisons count from 1 and the array from 0: 4 gives comparisons_[3], while 0 and 5 give
  // null.
  return comparison >= 1 && comparison <= 4 ? comparisons_[comparison - 1] : nullptr;
}

void SetMissingDialog::accept() {
  // Each OK overwrites choice_, so a refused value also clears a choice from an earlier attempt.
  choice_ = SetMissingRules::Ok(value_->text().toStdString(), comparison_, prompter_);
  if (!choice_) {
    // The message has been shown; the value waits to be corrected.
    value_->setFocus();
    value_->selectAll();
    return;
  }
  QDialog::accept();
}

std::optional<SetMissingChoice> SetMissingDialog::Ask(std::string_view info, Prompter& prompter, QWidget* parent) {
  SetMissingDialog dialog(info, prompter, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

}  // namespace qv
