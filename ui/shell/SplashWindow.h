#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "ui/rules/shell/SplashRules.h"

namespace qv {

// The start-up picture: shown over the main window for eight seconds or until the first
// key or mouse-button press anywhere in the program, which it swallows. There is at most
// one, and only when the program was started to be seen (not for automation).
class SplashWindow : public QWidget {
  Q_OBJECT

 public:
  // Set once at start-up from the command line.
  static void EnableSplashScreen(bool enabled);
  // Shows the picture unless it is off or already showing.
  static void ShowSplashScreen(QWidget* parent);
  // The picture showing now, null when none.
  static SplashWindow* Showing();
  // Takes the picture down and repaints the parent.
  static void HideSplashScreen();
  // The rules' state (tests read it).
  static const SplashRules& Rules();

  ~SplashWindow() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit SplashWindow(QWidget* parent);
  static QPixmap MakePicture();

  QPixmap picture_;
  QTimer timer_;
};

}  // namespace qv
