/*
 * Asks for a whole number of reserved bytes with a hand-built spin box: a digits-only edit and two
 * stacked arrow buttons. The arrows and the Up and Down keys both go through Step(), which
 * rewrites the edit's text and leaves reserve_ alone. On OK, accept() passes the text to
 * NewVariableReserveRules and stores the result in reserve_, so a cancelled dialog still reports
 * the number it had before.
 */
#include "ui/data/NewVariableReserveDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/data/CaptionSpace.h"
#include "ui/rules/data/NewVariableReserveRules.h"
#include "ui/rules/data/ScoreDialogTexts.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace texts = score_dialog_texts;
using Rules = NewVariableReserveRules;

NewVariableReserveDialog::NewVariableReserveDialog(int reserve, Prompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter), reserve_(reserve) {
  setWindowTitle(ToQt(texts::kReserveCaption));
  setObjectName(QStringLiteral("newVariableReserveDialog"));

  auto* prompt = new QLabel(ToQt(texts::kReservePrompt), this);
  edit_ = new QLineEdit(QString::number(reserve_), this);
  edit_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit_));
  // Nine digits give at most 999999999, which fits an int, so neither toInt() nor the addition in
  // Step() can overflow on typed text. The validator also lets the edit be empty, a case Step()
  // has to handle.
  edit_->setMaxLength(9);
  edit_->setMaximumWidth(edit_->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 16);
  edit_->installEventFilter(this);
  prompt->setBuddy(edit_);
  up_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  // Without focus of their own, the arrows leave the keyboard in the edit while they are clicked.
  // Auto-repeat makes a held arrow keep stepping.
  up_->setFocusPolicy(Qt::NoFocus);
  up_->setAutoRepeat(true);
  down_ = new QToolButton(this);
  down_->setArrowType(Qt::DownArrow);
  down_->setFocusPolicy(Qt::NoFocus);
  down_->setAutoRepeat(true);
  // Each arrow is half the edit's height, and with no spacing between them the pair stands about
  // as high as the edit: a height of 22 gives two arrows of 11.
  for (QToolButton* b : {up_, down_}) b->setFixedSize(edit_->sizeHint().height(), edit_->sizeHint().height() / 2);
  connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(ToQt(texts::kOk), QDialogButtonBox::AcceptRole);
  buttons->addButton(ToQt(texts::kCancel), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &NewVariableReserveDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &NewVariableReserveDialog::reject);

  auto* arrows = new QVBoxLayout;
  arrows->setSpacing(0);
  arrows->addWidget(up_);
  arrows->addWidget(down_);
  auto* layout = new QGridLayout(this);
  layout->addWidget(prompt, 0, 0, 1, 3);
  layout->addWidget(edit_, 1, 0);
  layout->addLayout(arrows, 1, 1);
  layout->setColumnStretch(2, 1);
  layout->setHorizontalSpacing(0);
  layout->addWidget(buttons, 2, 0, 1, 3);
  KeepCaptionWhole(*this, *layout);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  edit_->selectAll();
  edit_->setFocus();
}

void NewVariableReserveDialog::Step(int by) {
  bool ok = false;
  const int shown = edit_->text().toInt(&ok);
  // The arrows start from the range's edge when the edit holds nothing usable.
  const int from = ok ? shown : Rules::SpinStart(reserve_);
  // The sum is clamped, not the starting number, so a typed number outside the range jumps to its
  // edge: with a range of 100 to 10000, 50 and Up gives 51, shown as 100, and 20000 and Down gives
  // 10000.
  edit_->setText(QString::number(std::clamp(from + by, Rules::kLow, Rules::kHigh)));
}

bool NewVariableReserveDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? 1 : -1);
      // Returning true ends the key press here, so the edit does not handle it as well. Other keys
      // go on to the base class.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void NewVariableReserveDialog::accept() {
  const std::optional<int> value = Rules::Accept(edit_->text().toStdString(), prompter_);
  if (!value) {
    // With the refused number selected, the next digit typed replaces it.
    edit_->selectAll();
    edit_->setFocus();
    return;
  }
  reserve_ = *value;
  QDialog::accept();
}

}  // namespace qv
