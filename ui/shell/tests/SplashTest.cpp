/*
 * Exercises the splash window through its static calls: enable it, ask for it to be shown, then
 * read Showing to see whether a picture exists. Presses go to a counting main window, so a count
 * of zero shows they were stopped on the way. The enabled setting outlasts a single call, so each
 * test sets it before showing.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <vector>

#include "ui/rules/shell/SplashRules.h"
#include "ui/shell/SplashWindow.h"
#include "tests/support/GuiTestSupport.h"

namespace qv {
namespace {

// A window that counts the presses that reach it.
class PressCounter : public QWidget {
 public:
  int keys = 0;
  int clicks = 0;

 protected:
  void keyPressEvent(QKeyEvent*) override { ++keys; }
  void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

TEST(SplashWindow, NeverShowsWhenNotEnabled) {
  SplashWindow::EnableSplashScreen(false);
  SplashWindow::ShowSplashScreen(nullptr);
  EXPECT_EQ(SplashWindow::Showing(), nullptr);
}

TEST(SplashWindow, APressClosesThePictureAndDoesNotReachTheWindow) {
  struct Case {
    const char* name;
    bool key;
  };
  for (const Case& c : std::vector<Case>{{"key", true}, {"mouse", false}}) {
    SCOPED_TRACE(c.name);
    PressCounter main;
    main.show();
    SplashWindow::EnableSplashScreen(true);
    SplashWindow::ShowSplashScreen(&main);
    SplashWindow* splash = SplashWindow::Showing();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_FALSE(splash->size().isEmpty());
    // Asking again while a picture is up must keep the same object, not stack another on top.
    SplashWindow::ShowSplashScreen(&main);
    EXPECT_EQ(SplashWindow::Showing(), splash) << "a second picture";

    if (c.key) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
      // The event is addressed to the main window, not the splash, so only interception can keep
      // the counters at zero.
      QApplication::sendEvent(&main, &press);
    } else {
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&main, &press);
    }
    EXPECT_EQ(main.keys + main.clicks, 0) << "the press reached the window below";
    EXPECT_EQ(SplashWindow::Showing(), nullptr);
    EXPECT_FALSE(SplashWindow::Rules().IsShowing());

    // Once the picture is gone, presses reach the window again.
    QKeyEvent again(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
    QApplication::sendEvent(&main, &again);
    EXPECT_EQ(main.keys, 1);
    // Queued events run here while main still exists; it is destroyed when this pass ends.
    QApplication::processEvents();
  }
  // Leaves the shared setting off for whatever test runs next.
  SplashWindow::EnableSplashScreen(false);
}

}  // namespace
}  // namespace qv
