#include "ui/browser/VariableListCtrl.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "ui/browser/BrowserImageStrip.h"

namespace qv {

namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The column widths of the list's layout are given for a font whose characters are six
// pixels wide on average.
constexpr double kLayoutCharWidth = 6.0;

}  // namespace

VariableListCtrl::VariableListCtrl(VariableListRules::Services services, QWidget* parent)
    : QTableView(parent), rules_(std::move(services)) {
  model_ = new VariableListModel(rules_, this);
  setModel(model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
  setShowGrid(false);
  setWordWrap(false);
  setTabKeyNavigation(false);
  setIconSize(QSize(BrowserImageStrip::kSize, BrowserImageStrip::kSize));
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Every row is one line of the same height, so the rows cost nothing to lay out, however
  // many there are.
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(std::max(fontMetrics().height(), BrowserImageStrip::kSize) + 4);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &VariableListCtrl::SortByColumn);
}

VariableListCtrl::~VariableListCtrl() {
  // The model goes before the rules it observes.
  setModel(nullptr);
  delete model_;
}

void VariableListCtrl::SetLayout(int multi, int kindMask) {
  model_->SetLayout(multi, kindMask);
  FitColumns();
}

void VariableListCtrl::FitColumns() {
  const double scale = std::max(1.0, fontMetrics().averageCharWidth() / kLayoutCharWidth);
  const QFontMetrics heading(horizontalHeader()->font());
  for (int c = 0; c < rules_.ColumnCount(); ++c) {
    // A heading is never cut, its sort arrow beside it; the first column also holds the
    // picture.
    int width = static_cast<int>(std::lround(rules_.ColumnWidth(c) * scale));
    width = std::max(width, heading.horizontalAdvance(ToQt(rules_.ColumnTitle(c))) + 2 * heading.height() + 8);
    if (c == 0) width = std::max(width, BrowserImageStrip::kSize + 8 + fontMetrics().horizontalAdvance(QLatin1Char('M')) * 8);
    setColumnWidth(c, width);
  }
}

int VariableListCtrl::FillFromDatabase(CEADDatabase* database, int filterMask) {
  // A fill lists the variables in their order: no column is sorted any more.
  horizontalHeader()->setSortIndicatorShown(false);
  return rules_.FillFromDatabase(database, filterMask);
}

void VariableListCtrl::Detach() {
  horizontalHeader()->setSortIndicatorShown(false);
  rules_.Detach();
}

void VariableListCtrl::SortByColumn(int column) {
  rules_.SortByColumn(column);
  horizontalHeader()->setSortIndicator(column, rules_.SortState().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  horizontalHeader()->setSortIndicatorShown(true);
}

int VariableListCtrl::Search(std::string_view text, bool continueAfterLastHit) {
  selectionModel()->clearSelection();
  const int hit = rules_.Search(text, continueAfterLastHit);
  if (hit >= 0) {
    selectionModel()->setCurrentIndex(model_->index(hit, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ScrollToRow(hit);
  }
  return hit;
}

void VariableListCtrl::ScrollToRow(int row) {
  if (row < 0 || row >= rules_.RowCount()) return;
  scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtTop);
}

int VariableListCtrl::TopRow() const { return rowAt(0); }

std::vector<int> VariableListCtrl::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void VariableListCtrl::DeleteSelected() { rules_.DeleteSelected(SelectedRows()); }

std::unique_ptr<QMenu> VariableListCtrl::MakeContextMenu(const QPoint& at) {
  // Anywhere along a row hits it.
  const int row = rowAt(at.y());
  selectionModel()->clearSelection();
  if (row >= 0) {
    selectionModel()->setCurrentIndex(model_->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  std::vector<int> widths;
  for (int c = 0; c < model_->columnCount(); ++c) widths.push_back(columnWidth(c));
  if (!rules_.OpensContextMenuAt(row, at.x() + horizontalOffset(), widths)) return nullptr;
  auto menu = std::make_unique<QMenu>();
  menu->setObjectName(QStringLiteral("variableListMenu"));
  for (const VariableListMenuEntry& entry : VariableListMenu()) {
    QAction* action = menu->addAction(ToQt(entry.text));
    action->setData(entry.id);
    action->setEnabled(rules_.IsCommandEnabled(entry.id));
  }
  return menu;
}

void VariableListCtrl::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    event->accept();
    const std::unique_ptr<QMenu> menu = MakeContextMenu(at);
    if (menu == nullptr) return;
    // The command runs once the menu has closed.
    if (const QAction* chosen = menu->exec(event->globalPosition().toPoint())) rules_.OnCommand(chosen->data().toInt());
    return;
  }
  if (event->button() == Qt::LeftButton) rules_.SetClickedRow(rowAt(at.y()));
  QTableView::mousePressEvent(event);
}

void VariableListCtrl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    DeleteSelected();
  }
  QTableView::keyPressEvent(event);
}

void VariableListCtrl::contextMenuEvent(QContextMenuEvent* event) {
  // The menu opens on the right button's press, where the click also chose its row.
  event->accept();
}

}  // namespace qv
