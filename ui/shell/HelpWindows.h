#pragma once

#include "app/HelpRouting.h"

class QWidget;

namespace qv {

// The context help id of a window, kept as the widget's "qvContextHelpId" property; 0
// when none is set.
void SetContextHelpId(QWidget* window, int id);
int GetContextHelpId(const QWidget* window);

// The widgets' own parent chain, for the help routing's walk.
class QtHelpWindowChain : public HelpWindowChain {
 public:
  int GetContextHelpId(Handle window) const override;
  Handle GetParentWindow(Handle window) const override;
};

// The context help id that applies to a widget: its own, else its parents' up to and
// including the main window; the main window's when no widget is given.
int FindContextHelpId(const QWidget* window, const QWidget* mainWindow);

}  // namespace qv
