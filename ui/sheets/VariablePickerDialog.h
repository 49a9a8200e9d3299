#pragma once

#include <QDialog>
#include <QStringList>

#include "ui/rules/sheets/VariablePickerRules.h"

class QLineEdit;
class QListWidget;

namespace qv {

class CEADDatabase;

// The small modal picker a drop list opens (its context menu's "Add...", or the Insert
// key) while the browser to drag from is not there: the dataset's variables, or its tests
// and subtests, with a filter; several may be chosen. The list hands the chosen names to
// its page one after the other, as it does dropped ones.
class VariablePickerDialog : public QDialog {
  Q_OBJECT

 public:
  VariablePickerDialog(const CEADDatabase& database, VariablePickerRules::Mode mode, QWidget* parent = nullptr);

  // The chosen names, in the order the list shows them.
  QStringList ChosenNames() const;

  QLineEdit* FilterEdit() const { return filter_; }
  QListWidget* Choices() const { return choices_; }

 private:
  void ApplyFilter(const QString& filter);

  QLineEdit* filter_ = nullptr;
  QListWidget* choices_ = nullptr;
};

}  // namespace qv
