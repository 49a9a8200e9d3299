#include "ui/shell/RunListPane.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>
#include <vector>

#include "app/FrameMessages.h"
#include "app/RunListControl.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace fmsg = frame_messages;

namespace {

void AddEntries(QMenu& menu, const std::vector<RunMenuEntry>& entries) {
  for (const RunMenuEntry& e : entries) {
    if (e.separator) {
      menu.addSeparator();
    } else if (!e.popup.empty() || e.id == 0) {
      QMenu* sub = menu.addMenu(ToQt(e.text));
      AddEntries(*sub, e.popup);
    } else {
      QAction* action = menu.addAction(ToQt(e.text));
      action->setData(e.id);
      action->setEnabled(e.enabled);
      if (e.checked) {
        action->setCheckable(true);
        action->setChecked(true);
      }
    }
  }
}

}  // namespace

RunListView::RunListView(Kind kind, RunListControl& control, QWidget* parent)
    : QTreeWidget(parent), kind_(kind), control_(control) {
  setColumnCount(2);
  setHeaderLabels({ToQt(fmsg::kModelRunColumn), ToQt(fmsg::kTitleColumn)});
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSortingEnabled(false);
  setUniformRowHeights(true);
  setIconSize(QSize(16, 16));
  header()->setSectionsClickable(false);
  header()->setStretchLastSection(true);
  // The run's short name is narrow; the column is never narrower than its heading.
  const int heading = header()->fontMetrics().horizontalAdvance(ToQt(fmsg::kModelRunColumn)) + 24;
  const int name = 16 + 8 + fontMetrics().horizontalAdvance(QStringLiteral("MMLREG"));
  setColumnWidth(0, std::max({70, heading, name}));
  // The title takes the rest of the pane's width, however wide the pane is; a longer
  // title ends in "..." and shows whole in its tooltip. A fixed wide column would leave
  // an empty stretch to scroll sideways through.
  setTextElideMode(Qt::ElideRight);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int RunListView::Refresh() {
  clear();
  const std::vector<RunRow> rows = kind_ == Kind::kCompleted ? control_.CompletedRows() : control_.PendingRows();
  const QIcon plain = style()->standardIcon(QStyle::SP_FileIcon);
  const QIcon warned = style()->standardIcon(QStyle::SP_MessageBoxWarning);
  for (const RunRow& r : rows) {
    auto* item = new QTreeWidgetItem(this, {ToQt(r.shortName), ToQt(r.title)});
    item->setIcon(0, r.image == kRunWithWarningsImage ? warned : plain);
    item->setToolTip(1, ToQt(r.title));
  }
  return static_cast<int>(rows.size());
}

std::unique_ptr<QMenu> RunListView::ContextMenuFor(int row) {
  if (row < 0) return nullptr;
  const auto index = static_cast<std::size_t>(row);
  const std::vector<RunMenuEntry> entries =
      kind_ == Kind::kCompleted ? control_.CompletedMenu(index) : control_.PendingMenu(index);
  if (entries.empty()) return nullptr;
  auto menu = std::make_unique<QMenu>(this);
  AddEntries(*menu, entries);
  return menu;
}

void RunListView::RunCommand(int row, int id) {
  if (row < 0) return;
  const auto index = static_cast<std::size_t>(row);
  if (kind_ == Kind::kCompleted) {
    control_.OnCompletedCommand(index, id);
  } else {
    control_.OnPendingCommand(index, id);
  }
  // The document refreshes the panes when its lists change; a command that changes
  // only a run (its channel) leaves the rows as they are, so refill once more here.
  Refresh();
}

void RunListView::contextMenuEvent(QContextMenuEvent* event) {
  // Anywhere along a row hits that row; below the last row nothing happens. The event
  // comes from the viewport, in its coordinates.
  QTreeWidgetItem* item = itemAt(QPoint(10, event->pos().y()));
  if (item == nullptr) return;
  const int row = indexOfTopLevelItem(item);
  setCurrentItem(item);
  std::unique_ptr<QMenu> menu = ContextMenuFor(row);
  if (!menu) return;
  if (QAction* chosen = menu->exec(event->globalPos()); chosen != nullptr && chosen->data().isValid()) {
    RunCommand(row, chosen->data().toInt());
  }
}

CQueueForm::CQueueForm(const QString& caption, RunListView::Kind kind, RunListControl& control, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  caption_ = new QLabel(caption, this);
  caption_->setContentsMargins(4, 2, 4, 0);
  QFont bold = caption_->font();
  bold.setBold(true);
  caption_->setFont(bold);
  list_ = new RunListView(kind, control, this);
  layout->addWidget(caption_);
  layout->addWidget(list_, 1);
}

CQueuePane::CQueuePane(RunListControl& control, QWidget* parent) : QSplitter(Qt::Vertical, parent) {
  completed_ = new CQueueForm(ToQt(fmsg::kCompletedRuns), RunListView::Kind::kCompleted, control, this);
  queue_ = new CQueueForm(ToQt(fmsg::kRunQueue), RunListView::Kind::kPending, control, this);
  addWidget(completed_);
  addWidget(queue_);
  setChildrenCollapsible(false);
  // Completed runs take three parts of the height, the queue one.
  setStretchFactor(0, 3);
  setStretchFactor(1, 1);
  setSizes({300, 100});
}

void CQueuePane::RefreshCompleted() { completed_->List()->Refresh(); }
void CQueuePane::RefreshQueue() { queue_->List()->Refresh(); }
int CQueuePane::QueueRowCount() const { return queue_->List()->topLevelItemCount(); }

}  // namespace qv
