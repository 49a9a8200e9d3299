#pragma once

#include <QWidget>
#include <array>

#include "ui/rules/browser/ItemPropertiesRules.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace qv {

// The "Item Properties" page of the "Edit Metadata" sheet, shown for item variables: the
// item's test and subtest and the parameters of its response model, each edit going at
// once into the sheet's copy of the item. A thin view over ItemPropertiesRules, which
// keeps the edits' texts: after every edit the page shows the texts the rules hold, so a
// refused step value is emptied or put back as the rules say.
class ItemPropertiesPage : public QWidget {
  Q_OBJECT

 public:
  using Field = ItemPropertiesRules::Field;

  explicit ItemPropertiesPage(ItemPropertiesRules& rules, QWidget* parent = nullptr);

  QComboBox* TestCombo() const { return tests_; }
  QComboBox* SubtestCombo() const { return subtests_; }
  QLineEdit* ParameterEdit(Field field) const { return edits_[static_cast<std::size_t>(field)]; }
  QLabel* ParameterLabel(Field field) const { return labels_[static_cast<std::size_t>(field)]; }
  // Step edit k (1 to 10) and its label.
  QLineEdit* StepEdit(int k) const { return stepEdits_[static_cast<std::size_t>(k - 1)]; }
  QLabel* StepLabel(int k) const { return stepLabels_[static_cast<std::size_t>(k - 1)]; }

 private:
  // Shows the rules' combos and texts; an edit is written only when its text differs,
  // so the one being typed in keeps its cursor.
  void ShowRules();
  void ShowChoices(QComboBox& combo, const std::vector<ItemPropertiesRules::Choice>& choices, int selected);

  ItemPropertiesRules& rules_;
  QComboBox* tests_ = nullptr;
  QComboBox* subtests_ = nullptr;
  std::array<QLineEdit*, ItemPropertiesRules::kFieldCount> edits_{};
  std::array<QLabel*, ItemPropertiesRules::kFieldCount> labels_{};
  std::array<QLineEdit*, ItemPropertiesRules::kStepCount> stepEdits_{};
  std::array<QLabel*, ItemPropertiesRules::kStepCount> stepLabels_{};
};

}  // namespace qv
