#include "ui/shell/TransferNotInstalledDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/TransferMessages.h"
#include "ui/shell/QtText.h"

namespace qv {

TransferNotInstalledDialog::TransferNotInstalledDialog(const std::string& webAddress,
                                                       std::function<void()> openWebPage, QWidget* parent)
    : QDialog(parent) {
  namespace tm = transfer_messages;
  setWindowTitle(ToQt(tm::kNotInstalledCaption));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  for (std::string_view text : {tm::kNotInstalledText, tm::kNotInstalledLinkText}) {
    auto* label = new QLabel(ToQt(text), this);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  link_ = new QPushButton(ToQt(webAddress), this);
  link_->setObjectName(QStringLiteral("transferLink"));
  // Drawn as a link, which is what it does.
  link_->setFlat(true);
  link_->setCursor(Qt::PointingHandCursor);
  link_->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); text-decoration: underline; border: none; "
                                      "text-align: left; padding: 2px; }"
                                      "QPushButton:disabled { color: palette(mid); }"));
  link_->setEnabled(!webAddress.empty());
  connect(link_, &QPushButton::clicked, this, [open = std::move(openWebPage)] {
    if (open) open();
  });
  layout->addWidget(link_, 0, Qt::AlignLeft);
  auto* exitNote = new QLabel(ToQt(tm::kNotInstalledExitText), this);
  exitNote->setWordWrap(true);
  layout->addWidget(exitNote);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(460);
}

}  // namespace qv
