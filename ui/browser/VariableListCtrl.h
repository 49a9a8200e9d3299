#pragma once

#include <QTableView>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/browser/VariableListModel.h"
#include "ui/rules/browser/VariableListRules.h"

class QMenu;

namespace qv {

class CEADDatabase;

// A list of the variables of an analysis database, one row each, over its Qt-free rules:
// the name, description, type and format columns with a picture by kind, sorting by a
// click on a column's heading, renaming in place (F2 or a double-click on the name),
// several rows selected at once, the Delete key, and the context menu whose commands edit
// the dataset.
class VariableListCtrl : public QTableView {
  Q_OBJECT

 public:
  VariableListCtrl(VariableListRules::Services services, QWidget* parent = nullptr);
  ~VariableListCtrl() override;

  VariableListRules& Rules() { return rules_; }
  VariableListModel& Model() { return *model_; }

  // Several rows or one, and the kinds the list holds; the columns follow.
  void SetLayout(int multi, int kindMask);
  int FillFromDatabase(CEADDatabase* database, int filterMask);
  void Detach();
  void SetEditing(bool on) { rules_.SetEditing(on); }

  // Deselects every row, searches (VariableListRules::Search) and selects the row found,
  // scrolled to the top. The row found, -1 for none.
  int Search(std::string_view text, bool continueAfterLastHit);
  // Scrolls so that the row is the top row where the rows below it allow.
  void ScrollToRow(int row);
  // The top row in view, -1 when the list is empty.
  int TopRow() const;
  // The selected rows, in row order.
  std::vector<int> SelectedRows() const;
  // The Delete command for each selected row (the Delete key).
  void DeleteSelected();

  // A right click at the point of the viewport: the row along the click becomes the only
  // selected row and the clicked row; then the context menu with its commands enabled as
  // the rules say, or null when no menu opens there.
  std::unique_ptr<QMenu> MakeContextMenu(const QPoint& at);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void SortByColumn(int column);
  void FitColumns();

  VariableListRules rules_;
  VariableListModel* model_ = nullptr;
};

}  // namespace qv
