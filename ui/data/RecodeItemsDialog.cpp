/*
 * Collects a test, an item model and a list of from/to byte pairs, and hands them back as one
 * request. The choices live in rules_, not in the widgets: the combo box, the radio buttons and
 * Add Value each pass their change on at once, and the output label is redrawn from the rules'
 * text. OK therefore has nothing left to gather, and Launcher::Run() reads the request after the
 * dialog has ended.
 */
#include "ui/data/RecodeItemsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/rules/data/TransformTexts.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace txt = transform_texts;

namespace {

// Ties a model code of RecodeItemsRules to the text of its radio button. The position in kModels
// is also the position in models_, which ModelButton() relies on; a further model needs a longer
// models_ array and new bounds in both loops over it.
struct ModelButton {
  int code;
  const char* text;
};
constexpr ModelButton kModels[] = {{RecodeItemsRules::kModel3PL, "3PL"},
                                   {RecodeItemsRules::kModel3PN, "3PN"},
                                   {RecodeItemsRules::kModelPCL, "PCL"},
                                   {RecodeItemsRules::kModelGRN, "GRN"}};

}  // namespace

RecodeItemsDialog::RecodeItemsDialog(CEADDatabase* database, Prompter& prompter, QWidget* parent)
    : QDialog(parent), rules_(database, prompter) {
  setWindowTitle(ToQt(txt::kRecodeCaption));
  setObjectName(QStringLiteral("recodeItemsDialog"));

  auto* testCaption = new QLabel(ToQt(txt::kRecodeTest), this);
  test_ = new QComboBox(this);
  test_->setObjectName(QStringLiteral("testCombo"));
  for (const RecodeItemsRules::TestEntry& t : rules_.Tests()) test_->addItem(ToQt(t.name), t.id);
  test_->setCurrentIndex(rules_.SelectedTest());
  testCaption->setBuddy(test_);
  // Connected after the first selection is set, so filling the combo box does not call
  // SelectTest(). The index passed on is the entry's position in rules_.Tests(), so items must be
  // added in that order and the combo box must not be sorted.
  connect(test_, &QComboBox::currentIndexChanged, this, [this](int index) { rules_.SelectTest(index); });

  auto* modelBox = new QHBoxLayout;
  for (int i = 0; i < 4; ++i) {
    models_[i] = new QRadioButton(QString::fromLatin1(kModels[i].text), this);
    const int code = kModels[i].code;
    // The code is captured by value because the loop moves on before any click. clicked comes from
    // the button pressed, whereas toggled would also come from the one being switched off.
    connect(models_[i], &QRadioButton::clicked, this, [this, code] { rules_.SetItemModel(code); });
    modelBox->addWidget(models_[i]);
  }
  modelBox->addStretch(1);

  auto* fromCaption = new QLabel(ToQt(txt::kRecodeFrom), this);
  auto* toCaption = new QLabel(ToQt(txt::kRecodeTo), this);
  from_ = new QLineEdit(this);
  from_->setObjectName(QStringLiteral("fromField"));
  to_ = new QLineEdit(this);
  to_->setObjectName(QStringLiteral("toField"));
  const int fieldWidth = from_->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16;
  from_->setFixedWidth(fieldWidth);
  to_->setFixedWidth(fieldWidth);
  fromCaption->setBuddy(from_);
  toCaption->setBuddy(to_);
  add_ = new QPushButton(ToQt(txt::kAddValue), this);
  add_->setObjectName(QStringLiteral("addValueButton"));
  connect(add_, &QPushButton::clicked, this, &RecodeItemsDialog::OnAddValue);

  auto* outputBox = new QGroupBox(ToQt(txt::kRecodeOutput), this);
  output_ = new QLabel(ToQt(rules_.OutputText()), outputBox);
  output_->setObjectName(QStringLiteral("recodeOutput"));
  // The table's numbers line up in fixed-width columns.
  output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  output_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  output_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Measured after the fixed-width font is set, since the font decides how wide this sample row
  // is.
  output_->setMinimumWidth(output_->fontMetrics().horizontalAdvance(QStringLiteral("   255 ->    255  ")) + 8);
  auto* outputLayout = new QVBoxLayout(outputBox);
  outputLayout->addWidget(output_, 1);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(ToQt(txt::kOk), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(ToQt(txt::kCancel), QDialogButtonBox::RejectRole);
  // An auto-default button would take over Enter when it gets the focus, so both are switched off
  // and Enter stays with Add Value. Add Value has to be made the default explicitly, or the button
  // box would give that part to OK when the dialog is shown.
  ok_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  add_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* grid = new QGridLayout;
  grid->addWidget(testCaption, 0, 0);
  grid->addWidget(test_, 0, 1, 1, 3);
  grid->addLayout(modelBox, 1, 0, 1, 4);
  grid->addWidget(fromCaption, 2, 0);
  grid->addWidget(toCaption, 2, 1);
  grid->addWidget(from_, 3, 0);
  grid->addWidget(to_, 3, 1);
  grid->addWidget(add_, 3, 2);
  grid->setColumnStretch(3, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(outputBox, 1);
  layout->addWidget(buttons);
  setMinimumHeight(360);

  setTabOrder(test_, models_[0]);
  setTabOrder(models_[0], from_);
  setTabOrder(from_, to_);
  setTabOrder(to_, add_);
  setTabOrder(add_, ok_);
  setTabOrder(ok_, cancel_);
}

// Finds the button by its code, and gives null for a code that is not in kModels.
QRadioButton* RecodeItemsDialog::ModelButton(int code) const {
  for (int i = 0; i < 4; ++i) {
    if (kModels[i].code == code) return models_[i];
  }
  return nullptr;
}

void RecodeItemsDialog::OnAddValue() {
  // The table is redrawn when the rules take the pair; a refused pair leaves it as it was. The
  // focus goes back to the first field either way.
  if (rules_.AddValue(from_->text().toStdString(), to_->text().toStdString())) {
    output_->setText(ToQt(rules_.OutputText()));
  }
  // The next pair is typed over this one.
  from_->setFocus();
  from_->selectAll();
}

std::optional<ItemRecodeRequest> RecodeItemsDialog::Launcher::Run(CEADDatabase& database) {
  RecodeItemsDialog dialog(&database, prompter_, parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The request is returned by value, so it outlives the dialog, which is destroyed on return.
  return dialog.Request();
}

}  // namespace qv
