#include "ui/sheets/OptionsPage.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <vector>

#include "ui/sheets/OptionDelegates.h"

namespace qv {
namespace {

using Editor = OptionsPageRules::Editor;

std::size_t Slot(Editor kind) { return static_cast<std::size_t>(kind); }

}  // namespace

CDlgOptionsPage::CDlgOptionsPage(Prompter& prompter, QWidget* parent)
    : SheetPage(parent), prompter_(prompter) {
  setObjectName(QStringLiteral("optionsPage"));
  model_ = new QStandardItemModel(0, 2, this);
  model_->setHorizontalHeaderLabels({QString::fromUtf8(OptionsPageRules::kValueColumn.title),
                                     QString::fromUtf8(OptionsPageRules::kDescriptionColumn.title)});

  list_ = new QTreeView(this);
  list_->setObjectName(QStringLiteral("optionList"));
  list_->setModel(model_);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Editors open on a click on a value only (OnClickList), never on Qt's own triggers.
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSortingEnabled(false);
  QHeaderView* header = list_->header();
  header->setSectionsClickable(false);
  header->setSectionsMovable(false);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->setColumnWidth(0, OptionsPageRules::kValueColumn.width);
  list_->setColumnWidth(1, OptionsPageRules::kDescriptionColumn.width);
  list_->viewport()->installEventFilter(this);

  delegates_[Slot(Editor::kRealEdit)] = new OptionEditDelegate(Editor::kRealEdit, this);
  delegates_[Slot(Editor::kIntegerEdit)] = new OptionEditDelegate(Editor::kIntegerEdit, this);
  delegates_[Slot(Editor::kTextEdit)] = new OptionEditDelegate(Editor::kTextEdit, this);
  delegates_[Slot(Editor::kChoiceCombo)] = new OptionComboDelegate(Editor::kChoiceCombo, this);
  delegates_[Slot(Editor::kYesNoCombo)] = new OptionComboDelegate(Editor::kYesNoCombo, this);
  for (OptionDelegate* delegate : delegates_) {
    // However an edit ended, stored or refused, the list shows the specification again.
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, &CDlgOptionsPage::RefreshList);
  }

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
}

CDlgOptionsPage::~CDlgOptionsPage() {
  // An editor still open when the page goes is thrown away, not ended: ending it would
  // store into rules that go before the list does. Without its delegate the editor is
  // just a widget of the list.
  for (OptionDelegate*& delegate : delegates_) {
    delete delegate;
    delegate = nullptr;
  }
}

QString CDlgOptionsPage::PageTitle() const { return QString::fromUtf8(OptionsPageRules::kPageTitle); }

OptionDelegate* CDlgOptionsPage::DelegateFor(Editor kind) const { return delegates_.at(Slot(kind)); }

void CDlgOptionsPage::SetModelSpec(ModelSpec* spec) {
  for (int row = 0; row < model_->rowCount(); ++row) list_->setItemDelegateForRow(row, nullptr);
  spec_ = spec;
  rules_ = spec_ != nullptr ? std::make_unique<OptionsPageRules>(*spec_, prompter_) : nullptr;
  for (OptionDelegate* delegate : delegates_) delegate->SetRules(rules_.get());
  model_->setRowCount(0);
  RefreshList();
  // Each row is edited by the delegate of its option's kind; a kind never changes.
  for (int row = 0; row < model_->rowCount(); ++row) {
    list_->setItemDelegateForRow(row, DelegateFor(rules_->EditorFor(row).editor));
  }
}

void CDlgOptionsPage::RefreshList() {
  const std::vector<OptionsPageRules::Row> rows =
      rules_ != nullptr ? rules_->Rows() : std::vector<OptionsPageRules::Row>{};
  if (model_->rowCount() != static_cast<int>(rows.size())) {
    model_->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < model_->rowCount(); ++row) {
      auto* value = new QStandardItem;
      value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
      auto* description = new QStandardItem;
      description->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      model_->setItem(row, 0, value);
      model_->setItem(row, 1, description);
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i);
    model_->item(row, 0)->setText(QString::fromStdString(rows[i].value));
    model_->item(row, 1)->setText(QString::fromStdString(rows[i].description));
  }
}

bool CDlgOptionsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      pressed_ = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    } else if (event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      const bool click = pressed_;
      pressed_ = false;
      if (click) OnClickList(static_cast<QMouseEvent*>(event)->position().toPoint());
    }
  }
  return SheetPage::eventFilter(watched, event);
}

void CDlgOptionsPage::OnClickList(const QPoint& at) {
  const QModelIndex hit = list_->indexAt(at);
  const int row = hit.isValid() ? hit.row() : -1;
  const int column = hit.isValid() ? hit.column() : list_->columnAt(at.x());
  list_->setFocus(Qt::MouseFocusReason);
  if (rules_ == nullptr || !rules_->ClickOpensEditor(row, column)) return;
  list_->edit(model_->index(row, 0));
}

}  // namespace qv
