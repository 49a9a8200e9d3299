#pragma once

// Helpers for driving the windows in tests: finding the source tree, spinning the event
// loop until something holds, and answering a modal window that a call is about to open.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>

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

}  // namespace qv::test
