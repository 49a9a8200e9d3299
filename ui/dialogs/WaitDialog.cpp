#include "ui/dialogs/WaitDialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/rules/shell/GuiMessages.h"
#include "ui/shell/QtText.h"

namespace qv {

WaitDialog::WaitDialog(QWidget* owner)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("waitDialog"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(true);
  auto* label = new QLabel(ToQt(gui_messages::kPleaseWait), this);
  label->setAlignment(Qt::AlignCenter);
  label->setFrameShape(QFrame::Box);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label);
  resize(220, 80);

  QRect over;
  if (owner != nullptr && owner->isVisible()) {
    over = owner->window()->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    over = screen->availableGeometry();
  }
  if (over.isValid()) move(over.center() - rect().center());
  show();
}

}  // namespace qv
