/*
 * Assembles the sheet's tabs over one rules object and turns OK into a commit. The rules are
 * constructed before the pages, which hold references into them, and the destructor keeps the
 * reverse order. OK runs through accept, which collects the role, lets the rules commit and closes
 * the dialog only if they agree.
 */
#include "ui/browser/VariablePropertySheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <string_view>

#include "ui/browser/ItemPropertiesPage.h"
#include "ui/rules/browser/ItemPropertiesRules.h"
#include "ui/rules/sheets/SheetTexts.h"
#include "ui/shell/HelpWindows.h"

namespace qv {

namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

CVariablePropertySheet::CVariablePropertySheet(CEADDatabase& database, int variableIndex, Prompter& prompter,
                                               QWidget* parent)
    : QDialog(parent), rules_(database, variableIndex, prompter) {
  setWindowTitle(ToQt(VariablePropertySheetRules::kCaption));
  setObjectName(QStringLiteral("variablePropertySheet"));
  SetContextHelpId(this, VariablePropertySheetRules::kHelpId);

  tabs_ = new QTabWidget(this);
  propertiesPage_ = new VariablePropertiesPage(rules_.PropertiesPage(), database, tabs_);
  tabs_->addTab(propertiesPage_, ToQt(VariablePropertiesPageRules::kCaption));
  // The rules decide whether there is a second tab; without one itemPage_ stays null.
  if (ItemPropertiesRules* item = rules_.ItemPage()) {
    itemPage_ = new ItemPropertiesPage(*item, tabs_);
    tabs_->addTab(itemPage_, ToQt(ItemPropertiesRules::kCaption));
  }

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(ToQt(sheet_texts::kOk), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(ToQt(sheet_texts::kCancel), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &CVariablePropertySheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CVariablePropertySheet::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons);
}

// Deleting a child widget also takes it off its parent's list, so the QDialog destructor does not
// delete the tabs again.
CVariablePropertySheet::~CVariablePropertySheet() {
  // The pages work on the rules, which go before the dialog's children would.
  delete tabs_;
}

void CVariablePropertySheet::SetLabelEditor(VariablePropertiesPage::LabelEditor editor) {
  propertiesPage_->SetLabelEditor(std::move(editor));
}

// The role has to be collected first: a role other than None reaches the rules only here, and Ok()
// would otherwise work with the earlier one.
void CVariablePropertySheet::accept() {
  propertiesPage_->ExchangeRole();
  // Refused while a run is current: the message has been shown, and the edits wait.
  if (!rules_.Ok()) return;
  QDialog::accept();
}

}  // namespace qv
