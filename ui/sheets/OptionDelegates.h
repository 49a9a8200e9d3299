#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

#include "ui/rules/sheets/OptionsPageRules.h"

namespace qv {

// The in-place editors of the Other Model Options page, one delegate per editor kind. Each
// opens its editor over the clicked value cell, prepared from OptionsPageRules::EditorFor,
// and stores what the editor holds through the rules when the edit ends. An edit ends the
// same way however it ends: on Enter, on Escape (the entry is checked and stored like on
// Enter, never thrown away), on a left click anywhere outside the editor (that click does
// nothing else, as if the editor held the mouse) and when another window takes the focus.
// The list's text is never the source of an editor: the page shows the rows again from
// the specification after every edit.
class OptionDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  OptionDelegate(OptionsPageRules::Editor kind, QObject* parent);
  ~OptionDelegate() override;

  // The editor kind this delegate opens.
  OptionsPageRules::Editor Kind() const { return kind_; }
  // The rules whose options the editors change (none: no editor opens).
  void SetRules(OptionsPageRules* rules) { rules_ = rules; }
  // The editor open now, or null.
  QWidget* OpenEditor() const { return open_; }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Called by createEditor with the new editor: from now on a click outside it ends it.
  void Opened(QWidget* editor) const;
  // Ends the edit in `editor` if it is the open one: the view hands it to setModelData,
  // which stores through the rules, and then closes it.
  void EndEdit(QWidget* editor);

  OptionsPageRules* rules_ = nullptr;

 private:
  class OutsideClicks;
  friend class OutsideClicks;

  OptionsPageRules::Editor kind_;
  mutable QPointer<QWidget> open_;
  OutsideClicks* outsideClicks_;
  bool ending_ = false;
  mutable int editorHeight_ = 0;
};

// The edit box of a real, an integer or a text option; the rules check the entry by the
// option's kind when the edit ends.
class OptionEditDelegate : public OptionDelegate {
  Q_OBJECT

 public:
  // `kind` is one of the edit kinds.
  OptionEditDelegate(OptionsPageRules::Editor kind, QObject* parent);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
};

// The drop-down list of a choice or a yes/no option. Besides the endings of every editor,
// a change of the selection ends it; closing the list on the entry it held keeps it open.
class OptionComboDelegate : public OptionDelegate {
  Q_OBJECT

 public:
  // `kind` is one of the combo kinds.
  OptionComboDelegate(OptionsPageRules::Editor kind, QObject* parent);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
};

}  // namespace qv
