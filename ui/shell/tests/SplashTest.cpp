#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <vector>

#include "ui/shell/SplashRules.h"
#include "ui/shell/SplashWindow.h"
#include "ui/shell/tests/GuiTestSupport.h"

namespace qv {
namespace {

using Input = SplashRules::Input;

TEST(SplashRules, ShowsOnlyWhenEnabledAndNotAlreadyShowing) {
  SplashRules rules;
  EXPECT_FALSE(rules.BeginShow()) << "off by default, as for a program started for automation";
  rules.Enable(true);
  EXPECT_TRUE(rules.BeginShow());
  EXPECT_FALSE(rules.BeginShow()) << "one picture at a time";
  rules.EndShow();
  EXPECT_TRUE(rules.BeginShow());
}

TEST(SplashRules, KeyAndMousePressesEndThePictureAndAreSwallowed) {
  struct Case {
    Input input;
    bool consumed;
  };
  for (const Case& c : std::vector<Case>{{Input::kKeyPress, true}, {Input::kMouseButtonPress, true}, {Input::kOther, false}}) {
    SCOPED_TRACE(static_cast<int>(c.input));
    SplashRules rules;
    rules.Enable(true);
    EXPECT_FALSE(rules.Consumes(c.input)) << "nothing is swallowed without a picture";
    ASSERT_TRUE(rules.BeginShow());
    EXPECT_EQ(rules.Consumes(c.input), c.consumed);
    EXPECT_EQ(rules.IsShowing(), !c.consumed);
  }
}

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
    SplashWindow::ShowSplashScreen(&main);
    EXPECT_EQ(SplashWindow::Showing(), splash) << "a second picture";

    if (c.key) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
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
    QApplication::processEvents();
  }
  SplashWindow::EnableSplashScreen(false);
}

}  // namespace
}  // namespace qv
