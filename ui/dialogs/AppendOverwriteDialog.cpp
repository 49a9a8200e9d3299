#include "ui/dialogs/AppendOverwriteDialog.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/rules/dialogs/LogFileChoiceRules.h"
#include "ui/shell/QtText.h"

namespace qv {

AppendOverwriteDialog::AppendOverwriteDialog(std::string_view text, QWidget* parent) : QDialog(parent) {
  setWindowTitle(ToQt(LogFileChoiceRules::kWarningCaption));
  setModal(true);

  // The text comes with CR LF line ends; the edit shows a line per LF.
  QString shown = ToQt(text);
  shown.remove(QLatin1Char('\r'));
  message_ = new QPlainTextEdit(shown, this);
  message_->setReadOnly(true);
  message_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Room for the four lines of the question and a path of ordinary length.
  const QFontMetrics metrics(message_->font());
  message_->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('x')) * 56, metrics.lineSpacing() * 6);

  overwrite_ = new QPushButton(ToQt(LogFileChoiceRules::kOverwriteButton), this);
  append_ = new QPushButton(ToQt(LogFileChoiceRules::kAppendButton), this);
  cancel_ = new QPushButton(ToQt(LogFileChoiceRules::kCancelButton), this);
  overwrite_->setDefault(true);
  connect(overwrite_, &QPushButton::clicked, this, [this] { done(LogFileChoiceRules::kOverwrite); });
  connect(append_, &QPushButton::clicked, this, [this] { done(LogFileChoiceRules::kAppend); });
  // Escape and the close button reject the dialog, which ends it with 0 as Cancel does.
  static_assert(static_cast<int>(QDialog::Rejected) == static_cast<int>(LogFileChoiceRules::kNone));
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(overwrite_);
  buttons->addWidget(append_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(message_);
  layout->addLayout(buttons);
}

int AppendOverwriteDialog::Ask(std::string_view text, QWidget* parent) {
  AppendOverwriteDialog dialog(text, parent);
  return dialog.exec();
}

}  // namespace qv
