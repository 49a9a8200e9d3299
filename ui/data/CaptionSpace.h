#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QWidget>

namespace qv {

// Makes the dialog at least as wide as its caption needs in the window frame's bold
// title with the frame's buttons beside it, so that the caption is never cut short: an
// empty row of that width at the foot of the dialog's grid.
inline void KeepCaptionWhole(QWidget& dialog, QGridLayout& layout) {
  QFont bold = dialog.font();
  bold.setBold(true);
  const QMargins margins = layout.contentsMargins();
  const int width = QFontMetrics(bold).horizontalAdvance(dialog.windowTitle()) + 130 - margins.left() - margins.right();
  layout.addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), layout.rowCount(), 0, 1, -1);
}

}  // namespace qv
