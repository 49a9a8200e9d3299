#include "ui/dialogs/SimulationSetupDialog.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

#include "app/ProcedureCommands.h"
#include "app/QvDoc.h"
#include "app/SimLoopModel.h"
#include "app/SimulationMessages.h"
#include "ui/rules/dialogs/SimulationSetupRules.h"
#include "ui/sheets/OutputChannelCombo.h"

namespace qv {

namespace msg = simulation_messages;

namespace {

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

SimulationSetupDialog* SimulationSetupDialog::Open(Services services, QWidget* parent) {
  SimLoopModel* loop = SimulationSetupRules::QueueSimulation(services.document);
  if (loop == nullptr) return nullptr;
  auto* dialog = new SimulationSetupDialog(std::move(services), *loop, parent);
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}

SimulationSetupDialog::SimulationSetupDialog(Services services, SimLoopModel& loop, QWidget* parent)
    : CDlgNonModal(services.document, parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Text(msg::kDialogCaption));
  rules_ = std::make_unique<SimulationSetupRules>(
      SimulationSetupRules::Services{services.document, services.prompter, services.chooser, services.sheets,
                                     std::move(services.showParseLog), [this] { Refill(); }},
      loop);

  input_ = new QPushButton(Text(msg::kSelectInputFile), this);
  output_ = new QPushButton(Text(msg::kSelectOutputFile), this);
  procedure_ = new QPushButton(Text(msg::kSelectProcedure), this);
  menu_ = new QMenu(this);
  for (int id : SimulationSetupRules::ProcedureCommandIds()) {
    const ProcedureCommand* command = FindProcedureCommand(id);
    if (command == nullptr) continue;
    QAction* action = menu_->addAction(Text(MenuItemText(*command)));
    action->setData(id);
  }

  auto* group = new QGroupBox(Text(msg::kInputTypeGroup), this);
  inputType_ = new QButtonGroup(this);
  auto* groupLayout = new QHBoxLayout(group);
  for (const auto& [id, text] : {std::pair{SimulationSetupRules::kUpdateDataButton, msg::kUpdateData},
                                 std::pair{SimulationSetupRules::kUpdateMetadataButton, msg::kUpdateMetadata},
                                 std::pair{SimulationSetupRules::kUpdateBothButton, msg::kUpdateBoth}}) {
    auto* radio = new QRadioButton(Text(text), group);
    inputType_->addButton(radio, id);
    groupLayout->addWidget(radio);
  }
  inputType_->button(SimulationSetupRules::kUpdateBothButton)->setChecked(true);

  list_ = new QTreeWidget(this);
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({Text(msg::kColumnModelRun), Text(msg::kColumnTitle)});
  list_->header()->resizeSection(0, 120);
  list_->setMinimumHeight(140);

  combo_ = new OutputChannelCombo(this);
  if (services.channels != nullptr) combo_->Fill(*services.channels);
  auto* outputLabel = new QLabel(Text(msg::kOutputTo), this);
  outputLabel->setBuddy(combo_);

  go_ = new QPushButton(Text(msg::kGo), this);
  go_->setDefault(true);
  cancel_ = new QPushButton(Text(msg::kCancel), this);

  auto* files = new QHBoxLayout;
  files->addWidget(input_);
  files->addWidget(output_);
  files->addWidget(procedure_);
  auto* channel = new QHBoxLayout;
  channel->addWidget(outputLabel);
  channel->addWidget(combo_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(go_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(files);
  layout->addWidget(group);
  layout->addWidget(list_, 1);
  layout->addLayout(channel);
  layout->addLayout(buttons);
  setMinimumWidth(520);

  connect(input_, &QPushButton::clicked, this, [this] { rules_->SelectInputFile(); });
  connect(output_, &QPushButton::clicked, this, [this] { rules_->SelectOutputFile(); });
  connect(procedure_, &QPushButton::clicked, this, [this] {
    // The popup opens under the button, its left edge on the button's.
    menu_->exec(procedure_->mapToGlobal(QPoint(0, procedure_->height() - 1)));
  });
  connect(menu_, &QMenu::triggered, this, [this](QAction* chosen) { rules_->SelectProcedure(chosen->data().toInt()); });
  connect(inputType_, &QButtonGroup::idClicked, this, [this](int id) { rules_->OnInputType(id); });
  connect(go_, &QPushButton::clicked, this, [this] { OnGo(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  setTabOrder(input_, output_);
  setTabOrder(output_, procedure_);
  setTabOrder(procedure_, inputType_->button(SimulationSetupRules::kUpdateDataButton));
  Refill();
}

SimulationSetupDialog::~SimulationSetupDialog() = default;

QRadioButton* SimulationSetupDialog::InputTypeButton(int id) const {
  return qobject_cast<QRadioButton*>(inputType_->button(id));
}

void SimulationSetupDialog::Refill() {
  list_->clear();
  for (const SimulationSetupRules::Row& row : rules_->Rows()) {
    list_->addTopLevelItem(new QTreeWidgetItem({QString::fromStdString(row.modelRun), QString::fromStdString(row.title)}));
  }
}

void SimulationSetupDialog::OnGo() {
  if (!rules_->Go(combo_->GetSelectedId())) return;
  finished_ = true;
  close();
}

void SimulationSetupDialog::reject() {
  if (finished_ || rules_->Cancel()) {
    finished_ = true;
    close();
  }
}

void SimulationSetupDialog::closeEvent(QCloseEvent* event) {
  // Closing the window is Cancel; a refused Cancel keeps it open.
  if (!finished_ && !rules_->Cancel()) {
    event->ignore();
    return;
  }
  finished_ = true;
  event->accept();
}

void SimulationSetupDialog::changeEvent(QEvent* event) {
  // A sheet's OK changes its procedure's title: the list shows it when the dialog comes
  // back to the front.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) Refill();
  CDlgNonModal::changeEvent(event);
}

}  // namespace qv
