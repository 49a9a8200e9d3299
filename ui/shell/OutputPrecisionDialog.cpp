#include "ui/shell/OutputPrecisionDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ShellMessages.h"
#include "ui/rules/shell/GuiMessages.h"
#include "ui/rules/shell/OutputPrecisionRules.h"
#include "ui/shell/QtText.h"

namespace qv {

OutputPrecisionDialog::OutputPrecisionDialog(int setting, QWidget* parent) : QDialog(parent), setting_(setting) {
  setWindowTitle(ToQt(shell_messages::kOutputPrecisionCaption));
  setModal(true);
  field_ = new QLineEdit(QString::number(OutputPrecisionRules::InitialField(setting)), this);
  auto* form = new QFormLayout;
  form->addRow(ToQt(shell_messages::kDecimalPlaces), field_);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(ToQt(gui_messages::kOkButton), QDialogButtonBox::AcceptRole);
  buttons->addButton(ToQt(gui_messages::kCancelButton), QDialogButtonBox::RejectRole);
  clear_ = buttons->addButton(ToQt(gui_messages::kClearButton), QDialogButtonBox::ResetRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &OutputPrecisionDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &OutputPrecisionDialog::reject);
  // Clear closes without looking at the field, whatever it holds.
  connect(clear_, &QPushButton::clicked, this, [this] {
    setting_ = OutputPrecisionRules::SettingAfter(OutputPrecisionRules::kClearResult, setting_, std::nullopt);
    done(OutputPrecisionRules::kClearResult);
  });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void OutputPrecisionDialog::accept() {
  const auto accepted = OutputPrecisionRules::Accept(field_->text().toStdString());
  if (!accepted.setting) {
    // The dialog stays open on the field, the setting unchanged.
    message_ = ToQt(accepted.message);
    QMessageBox::warning(this, ToQt(gui_messages::kProgramName), message_);
    field_->setFocus();
    field_->selectAll();
    return;
  }
  message_.clear();
  setting_ = OutputPrecisionRules::SettingAfter(QDialog::Accepted, setting_, accepted.setting);
  QDialog::accept();
}

int OutputPrecisionDialog::Ask(int setting, QWidget* parent) {
  OutputPrecisionDialog dialog(setting, parent);
  dialog.exec();
  return dialog.Setting();
}

}  // namespace qv
