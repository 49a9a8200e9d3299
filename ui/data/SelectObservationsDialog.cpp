/*
 * Lets the user write a filter condition, by typing or by double-clicking entries in two lists,
 * and stores it through rules_. The criteria edit holds the working text; rules_ receives it on OK
 * and may refuse it. Leaving in any other way is not a plain cancel: reject() empties the stored
 * filter, so callers must not expect the earlier condition to survive it.
 */
#include "ui/data/SelectObservationsDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <utility>

#include "ui/shell/HelpWindows.h"
#include "ui/shell/QtText.h"

namespace qv {

SelectObservationsDialog::SelectObservationsDialog(CEADDatabase& database, Prompter& prompter,
                                                   std::function<bool()> runActive, QWidget* parent)
    : QDialog(parent), rules_(database, prompter, std::move(runActive)) {
  using Rules = SelectObservationsRules;
  setWindowTitle(ToQt(Rules::kCaption));
  setModal(true);
  SetContextHelpId(this, Rules::kHelpId);

  variables_ = new QListWidget(this);
  for (const std::string& name : rules_.VariableNames()) variables_->addItem(ToQt(name));
  operators_ = new QListWidget(this);
  for (std::string_view entry : Rules::kOperators) operators_->addItem(ToQt(entry));
  criteria_ = new QLineEdit(ToQt(rules_.InitialCriteria()), this);
  auto* variablesLabel = new QLabel(ToQt(Rules::kVariablesLabel), this);
  auto* operatorsLabel = new QLabel(ToQt(Rules::kOperatorsLabel), this);
  auto* criteriaLabel = new QLabel(ToQt(Rules::kCriteriaLabel), this);
  variablesLabel->setBuddy(variables_);
  operatorsLabel->setBuddy(operators_);
  criteriaLabel->setBuddy(criteria_);

  ok_ = new QPushButton(ToQt(Rules::kOkButton), this);
  ok_->setDefault(true);
  clear_ = new QPushButton(ToQt(Rules::kClearButton), this);
  // As an auto-default button it would answer Enter whenever it had the focus, and so empty the
  // filter. With this off, Enter goes to OK, the default button.
  clear_->setAutoDefault(false);
  connect(ok_, &QPushButton::clicked, this, &SelectObservationsDialog::accept);
  connect(clear_, &QPushButton::clicked, this, &SelectObservationsDialog::reject);
  // Both lists share one slot, which needs nothing but the text of the entry, so what a list shows
  // is exactly what is added to the criteria.
  connect(variables_, &QListWidget::itemDoubleClicked, this, &SelectObservationsDialog::Append);
  connect(operators_, &QListWidget::itemDoubleClicked, this, &SelectObservationsDialog::Append);

  auto* grid = new QGridLayout(this);
  grid->addWidget(variablesLabel, 0, 0);
  grid->addWidget(operatorsLabel, 0, 1);
  grid->addWidget(variables_, 1, 0);
  grid->addWidget(operators_, 1, 1);
  grid->addWidget(criteriaLabel, 2, 0, 1, 2);
  grid->addWidget(criteria_, 3, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(clear_);
  grid->addLayout(buttons, 4, 0, 1, 2);
  grid->setRowStretch(1, 1);
  setTabOrder(variables_, operators_);
  setTabOrder(operators_, criteria_);
  setTabOrder(criteria_, ok_);
  setTabOrder(ok_, clear_);
  criteria_->setFocus();
  resize(440, 380);
}

// Replaces the whole text with the joined one that the rules return, wherever the cursor was;
// setText() then leaves the cursor at the end, ready for more typing.
void SelectObservationsDialog::Append(const QListWidgetItem* entry) {
  if (entry == nullptr) return;
  criteria_->setText(ToQt(SelectObservationsRules::AppendEntry(criteria_->text().toStdString(),
                                                                entry->text().toStdString())));
}

void SelectObservationsDialog::accept() {
  // Refused criteria leave the dialog open with the text as typed.
  if (rules_.Ok(criteria_->text().toStdString())) QDialog::accept();
}

void SelectObservationsDialog::reject() {
  // Every way of cancelling ("&Clear", Escape, closing the window) clears the filter.
  rules_.Clear();
  // The rules and the edit are emptied before QDialog::reject() ends the dialog, so code that runs
  // on its ending finds no filter and no leftover text.
  criteria_->clear();
  QDialog::reject();
}

}  // namespace qv
