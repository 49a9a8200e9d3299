#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "ui/rules/browser/VariablePropertyRules.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qv {

class CEADDatabase;
class ValueLabelListBox;

// The "Variable Properties" page of the "Edit Metadata" sheet: the variable's name and
// kind, its description, its design role and how its values show (the print format, or
// a value-label format with its labels). A thin view over VariablePropertiesPageRules,
// which keeps the sheet's copy of the variable.
class VariablePropertiesPage : public QWidget {
  Q_OBJECT

 public:
  // Runs the Edit Value Labels dialog on the database, preset to a position of the format
  // combo; the position it ended on after OK, nothing after Cancel.
  using LabelEditor = std::function<std::optional<int>(CEADDatabase& database, int position, QWidget* parent)>;

  VariablePropertiesPage(VariablePropertiesPageRules& rules, CEADDatabase& database, QWidget* parent = nullptr);

  // The page's data exchange before OK: the radio buttons become the chosen role.
  void ExchangeRole();
  // The Edit Value Labels dialog; none: "&Edit Labels" says it is not available.
  void SetLabelEditor(LabelEditor editor) { labelEditor_ = std::move(editor); }

  QLabel* NameField() const { return name_; }
  QLabel* KindField() const { return kind_; }
  QLineEdit* DescriptionEdit() const { return description_; }
  // The design role buttons: None, Weight, Cluster, Strata.
  QRadioButton* RoleButton(DesignRole role) const;
  QRadioButton* DisplayButton() const { return display_; }
  QRadioButton* LabelsButton() const { return labels_; }
  QLineEdit* PrintFormatEdit() const { return printFormat_; }
  QComboBox* FormatCombo() const { return formats_; }
  ValueLabelListBox* LabelList() const { return list_; }
  QPushButton* EditLabelsButton() const { return editLabels_; }

 protected:
  // The print format edit losing the focus.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows what the rules say the format controls show.
  void ShowFormatControls();
  void OnEditLabels();

  VariablePropertiesPageRules& rules_;
  CEADDatabase& database_;
  LabelEditor labelEditor_;
  QLabel* name_ = nullptr;
  QLabel* kind_ = nullptr;
  QLineEdit* description_ = nullptr;
  QButtonGroup* roles_ = nullptr;
  QRadioButton* display_ = nullptr;
  QRadioButton* labels_ = nullptr;
  QLineEdit* printFormat_ = nullptr;
  QComboBox* formats_ = nullptr;
  ValueLabelListBox* list_ = nullptr;
  QPushButton* editLabels_ = nullptr;
};

}  // namespace qv
