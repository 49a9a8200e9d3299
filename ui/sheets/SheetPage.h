#pragma once

#include <QString>
#include <QWidget>

namespace qv {

// One page of a parameter sheet. The sheet shows its pages as tabs and asks the page it
// leaves whether it may be left (a page whose fields do not check refuses, and the sheet
// stays on it); the page it enters is told so.
class SheetPage : public QWidget {
 public:
  using QWidget::QWidget;

  // The tab's text.
  virtual QString PageTitle() const = 0;
  // The page has become the sheet's current page.
  virtual void OnSetActive() {}
  // The page is being left, also by the sheet's OK: store what the page holds. False when
  // a field does not check (the page has said so): the sheet stays on the page.
  virtual bool OnKillActive() { return true; }
  // The context help id the sheet takes while this page is current; 0 for the
  // procedure's own.
  virtual int HelpIdWhileActive() const { return 0; }
};

}  // namespace qv
