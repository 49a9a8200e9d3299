#pragma once

#include <QTableView>
#include <functional>
#include <span>

#include "ui/rules/browser/VariableListRules.h"
#include "ui/rules/shell/BrowserItemRecord.h"

namespace qv {

class VariableListModel;

// A list of chosen variables (or tests and subtests) of a data dialog: a view over rules the
// dialog owns, not bound to a database, that takes dragged browser items of the kinds its
// accept mask names and hands every record of a drop to the dialog. A drag whose first item
// is of another kind is refused while it is over the list. The Delete key takes the selected
// rows out of the list.
class VariableDropListCtrl : public QTableView {
  Q_OBJECT

 public:
  using DropHandler = std::function<void(std::span<const BrowserItemRecord>)>;

  VariableDropListCtrl(VariableListRules& rules, int acceptMask, QWidget* parent = nullptr);
  ~VariableDropListCtrl() override;

  void SetDropHandler(DropHandler handler) { dropped_ = std::move(handler); }
  int AcceptMask() const { return acceptMask_; }
  VariableListRules& Rules() { return rules_; }

  // Fits the columns to the rules' layout.
  void FitColumns();
  // Lets go of the rules, which may go before the list does; the list shows nothing then.
  void DetachRules();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Whether the drag offers browser items whose first kind the list takes.
  bool Takes(const QDropEvent& event) const;

  VariableListRules& rules_;
  VariableListModel* model_ = nullptr;
  int acceptMask_;
  DropHandler dropped_;
};

}  // namespace qv
