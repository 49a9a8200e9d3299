#include "ui/data/AddMleScoresDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/data/CaptionSpace.h"
#include "ui/rules/data/MleScoresRules.h"
#include "ui/rules/data/ScoreDialogTexts.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace texts = score_dialog_texts;
using Rules = MleScoresRules;

AddMleScoresDialog::AddMleScoresDialog(Prompter& prompter, QWidget* parent) : QDialog(parent), prompter_(prompter) {
  setWindowTitle(ToQt(texts::kMleCaption));
  setObjectName(QStringLiteral("addMleScoresDialog"));
  const Rules::Fields start;

  info_ = new QLabel(this);
  info_->setWordWrap(true);
  info_->setVisible(false);
  const auto nameEdit = [this](const std::string& text) {
    auto* edit = new QLineEdit(QString::fromStdString(text), this);
    edit->setMaxLength(static_cast<int>(Rules::kNameLimit));
    return edit;
  };
  auto* scoreCaption = new QLabel(ToQt(texts::kScoreName), this);
  scoreName_ = nameEdit(start.scoreName);
  scoreCaption->setBuddy(scoreName_);
  auto* seCaption = new QLabel(ToQt(texts::kSeName), this);
  seName_ = nameEdit(start.seName);
  seCaption->setBuddy(seName_);
  const auto numberEdit = [this](const std::string& text) {
    auto* edit = new QLineEdit(QString::fromStdString(text), this);
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("2147483647000")) + 16);
    return edit;
  };
  auto* criterionCaption = new QLabel(ToQt(texts::kConvergence), this);
  criterion_ = numberEdit(start.criterion);
  criterionCaption->setBuddy(criterion_);
  auto* iterationsCaption = new QLabel(ToQt(texts::kMaxIterations), this);
  iterations_ = numberEdit(start.maxIterations);
  iterationsCaption->setBuddy(iterations_);
  auto* responsesCaption = new QLabel(ToQt(texts::kMinResponses), this);
  responses_ = numberEdit(start.minResponses);
  responsesCaption->setBuddy(responses_);
  // Made after the fields above it, so that the tab key follows the window downwards.
  robust_ = new QCheckBox(ToQt(texts::kRobustSe), this);
  robust_->setChecked(start.robustSe);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(ToQt(texts::kOk), QDialogButtonBox::AcceptRole);
  buttons->addButton(ToQt(texts::kCancel), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &AddMleScoresDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &AddMleScoresDialog::reject);

  auto* layout = new QGridLayout(this);
  int row = 0;
  layout->addWidget(info_, row++, 0, 1, 2);
  layout->addWidget(scoreCaption, row++, 0, 1, 2);
  layout->addWidget(scoreName_, row++, 0, 1, 2);
  layout->addWidget(seCaption, row++, 0, 1, 2);
  layout->addWidget(seName_, row++, 0, 1, 2);
  layout->addWidget(criterionCaption, row, 0);
  layout->addWidget(criterion_, row++, 1);
  layout->addWidget(iterationsCaption, row, 0);
  layout->addWidget(iterations_, row++, 1);
  layout->addWidget(responsesCaption, row, 0);
  layout->addWidget(responses_, row++, 1);
  layout->addWidget(robust_, row++, 0, 1, 2);
  layout->addWidget(buttons, row, 0, 1, 2);
  KeepCaptionWhole(*this, *layout);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  scoreName_->setFocus();
}

void AddMleScoresDialog::SetInfoText(std::string_view text) {
  info_->setText(ToQt(text));
  info_->setVisible(!text.empty());
}

void AddMleScoresDialog::accept() {
  Rules::Fields fields;
  fields.scoreName = scoreName_->text().toStdString();
  fields.seName = seName_->text().toStdString();
  fields.criterion = criterion_->text().toStdString();
  fields.maxIterations = iterations_->text().toStdString();
  fields.minResponses = responses_->text().toStdString();
  fields.robustSe = robust_->isChecked();
  choice_ = Rules::Accept(fields, prompter_);
  if (!choice_) return;
  QDialog::accept();
}

}  // namespace qv
