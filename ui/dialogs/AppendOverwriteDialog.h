#pragma once

#include <QDialog>
#include <string_view>

class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace qv {

// The question a log file that already exists asks: overwrite it, append to it, or choose
// again. Its result is LogFileChoiceRules' mode: 1 Overwrite, 2 Append, 0 Cancel (also the
// Escape key and the window's close button).
class AppendOverwriteDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AppendOverwriteDialog(std::string_view text, QWidget* parent = nullptr);

  // Runs the question modally over `parent` and answers its result.
  static int Ask(std::string_view text, QWidget* parent = nullptr);

  QPlainTextEdit* Message() const { return message_; }
  QPushButton* OverwriteButton() const { return overwrite_; }
  QPushButton* AppendButton() const { return append_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  QPlainTextEdit* message_;
  QPushButton* overwrite_;
  QPushButton* append_;
  QPushButton* cancel_;
};

}  // namespace qv
