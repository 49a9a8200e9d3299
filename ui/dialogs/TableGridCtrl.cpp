#include "ui/dialogs/TableGridCtrl.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui/rules/dialogs/TableGridRules.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace {

QColor ColorOf(std::uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | rgb)); }

}  // namespace

// The grid's cells: each cell of a row sits at the first view column of its span.
class TableGridCtrl::Model : public QAbstractTableModel {
 public:
  explicit Model(QObject* parent) : QAbstractTableModel(parent) {}
  void Reset(TableGridRules* rules) {
    beginResetModel();
    rules_ = rules;
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() || rules_ == nullptr ? 0 : rules_->GetRowCount();
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() || rules_ == nullptr ? 0 : rules_->GetColumnCount();
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (rules_ == nullptr || !index.isValid()) return {};
    const int cell = rules_->GetCellAtColumn(index.row(), index.column());
    if (cell < 0 || rules_->GetColumnSpan(index.row(), cell).first != index.column()) return {};
    switch (role) {
      case Qt::DisplayRole:
        return ToQt(rules_->GetCellText(index.row(), cell)).trimmed();
      case Qt::BackgroundRole:
        return ColorOf(rules_->GetCellColors(index.row(), cell).background);
      case Qt::ForegroundRole:
        return ColorOf(rules_->GetCellColors(index.row(), cell).text);
      default:
        return {};
    }
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
  }
  void Changed() {
    if (rowCount() > 0 && columnCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  }

 private:
  TableGridRules* rules_ = nullptr;
};

// Fills each cell with its colours, frames chosen cells in blue and etches a line under
// the hover row.
class TableGridCtrl::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(TableGridCtrl& grid) : QStyledItemDelegate(&grid), grid_(grid) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    TableGridRules* rules = grid_.Rules();
    painter->save();
    painter->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
    painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
    const QRect text = option.rect.adjusted(3, 0, -3, 0);
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
    const int cell = rules != nullptr ? rules->GetCellAtColumn(index.row(), index.column()) : -1;
    if (cell >= 0 && rules->IsSelectedCell(index.row(), cell)) {
      painter->setPen(QPen(QColor(0, 0, 255), 1));
      painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    if (rules != nullptr && index.row() == rules->GetHoverRow()) {
      painter->setPen(QColor(128, 128, 128));
      painter->drawLine(option.rect.bottomLeft() + QPoint(0, -1), option.rect.bottomRight() + QPoint(0, -1));
      painter->setPen(QColor(255, 255, 255));
      painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    }
    painter->restore();
  }

 private:
  TableGridCtrl& grid_;
};

TableGridCtrl::TableGridCtrl(QWidget* parent) : QTableView(parent), model_(new Model(this)) {
  setModel(model_);
  setItemDelegate(new Delegate(*this));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setMouseTracking(true);
  setWordWrap(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

TableGridCtrl::~TableGridCtrl() = default;

void TableGridCtrl::SetRules(TableGridRules* rules) {
  rules_ = rules;
  clearSpans();
  model_->Reset(rules);
  if (rules_ == nullptr) return;
  for (int r = 0; r < rules_->GetRowCount(); ++r) {
    if (rules_->FillsEveryColumn(r)) continue;
    for (int c = 0; c < rules_->GetCellCount(r); ++c) {
      const GridColumnSpan span = rules_->GetColumnSpan(r, c);
      if (span.count > 1) setSpan(r, span.first, 1, span.count);
    }
  }
  // Columns as wide as the cells that fill them; title and note rows do not widen them.
  for (int c = 0; c < rules_->GetColumnCount(); ++c) {
    int width = 40;
    for (int r = 0; r < rules_->GetRowCount(); ++r) {
      if (!rules_->FillsEveryColumn(r)) continue;
      width = std::max(width, fontMetrics().horizontalAdvance(model_->index(r, c).data().toString()) + 12);
    }
    setColumnWidth(c, width);
  }
}

QModelIndex TableGridCtrl::IndexOfCell(int row, int cell) const {
  if (rules_ == nullptr) return {};
  return model_->index(row, rules_->GetColumnSpan(row, cell).first);
}

std::pair<int, int> TableGridCtrl::CellAt(const QPoint& point) const {
  const QModelIndex index = indexAt(point);
  if (rules_ == nullptr || !index.isValid()) return {-1, -1};
  return {index.row(), rules_->GetCellAtColumn(index.row(), index.column())};
}

void TableGridCtrl::SetHoverRow(int row) {
  if (rules_ == nullptr || rules_->GetHoverRow() == row) return;
  rules_->SetHoverRow(row);
  viewport()->update();
}

void TableGridCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || rules_ == nullptr) {
    QTableView::mousePressEvent(event);
    return;
  }
  const auto [row, cell] = CellAt(event->position().toPoint());
  if (rules_->Click(row, cell)) {
    model_->Changed();
    viewport()->update();
    if (clicked_) clicked_();
  }
}

void TableGridCtrl::mouseMoveEvent(QMouseEvent* event) {
  QTableView::mouseMoveEvent(event);
  const auto [row, cell] = CellAt(event->position().toPoint());
  if (rules_ != nullptr && rules_->IsEstimateCell(row, cell)) {
    viewport()->setCursor(Qt::PointingHandCursor);
    SetHoverRow(row);
  } else {
    viewport()->setCursor(Qt::ArrowCursor);
    SetHoverRow(-1);
  }
}

void TableGridCtrl::leaveEvent(QEvent* event) {
  QTableView::leaveEvent(event);
  SetHoverRow(-1);
}

}  // namespace qv
