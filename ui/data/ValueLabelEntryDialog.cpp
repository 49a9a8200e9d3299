/*
 * Lets the user type one value and its label and yields them as a ValueLabelEntry. SetEntry fills
 * the edits and accept reads them back, both leaving the conversion between number and text to the
 * value_label_entry rules. Both also store entry_, so Entry() holds the typed pair only after an
 * accepted OK.
 */
#include "ui/data/ValueLabelEntryDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "estimation/output/Prompter.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace entry = value_label_entry;

ValueLabelEntryDialog::ValueLabelEntryDialog(Prompter& prompter, QWidget* parent) : QDialog(parent), prompter_(prompter) {
  setWindowTitle(ToQt(entry::kCaption));
  setModal(true);
  value_ = new QLineEdit(this);
  label_ = new QLineEdit(this);
  label_->setMinimumWidth(300);
  auto* form = new QFormLayout;
  form->addRow(ToQt(entry::kValueLabel), value_);
  form->addRow(ToQt(entry::kLabelLabel), label_);
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(ToQt(EditValueLabelsRules::kOkButton), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(ToQt(EditValueLabelsRules::kCancelButton), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &ValueLabelEntryDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ValueLabelEntryDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // Comes after both edits exist, since SetEntry writes into them; it also keeps entry_ and the
  // shown text in step from the start.
  SetEntry(ValueLabelEntry{});
  value_->setFocus();
}

void ValueLabelEntryDialog::SetEntry(const ValueLabelEntry& pair) {
  entry_ = pair;
  value_->setText(ToQt(entry::ValueText(pair.value)));
  label_->setText(ToQt(pair.label));
  value_->selectAll();
}

void ValueLabelEntryDialog::accept() {
  const entry::ReadValue read = entry::ReadValueText(value_->text().toStdString());
  if (!read.value) {
    prompter_.ShowMessage(read.message);
    value_->setFocus();
    value_->selectAll();
    return;
  }
  // Reached only with a number that was read, so a refused OK leaves entry_ at the pair it held
  // before.
  entry_ = ValueLabelEntry{*read.value, label_->text().toStdString()};
  QDialog::accept();
}

}  // namespace qv
