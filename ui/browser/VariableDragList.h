#pragma once

#include "ui/browser/VariableListCtrl.h"

class QMimeData;

namespace qv {

// The browser's variable list as a drag source: pressing on a selected row and moving
// drags the selected rows' records, in row order, as one drag block under the browser's
// MIME type, which the parameter sheets' and data dialogs' lists take. The drag offers
// copying only: the browser keeps its variables.
class VariableDragList : public VariableListCtrl {
  Q_OBJECT

 public:
  explicit VariableDragList(VariableListRules::Services services, QWidget* parent = nullptr);

  // The data a drag of the selected rows carries; null with no row selected.
  std::unique_ptr<QMimeData> DragData() const;

 protected:
  void startDrag(Qt::DropActions supportedActions) override;
};

}  // namespace qv
