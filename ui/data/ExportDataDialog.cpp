/*
 * Connects the export form to an ExportDataRules object that the caller owns and that must outlive
 * the dialog. Each click writes its choice to the rules at once, and ShowPaths then copies the
 * file paths and the state of the control file button back to the widgets. Accept asks the rules
 * before closing. Cancel does not take back choices already written, so a caller has to go by the
 * result of exec().
 */
#include "ui/data/ExportDataDialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/rules/data/ExportDataRules.h"
#include "ui/rules/data/ExtractionTexts.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace txt = extraction_texts;

ExportDataDialog::ExportDataDialog(ExportDataRules& rules, QWidget* parent) : QDialog(parent), rules_(rules) {
  setObjectName(QStringLiteral("exportDataDialog"));
  setWindowTitle(ToQt(txt::kExportCaption));

  auto* group = new QGroupBox(ToQt(txt::kPrepareFor), this);
  sas_ = new QRadioButton(ToQt(txt::kSas), group);
  spss_ = new QRadioButton(ToQt(txt::kSpss), group);
  plainText_ = new QRadioButton(ToQt(txt::kPlainText), group);
  sas_->setObjectName(QStringLiteral("sasButton"));
  spss_->setObjectName(QStringLiteral("spssButton"));
  plainText_->setObjectName(QStringLiteral("plainTextButton"));
  // The rules supply the starting format. setChecked does not emit clicked, so showing it does not
  // write it back, and a format matching none of the three leaves all the buttons unchecked.
  const int format = rules_.GetFormat();
  sas_->setChecked(format == ExportDataRules::kSas);
  spss_->setChecked(format == ExportDataRules::kSpss);
  plainText_->setChecked(format == ExportDataRules::kPlainText);
  // clicked fires only for the button the user presses; toggled would also fire for the one being
  // switched off. Sharing the group box as parent is what makes the three exclusive.
  connect(sas_, &QRadioButton::clicked, this, [this] { rules_.SetFormat(ExportDataRules::kSas); });
  connect(spss_, &QRadioButton::clicked, this, [this] { rules_.SetFormat(ExportDataRules::kSpss); });
  connect(plainText_, &QRadioButton::clicked, this, [this] { rules_.SetFormat(ExportDataRules::kPlainText); });
  auto* formats = new QHBoxLayout(group);
  formats->addWidget(sas_);
  formats->addWidget(spss_);
  formats->addWidget(plainText_);
  formats->addStretch(1);

  dataFile_ = new QPushButton(ToQt(txt::kSelectDataFile), this);
  dataFile_->setObjectName(QStringLiteral("dataFileButton"));
  controlFile_ = new QPushButton(ToQt(txt::kSelectControlFile), this);
  controlFile_->setObjectName(QStringLiteral("controlFileButton"));
  dataPath_ = new QLabel(this);
  dataPath_->setObjectName(QStringLiteral("dataFilePath"));
  controlPath_ = new QLabel(this);
  controlPath_->setObjectName(QStringLiteral("controlFilePath"));
  for (QLabel* path : {dataPath_, controlPath_}) {
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Keeps space beside the button while no path is set: with an average character of 7 pixels,
    // 40 * 7 = 280. Longer paths widen the label.
    path->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
  }
  // The paths are read back from the rules whatever the selection gave, so the label shows what is
  // stored rather than what was picked.
  connect(dataFile_, &QPushButton::clicked, this, [this] {
    rules_.SelectDataFile();
    ShowPaths();
  });
  connect(controlFile_, &QPushButton::clicked, this, [this] {
    rules_.SelectControlFile();
    ShowPaths();
  });

  ok_ = new QPushButton(ToQt(txt::kOk), this);
  ok_->setObjectName(QStringLiteral("okButton"));
  ok_->setDefault(true);
  cancel_ = new QPushButton(ToQt(txt::kCancel), this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  connect(ok_, &QPushButton::clicked, this, &ExportDataDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &ExportDataDialog::reject);

  auto* files = new QVBoxLayout;
  auto* dataRow = new QHBoxLayout;
  dataRow->addWidget(dataFile_);
  dataRow->addWidget(dataPath_, 1);
  auto* controlRow = new QHBoxLayout;
  controlRow->addWidget(controlFile_);
  controlRow->addWidget(controlPath_, 1);
  files->addLayout(dataRow);
  files->addLayout(controlRow);
  // The two file buttons are as wide as each other, so the paths beside them line up.
  const int buttonWidth = std::max(dataFile_->sizeHint().width(), controlFile_->sizeHint().width());
  dataFile_->setMinimumWidth(buttonWidth);
  controlFile_->setMinimumWidth(buttonWidth);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(files);
  layout->addLayout(buttons);
  setTabOrder(sas_, spss_);
  setTabOrder(spss_, plainText_);
  setTabOrder(plainText_, dataFile_);
  setTabOrder(dataFile_, controlFile_);
  setTabOrder(controlFile_, ok_);
  setTabOrder(ok_, cancel_);
  ShowPaths();
}

ExportDataDialog::~ExportDataDialog() = default;

// Runs at the end of the constructor and after each file button, so the control file button is
// enabled or disabled anew each time.
void ExportDataDialog::ShowPaths() {
  dataPath_->setText(QString::fromStdString(rules_.GetDataFilePath().string()));
  controlPath_->setText(QString::fromStdString(rules_.GetControlFilePath().string()));
  controlFile_->setEnabled(rules_.IsControlFileEnabled());
}

void ExportDataDialog::accept() {
  // When the rules refuse, the dialog stays open with its choices intact, and exec() does not
  // return.
  if (rules_.Accept()) QDialog::accept();
}

}  // namespace qv
