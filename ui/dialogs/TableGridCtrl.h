#pragma once

#include <QTableView>
#include <functional>

namespace qv {

class TableGridRules;

// A run's result table shown cell by cell (the T-Tests and Wald Test dialogs' grids):
// a view over the rules' own copy of the table. Rows that fill every column show a cell
// per column; title and note rows share the columns out among their cells. Only
// estimate cells react to the mouse: the hand cursor, a white hover row and a click,
// which goes to the rules; chosen cells are framed in blue.
class TableGridCtrl : public QTableView {
  Q_OBJECT

 public:
  explicit TableGridCtrl(QWidget* parent = nullptr);
  ~TableGridCtrl() override;

  // Shows the rules' table (call again after the rules' table changes). The rules stay
  // the caller's.
  void SetRules(TableGridRules* rules);
  TableGridRules* Rules() const { return rules_; }
  // Runs after every click on an estimate cell.
  void SetClicked(std::function<void()> clicked) { clicked_ = std::move(clicked); }

  // The view's index of a grid cell (its first column when it spans several).
  QModelIndex IndexOfCell(int row, int cell) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  class Model;
  class Delegate;
  // The grid cell under a point: (row, cell), or (-1, -1).
  std::pair<int, int> CellAt(const QPoint& point) const;
  void SetHoverRow(int row);

  TableGridRules* rules_ = nullptr;
  Model* model_;
  std::function<void()> clicked_;
};

}  // namespace qv
