/*
 * Shows the rows of a VariableListRules in a table and takes browser items dropped on it. While a
 * drag is over the list, Takes decodes its data and checks the first record's kind against the
 * accept mask; a drop repeats that check and passes the records to the handler. The model is built
 * on rules owned elsewhere, so DetachRules has to run before those rules are destroyed if they go
 * first.
 */
#include "ui/data/VariableDropListCtrl.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "ui/browser/BrowserImageStrip.h"
#include "ui/browser/VariableListModel.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace {

// The records a drag offers; nothing when it offers none of ours or they do not read.
std::optional<std::vector<BrowserItemRecord>> DraggedRecords(const QMimeData* data) {
  const QString type = ToQt(kBrowserItemMimeType);
  if (data == nullptr || !data->hasFormat(type)) return std::nullopt;
  const QByteArray bytes = data->data(type);
  return DecodeDragBlock(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   static_cast<std::size_t>(bytes.size())));
}

// The column widths of the list's layout are given for characters six pixels wide.
constexpr double kLayoutCharWidth = 6.0;

}  // namespace

VariableDropListCtrl::VariableDropListCtrl(VariableListRules& rules, int acceptMask, QWidget* parent)
    : QTableView(parent), rules_(rules), acceptMask_(acceptMask) {
  model_ = new VariableListModel(rules_, this);
  setModel(model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setTabKeyNavigation(false);
  setIconSize(QSize(BrowserImageStrip::kSize, BrowserImageStrip::kSize));
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setDropIndicatorShown(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(std::max(fontMetrics().height(), BrowserImageStrip::kSize) + 4);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FitColumns();
}

VariableDropListCtrl::~VariableDropListCtrl() { DetachRules(); }

void VariableDropListCtrl::DetachRules() {
  // Makes a second call do nothing: the destructor comes here even when the owner has already
  // detached.
  if (model_ == nullptr) return;
  // The view drops the model before it is deleted. Clearing model_ and dropped_ then makes Takes
  // refuse drags, the Delete key go to the base class and a drop reach no handler.
  setModel(nullptr);
  delete model_;
  model_ = nullptr;
  dropped_ = nullptr;
}

void VariableDropListCtrl::FitColumns() {
  // Widths grow with the font but never shrink: an average character of 9 pixels gives 1.5 and
  // turns a width of 100 into 150, while one of 5 pixels still gives 1.0.
  const double scale = std::max(1.0, fontMetrics().averageCharWidth() / kLayoutCharWidth);
  const QFontMetrics heading(horizontalHeader()->font());
  for (int c = 0; c < rules_.ColumnCount(); ++c) {
    int width = static_cast<int>(std::lround(rules_.ColumnWidth(c) * scale));
    // A title too long for its column wins over the layout's width; the heading's height plus 8
    // pixels is room beside the text.
    width = std::max(width, heading.horizontalAdvance(ToQt(rules_.ColumnTitle(c))) + heading.height() + 8);
    setColumnWidth(c, width);
  }
}

bool VariableDropListCtrl::Takes(const QDropEvent& event) const {
  if (model_ == nullptr) return false;
  const std::optional<std::vector<BrowserItemRecord>> records = DraggedRecords(event.mimeData());
  return records && !records->empty() && AcceptsKind(acceptMask_, records->front().kind);
}

void VariableDropListCtrl::dragEnterEvent(QDragEnterEvent* event) {
  if (Takes(*event)) {
    // A copy is reported whatever the source proposed, so that a source which deletes what it
    // moved keeps its items.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void VariableDropListCtrl::dragMoveEvent(QDragMoveEvent* event) {
  if (Takes(*event)) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void VariableDropListCtrl::dropEvent(QDropEvent* event) {
  const std::optional<std::vector<BrowserItemRecord>> records = DraggedRecords(event->mimeData());
  if (!records || records->empty() || !AcceptsKind(acceptMask_, records->front().kind)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  if (dropped_) dropped_(*records);
}

void VariableDropListCtrl::keyPressEvent(QKeyEvent* event) {
  // The keypad's Delete counts as well, so its modifier is masked out; Shift+Delete and the like
  // go to the base class.
  if (model_ != nullptr && event->key() == Qt::Key_Delete && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
    rules_.DeleteSelected(rows);
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace qv
