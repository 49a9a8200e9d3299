/*
 * Presents the rules' rows to Qt without keeping a copy: reads go straight to the rules, and
 * changes come back as observer calls that are turned into Qt's begin and end notifications. Each
 * "about to" call must therefore come before the rows change and its partner after. Edits take the
 * other way, as a queued rename, and drags leave as an encoded block.
 */
#include "ui/browser/VariableListModel.h"

#include <QMimeData>
#include <QPersistentModelIndex>
#include <vector>

#include "ui/browser/BrowserImageStrip.h"
#include "ui/rules/shell/BrowserItemRecord.h"

namespace qv {

namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

VariableListModel::VariableListModel(VariableListRules& rules, QObject* parent)
    : QAbstractTableModel(parent), rules_(rules), icons_(BrowserImageStrip::Icons()) {
  rules_.SetObserver(this);
}

// Uses the rules, so they must outlive the model.
VariableListModel::~VariableListModel() { rules_.SetObserver(nullptr); }

void VariableListModel::SetLayout(int multi, int kindMask) {
  // A full reset, because the columns can change too, which the row notifications do not cover.
  beginResetModel();
  rules_.SetLayout(multi, kindMask);
  endResetModel();
}

// A flat table: a valid parent is a cell, and cells have no children.
int VariableListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rules_.RowCount(); }

int VariableListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rules_.ColumnCount();
}

QVariant VariableListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rules_.RowCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return ToQt(rules_.Text(index.row(), index.column()));
    case Qt::DecorationRole:
      if (index.column() != 0) return {};
      // The remainder keeps the index inside the array: an image number equal to kCount shows icon
      // 0.
      return icons_[rules_.RowAt(index.row()).image % browser_image::kCount];
    default:
      return {};
  }
}

QVariant VariableListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  switch (role) {
    case Qt::DisplayRole:
      return ToQt(rules_.ColumnTitle(section));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
      return {};
  }
}

Qt::ItemFlags VariableListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (rules_.RowAt(index.row()).filled) flags |= Qt::ItemIsDragEnabled;
  // The list's edit triggers, F2 and double-click, open an editor only on cells with this flag.
  if (index.column() == VariableListRules::kNameColumn && rules_.CanEditNames()) flags |= Qt::ItemIsEditable;
  return flags;
}

bool VariableListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || index.column() != VariableListRules::kNameColumn) return false;
  // The rename fills the list anew, which must not happen under the editor that hands
  // the text over: it runs once the edit has ended.
  const QPersistentModelIndex row(index);
  const std::string text = value.toString().toStdString();
  // The persistent index follows its row: if a sort moves row 5 to row 2 first, row 2 is renamed.
  // If a reset comes first, the index is invalid and the rename is dropped. With this as context,
  // a destroyed model cancels the call.
  QMetaObject::invokeMethod(
      this,
      [this, row, text] {
        if (row.isValid()) rules_.Rename(row.row(), text);
      },
      Qt::QueuedConnection);
  // Means the text was accepted, not that the rename has happened.
  return true;
}

QStringList VariableListModel::mimeTypes() const { return {ToQt(kBrowserItemMimeType)}; }

QMimeData* VariableListModel::mimeData(const QModelIndexList& indexes) const {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(indexes.size()));
  // A view's own drag passes one index per cell, so a row can appear here several times; DragData
  // passes one per row.
  for (const QModelIndex& index : indexes) rows.push_back(index.row());
  const std::vector<BrowserItemRecord> records = rules_.DragRecords(rows);
  if (records.empty()) return nullptr;
  const std::vector<std::uint8_t> block = EncodeDragBlock(records);
  auto* data = new QMimeData;
  // QByteArray copies the bytes, so the local block may go; the caller owns the returned object.
  data->setData(ToQt(kBrowserItemMimeType),
                QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
  return data;
}

Qt::DropActions VariableListModel::supportedDragActions() const { return Qt::CopyAction; }

// A reset invalidates persistent indexes, so selection and current row are lost, unlike in a
// reorder.
void VariableListModel::RowsAboutToBeReset() { beginResetModel(); }

void VariableListModel::RowsReset() { endResetModel(); }

void VariableListModel::RowsAboutToBeReordered() {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
}

// newRowOf is indexed by old row: with {2, 0, 1}, an index on row 0 moves to row 2. Rows beyond
// its end become invalid. The indexes must be changed before layoutChanged, when views read them
// again.
void VariableListModel::RowsReordered(std::span<const int> newRowOf) {
  // The selection and the current row go with their rows.
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& index : from) {
    const auto old = static_cast<std::size_t>(index.row());
    to.push_back(old < newRowOf.size() ? createIndex(newRowOf[old], index.column()) : QModelIndex());
  }
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Both ends are inclusive, so one new row at 3 is first 3, last 3.
void VariableListModel::RowsAboutToBeInserted(int first, int last) { beginInsertRows({}, first, last); }

void VariableListModel::RowsInserted() { endInsertRows(); }

void VariableListModel::RowsAboutToBeRemoved(int first, int last) { beginRemoveRows({}, first, last); }

void VariableListModel::RowsRemoved() { endRemoveRows(); }

void VariableListModel::RowChanged(int row) {
  // No roles are named, which tells views that text and picture may both have changed.
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

}  // namespace qv
