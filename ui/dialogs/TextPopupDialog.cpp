#include "ui/dialogs/TextPopupDialog.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include "ui/rules/shell/GuiMessages.h"
#include "ui/shell/QtText.h"

namespace qv {

CTextPopupDialog::CTextPopupDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ToQt(gui_messages::kTextPopupCaption));
  setModal(true);
  edit_ = new QPlainTextEdit(this);
  edit_->setObjectName(QStringLiteral("popupText"));
  edit_->setReadOnly(true);
  edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // The text is there to be read, not worked with: every key and click on it closes the
  // window instead.
  edit_->installEventFilter(this);
  edit_->viewport()->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit_);
  resize(520, 300);
}

void CTextPopupDialog::SetText(std::string_view text) {
  text_ = text;
  QString shown = ToQt(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  edit_->setPlainText(shown);
  // Nothing selected, the start in view.
  QTextCursor start = edit_->textCursor();
  start.movePosition(QTextCursor::Start);
  edit_->setTextCursor(start);
  edit_->ensureCursorVisible();
}

bool CTextPopupDialog::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      done(0);
      return true;
    default:
      return QDialog::eventFilter(watched, event);
  }
}

void CTextPopupDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A click outside the window closes it too, as the mouse belongs to it while it shows.
  grabMouse();
}

void CTextPopupDialog::hideEvent(QHideEvent* event) {
  releaseMouse();
  QDialog::hideEvent(event);
}

void CTextPopupDialog::keyPressEvent(QKeyEvent*) { done(0); }

void CTextPopupDialog::mousePressEvent(QMouseEvent*) { done(0); }

}  // namespace qv
