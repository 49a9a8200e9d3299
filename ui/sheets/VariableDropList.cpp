#include "ui/sheets/VariableDropList.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSignalBlocker>
#include <span>
#include <vector>

#include "ui/rules/shell/BrowserItemRecord.h"
#include "ui/rules/sheets/SheetTexts.h"
#include "ui/rules/sheets/VariablePickerRules.h"
#include "ui/sheets/VariablePickerDialog.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace {

const QString& MimeType() {
  static const QString type = ToQt(kBrowserItemMimeType);
  return type;
}

// The records a drag offers; nothing when it offers none of ours or they do not read.
std::optional<std::vector<BrowserItemRecord>> DraggedRecords(const QMimeData* data) {
  if (data == nullptr || !data->hasFormat(MimeType())) return std::nullopt;
  const QByteArray bytes = data->data(MimeType());
  return DecodeDragBlock(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   static_cast<std::size_t>(bytes.size())));
}

Qt::DropAction ActionFor(const QDropEvent& event) {
  return (event.modifiers() & Qt::ControlModifier) != 0 ? Qt::CopyAction : Qt::MoveAction;
}

constexpr int kSeveralLines = 5;

}  // namespace

// The picture a drop list shows over itself while it refuses a drag: a prohibition sign
// and the words that say what the list takes, centred over the list.
class DropRefusalPicture : public QWidget {
 public:
  DropRefusalPicture(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("dropRefusalPicture"));
  }
  const QString& Text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor veil = palette().color(QPalette::Base);
    veil.setAlpha(235);
    painter.fillRect(rect(), veil);

    // The sign beside the words where they fit, above them in a taller list, and beside
    // them in a smaller font in a list of one line.
    QFont font = this->font();
    QFontMetrics metrics(font);
    const int gap = metrics.horizontalAdvance(QLatin1Char(' '));
    int sign = qMin(height() - 6, 2 * metrics.height());
    const bool stacked = metrics.horizontalAdvance(text_) + gap + sign > width() - 4 &&
                         height() >= 2 * metrics.height() + 8;
    if (stacked) {
      sign = qMin(height() - metrics.height() - 8, 2 * metrics.height());
      const int top = (height() - sign - metrics.height() - 2) / 2;
      DrawSign(painter, QRectF((width() - sign) / 2.0, top, sign, sign));
      painter.setPen(palette().color(QPalette::Text));
      painter.drawText(QRect(0, top + sign + 2, width(), metrics.height()), Qt::AlignCenter,
                       metrics.elidedText(text_, Qt::ElideRight, width() - 4));
      return;
    }
    sign = qMax(8, sign);
    while (font.pointSizeF() > 6.0 && metrics.horizontalAdvance(text_) + gap + sign > width() - 4) {
      font.setPointSizeF(font.pointSizeF() - 0.5);
      metrics = QFontMetrics(font);
    }
    const int textWidth = metrics.horizontalAdvance(text_);
    const int left = qMax(2, (width() - sign - gap - textWidth) / 2);
    DrawSign(painter, QRectF(left, (height() - sign) / 2.0, sign, sign));
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::Text));
    const QRect words(left + sign + gap, 0, width() - left - sign - gap, height());
    painter.drawText(words, Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(text_, Qt::ElideRight, words.width()));
  }

 private:
  // A red ring with a bar from its upper left to its lower right.
  static void DrawSign(QPainter& painter, const QRectF& box) {
    const double pen = qMax(2.0, box.width() / 8.0);
    const QRectF ring = box.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    painter.setPen(QPen(QColor(200, 30, 30), pen));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    const double inset = ring.width() * 0.5 * (1.0 - 0.7071);
    painter.drawLine(QPointF(ring.left() + inset, ring.top() + inset),
                     QPointF(ring.right() - inset, ring.bottom() - inset));
  }

  QString text_;
};

VariableDropList::VariableDropList(int controlId, QWidget* parent) : QListWidget(parent), controlId_(controlId) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setDropIndicatorShown(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUniformItemSizes(true);
}

VariableDropList::~VariableDropList() = default;

bool VariableDropList::Register(int several, int tests, int required, int acceptMask) {
  several_ = several;
  tests_ = tests;
  required_ = required;
  acceptMask_ = acceptMask;
  // A one-entry list shows its one line, no taller and without a scroll bar beside it.
  setVerticalScrollBarPolicy(AllowsSeveral() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, AllowsSeveral() ? QSizePolicy::Expanding : QSizePolicy::Fixed);
  updateGeometry();
  return true;
}

int VariableDropList::GetRequiredCount() const {
  if ((required_ & 0x100) != 0) return 2;
  if ((required_ & 0x80) != 0) return 1;
  return 0;
}

void VariableDropList::ShowEntries(std::span<const ModelSpecPageRules::Entry> entries, const QString& select) {
  const QSignalBlocker quiet(this);
  clear();
  for (const ModelSpecPageRules::Entry& entry : entries) {
    auto* line = new QListWidgetItem(QString::fromStdString(entry.text), this);
    line->setData(Qt::UserRole, entry.data);
  }
  if (select.isEmpty()) return;
  for (int row = 0; row < count(); ++row) {
    if (item(row)->text().compare(select, Qt::CaseInsensitive) == 0) {
      setCurrentRow(row);
      return;
    }
  }
}

int VariableDropList::ItemData(int row) const {
  const QListWidgetItem* line = item(row);
  return line != nullptr ? line->data(Qt::UserRole).toInt() : 0;
}

void VariableDropList::OpenPicker() {
  if (database_ == nullptr) return;
  VariablePickerDialog picker(*database_, VariablePickerRules::ModeFor(TakesTests(), SubtestsOnly()), this);
  if (picker.exec() != QDialog::Accepted) return;
  const QStringList names = picker.ChosenNames();
  if (!names.isEmpty()) setFocus(Qt::OtherFocusReason);
  for (const QString& name : names) emit ItemDropped(controlId_, name);
}

std::unique_ptr<QMenu> VariableDropList::MakeContextMenu() {
  auto menu = std::make_unique<QMenu>();
  QAction* add = menu->addAction(ToQt(sheet_texts::kAddMenuItem));
  add->setEnabled(database_ != nullptr);
  // The picker opens once the menu has closed, not inside the menu's own loop.
  connect(add, &QAction::triggered, this, &VariableDropList::OpenPicker, Qt::QueuedConnection);
  return menu;
}

bool VariableDropList::RefusalShown() const { return refusal_ != nullptr && refusal_->isVisible(); }

QString VariableDropList::RefusalText() const { return refusal_ != nullptr ? refusal_->Text() : QString(); }

QSize VariableDropList::sizeHint() const {
  const int lines = AllowsSeveral() ? kSeveralLines : 1;
  const int frame = 2 * frameWidth();
  return QSize(fontMetrics().averageCharWidth() * 30 + frame, lines * LineHeight() + frame);
}

QSize VariableDropList::minimumSizeHint() const {
  const QSize hint = sizeHint();
  return QSize(fontMetrics().averageCharWidth() * 12, AllowsSeveral() ? 3 * LineHeight() + 2 * frameWidth() : hint.height());
}

int VariableDropList::LineHeight() const {
  // What the style gives a line, whether or not the list holds one yet, so that the list
  // keeps its height as entries come and go.
  return qMax(fontMetrics().height() + 4, count() > 0 ? sizeHintForRow(0) : 0);
}

void VariableDropList::dragEnterEvent(QDragEnterEvent* event) {
  dragKind_.reset();
  if (!event->mimeData()->hasFormat(MimeType())) {
    event->ignore();
    return;
  }
  const auto records = DraggedRecords(event->mimeData());
  if (!records) {
    event->ignore();
    return;
  }
  dragKind_ = records->front().kind;
  if (!AnswerDrag(*event)) {
    // A refused drag is still followed, so that its leaving takes the picture away; it
    // gets no action, and a drop of it is refused again.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
  }
}

void VariableDropList::dragMoveEvent(QDragMoveEvent* event) { AnswerDrag(*event); }

void VariableDropList::dragLeaveEvent(QDragLeaveEvent* event) {
  HideRefusal();
  dragKind_.reset();
  event->accept();
}

void VariableDropList::dropEvent(QDropEvent* event) {
  HideRefusal();
  dragKind_.reset();
  const auto records = DraggedRecords(event->mimeData());
  if (!records || !AcceptsKind(acceptMask_, records->front().kind)) {
    event->ignore();
    return;
  }
  event->setDropAction(ActionFor(*event));
  event->accept();
  setFocus(Qt::OtherFocusReason);
  // One name after the other: a one-entry list ends with the last.
  for (const BrowserItemRecord& record : *records) emit ItemDropped(controlId_, QString::fromStdString(record.name));
}

bool VariableDropList::AnswerDrag(QDragMoveEvent& event) {
  if (!dragKind_ || !event.mimeData()->hasFormat(MimeType())) {
    HideRefusal();
    event.ignore();
    return false;
  }
  if (AcceptsKind(acceptMask_, *dragKind_)) {
    HideRefusal();
    event.setDropAction(ActionFor(event));
    event.accept();
    return true;
  }
  ShowRefusal();
  event.ignore();
  return false;
}

void VariableDropList::ShowRefusal() {
  const std::string_view text = DropRefusalText(acceptMask_);
  if (text.empty()) return;
  if (refusal_ == nullptr) refusal_ = new DropRefusalPicture(ToQt(text), viewport());
  refusal_->setGeometry(viewport()->rect());
  if (!refusal_->isVisible()) {
    refusal_->show();
    refusal_->raise();
  }
}

void VariableDropList::HideRefusal() {
  if (refusal_ == nullptr) return;
  delete refusal_;
  refusal_ = nullptr;
}

void VariableDropList::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Delete:
      DeleteCurrentEntry();
      event->accept();
      return;
    case Qt::Key_Insert:
      event->accept();
      OpenPicker();
      return;
    default:
      QListWidget::keyPressEvent(event);
  }
}

void VariableDropList::DeleteCurrentEntry() {
  const int row = currentRow();
  if (row < 0 || row >= count()) return;
  const int data = ItemData(row);
  delete takeItem(row);
  emit EntryDeleted(controlId_, row, data);
  // The entry above the deleted one while entries follow it (none when it was the
  // first), else the new last entry.
  const int last = count() - 1;
  const int next = row < last ? row - 1 : last;
  clearSelection();
  if (next >= 0) {
    setCurrentRow(next);
  } else {
    setCurrentItem(nullptr);
  }
  setFocus(Qt::OtherFocusReason);
}

void VariableDropList::focusOutEvent(QFocusEvent* event) {
  QListWidget::focusOutEvent(event);
  clearSelection();
}

void VariableDropList::contextMenuEvent(QContextMenuEvent* event) {
  const std::unique_ptr<QMenu> menu = MakeContextMenu();
  menu->exec(event->globalPos());
  event->accept();
}

void VariableDropList::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  if (refusal_ != nullptr) refusal_->setGeometry(viewport()->rect());
}

}  // namespace qv
