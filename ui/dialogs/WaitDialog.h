#pragma once

#include <QWidget>

namespace qv {

// The "Please Wait" note shown while a long piece of work runs on the user-interface
// thread: a frameless window without a parent, centred over its owner (or the screen),
// shown as soon as it is made and gone when it is deleted. It takes no input. The caller
// makes it with new, works, and deletes it; the note draws whenever the event loop runs.
class WaitDialog : public QWidget {
  Q_OBJECT

 public:
  explicit WaitDialog(QWidget* owner = nullptr);
};

}  // namespace qv
