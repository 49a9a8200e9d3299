#pragma once

#include <QLineEdit>
#include <QString>

namespace qv {

class VariableDropList;

// The edit under a list of a parameter page: a name typed into it and confirmed with Enter
// goes to the page as a dropped name does, and the edit empties itself for the next one,
// keeping the focus. Unbound, it is an ordinary edit.
class CEnterEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit CEnterEdit(int controlId, QWidget* parent = nullptr);

  int ControlId() const { return controlId_; }
  void SetTargetList(VariableDropList* list) { target_ = list; }
  VariableDropList* TargetList() const { return target_; }

  // Called while the page handles NameEntered: the page refused the name, which stays
  // as typed so that it can be corrected.
  void KeepTypedText() { keep_ = true; }

 signals:
  // Enter in a bound edit, with its text (a blank one too: the page ignores it).
  void NameEntered(int controlId, const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int controlId_;
  VariableDropList* target_ = nullptr;
  bool keep_ = false;
};

}  // namespace qv
