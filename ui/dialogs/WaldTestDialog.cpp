#include "ui/dialogs/WaldTestDialog.h"

#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>

#include "ui/dialogs/TableGridCtrl.h"
#include "ui/rules/dialogs/ResultDialogTexts.h"
#include "ui/shell/HelpWindows.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace texts = result_dialog_texts;

namespace {
constexpr int kWaldHelpId = 6830;
}  // namespace

WaldTestDialog::WaldTestDialog(StatModel& run, Prompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter), rules_(std::make_unique<WaldTestRules>(run)) {
  setWindowTitle(ToQt(texts::kWaldCaption));
  setSizeGripEnabled(true);
  grid_ = new TableGridCtrl(this);
  grid_->setObjectName(QStringLiteral("parameterGrid"));
  grid_->SetRules(&rules_->Grid());
  ok_ = new QPushButton(ToQt(texts::kOk), this);
  ok_->setDefault(true);
  cancel_ = new QPushButton(ToQt(texts::kCancel), this);
  connect(ok_, &QPushButton::clicked, this, &WaldTestDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &WaldTestDialog::reject);
  setTabOrder(grid_, ok_);
  setTabOrder(ok_, cancel_);
  SetContextHelpId(this, kWaldHelpId);
  resize(700, 420);
  Layout();
}

WaldTestDialog::~WaldTestDialog() = default;

void WaldTestDialog::accept() {
  rules_->Accept(prompter_);
  QDialog::accept();
}

void WaldTestDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Layout();
}

// OK and Cancel at the top right, the grid in the rest with a margin of 5.
void WaldTestDialog::Layout() {
  const int w = width();
  const int h = height();
  const int column = std::max({80, ok_->sizeHint().width(), cancel_->sizeHint().width()});
  const int line = std::max(20, ok_->sizeHint().height());
  ok_->setGeometry(w - column - 5, 10, column, line);
  cancel_->setGeometry(w - column - 5, 15 + line, column, line);
  grid_->setGeometry(5, 5, std::max(w - column - 20, 0), std::max(h - 10, 0));
  update();
}

}  // namespace qv
