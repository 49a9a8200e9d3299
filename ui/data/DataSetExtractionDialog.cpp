/*
 * Shows a modeless window with two lists, variables and tests, that take items dropped from the
 * browser. The lists work on collections held by the rules, and drops go to the rules as well. The
 * window never closes itself: the buttons, Enter and a close request end in the owner's create or
 * cancel callback, and the owner decides what happens to it. Detach cuts those callbacks off for
 * good.
 */
#include "ui/data/DataSetExtractionDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/data/VariableDropListCtrl.h"
#include "ui/rules/data/DataSetExtractionRules.h"
#include "ui/rules/data/ExtractionTexts.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace txt = extraction_texts;

DataSetExtractionDialog::DataSetExtractionDialog(DataSetExtractionRules& rules, bool exportVariant,
                                                 std::function<void()> create, std::function<void()> cancel,
                                                 QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      rules_(rules),
      export_(exportVariant),
      onCreate_(std::move(create)),
      onCancel_(std::move(cancel)) {
  setObjectName(QStringLiteral("dataSetExtractionDialog"));
  setWindowTitle(ToQt(txt::kCaption));
  setModal(false);
  setSizeGripEnabled(true);

  auto* variablesLabel = new QLabel(ToQt(txt::kVariables), this);
  variables_ = new VariableDropListCtrl(rules_.Variables(), DataSetExtractionRules::kVariablesMask, this);
  variables_->setObjectName(QStringLiteral("variablesList"));
  variablesLabel->setBuddy(variables_);
  auto* testsLabel = new QLabel(ToQt(txt::kTests), this);
  tests_ = new VariableDropListCtrl(rules_.Tests(), DataSetExtractionRules::kTestsMask, this);
  tests_->setObjectName(QStringLiteral("testsList"));
  testsLabel->setBuddy(tests_);
  // Both lists share this handler and it does not pass on which list was hit. A drop on either one
  // therefore reaches the rules in the same way.
  const auto dropped = [this](std::span<const BrowserItemRecord> records) { rules_.ItemsDropped(records); };
  variables_->SetDropHandler(dropped);
  tests_->SetDropHandler(dropped);

  create_ = new QPushButton(ToQt(txt::kCreateExtract), this);
  create_->setObjectName(QStringLiteral("createExtractButton"));
  cancel_ = new QPushButton(ToQt(txt::kCancel), this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  // Neither button is the default: Enter is decided in keyPressEvent.
  create_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  // The owner deletes the window later, never inside these calls.
  connect(create_, &QPushButton::clicked, this, [this] { Create(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { Cancel(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(create_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(variablesLabel);
  layout->addWidget(variables_, 3);
  layout->addWidget(testsLabel);
  layout->addWidget(tests_, 1);
  layout->addLayout(buttons);
  setTabOrder(variables_, tests_);
  setTabOrder(tests_, create_);
  setTabOrder(create_, cancel_);
}

DataSetExtractionDialog::~DataSetExtractionDialog() = default;

// Create and Cancel call their callback unchecked, so the owner must supply both; calling an empty
// std::function throws. After Detach they do nothing.
void DataSetExtractionDialog::Create() {
  if (!detached_) onCreate_();
}

void DataSetExtractionDialog::Cancel() {
  if (!detached_) onCancel_();
}

// Nothing sets `detached_` back, so this is final: later clicks, Enter and close requests no
// longer reach the owner.
void DataSetExtractionDialog::Detach() {
  variables_->DetachRules();
  tests_->DetachRules();
  detached_ = true;
}

// Wide enough for the four variable columns, both frame edges and 40 pixels more, and 28 text
// lines high. Columns of 100 each with a frame of 1 give 400 + 2 + 40 = 442.
QSize DataSetExtractionDialog::sizeHint() const {
  int width = 0;
  for (int c = 0; c < 4; ++c) width += variables_->columnWidth(c);
  return QSize(width + 2 * variables_->frameWidth() + 40, fontMetrics().height() * 28);
}

// Enter is consumed in either variant, but it creates the extract only in the export variant.
// Other keys go on to QDialog.
void DataSetExtractionDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    if (export_) Create();
    return;
  }
  QDialog::keyPressEvent(event);
}

// QDialog calls this for Escape, and its own version would hide the window without the owner
// knowing. The Cancel button does not come through here, so it still works.
void DataSetExtractionDialog::reject() {
  // Escape leaves the window as it is.
}

void DataSetExtractionDialog::closeEvent(QCloseEvent* event) {
  // The owner closes the window; a close from the window system is the Cancel button.
  event->ignore();
  Cancel();
}

}  // namespace qv
