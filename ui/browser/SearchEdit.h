#pragma once

#include <QLineEdit>
#include <functional>

namespace qv {

// The browser's search field: every key released in it searches for its whole text from
// the top of the list, so the list follows what is typed.
class SearchEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit SearchEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

  // What a released key does before the field handles it.
  void SetOnKeyRelease(std::function<void()> search) { search_ = std::move(search); }

 protected:
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  std::function<void()> search_;
};

}  // namespace qv
