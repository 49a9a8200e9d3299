#pragma once

#include <QDialog>
#include <functional>
#include <string_view>

class QPlainTextEdit;
class QPushButton;

namespace qv {

// The window of the current run: its status text, last line in view, and a Cancel
// button. It is not modal, so the rest of the program stays usable while the run works.
// It only shows what it is given; the Cancel button (and the window's close request)
// is handed to the scheduler, which asks the question and decides.
class RunProgressDialog : public QDialog {
  Q_OBJECT

 public:
  RunProgressDialog(std::string_view title, std::function<void()> onCancel, QWidget* parent = nullptr);

  // Shows the whole status text (line breaks as the run writes them).
  void SetStatusText(std::string_view text);
  QString StatusText() const;
  QPushButton* CancelButton() const { return cancel_; }

 public slots:
  // Escape and the title bar's close button mean Cancel as well; the window stays until
  // the scheduler closes it.
  void reject() override;

 private:
  std::function<void()> onCancel_;
  QPlainTextEdit* text_;
  QPushButton* cancel_;
};

}  // namespace qv
