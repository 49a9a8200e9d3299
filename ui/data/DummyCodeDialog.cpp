/*
 * Builds a small form of fixed size from the texts and limits of the rules, and turns its two
 * inputs into a DummyCodeChoice. Ask creates the dialog, runs it and, after OK, reads the result
 * through Choice. The widgets hold the only state, so pressing a button stores nothing.
 */
#include "ui/data/DummyCodeDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/rules/data/TransformTexts.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace txt = transform_texts;

DummyCodeDialog::DummyCodeDialog(std::string_view variableName, QWidget* parent) : QDialog(parent) {
  setWindowTitle(ToQt(txt::kDummyCaption));
  setObjectName(QStringLiteral("dummyCodeDialog"));
  info_ = new QLabel(ToQt(DummyCodeRules::InfoText(variableName)), this);
  info_->setObjectName(QStringLiteral("dummyInfo"));
  auto* caption = new QLabel(ToQt(txt::kDummyBaseName), this);
  baseName_ = new QLineEdit(this);
  baseName_->setObjectName(QStringLiteral("baseNameField"));
  baseName_->setMaxLength(DummyCodeRules::kMaxBaseName);
  // Room for seven wide letters plus 16 pixels: with a W of 11 pixels that is 7 * 11 + 16 = 93.
  baseName_->setMinimumWidth(baseName_->fontMetrics().horizontalAdvance(QStringLiteral("WWWWWWW")) + 16);
  caption->setBuddy(baseName_);
  includeMissing_ = new QCheckBox(ToQt(txt::kIncludeMissing), this);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(ToQt(txt::kOk), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(ToQt(txt::kCancel), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  // OK closes without a check here, so even an empty base name reaches DummyCodeRules::Ok as
  // typed.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QGridLayout(this);
  layout->addWidget(info_, 0, 0, 1, 2);
  layout->addWidget(caption, 1, 0);
  layout->addWidget(baseName_, 1, 1);
  layout->addWidget(includeMissing_, 2, 0, 1, 2);
  layout->addWidget(buttons, 3, 0, 1, 2);
  layout->setColumnStretch(1, 1);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  baseName_->setFocus();
}

DummyCodeChoice DummyCodeDialog::Choice() const {
  return DummyCodeRules::Ok(baseName_->text().toStdString(), includeMissing_->isChecked());
}

std::optional<DummyCodeChoice> DummyCodeDialog::Ask(std::string_view variableName, QWidget* parent) {
  DummyCodeDialog dialog(variableName, parent);
  // Escape and the close button also end as Rejected. Closing only hides the dialog, so Choice can
  // still read its fields.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

}  // namespace qv
