/*
 * Shows a run's status text and passes each cancel request, from the button or from reject(), to
 * the one callback given at construction; nothing here stops the run or hides the window.
 */
#include "ui/shell/RunProgressDialog.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <string>

#include "app/ShellMessages.h"
#include "ui/shell/QtText.h"

namespace qv {

RunProgressDialog::RunProgressDialog(std::string_view title, std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), onCancel_(std::move(onCancel)) {
  setWindowTitle(ToQt(title));
  setModal(false);
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  cancel_ = new QPushButton(ToQt(shell_messages::kCancelButton), this);
  // QDialog makes its push buttons auto-default, so without this Enter could press Cancel.
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (onCancel_) onCancel_();
  });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addLayout(buttons);
  resize(420, 240);
}

void RunProgressDialog::SetStatusText(std::string_view text) {
  // The runs end their lines with CR LF; the text control wants bare line feeds.
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows: "a\r\nb" becomes "a\nb", but a lone or final CR stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    shown += text[i];
  }
  text_->setPlainText(QString::fromStdString(shown));
  // Must follow setPlainText, which resets the view to the top and changes the maximum.
  text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

QString RunProgressDialog::StatusText() const { return text_->toPlainText(); }

// The base version is not called, as it would hide the dialog.
void RunProgressDialog::reject() {
  if (onCancel_) onCancel_();
}

}  // namespace qv
