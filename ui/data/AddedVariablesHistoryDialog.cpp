/*
 * Lists the added variables in the order the rules give and lets the user pick one or write them
 * all to an output channel. Each row stores its record's index, which leads a click or Enter back
 * to the right record whatever the sorting. Picking copies the record into `selected_` and then
 * accepts, and Choose returns that copy. Output All goes to the rules with the chosen channel and
 * does not close the dialog.
 */
#include "ui/data/AddedVariablesHistoryDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "ui/browser/BrowserImageStrip.h"
#include "ui/rules/shell/GuiMessages.h"
#include "ui/sheets/OutputChannelCombo.h"
#include "ui/shell/HelpWindows.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace txt = history_text;

// `records_` is a view on the caller's records, and the rules are given the same view. The caller
// must keep the records alive and unmoved while the dialog exists.
AddedVariablesHistoryDialog::AddedVariablesHistoryDialog(std::span<const AddedVariableRecord> records,
                                                         OutputChannelSet& channels,
                                                         AddedVariablesHistoryRules::Services services,
                                                         QWidget* parent)
    : QDialog(parent), records_(records), rules_(records, std::move(services)) {
  setObjectName(QStringLiteral("addedVariablesHistoryDialog"));
  setWindowTitle(ToQt(txt::kCaption));
  setModal(true);
  SetContextHelpId(this, AddedVariablesHistoryRules::kHelpId);

  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("history"));
  list_->setColumnCount(2);
  list_->setHeaderLabels({ToQt(txt::kVariableColumn), ToQt(txt::kLabelColumn)});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setAllColumnsShowFocus(true);
  list_->setUniformRowHeights(true);
  list_->header()->setSectionsMovable(false);
  list_->setColumnWidth(0, AddedVariablesHistoryRules::kVariableColumnWidth);
  list_->setColumnWidth(1, AddedVariablesHistoryRules::kLabelColumnWidth);
  const QIcon icon = BrowserImageStrip::Icons()[browser_image::kUser];
  // RowOrder yields indexes into `records_`, not the records. With an order of 2, 0, 1 the top row
  // shows `records_[2]` and stores 2, so clicking it calls Activate(2) rather than Activate(0).
  for (std::size_t index : rules_.RowOrder()) {
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, ToQt(records_[index].name));
    item->setText(1, ToQt(records_[index].label));
    item->setIcon(0, icon);
    item->setData(0, Qt::UserRole, static_cast<qulonglong>(index));
  }
  // The name column is as wide as its longest name needs, never narrower than its width.
  list_->resizeColumnToContents(0);
  // The 8 extra pixels leave room after the longest name. Contents that need 100 give 108, unless
  // the rules' column width is larger, which then wins.
  list_->setColumnWidth(0, std::max(list_->columnWidth(0) + 8, AddedVariablesHistoryRules::kVariableColumnWidth));
  // One click, or Enter on the current row, chooses the record.
  const auto activate = [this](QTreeWidgetItem* item) {
    if (item != nullptr) Activate(static_cast<int>(item->data(0, Qt::UserRole).toULongLong()));
  };
  connect(list_, &QTreeWidget::itemClicked, this, activate);
  // Where the platform activates items on a single click, one click can raise both signals. Both
  // lead to the same record, so the second only stores it again.
  connect(list_, &QTreeWidget::itemActivated, this, activate);

  combo_ = new OutputChannelCombo(this);
  combo_->setObjectName(QStringLiteral("outputTo"));
  combo_->Fill(channels);
  auto* outputLabel = new QLabel(ToQt(txt::kOutputTo), this);
  outputLabel->setBuddy(combo_);
  outputAll_ = new QPushButton(ToQt(txt::kOutputAll), this);
  outputAll_->setObjectName(QStringLiteral("outputAll"));
  cancel_ = new QPushButton(ToQt(gui_messages::kCancelButton), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  // Without an auto-default button the dialog has nothing to click on Enter, so pressing it in the
  // list chooses the row and does not start Output All as well.
  for (QPushButton* button : {outputAll_, cancel_}) button->setAutoDefault(false);
  // The channel is read from the combo at each click, so a changed choice takes effect on the next
  // output.
  connect(outputAll_, &QPushButton::clicked, this, [this] { rules_.OutputAll(combo_->GetSelectedId()); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(outputLabel);
  bottom->addWidget(combo_, 1);
  bottom->addSpacing(12);
  bottom->addWidget(outputAll_);
  bottom->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(bottom);

  setTabOrder(list_, combo_);
  setTabOrder(combo_, outputAll_);
  setTabOrder(outputAll_, cancel_);
  // Both columns in view without scrolling sideways.
  list_->setMinimumWidth(list_->columnWidth(0) + AddedVariablesHistoryRules::kLabelColumnWidth +
                         2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width());
  resize(sizeHint().width(), 320);
}

// The result is copied out before the local dialog is destroyed. Accepted is reached through
// Activate, which sets the record first, so an accepted dialog has one to return.
std::optional<AddedVariableRecord> AddedVariablesHistoryDialog::Choose(
    std::span<const AddedVariableRecord> records, OutputChannelSet& channels,
    AddedVariablesHistoryRules::Services services, QWidget* parent) {
  AddedVariablesHistoryDialog dialog(records, channels, std::move(services), parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.GetSelectedRecord();
}

// An index outside the records is ignored and the dialog stays open; with three records, 0 to 2
// are taken. The record is stored before accept, because accept ends exec and the caller then
// reads it.
void AddedVariablesHistoryDialog::Activate(int recordIndex) {
  if (recordIndex < 0 || static_cast<std::size_t>(recordIndex) >= records_.size()) return;
  selected_ = records_[static_cast<std::size_t>(recordIndex)];
  accept();
}

}  // namespace qv
