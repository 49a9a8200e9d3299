/*
 * Collects four text fields and hands them to PlausibleValuesRules, which does the work while OK
 * is being handled. The constructor fills the fields from the rules' starting values. The accept
 * method sends back whatever they then contain, keeps the outcome for the caller and closes unless
 * the outcome is kStay.
 */
#include "ui/data/GeneratePvDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <ctime>

#include "ui/data/CaptionSpace.h"
#include "ui/rules/data/ScoreDialogTexts.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace texts = score_dialog_texts;
using Rules = PlausibleValuesRules;

GeneratePvDialog::GeneratePvDialog(MmlModel& run, Prompter& prompter, QWidget* parent)
    : QDialog(parent),
      rules_(std::make_unique<Rules>(run, prompter, static_cast<std::uint32_t>(std::time(nullptr)))) {
  setWindowTitle(ToQt(texts::kPvCaption));
  setObjectName(QStringLiteral("generatePvDialog"));
  const Rules::Fields& start = rules_->StartFields();

  description_ = new QLabel(QString::fromStdString(rules_->Description()), this);
  auto* rootCaption = new QLabel(ToQt(texts::kPvRootName), this);
  root_ = new QLineEdit(QString::fromStdString(start.rootName), this);
  root_->setMaxLength(static_cast<int>(Rules::kRootLimit));
  rootCaption->setBuddy(root_);
  auto* labelCaption = new QLabel(ToQt(texts::kPvLabelCaption), this);
  label_ = new QLineEdit(QString::fromStdString(start.label), this);
  label_->setMaxLength(static_cast<int>(Rules::kLabelLimit));
  label_->setMinimumWidth(label_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 20);
  labelCaption->setBuddy(label_);
  // Both number fields are plain text without a validator, so letters or an empty field reach
  // Accept unchanged. The width fits eleven digits plus 16 pixels, while the largest 32-bit
  // number, 4294967295, has ten.
  const auto numberEdit = [this](const std::string& text) {
    auto* edit = new QLineEdit(QString::fromStdString(text), this);
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("42949672950")) + 16);
    return edit;
  };
  auto* countCaption = new QLabel(ToQt(texts::kPvCount), this);
  count_ = numberEdit(start.count);
  countCaption->setBuddy(count_);
  auto* seedCaption = new QLabel(ToQt(texts::kPvSeed), this);
  seed_ = numberEdit(start.seed);
  seedCaption->setBuddy(seed_);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(ToQt(texts::kOk), QDialogButtonBox::AcceptRole);
  buttons->addButton(ToQt(texts::kCancel), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &GeneratePvDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &GeneratePvDialog::reject);

  auto* layout = new QGridLayout(this);
  // A caption above its edit takes its own row; one beside it leaves row unchanged until the edit
  // is placed. Hence count lands in row 5, seed in row 6 and the buttons in row 7.
  int row = 0;
  layout->addWidget(description_, row++, 0, 1, 2);
  layout->addWidget(rootCaption, row++, 0, 1, 2);
  layout->addWidget(root_, row++, 0, 1, 2);
  layout->addWidget(labelCaption, row++, 0, 1, 2);
  layout->addWidget(label_, row++, 0, 1, 2);
  layout->addWidget(countCaption, row, 0);
  layout->addWidget(count_, row++, 1);
  layout->addWidget(seedCaption, row, 0);
  layout->addWidget(seed_, row++, 1);
  layout->addWidget(buttons, row, 0, 1, 2);
  KeepCaptionWhole(*this, *layout);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  root_->setFocus();
}

GeneratePvDialog::~GeneratePvDialog() = default;

void GeneratePvDialog::accept() {
  Rules::Fields fields;
  fields.rootName = root_->text().toStdString();
  fields.label = label_->text().toStdString();
  fields.count = count_->text().toStdString();
  fields.seed = seed_->text().toStdString();
  // Stored before the test, so Outcome() also reports kStay after an OK that left the dialog open.
  // The fields keep their text, ready to be corrected and sent again.
  outcome_ = rules_->Accept(fields);
  if (outcome_ == Rules::Outcome::kStay) return;
  // The dialog closes with OK whatever the draws gave: what was added stays.
  QDialog::accept();
}

}  // namespace qv
