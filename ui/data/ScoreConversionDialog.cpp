/*
 * Gathers the settings for a score conversion table and passes them as one Fields value to
 * ScoreConversionRules, which decides whether they are acceptable. A default-built Fields also
 * supplies the starting values, so the defaults are kept in the rules and not here. The check box
 * decides, through ShowNamesEnabled(), whether the name and label can be edited. accept() reads
 * the widgets afresh on each OK and keeps the outcome in choice_.
 */
#include "ui/data/ScoreConversionDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/data/CaptionSpace.h"
#include "ui/rules/data/ScoreConversionRules.h"
#include "ui/rules/data/ScoreDialogTexts.h"
#include "ui/sheets/OutputChannelCombo.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace texts = score_dialog_texts;
using Rules = ScoreConversionRules;

ScoreConversionDialog::ScoreConversionDialog(OutputChannelSet* channels, Prompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter) {
  setWindowTitle(ToQt(texts::kConversionCaption));
  setObjectName(QStringLiteral("scoreConversionDialog"));
  const Rules::Fields start;

  addScores_ = new QCheckBox(ToQt(texts::kAddScores), this);
  addScores_->setChecked(start.addScores);
  auto* nameCaption = new QLabel(ToQt(texts::kVariableName), this);
  name_ = new QLineEdit(QString::fromStdString(start.name), this);
  name_->setMaxLength(static_cast<int>(Rules::kNameLimit));
  nameCaption->setBuddy(name_);
  auto* labelCaption = new QLabel(ToQt(texts::kVariableLabel), this);
  label_ = new QLineEdit(QString::fromStdString(start.label), this);
  label_->setMaxLength(static_cast<int>(Rules::kLabelLimit));
  label_->setMinimumWidth(label_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 24);
  labelCaption->setBuddy(label_);

  // These edits have no validator, so any text can be typed and it reaches the rules as a string.
  // The sample text sets the width of the field, not a limit on its length.
  const auto numberEdit = [this](const std::string& text) {
    auto* edit = new QLineEdit(QString::fromStdString(text), this);
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-0.00000000")) + 16);
    return edit;
  };
  auto* minimumCaption = new QLabel(ToQt(texts::kMinimumScore), this);
  minimum_ = numberEdit(start.minimumScore);
  minimumCaption->setBuddy(minimum_);
  auto* maximumCaption = new QLabel(ToQt(texts::kMaximumScore), this);
  maximum_ = numberEdit(start.maximumScore);
  maximumCaption->setBuddy(maximum_);
  auto* responsesCaption = new QLabel(ToQt(texts::kMinValidResponses), this);
  responses_ = numberEdit(start.minimumResponses);
  responsesCaption->setBuddy(responses_);
  auto* outputCaption = new QLabel(ToQt(texts::kOutputTo), this);
  combo_ = new OutputChannelCombo(this);
  if (channels != nullptr) combo_->Fill(*channels);
  outputCaption->setBuddy(combo_);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(ToQt(texts::kOk), QDialogButtonBox::AcceptRole);
  buttons->addButton(ToQt(texts::kCancel), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &ScoreConversionDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ScoreConversionDialog::reject);
  // The starting check mark was set before this connection, so it triggers nothing; the call at
  // the end of the constructor brings the name and label edits into line with it.
  connect(addScores_, &QCheckBox::toggled, this, [this] { ShowNamesEnabled(); });

  auto* layout = new QGridLayout(this);
  // A caption above its edit takes a row of its own, while a caption beside its edit leaves row
  // unchanged until the edit is placed. The check box is in row 0, the name and label fill rows 1
  // to 4, the four captioned pairs rows 5 to 8, and the buttons row 9.
  int row = 0;
  layout->addWidget(addScores_, row++, 0, 1, 2);
  layout->addWidget(nameCaption, row++, 0, 1, 2);
  layout->addWidget(name_, row++, 0, 1, 2);
  layout->addWidget(labelCaption, row++, 0, 1, 2);
  layout->addWidget(label_, row++, 0, 1, 2);
  layout->addWidget(minimumCaption, row, 0);
  layout->addWidget(minimum_, row++, 1);
  layout->addWidget(maximumCaption, row, 0);
  layout->addWidget(maximum_, row++, 1);
  layout->addWidget(responsesCaption, row, 0);
  layout->addWidget(responses_, row++, 1);
  layout->addWidget(outputCaption, row, 0);
  layout->addWidget(combo_, row++, 1);
  layout->addWidget(buttons, row, 0, 1, 2);
  KeepCaptionWhole(*this, *layout);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  ShowNamesEnabled();
}

// Asks the rules with a Fields value in which just addScores is taken from the screen. Disabling
// the edits keeps their text, so it is there again when the box is checked once more.
void ScoreConversionDialog::ShowNamesEnabled() {
  Rules::Fields fields;
  fields.addScores = addScores_->isChecked();
  name_->setEnabled(Rules::NamesEnabled(fields));
  label_->setEnabled(Rules::NamesEnabled(fields));
}

void ScoreConversionDialog::accept() {
  Rules::Fields fields;
  fields.addScores = addScores_->isChecked();
  fields.name = name_->text().toStdString();
  fields.label = label_->text().toStdString();
  fields.minimumScore = minimum_->text().toStdString();
  fields.maximumScore = maximum_->text().toStdString();
  fields.minimumResponses = responses_->text().toStdString();
  // A negative id means that no channel is selected, as when the combo box was never filled; the
  // channel that Fields starts with then stands.
  if (combo_->GetSelectedId() >= 0) fields.channel = combo_->GetSelectedId();
  choice_ = Rules::Accept(fields, prompter_);
  // A refusal leaves choice_ empty, the dialog open and the typed text untouched, so it can be
  // corrected and sent again.
  if (!choice_) return;
  QDialog::accept();
}

}  // namespace qv
