#pragma once

// Clicks in the list of the specification file browser as a mouse makes them, for the
// browser's own tests and for the tests that open saved specifications through it.

#include <QModelIndex>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>

namespace qv::test {

// Where the check box of a row is drawn, found the way the list's delegate finds it.
inline QRect CheckBoxRect(QTreeView& view, int row) {
  const QModelIndex index = view.model()->index(row, 0);
  QStyleOptionViewItem option;
  option.initFrom(view.viewport());
  option.rect = view.visualRect(index);
  option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration |
                    QStyleOptionViewItem::HasDisplay;
  option.decorationSize = view.iconSize();
  option.text = index.data().toString();
  option.checkState = Qt::Unchecked;
  return view.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &view);
}

// A left click in the middle of the row's check box.
inline void ClickRowCheckBox(QTreeView& view, int row) {
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, CheckBoxRect(view, row).center());
}

}  // namespace qv::test
