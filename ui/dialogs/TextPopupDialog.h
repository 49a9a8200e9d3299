#pragma once

#include <QDialog>
#include <string>
#include <string_view>

class QPlainTextEdit;

namespace qv {

// A text shown until the user acknowledges it in any way: the window is filled by the
// read-only text, and the first key press or mouse click, wherever it falls, closes it.
// Runs modally; its result is always 0.
class CTextPopupDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CTextPopupDialog(QWidget* parent = nullptr);

  // The text to show, set before the dialog runs; CR LF line ends are shown as lines.
  void SetText(std::string_view text);
  const std::string& Text() const { return text_; }
  QPlainTextEdit* TextEdit() const { return edit_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::string text_;
  QPlainTextEdit* edit_;
};

}  // namespace qv
