#include "ui/sheets/OptionDelegates.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <string>

namespace qv {
namespace {

using Editor = OptionsPageRules::Editor;

// Whether `widget` is `editor` or lies inside it; a combo's list is a window of its own
// whose parent is the combo, so the walk goes through window boundaries.
bool IsWithin(const QWidget* widget, const QWidget* editor) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (w == editor) return true;
  }
  return false;
}

// The height of the taller of the two editor widgets in the list's font: every row gets
// it, so that an editor opened over a cell is not squeezed into a row made for text.
int EditorHeight(const QFont& font) {
  QLineEdit edit;
  edit.setFont(font);
  QComboBox combo;
  combo.setFont(font);
  combo.addItem(QStringLiteral("Yes"));
  return std::max(edit.sizeHint().height(), combo.sizeHint().height());
}

}  // namespace

// While an editor is open, watches every mouse press of the program: a left press outside
// the editor ends the edit and goes no further, nor does its release, so that the click
// that ends an edit never also opens another one or presses a button.
class OptionDelegate::OutsideClicks : public QObject {
 public:
  explicit OutsideClicks(OptionDelegate& delegate) : QObject(&delegate), delegate_(delegate) {}

  void Start() {
    if (!watching_) qApp->installEventFilter(this);
    watching_ = true;
  }
  void Stop() {
    if (watching_) qApp->removeEventFilter(this);
    watching_ = false;
    swallowRelease_ = false;
  }
  // The editor has closed; the release of a click that closed it is still to come.
  void EditorClosed() {
    if (!swallowRelease_) Stop();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A press reaches the window first and then the widget under the mouse: the widget
    // decides whether the press is outside.
    if (!watched->isWidgetType()) return false;
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease) {
      return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonRelease) {
      if (swallowRelease_ && mouse->button() == Qt::LeftButton) {
        swallowRelease_ = false;
        if (delegate_.open_ == nullptr) Stop();
        return true;
      }
      return false;
    }
    // While the end of an edit shows a message, the message box takes the clicks.
    if (delegate_.ending_ || mouse->button() != Qt::LeftButton) return false;
    QWidget* editor = delegate_.open_;
    if (editor == nullptr || IsWithin(static_cast<QWidget*>(watched), editor)) return false;
    swallowRelease_ = true;
    delegate_.EndEdit(editor);
    return true;
  }

 private:
  OptionDelegate& delegate_;
  bool watching_ = false;
  bool swallowRelease_ = false;
};

OptionDelegate::OptionDelegate(Editor kind, QObject* parent)
    : QStyledItemDelegate(parent), kind_(kind), outsideClicks_(new OutsideClicks(*this)) {}

OptionDelegate::~OptionDelegate() { outsideClicks_->Stop(); }

void OptionDelegate::setEditorData(QWidget*, const QModelIndex&) const {
  // The editor was prepared from the option itself when it opened; the list's text is a
  // copy of the option that must not overwrite what the user is typing.
}

void OptionDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                          const QModelIndex&) const {
  // Exactly over the cell, not inset like Qt's own editors.
  editor->setGeometry(option.rect);
}

QSize OptionDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (editorHeight_ == 0) editorHeight_ = EditorHeight(option.font);
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(std::max(size.height(), editorHeight_));
  return size;
}

void OptionDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  if (editor == open_) {
    open_ = nullptr;
    outsideClicks_->EditorClosed();
  }
  QStyledItemDelegate::destroyEditor(editor, index);
}

void OptionDelegate::Opened(QWidget* editor) const {
  open_ = editor;
  outsideClicks_->Start();
}

void OptionDelegate::EndEdit(QWidget* editor) {
  if (ending_ || editor == nullptr || editor != open_) return;
  ending_ = true;
  emit commitData(editor);
  emit closeEditor(editor, QAbstractItemDelegate::NoHint);
  ending_ = false;
}

bool OptionDelegate::eventFilter(QObject* watched, QEvent* event) {
  auto* editor = qobject_cast<QWidget*>(watched);
  if (editor == nullptr || editor != open_) return QStyledItemDelegate::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress:
      switch (static_cast<QKeyEvent*>(event)->key()) {
        // Qt's own delegate throws the entry away on Escape and moves to the next cell on
        // Tab; here every one of these keys ends the edit and checks the entry.
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
          EndEdit(editor);
          return true;
        default:
          return false;
      }
    case QEvent::FocusOut: {
      // The focus moving into the editor's own drop-down list keeps the edit going;
      // anywhere else (another window, another page) ends it.
      if (IsWithin(QApplication::focusWidget(), editor)) return false;
      if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
        // A press elsewhere moves the focus before the press itself is handed on: the
        // press ends the edit (OutsideClicks) and goes no further. Should no press follow
        // (a wheel turned over a widget that takes the focus), the edit ends after it.
        QTimer::singleShot(0, this, [this, guard = QPointer<QWidget>(editor)] { EndEdit(guard); });
        return false;
      }
      EndEdit(editor);
      return false;
    }
    default:
      return false;
  }
}

OptionEditDelegate::OptionEditDelegate(Editor kind, QObject* parent) : OptionDelegate(kind, parent) {}

QWidget* OptionEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const {
  if (rules_ == nullptr) return nullptr;
  const OptionsPageRules::EditorSetup setup = rules_->EditorFor(index.row());
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QStringLiteral("optionEdit"));
  edit->setText(QString::fromStdString(setup.startText));
  // Typing replaces the value shown.
  edit->selectAll();
  Opened(edit);
  return edit;
}

void OptionEditDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                      const QModelIndex& index) const {
  const auto* edit = qobject_cast<QLineEdit*>(editor);
  if (rules_ == nullptr || edit == nullptr) return;
  // A refused entry has shown its message and left the option as it was.
  rules_->FinishEdit(index.row(), edit->text().toStdString());
}

OptionComboDelegate::OptionComboDelegate(Editor kind, QObject* parent) : OptionDelegate(kind, parent) {}

QWidget* OptionComboDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex& index) const {
  if (rules_ == nullptr) return nullptr;
  const OptionsPageRules::EditorSetup setup = rules_->EditorFor(index.row());
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QStringLiteral("optionCombo"));
  for (const OptionsPageRules::Choice& choice : setup.choices) {
    combo->addItem(QString::fromStdString(choice.label), choice.data);
  }
  combo->setCurrentIndex(combo->findData(setup.selectedData));
  // The list drops down whole, with no scrolling, however many entries it has that fit
  // on the screen.
  combo->setMaxVisibleItems(std::max(combo->count(), 1));
  // A change of the selection ends the edit once the list has closed: the change comes
  // from inside the list's own click, and the combo must not go while the list handles it.
  // (createEditor is const in Qt's interface, but the edit it starts ends through this
  // delegate.)
  auto* self = const_cast<OptionComboDelegate*>(this);
  QPointer<QComboBox> guard(combo);
  connect(combo, &QComboBox::currentIndexChanged, self, [self, guard] { self->EndEdit(guard); },
          Qt::QueuedConnection);
  Opened(combo);
  return combo;
}

void OptionComboDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                       const QModelIndex& index) const {
  const auto* combo = qobject_cast<QComboBox*>(editor);
  if (rules_ == nullptr || combo == nullptr) return;
  const int selected = combo->currentIndex();
  rules_->FinishChoice(index.row(), selected >= 0 ? std::optional<int>(combo->itemData(selected).toInt())
                                                  : std::nullopt);
}

}  // namespace qv
