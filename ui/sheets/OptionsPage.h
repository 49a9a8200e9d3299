#pragma once

#include <array>
#include <memory>

#include "ui/rules/sheets/OptionsPageRules.h"
#include "ui/sheets/SheetPage.h"

class QStandardItemModel;
class QTreeView;

namespace qv {

class ModelSpec;
class OptionDelegate;
class Prompter;

// The "Other Model Options" page: the procedure's own options in a two-column list,
// "Value" and "Description", whose values are edited in place. A click on a value opens
// the editor of that option's kind exactly over the cell; what the edit ends with goes
// into the specification at once (not on the sheet's OK), and the list shows every row
// again from the specification. The rules are OptionsPageRules'.
class CDlgOptionsPage : public SheetPage {
  Q_OBJECT

 public:
  explicit CDlgOptionsPage(Prompter& prompter, QWidget* parent = nullptr);
  ~CDlgOptionsPage() override;

  // Binds the specification whose options the page shows (not owned), before the page
  // is shown.
  void SetModelSpec(ModelSpec* spec);

  QString PageTitle() const override;
  int HelpIdWhileActive() const override { return OptionsPageRules::kHelpId; }

  QTreeView* List() const { return list_; }
  // The delegate that edits options of this kind.
  OptionDelegate* DelegateFor(OptionsPageRules::Editor kind) const;

  // Shows every option's value and description again from the specification.
  void RefreshList();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnClickList(const QPoint& at);

  Prompter& prompter_;
  ModelSpec* spec_ = nullptr;
  std::unique_ptr<OptionsPageRules> rules_;
  QTreeView* list_;
  QStandardItemModel* model_;
  // By OptionsPageRules::Editor.
  std::array<OptionDelegate*, 5> delegates_{};
  // A click is a press and a release both on the list; a press that only ended an edit
  // never reaches it.
  bool pressed_ = false;
};

}  // namespace qv
