#pragma once

#include <QListWidget>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "ui/rules/sheets/ModelSpecPageRules.h"

class QMenu;

namespace qv {

class CEADDatabase;
class DropRefusalPicture;

// A list of a parameter page into which the user puts variables, tests or subtests: it
// takes dragged browser items of the kinds its accept mask names, and it knows how many
// entries the procedure requires. It does not interpret a name: every dropped or picked
// name goes to the page, which resolves it and decides what the list holds; the list
// shows what the page gives it. The Delete key deletes the current entry and tells the
// page; the context menu's "Add..." and the Insert key open a picker of the dataset's
// variables (or tests and subtests) whose chosen names arrive as drops do.
class VariableDropList : public QListWidget {
  Q_OBJECT

 public:
  VariableDropList(int controlId, QWidget* parent = nullptr);
  ~VariableDropList() override;

  int ControlId() const { return controlId_; }

  // The list's rules: several entries or one (replaced by each new one); 0x10 tests and
  // subtests or 0x20 subtests only, else variables; 0x80 one entry required, 0x100 two;
  // the kinds of dragged items it takes. Always true.
  bool Register(int several, int tests, int required, int acceptMask);
  int GetRequiredCount() const;
  bool TakesTests() const { return tests_ != 0; }
  bool SubtestsOnly() const { return (tests_ & 0x20) != 0; }
  bool AllowsSeveral() const { return several_ != 0; }
  int AcceptMask() const { return acceptMask_; }

  // The dataset the picker lists; none: the picker does not open.
  void SetDatabase(CEADDatabase* database) { database_ = database; }

  // Shows the page's entries, each line with its item data; selects the line whose text
  // is `select` (ignoring case), or none.
  void ShowEntries(std::span<const ModelSpecPageRules::Entry> entries, const QString& select = QString());
  // The item data of the line.
  int ItemData(int row) const;

  // The picker over this list; the chosen names go out one after the other, as a drop's.
  void OpenPicker();
  // The context menu of the list: "Add...", which opens the picker.
  std::unique_ptr<QMenu> MakeContextMenu();

  // While a refused drag is over the list, the picture that says what it takes.
  bool RefusalShown() const;
  QString RefusalText() const;

  // A one-entry list is one line tall; a list of several entries shows five.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // A name dropped on the list (or picked), with the list's control id.
  void ItemDropped(int controlId, const QString& name);
  // The user deleted the entry at the row, which held the item data.
  void EntryDeleted(int controlId, int row, int itemData);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Whether the drag offers browser items whose first kind the list takes; sets the drop
  // action and shows or hides the refusal picture.
  bool AnswerDrag(QDragMoveEvent& event);
  void ShowRefusal();
  void HideRefusal();
  void DeleteCurrentEntry();
  int LineHeight() const;

  int controlId_;
  int several_ = 0;
  int tests_ = 0;
  int required_ = 0;
  int acceptMask_ = 15;
  CEADDatabase* database_ = nullptr;
  // The kind of the first dragged record, read when the drag entered.
  std::optional<std::uint16_t> dragKind_;
  DropRefusalPicture* refusal_ = nullptr;
};

}  // namespace qv
