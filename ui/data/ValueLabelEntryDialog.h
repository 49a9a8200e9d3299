#pragma once

#include <QDialog>

#include "ui/rules/data/EditValueLabelsRules.h"

class QLineEdit;
class QPushButton;

namespace qv {

class Prompter;

// "Enter value and associated label": the small modal dialog in which one value-label
// pair is typed. It opens on value 0 and an empty label, or on the pair it is given; OK
// refuses a value that is no number or lies outside the range (the dialog stays open).
class ValueLabelEntryDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ValueLabelEntryDialog(Prompter& prompter, QWidget* parent = nullptr);

  // The pair the edits show.
  void SetEntry(const ValueLabelEntry& entry);
  // The pair read at OK.
  const ValueLabelEntry& Entry() const { return entry_; }

  QLineEdit* ValueEdit() const { return value_; }
  QLineEdit* LabelEdit() const { return label_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 public slots:
  void accept() override;

 private:
  Prompter& prompter_;
  ValueLabelEntry entry_;
  QLineEdit* value_ = nullptr;
  QLineEdit* label_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qv
