#pragma once

// Helpers for driving the windows in tests: finding the source tree, spinning the event
// loop until something holds, answering a modal window that a call is about to open, and
// saving what a virtual X display shows. Only the windows' test programs include it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>

namespace qv::test {

// The source tree (ctest says where it is; else the working folder), for the example
// dataset.
inline std::filesystem::path SourceDir() {
  const char* dir = std::getenv("QV_SOURCE_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::current_path();
}

// Runs the event loop until the predicate holds; false when it has not after 60 s.
inline bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Once the modal window of type W opens (polled from the event loop the modal call runs),
// hands it to `act`, which must end it. Gives up after 10 s.
template <typename W>
void WhenModalOpens(std::function<void(W&)> act) {
  auto* poll = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(poll, &QTimer::timeout, [poll, clock, act] {
    if (auto* window = qobject_cast<W*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      delete clock;
      act(*window);
    } else if (clock->elapsed() > 10000) {
      poll->stop();
      poll->deleteLater();
      delete clock;
    }
  });
  poll->start(5);
}

// --- On a real display -------------------------------------------------------------------
// The on-screen tests save what the X server shows, window frames and all, so a person can
// look at the program as its users see it; ctest runs them under xvfb-run. On the
// offscreen platform there is no screen to read, so they skip themselves there.

inline bool OnADisplay() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

// Waits until the window is on the screen and has painted. Under the window manager of the
// on-screen tests a top-level window also waits for its frame: on a loaded machine the
// manager can frame a window well after the window was first exposed.
inline void WaitUntilDrawn(QWidget& window) {
  ASSERT_TRUE(SpinUntil([&] { return window.windowHandle() != nullptr && window.windowHandle()->isExposed(); }));
  const bool framed = (window.windowType() == Qt::Window || window.windowType() == Qt::Dialog) &&
                      !window.windowFlags().testFlag(Qt::FramelessWindowHint);
  if (framed && std::getenv("QV_WINDOW_MANAGER") != nullptr) {
    // The frame is the window manager's work, not the program's: on a heavily loaded machine
    // the manager (or Qt's reading of the frame's extents) can lag far behind, and then the
    // picture is taken without the frame rather than the test failing for it.
    if (!SpinUntil([&] { return window.frameGeometry() != window.geometry(); }, 20000)) {
      std::cout << "no window-manager frame seen on '" << window.windowTitle().toStdString()
                << "': its picture is taken without one" << std::endl;
    }
  }
  QElapsedTimer settle;
  settle.start();
  SpinUntil([&] { return settle.elapsed() > 300; });
}

// Saves the part of the screen under `area` as <folder>/<name>.png (the test program's
// QV_SCREENSHOT_DIR), and hands the picture back when asked.
inline void SaveScreen(const QRect& area, const char* name, QImage* saved = nullptr,
                       const char* folder = QV_SCREENSHOT_DIR) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect shown = area.intersected(screen->geometry());
  ASSERT_FALSE(shown.isEmpty());
  // A screen that gives back one flat colour was not drawn on yet: a loaded machine can
  // paint late, so the picture is taken again until it shows the window or time runs out.
  QPixmap picture;
  QImage image;
  std::set<QRgb> colours;
  SpinUntil([&] {
    picture = screen->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height());
    image = picture.toImage();
    colours.clear();
    for (int y = 0; y < image.height(); y += 4) {
      for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    }
    return colours.size() > 2;
  }, 20000);
  ASSERT_FALSE(picture.isNull());
  EXPECT_GT(colours.size(), 2u);
  QDir().mkpath(QString::fromLatin1(folder));
  const QString png = QString::fromLatin1(folder) + QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".png");
  ASSERT_TRUE(picture.save(png, "PNG"));
  std::cout << "screen picture: " << png.toStdString() << std::endl;
  if (saved != nullptr) *saved = image;
}

}  // namespace qv::test
