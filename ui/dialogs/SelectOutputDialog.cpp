#include "ui/dialogs/SelectOutputDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/rules/shell/GuiMessages.h"
#include "ui/sheets/OutputChannelCombo.h"
#include "ui/shell/QtText.h"

namespace qv {

CSelectOutputDialog::CSelectOutputDialog(OutputChannelSet& channels, QWidget* parent) : QDialog(parent) {
  setWindowTitle(ToQt(gui_messages::kSelectOutputCaption));
  setModal(true);
  auto* label = new QLabel(ToQt(gui_messages::kSelectOutputType), this);
  combo_ = new OutputChannelCombo(this);
  combo_->Fill(channels);
  label->setBuddy(combo_);
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(ToQt(gui_messages::kOkButton), QDialogButtonBox::AcceptRole);
  buttons->addButton(ToQt(gui_messages::kCancelButton), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &CSelectOutputDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CSelectOutputDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(combo_);
  layout->addStretch(1);
  layout->addWidget(buttons);
}

void CSelectOutputDialog::accept() {
  channel_ = combo_->GetSelectedId();
  QDialog::accept();
}

}  // namespace qv
