#include "ui/browser/TestTreeCtrl.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>
#include <string_view>
#include <utility>

#include "app/QvDoc.h"
#include "ui/data/AddMleScoresDialog.h"
#include "ui/data/NewVariableNameDialog.h"
#include "ui/data/ScoreConversionDialog.h"
#include "ui/dialogs/SelectOutputDialog.h"
#include "ui/rules/browser/TestTreeTexts.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace {

QString MimeType() { return ToQt(kBrowserItemMimeType); }

// The pictures of the three levels, drawn once per tree at one and at two times their
// size: a closed booklet for a test, a sheet of lines for a subtest, a marked answer
// circle for an item.
enum class Picture { kTest, kSubtest, kItem };

QPixmap Draw(Picture picture, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 16.0, size / 16.0);
  switch (picture) {
    case Picture::kTest: {
      painter.setPen(QPen(QColor(20, 40, 110), 1.0));
      painter.setBrush(QColor(45, 85, 185));
      painter.drawRoundedRect(QRectF(2.5, 1.5, 11, 13), 1.5, 1.5);
      // The spine and the pages' edge.
      painter.setPen(QPen(QColor(235, 240, 255), 1.2));
      painter.drawLine(QPointF(5, 2), QPointF(5, 14));
      painter.drawLine(QPointF(7, 5), QPointF(11.5, 5));
      painter.drawLine(QPointF(7, 7.5), QPointF(11.5, 7.5));
      break;
    }
    case Picture::kSubtest: {
      painter.setPen(QPen(QColor(30, 105, 45), 1.0));
      painter.setBrush(QColor(225, 245, 225));
      painter.drawRect(QRectF(2.5, 1.5, 11, 13));
      painter.setPen(QPen(QColor(40, 140, 60), 1.4));
      for (const double y : {4.5, 7.5, 10.5}) painter.drawLine(QPointF(4.5, y), QPointF(11.5, y));
      break;
    }
    case Picture::kItem: {
      painter.setPen(QPen(QColor(160, 80, 0), 1.0));
      painter.setBrush(QColor(245, 160, 40));
      painter.drawEllipse(QRectF(3, 3, 10, 10));
      // A tick.
      QPainterPath tick;
      tick.moveTo(5.5, 8.2);
      tick.lineTo(7.3, 10.0);
      tick.lineTo(10.6, 5.8);
      painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(tick);
      break;
    }
  }
  return pixmap;
}

QIcon MakeIcon(Picture picture) {
  QIcon icon;
  for (const int size : {16, 32}) {
    const QPixmap pixmap = Draw(picture, size);
    // A selected item shows the same picture as the others.
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Selected);
  }
  return icon;
}

}  // namespace

TestTreeCtrl::TestTreeCtrl(Services services, QWidget* parent)
    : QTreeWidget(parent),
      s_(std::move(services)),
      rules_(TestTreeRules::Services{s_.document, s_.scheduler, s_.prompter, s_.chooser,
                                     [this] { PostDatabaseChanged(); }},
             MakeDialogs()),
      testIcon_(MakeIcon(Picture::kTest)),
      subtestIcon_(MakeIcon(Picture::kSubtest)),
      itemIcon_(MakeIcon(Picture::kItem)) {
  setColumnCount(1);
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setIconSize(QSize(16, 16));
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::CopyAction);
}

TestTreeCtrl::~TestTreeCtrl() = default;

TestTreeRules::Dialogs TestTreeCtrl::MakeDialogs() {
  TestTreeRules::Dialogs dialogs;
  // The curve options sheet and the figure window come with the chart windows; until then
  // their commands say so.
  dialogs.mleScores = [this]() -> std::optional<MleScoresChoice> {
    AddMleScoresDialog dialog(s_.prompter, this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Choice();
  };
  dialogs.variableName = [this]() -> std::optional<VariableNameChoice> {
    NewVariableNameDialog dialog(NewVariableNameDialog::Form::kNameAndLabel, s_.prompter, this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Choice();
  };
  dialogs.conversion = [this]() -> std::optional<ConversionChoice> {
    ScoreConversionDialog dialog(s_.channels, s_.prompter, this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Choice();
  };
  if (s_.channels != nullptr) {
    dialogs.selectOutput = [this]() -> std::optional<int> {
      CSelectOutputDialog dialog(*s_.channels, this);
      if (dialog.exec() != QDialog::Accepted) return std::nullopt;
      return dialog.GetChannel();
    };
  }
  return dialogs;
}

void TestTreeCtrl::PostDatabaseChanged() {
  // As the tree has always done, the refresh is posted: the browser fills the tree again
  // once the command has returned, never under it.
  CQvDoc* document = &s_.document;
  QTimer::singleShot(0, this, [document] {
    document->SetModifiedFlag();
    document->UpdateAllViews();
  });
}

void TestTreeCtrl::Fill(CEADDatabase* database) {
  rules_.SetDatabase(database);
  Clear();
  for (const TestTreeNode& node : rules_.Nodes()) AddNode(node, nullptr);
}

void TestTreeCtrl::Clear() {
  QTreeWidget::clear();
  entries_.clear();
}

void TestTreeCtrl::AddNode(const TestTreeNode& node, QTreeWidgetItem* parent) {
  auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setText(0, QString::fromStdString(node.record.name));
  item->setIcon(0, node.image == kTreeTestImage      ? testIcon_
                   : node.image == kTreeSubtestImage ? subtestIcon_
                                                     : itemIcon_);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
  item->setData(0, Qt::UserRole, static_cast<int>(entries_.size()));
  entries_.push_back(Entry{node.record, SelectionOf(node)});
  for (const TestTreeNode& child : node.children) AddNode(child, item);
}

const TestTreeCtrl::Entry* TestTreeCtrl::EntryOf(const QTreeWidgetItem* item) const {
  if (item == nullptr) return nullptr;
  bool ok = false;
  const int index = item->data(0, Qt::UserRole).toInt(&ok);
  if (!ok || index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return nullptr;
  return &entries_[static_cast<std::size_t>(index)];
}

bool TestTreeCtrl::GetSelectedTestOrSubtest(int& testId, int& subtestId) const {
  const Entry* entry = EntryOf(currentItem());
  if (entry == nullptr || entry->record.kind == BrowserItemRecord::kItemVariable) return false;
  testId = entry->selection.testId;
  subtestId = entry->selection.subtestId;
  return true;
}

std::unique_ptr<QMenu> TestTreeCtrl::ContextMenuFor(QTreeWidgetItem* item) {
  const Entry* entry = EntryOf(item);
  if (entry == nullptr) return nullptr;
  const std::vector<TreeMenuEntry> entries = TestTreeMenu(entry->record.kind);
  if (entries.empty()) return nullptr;
  auto menu = std::make_unique<QMenu>(this);
  for (const TreeMenuEntry& e : entries) {
    if (e.separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(ToQt(e.text));
    action->setData(e.id);
    action->setEnabled(e.enabled);
  }
  return menu;
}

void TestTreeCtrl::RunCommand(int id) {
  const Entry* entry = EntryOf(currentItem());
  // The command may fill the tree again; it works on a copy of what is selected.
  const TreeSelection selection = entry != nullptr ? entry->selection : TreeSelection{};
  rules_.OnCommand(id, selection);
}

void TestTreeCtrl::EditItem(int variableIndex) {
  CEADDatabase* database = rules_.GetDatabase();
  if (database == nullptr) return;
  if (!s_.editMetadata) {
    rules_.SayNotBuilt(test_tree_texts::kEditMetadata);
    return;
  }
  s_.editMetadata(*database, variableIndex);
  Fill(database);
}

void TestTreeCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) {
    QTreeWidget::mousePressEvent(event);
    return;
  }
  // The right button selects what it is pressed on, or nothing; the menu or the sheet
  // comes with the context menu request that follows.
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  if (item == nullptr) {
    clearSelection();
    setCurrentItem(nullptr);
  } else {
    setCurrentItem(item);
  }
  event->accept();
}

void TestTreeCtrl::contextMenuEvent(QContextMenuEvent* event) {
  // From the mouse, the item under the pointer (in the viewport's coordinates); from the
  // keyboard, the selected one.
  QTreeWidgetItem* item = event->reason() == QContextMenuEvent::Mouse ? itemAt(event->pos()) : currentItem();
  event->accept();
  if (item == nullptr) {
    clearSelection();
    setCurrentItem(nullptr);
    return;
  }
  setCurrentItem(item);
  const Entry* entry = EntryOf(item);
  if (entry == nullptr) return;
  if (entry->record.kind == BrowserItemRecord::kItemVariable) {
    EditItem(entry->selection.variableIndex);
    return;
  }
  std::unique_ptr<QMenu> menu = ContextMenuFor(item);
  if (!menu) return;
  const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                 : viewport()->mapToGlobal(visualItemRect(item).center());
  if (QAction* chosen = menu->exec(at); chosen != nullptr && chosen->data().isValid()) RunCommand(chosen->data().toInt());
}

QStringList TestTreeCtrl::mimeTypes() const { return {MimeType()}; }

QMimeData* TestTreeCtrl::mimeData(const QList<QTreeWidgetItem*>& items) const {
  const Entry* entry = items.isEmpty() ? nullptr : EntryOf(items.front());
  if (entry == nullptr) return nullptr;
  const std::vector<std::uint8_t> block = EncodeDragBlock(std::span<const BrowserItemRecord>(&entry->record, 1));
  auto* data = new QMimeData;
  data->setData(MimeType(),
                QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
  return data;
}

// What the tree's items may be dragged with: they are copied, never moved out of it.
Qt::DropActions TestTreeCtrl::supportedDropActions() const { return Qt::CopyAction; }

void TestTreeCtrl::startDrag(Qt::DropActions) {
  // The dragged item is the one the button went down on, which the press made current.
  QTreeWidgetItem* item = currentItem();
  if (item == nullptr) return;
  QMimeData* data = mimeData({item});
  if (data == nullptr) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->setPixmap(item->icon(0).pixmap(iconSize()));
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

}  // namespace qv
