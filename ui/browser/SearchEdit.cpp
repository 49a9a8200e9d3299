/*
 * Calls the stored callback, if set, before QLineEdit's own key-release handling.
 */
#include "ui/browser/SearchEdit.h"

namespace qv {

void SearchEdit::keyReleaseEvent(QKeyEvent* event) {
  if (search_) search_();
  QLineEdit::keyReleaseEvent(event);
}

}  // namespace qv
