/*
 * Builds one dialog in two forms, picked by form_ at construction, that takes a name and a label
 * for a new variable. The form settles the captions, the length limits, whether the name is turned
 * to capitals, and which check of VariableNameRules runs on OK. Text stays in the two edits until
 * OK, when accept() turns it into choice_ or keeps the dialog open.
 */
#include "ui/data/NewVariableNameDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/data/CaptionSpace.h"
#include "ui/rules/data/ScoreDialogTexts.h"
#include "ui/rules/data/VariableNameRules.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace texts = score_dialog_texts;
using Rules = VariableNameRules;

NewVariableNameDialog::NewVariableNameDialog(Form form, Prompter& prompter, QWidget* parent)
    : QDialog(parent), form_(form), prompter_(prompter) {
  const bool entered = form_ == Form::kEnterNewName;
  setWindowTitle(ToQt(entered ? texts::kEnterNameCaption : texts::kNameLabelCaption));
  setObjectName(entered ? QStringLiteral("enterNewVariableNameDialog") : QStringLiteral("newVariableNameDialog"));

  auto* nameCaption = new QLabel(ToQt(entered ? texts::kEnterNameField : texts::kVariableName), this);
  name_ = new QLineEdit(this);
  name_->setMaxLength(static_cast<int>(entered ? Rules::kEnteredNameLimit : Rules::kNameLimit));
  nameCaption->setBuddy(name_);
  auto* labelCaption = new QLabel(ToQt(texts::kVariableLabel), this);
  label_ = new QLineEdit(this);
  label_->setMaxLength(static_cast<int>(entered ? Rules::kEnteredLabelLimit : Rules::kLabelLimit));
  label_->setMinimumWidth(label_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 24);
  labelCaption->setBuddy(label_);
  if (entered) {
    // The name edit types in capitals, as the user sees the name that will be made.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
      const QString upper = text.toUpper();
      if (upper == text) return;
      // setText() moves the cursor to the end, so the position is saved first: typing b between A
      // and C gives AbC with the cursor at 2, and once ABC is set the cursor goes back from 3 to
      // 2. setText() does not emit textEdited, so this handler does not call itself.
      const int at = name_->cursorPosition();
      name_->setText(upper);
      name_->setCursorPosition(at);
    });
  }

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(ToQt(texts::kOk), QDialogButtonBox::AcceptRole);
  buttons->addButton(ToQt(texts::kCancel), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &NewVariableNameDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &NewVariableNameDialog::reject);

  auto* layout = new QGridLayout(this);
  layout->addWidget(nameCaption, 0, 0);
  layout->addWidget(name_, 1, 0);
  layout->addWidget(labelCaption, 2, 0);
  layout->addWidget(label_, 3, 0);
  layout->addWidget(buttons, 4, 0);
  KeepCaptionWhole(*this, *layout);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  name_->setFocus();
}

void NewVariableNameDialog::accept() {
  const std::string name = name_->text().toStdString();
  const std::string label = label_->text().toStdString();
  choice_ = form_ == Form::kEnterNewName ? Rules::AcceptEnteredName(name, label, prompter_)
                                         : Rules::AcceptNameAndLabel(name, label, prompter_);
  // A refused pair has just reset choice_ to empty, so a Cancel after it hands back nothing.
  // Skipping QDialog::accept() is what keeps the dialog open.
  if (!choice_) {
    name_->setFocus();
    return;
  }
  QDialog::accept();
}

}  // namespace qv
