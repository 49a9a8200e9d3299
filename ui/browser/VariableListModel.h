#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <array>

#include "ui/rules/browser/VariableListRules.h"

namespace qv {

// The rows of a variable list's rules as a Qt table: each row's four texts, its picture
// by kind, its name editable in place where the list shows a database, and the records of
// dragged rows as a drag block under the browser's MIME type, offered for copying only.
// Every change of the rules' rows reaches the views through it; a view never rebuilds
// widgets per row.
class VariableListModel : public QAbstractTableModel, private VariableListObserver {
  Q_OBJECT

 public:
  explicit VariableListModel(VariableListRules& rules, QObject* parent = nullptr);
  ~VariableListModel() override;

  VariableListRules& Rules() { return rules_; }
  // Sets the rules' layout, whose columns the views then show.
  void SetLayout(int multi, int kindMask);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // A finished in-place edit of a name: the rules' rename, once control is back in the
  // event loop.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  QStringList mimeTypes() const override;
  // The drag block of the rows the indexes lie in; null when none of them carries a record.
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;

 private:
  void RowsAboutToBeReset() override;
  void RowsReset() override;
  void RowsAboutToBeReordered() override;
  void RowsReordered(std::span<const int> newRowOf) override;
  void RowsAboutToBeInserted(int first, int last) override;
  void RowsInserted() override;
  void RowsAboutToBeRemoved(int first, int last) override;
  void RowsRemoved() override;
  void RowChanged(int row) override;

  VariableListRules& rules_;
  std::array<QIcon, browser_image::kCount> icons_;
};

}  // namespace qv
