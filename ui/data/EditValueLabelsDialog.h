#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "ui/rules/data/EditValueLabelsRules.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qv {

class CEADDatabase;
class CQvDoc;
class Prompter;
class ValueLabelListBox;

// "Edit Value Labels": the modal dialog in which the database's value-label formats are
// chosen or created and their pairs added, changed ("Add a value", a double click on a
// line) and deleted (the Delete key). A thin view over EditValueLabelsRules. Every change
// takes effect at once; Cancel closes without undoing any. Enter moves the focus to the
// next control rather than closing the dialog, and leaving the format-name edit commits
// the name typed in it.
class EditValueLabelsDialog : public QDialog {
  Q_OBJECT

 public:
  // `runActive` says whether a run is current; none means never.
  EditValueLabelsDialog(CEADDatabase& database, Prompter& prompter, std::function<bool()> runActive = {},
                        QWidget* parent = nullptr);

  // The format combo's position to choose as the dialog starts (-1: none).
  void SetFormatPosition(int position);
  // The combo position when OK closed the dialog (-1: none).
  int GetChosenPosition() const { return chosen_; }
  // Whether the dialog changed the database's formats, whichever button closed it.
  bool IsChanged() const { return rules_.IsChanged(); }

  // Runs the dialog on the document's database, preset to a combo position. Any change
  // marks the document changed, even after Cancel, so that closing the program still
  // offers to save it. The chosen position after OK; nothing after Cancel.
  static std::optional<int> Run(CQvDoc& document, Prompter& prompter, int position, QWidget* parent);

  EditValueLabelsRules& Rules() { return rules_; }
  QComboBox* FormatCombo() const { return formats_; }
  QLineEdit* FormatNameEdit() const { return name_; }
  ValueLabelListBox* LabelList() const { return list_; }
  QPushButton* AddButton() const { return add_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 public slots:
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowAll();
  void ShowPairs(std::optional<double> selectValue = std::nullopt);
  void CommitFormatName();
  void EnterPair(std::optional<int> row);
  void DeleteCurrentRow();

  Prompter& prompter_;
  EditValueLabelsRules rules_;
  int chosen_ = -1;
  bool committing_ = false;
  QComboBox* formats_ = nullptr;
  QLineEdit* name_ = nullptr;
  ValueLabelListBox* list_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qv
