#include "ui/shell/SplashWindow.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include "ui/rules/shell/GuiMessages.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace {

// The program has one start-up picture at a time: these are the process's, touched on
// the user-interface thread only.
SplashRules& TheRules() {
  static SplashRules rules;
  return rules;
}
QPointer<SplashWindow>& TheWindow() {
  static QPointer<SplashWindow> window;
  return window;
}

SplashRules::Input InputOf(const QEvent& event) {
  switch (event.type()) {
    case QEvent::KeyPress:
      return SplashRules::Input::kKeyPress;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
      return SplashRules::Input::kMouseButtonPress;
    default:
      return SplashRules::Input::kOther;
  }
}

}  // namespace

void SplashWindow::EnableSplashScreen(bool enabled) { TheRules().Enable(enabled); }

const SplashRules& SplashWindow::Rules() { return TheRules(); }

SplashWindow* SplashWindow::Showing() { return TheWindow().data(); }

void SplashWindow::ShowSplashScreen(QWidget* parent) {
  if (!TheRules().BeginShow()) return;
  auto* window = new SplashWindow(parent);
  TheWindow() = window;
  window->show();
  window->repaint();
}

void SplashWindow::HideSplashScreen() {
  TheRules().EndShow();
  SplashWindow* window = TheWindow().data();
  if (window == nullptr) return;
  TheWindow() = nullptr;
  QWidget* parent = window->parentWidget();
  window->hide();
  window->deleteLater();
  if (parent != nullptr) parent->update();
}

SplashWindow::SplashWindow(QWidget* parent)
    // Not kept above every window: a message box that start-up shows after it must be
    // seen and answered.
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      picture_(MakePicture()) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(picture_.size());
  setCursor(Qt::ArrowCursor);
  // Centred over the window it belongs to, or on the screen when it has none.
  if (parent != nullptr && parent->isVisible()) {
    move(parent->frameGeometry().center() - rect().center());
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->geometry().center() - rect().center());
  }
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [] { HideSplashScreen(); });
  timer_.start(SplashRules::kShowMilliseconds);
  qApp->installEventFilter(this);
}

SplashWindow::~SplashWindow() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
  if (TheWindow().data() == this || TheWindow().isNull()) {
    TheWindow() = nullptr;
    TheRules().EndShow();
  }
}

QPixmap SplashWindow::MakePicture() {
  QPixmap picture(480, 280);
  QPainter painter(&picture);
  QLinearGradient background(0, 0, 0, picture.height());
  background.setColorAt(0.0, QColor(0x1f, 0x3b, 0x5c));
  background.setColorAt(1.0, QColor(0x3d, 0x6e, 0x9e));
  painter.fillRect(picture.rect(), background);
  painter.setPen(Qt::white);
  // The title keeps a margin on either side whatever fonts the system has: the size
  // comes down until it fits.
  const QString title = ToQt(gui_messages::kSplashTitle);
  QFont big = painter.font();
  big.setBold(true);
  for (int size = 28; size >= 12; size -= 2) {
    big.setPointSize(size);
    if (QFontMetrics(big).horizontalAdvance(title) <= picture.width() - 48) break;
  }
  painter.setFont(big);
  painter.drawText(QRect(0, 70, picture.width(), 60), Qt::AlignCenter, title);
  QFont small = painter.font();
  small.setPointSize(12);
  small.setBold(false);
  painter.setFont(small);
  painter.drawText(QRect(0, 140, picture.width(), 30), Qt::AlignCenter, ToQt(gui_messages::kSplashSubtitle));
  painter.drawText(QRect(0, 220, picture.width(), 30), Qt::AlignCenter, ToQt(gui_messages::kAboutVersion));
  return picture;
}

void SplashWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

bool SplashWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only presses end the picture; they are swallowed so that they do not reach the
  // window below.
  if (TheWindow().data() == this && TheRules().Consumes(InputOf(*event))) {
    HideSplashScreen();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace qv
