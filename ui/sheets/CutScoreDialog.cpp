/*
 * Shows a read-only label beside an editable value, both filled from the rules object when the
 * dialog is built, and hands the outcome back to that object. The base class's accept and reject
 * are overridden, so the rules hear of the outcome before the dialog closes. The rules are held by
 * reference and must outlive the dialog.
 */
#include "ui/sheets/CutScoreDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string_view>

#include "ui/rules/sheets/SheetTexts.h"
#include "ui/shell/QtText.h"

namespace qv {

CutScoreDialog::CutScoreDialog(CutScoresRules& rules, QWidget* parent) : QDialog(parent), rules_(rules) {
  setWindowTitle(ToQt(CutScoresRules::kCaption));
  setObjectName(QStringLiteral("cutScoreDialog"));

  auto* prompt = new QLabel(ToQt(CutScoresRules::kPrompt), this);
  label_ = new QLineEdit(QString::fromStdString(rules_.Label()), this);
  label_->setObjectName(QStringLiteral("cutScoreLabel"));
  label_->setReadOnly(true);
  // Without a focus policy the label is passed over by Tab and by clicks, so typing goes to the
  // value.
  label_->setFocusPolicy(Qt::NoFocus);
  label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The label holds twelve characters of a line set in the list's fixed-width columns.
  label_->setMinimumWidth(label_->fontMetrics().horizontalAdvance(QStringLiteral("Cut 7  -0000")) + 16);
  value_ = new QLineEdit(QString::fromStdString(rules_.FieldText()), this);
  value_->setObjectName(QStringLiteral("cutScoreValue"));
  value_->setMinimumWidth(value_->fontMetrics().horizontalAdvance(QStringLiteral("-0.000000000000000")) + 12);
  prompt->setBuddy(value_);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(ToQt(sheet_texts::kOk), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(ToQt(sheet_texts::kCancel), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &CutScoreDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CutScoreDialog::reject);

  auto* layout = new QGridLayout(this);
  layout->addWidget(prompt, 0, 0, 1, 2);
  layout->addWidget(label_, 1, 0);
  layout->addWidget(value_, 1, 1);
  layout->addWidget(buttons, 2, 0, 1, 2);
  layout->setColumnStretch(1, 1);
  // The dialog is held at its size hint, so the minimum widths set above decide how wide it is.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // With the old value selected, the first key typed replaces it.
  value_->selectAll();
  value_->setFocus();
}

void CutScoreDialog::accept() {
  if (!rules_.Ok(value_->text().toStdString())) {
    // The message has been shown; the value waits to be corrected.
    value_->selectAll();
    value_->setFocus();
    return;
  }
  QDialog::accept();
}

void CutScoreDialog::reject() {
  // Escape and the window's close button arrive here too, since QDialog turns both into reject().
  rules_.Cancel();
  QDialog::reject();
}

}  // namespace qv
