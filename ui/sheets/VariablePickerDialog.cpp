#include "ui/sheets/VariablePickerDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <string>
#include <string_view>

#include "ui/rules/sheets/SheetTexts.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace {

std::string_view CaptionFor(VariablePickerRules::Mode mode) {
  switch (mode) {
    case VariablePickerRules::Mode::kTestsAndSubtests: return sheet_texts::kPickTestsAndSubtests;
    case VariablePickerRules::Mode::kSubtests: return sheet_texts::kPickSubtests;
    case VariablePickerRules::Mode::kVariables: break;
  }
  return sheet_texts::kPickVariables;
}

}  // namespace

VariablePickerDialog::VariablePickerDialog(const CEADDatabase& database, VariablePickerRules::Mode mode,
                                           QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(ToQt(CaptionFor(mode)));
  setObjectName(QStringLiteral("variablePicker"));

  auto* filterLabel = new QLabel(ToQt(sheet_texts::kPickerFilter), this);
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("pickerFilter"));
  filter_->setClearButtonEnabled(true);
  filterLabel->setBuddy(filter_);
  choices_ = new QListWidget(this);
  choices_->setObjectName(QStringLiteral("pickerChoices"));
  choices_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (const std::string& name : VariablePickerRules::Choices(database, mode)) {
    choices_->addItem(QString::fromStdString(name));
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* filterRow = new QHBoxLayout;
  filterRow->addWidget(filterLabel);
  filterRow->addWidget(filter_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filterRow);
  layout->addWidget(choices_, 1);
  layout->addWidget(buttons);

  connect(filter_, &QLineEdit::textChanged, this, &VariablePickerDialog::ApplyFilter);
  connect(choices_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* line) {
    line->setSelected(true);
    accept();
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(280, 360);
  filter_->setFocus();
}

void VariablePickerDialog::ApplyFilter(const QString& filter) {
  const std::string text = filter.toStdString();
  for (int row = 0; row < choices_->count(); ++row) {
    QListWidgetItem* line = choices_->item(row);
    const bool passes = VariablePickerRules::PassesFilter(line->text().toStdString(), text);
    line->setHidden(!passes);
    // A hidden line is not chosen behind the user's back.
    if (!passes) line->setSelected(false);
  }
}

QStringList VariablePickerDialog::ChosenNames() const {
  QStringList names;
  for (int row = 0; row < choices_->count(); ++row) {
    const QListWidgetItem* line = choices_->item(row);
    if (line->isSelected() && !line->isHidden()) names.push_back(line->text());
  }
  return names;
}

}  // namespace qv
