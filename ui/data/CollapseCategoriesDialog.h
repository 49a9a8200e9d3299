#pragma once

#include <QDialog>
#include <memory>
#include <optional>

#include "ui/rules/data/CollapseCategoriesRules.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace qv {

class Prompter;

// The "Collapse Categories" dialog: one row per category of the variable, whose "New
// Code" is edited in place (a click or double-click on a row edits its code), the new
// variable's name and label (hidden while the variable itself is recoded), and whether
// value labels are built. Rules: CollapseCategoriesRules; messages go to the prompter.
class CollapseCategoriesDialog : public QDialog {
  Q_OBJECT

 public:
  CollapseCategoriesDialog(const CollapseRequest& request, Prompter& prompter, QWidget* parent = nullptr);
  ~CollapseCategoriesDialog() override;

  // Runs the dialog on the variable's categories: the choice on OK, nothing on Cancel.
  static std::optional<CollapseChoice> Ask(const CollapseRequest& request, Prompter& prompter,
                                           QWidget* parent = nullptr);

  std::optional<CollapseChoice> Choice() const { return choice_; }
  const CollapseCategoriesRules& Rules() const { return rules_; }
  QLabel* TitleLabel() const { return title_; }
  QCheckBox* ModifyExistingBox() const { return modify_; }
  QLabel* NameCaption() const { return nameCaption_; }
  QLineEdit* NameField() const { return name_; }
  QLabel* LabelCaption() const { return labelCaption_; }
  QLineEdit* LabelField() const { return label_; }
  QCheckBox* AutoLabelsBox() const { return autoLabels_; }
  QTableView* CategoryList() const { return list_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

  void accept() override;

 private:
  class CategoryModel;

  CollapseCategoriesRules rules_;
  std::unique_ptr<CategoryModel> model_;
  std::optional<CollapseChoice> choice_;
  QLabel* title_ = nullptr;
  QCheckBox* modify_ = nullptr;
  QLabel* nameCaption_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLabel* labelCaption_ = nullptr;
  QLineEdit* label_ = nullptr;
  QCheckBox* autoLabels_ = nullptr;
  QTableView* list_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qv
