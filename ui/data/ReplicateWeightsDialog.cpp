/*
 * Edits the list of replicate weights and the replication method in a window that stays open
 * beside the rest of the program. Drops, deletions and method clicks go to rules_, which holds the
 * working state, and the list and the count are drawn from it. accept() has the rules apply that
 * state and then tells the document; reject() closes without applying. The window deletes itself
 * on closing, so it must be created with new.
 */
#include "ui/data/ReplicateWeightsDialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <vector>

#include "app/QvDoc.h"
#include "data/database/EADDatabase.h"
#include "estimation/spec/ParamInputSpec.h"
#include "ui/data/CaptionSpace.h"
#include "ui/rules/data/ReplicateWeightsRules.h"
#include "ui/rules/data/ScoreDialogTexts.h"
#include "ui/sheets/VariableDropList.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace texts = score_dialog_texts;

namespace {
constexpr int kListId = 1167;
}  // namespace

ReplicateWeightsDialog::ReplicateWeightsDialog(CQvDoc& document, CEADDatabase& database, Prompter& prompter,
                                               QWidget* parent)
    : CDlgNonModal(document, parent),
      prompter_(prompter),
      rules_(std::make_unique<ReplicateWeightsRules>(database, prompter,
                                                     [&document] { return document.IsRunActive(); })) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(ToQt(texts::kReplicateCaption));
  setObjectName(QStringLiteral("replicateWeightsDialog"));
  setProperty("helpId", texts::kReplicateHelpId);

  auto* listCaption = new QLabel(ToQt(texts::kReplicateList), this);
  list_ = new VariableDropList(kListId, this);
  list_->setObjectName(QStringLiteral("replicateWeightList"));
  list_->Register(1, 0, 0, ParamInputSpec::kFilterVariables);
  list_->SetDatabase(&database);
  listCaption->setBuddy(list_);
  count_ = new QLabel(this);
  auto* methodCaption = new QLabel(ToQt(texts::kReplicationMethod), this);
  methods_ = new QButtonGroup(this);
  auto* radios = new QHBoxLayout;
  for (int m = 0; m < 4; ++m) {
    auto* radio = new QRadioButton(ToQt(texts::kMethodNames[m]), this);
    methods_->addButton(radio, m);
    radios->addWidget(radio);
  }
  radios->addStretch(1);
  // The ids 0 to 3 are positions in kMethodNames and also the method numbers the rules use.
  // GetMethod() must give one of them, since button() returns null for an unknown id.
  methods_->button(rules_->GetMethod())->setChecked(true);
  connect(methods_, &QButtonGroup::idClicked, this, [this](int id) { rules_->SetMethod(id); });
  connect(list_, &VariableDropList::ItemDropped, this, [this](int, const QString& name) { OnDropped(name); });
  connect(list_, &VariableDropList::EntryDeleted, this, [this](int, int row, int) { OnDeleted(row); });

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(ToQt(texts::kOk), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(ToQt(texts::kCancel), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &ReplicateWeightsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ReplicateWeightsDialog::reject);

  auto* layout = new QGridLayout(this);
  layout->addWidget(listCaption, 0, 0);
  layout->addWidget(list_, 1, 0);
  layout->addWidget(count_, 2, 0);
  layout->addWidget(methodCaption, 3, 0);
  layout->addLayout(radios, 4, 0);
  layout->addWidget(buttons, 5, 0);
  KeepCaptionWhole(*this, *layout);
  list_->setMinimumWidth(list_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 20);
  ShowEntries();
}

// Defined here, where ReplicateWeightsRules is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
ReplicateWeightsDialog::~ReplicateWeightsDialog() = default;

// Gives null for a method without a button, as the cast passes a null through.
QRadioButton* ReplicateWeightsDialog::MethodButton(int method) const {
  return qobject_cast<QRadioButton*>(methods_->button(method));
}

void ReplicateWeightsDialog::ShowEntries() {
  std::vector<ModelSpecPageRules::Entry> entries;
  for (const ReplicateWeightsRules::Entry& e : rules_->Entries()) entries.push_back({e.name, e.variable});
  list_->ShowEntries(entries);
  count_->setText(QString::fromStdString(rules_->CountText()));
}

void ReplicateWeightsDialog::OnDropped(const QString& name) {
  if (rules_->Drop(name.toStdString())) ShowEntries();
}

void ReplicateWeightsDialog::OnDeleted(int row) {
  rules_->Remove(row);
  // Unlike a drop, a deletion redraws just the count and leaves the row itself to the list. The
  // row number is used directly on the rules' entries, so both must keep the same order.
  count_->setText(QString::fromStdString(rules_->CountText()));
}

void ReplicateWeightsDialog::accept() {
  // When the rules do not apply the change, the window stays open and the document is neither
  // marked nor refreshed.
  if (!rules_->Apply()) return;
  Document().SetModifiedFlag();
  Document().UpdateAllViews();
  QDialog::accept();
  // QDialog::accept() has hidden the window by now. That order matters, because QDialog answers
  // the closing of a visible dialog by calling reject().
  close();
}

void ReplicateWeightsDialog::reject() {
  QDialog::reject();
  close();
}

}  // namespace qv
