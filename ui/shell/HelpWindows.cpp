#include "ui/shell/HelpWindows.h"

#include <QVariant>
#include <QWidget>

namespace qv {

namespace {
constexpr const char* kHelpIdProperty = "qvContextHelpId";
}  // namespace

void SetContextHelpId(QWidget* window, int id) {
  if (window != nullptr) window->setProperty(kHelpIdProperty, id);
}

int GetContextHelpId(const QWidget* window) {
  return window != nullptr ? window->property(kHelpIdProperty).toInt() : 0;
}

int QtHelpWindowChain::GetContextHelpId(Handle window) const {
  return qv::GetContextHelpId(static_cast<const QWidget*>(window));
}

HelpWindowChain::Handle QtHelpWindowChain::GetParentWindow(Handle window) const {
  return static_cast<const QWidget*>(window)->parentWidget();
}

int FindContextHelpId(const QWidget* window, const QWidget* mainWindow) {
  return FindContextHelpId(QtHelpWindowChain(), window, mainWindow);
}

}  // namespace qv
