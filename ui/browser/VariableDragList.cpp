#include "ui/browser/VariableDragList.h"

#include <QMimeData>

namespace qv {

VariableDragList::VariableDragList(VariableListRules::Services services, QWidget* parent)
    : VariableListCtrl(std::move(services), parent) {
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::CopyAction);
}

std::unique_ptr<QMimeData> VariableDragList::DragData() const {
  return std::unique_ptr<QMimeData>(model()->mimeData(selectionModel()->selectedRows()));
}

void VariableDragList::startDrag(Qt::DropActions supportedActions) {
  // Whatever the view would allow, a browser item is only ever copied.
  VariableListCtrl::startDrag(supportedActions & Qt::CopyAction);
}

}  // namespace qv
