#include "ui/sheets/EnterEdit.h"

#include <QKeyEvent>

namespace qv {

CEnterEdit::CEnterEdit(int controlId, QWidget* parent) : QLineEdit(parent), controlId_(controlId) {}

void CEnterEdit::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (!enter || target_ == nullptr) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  // Taken here, so that Enter never reaches the sheet's buttons.
  event->accept();
  keep_ = false;
  emit NameEntered(controlId_, text());
  if (!keep_) clear();
  keep_ = false;
  setFocus(Qt::OtherFocusReason);
}

}  // namespace qv
