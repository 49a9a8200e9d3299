#pragma once

#include <QDialog>
#include <memory>

#include "ui/browser/VariablePropertiesPage.h"
#include "ui/rules/browser/VariablePropertyRules.h"

class QPushButton;
class QTabWidget;

namespace qv {

class CEADDatabase;
class CQvDoc;
class ItemPropertiesPage;
class Prompter;

// "Edit Metadata": the modal sheet in which one variable's metadata is edited, run with
// exec(). Its pages, as tabs, edit a copy of the variable: "Variable Properties" always,
// "Item Properties" for an item variable. OK puts the copy in place of the variable when
// a page changed it (refused, and the sheet stays open, while the document's run is
// current); Cancel, Escape or closing the window leave the database as it was. The rules
// live in VariablePropertySheetRules.
class CVariablePropertySheet : public QDialog {
  Q_OBJECT

 public:
  CVariablePropertySheet(CEADDatabase& database, int variableIndex, Prompter& prompter, QWidget* parent = nullptr);
  ~CVariablePropertySheet() override;

  // The document whose database this is: OK marks it changed and has its views reload,
  // and is refused while its run is current. Set it before exec().
  void SetDocument(CQvDoc* document) { rules_.SetDocument(document); }
  // The Edit Value Labels dialog that "&Edit Labels" runs (none: it is not available).
  void SetLabelEditor(VariablePropertiesPage::LabelEditor editor);

  VariablePropertySheetRules& Rules() { return rules_; }
  QTabWidget* Tabs() const { return tabs_; }
  VariablePropertiesPage* PropertiesPage() const { return propertiesPage_; }
  // Null unless the variable is an item.
  ItemPropertiesPage* ItemPage() const { return itemPage_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

  void accept() override;

 private:
  VariablePropertySheetRules rules_;
  QTabWidget* tabs_ = nullptr;
  VariablePropertiesPage* propertiesPage_ = nullptr;
  ItemPropertiesPage* itemPage_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qv
