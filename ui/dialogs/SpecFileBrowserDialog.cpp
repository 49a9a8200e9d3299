#include "ui/dialogs/SpecFileBrowserDialog.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/dialogs/TextPopupDialog.h"
#include "ui/rules/shell/GuiMessages.h"
#include "ui/rules/dialogs/SpecFileBrowserRules.h"
#include "ui/sheets/OutputChannelCombo.h"
#include "ui/shell/HelpWindows.h"

namespace qv {

namespace {

namespace text = spec_browser_text;
using Rules = SpecFileBrowserRules;

// The document reads the rules' marks as its own.
static_assert(static_cast<int>(SpecBrowserChoice::kDiscard) == static_cast<int>(Rules::kNotChosen));
static_assert(static_cast<int>(SpecBrowserChoice::kRunImmediately) == static_cast<int>(Rules::kRunImmediately));
static_assert(static_cast<int>(SpecBrowserChoice::kModifyAndRun) == static_cast<int>(Rules::kModifyAndRun));

QString ToQt(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

constexpr int kIconSize = 16;

// The row icon: a sheet of paper with lines of text, white for a specification whose
// variables are all there and black for one that lacks some.
QIcon SheetIcon(bool black) {
  QPixmap picture(kIconSize, kIconSize);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QPolygon sheet({QPoint(2, 0), QPoint(10, 0), QPoint(13, 3), QPoint(13, 15), QPoint(2, 15)});
  painter.setPen(QColor(black ? 0 : 64, black ? 0 : 64, black ? 0 : 64));
  painter.setBrush(black ? QColor(0, 0, 0) : QColor(255, 255, 255));
  painter.drawPolygon(sheet);
  // The folded corner.
  painter.drawLine(10, 0, 10, 3);
  painter.drawLine(10, 3, 13, 3);
  painter.setPen(black ? QColor(96, 96, 96) : QColor(40, 90, 190));
  for (int y : {6, 9, 12}) painter.drawLine(4, y, 11, y);
  return QIcon(picture);
}

}  // namespace

// The rows of the list, read from the rules every time: the first column the model with
// its check mark and icon, the second the title.
class SpecFileBrowserDialog::ListModel : public QAbstractTableModel {
 public:
  explicit ListModel(Rules& rules) : rules_(rules), available_(SheetIcon(false)), missing_(SheetIcon(true)) {}

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(rules_.Rows().size());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const Rules::Row& row = rules_.Rows()[static_cast<std::size_t>(index.row())];
    if (index.column() == 0) {
      switch (role) {
        case Qt::DisplayRole:
          return ToQt(row.model);
        case Qt::DecorationRole:
          return row.image == Rules::kMissingImage ? missing_ : available_;
        case Qt::CheckStateRole:
          return rules_.IsChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
        default:
          return {};
      }
    }
    return role == Qt::DisplayRole ? QVariant(ToQt(row.title)) : QVariant();
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
    rules_.SetChecked(index.row(), value.toInt() == Qt::Checked);
    toggled_ = true;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return ToQt(section == 0 ? text::kModelColumn : text::kTitleColumn);
  }

  // Every check mark may have changed.
  void ChecksChanged() {
    if (rowCount(QModelIndex()) > 0) emit dataChanged(index(0, 0), index(rowCount(QModelIndex()) - 1, 0), {Qt::CheckStateRole});
  }

  // Whether the last mouse press ended in a check mark's change rather than a click on
  // the row.
  void ForgetToggle() { toggled_ = false; }
  bool Toggled() const { return toggled_; }

 private:
  Rules& rules_;
  QIcon available_;
  QIcon missing_;
  bool toggled_ = false;
};

SpecFileBrowserDialog::SpecFileBrowserDialog(std::span<ModelSpec* const> specs, OutputChannelSet& channels,
                                             Prompter& prompter, FileChooser& chooser, QWidget* parent)
    : QDialog(parent), rules_(std::make_unique<Rules>(specs, channels, prompter)), chooser_(chooser) {
  setWindowTitle(ToQt(text::kCaption));
  setModal(true);
  SetContextHelpId(this, Rules::kHelpId);

  model_ = std::make_unique<ListModel>(*rules_);
  list_ = new QTreeView(this);
  list_->setObjectName(QStringLiteral("specList"));
  list_->setModel(model_.get());
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setIconSize(QSize(kIconSize, kIconSize));
  list_->installEventFilter(this);
  QHeaderView* header = list_->header();
  header->setSectionsClickable(true);
  header->setSectionsMovable(false);
  header->setStretchLastSection(true);
  header->resizeSection(0, Rules::kModelColumnWidth);
  // The keyboard starts on the first row; nothing is highlighted until the user picks.
  if (model_->rowCount(QModelIndex()) > 0) {
    list_->selectionModel()->setCurrentIndex(model_->index(0, 0), QItemSelectionModel::NoUpdate);
  }

  auto* outputLabel = new QLabel(ToQt(text::kOutputTo), this);
  combo_ = new OutputChannelCombo(this);
  combo_->Fill(channels);
  outputLabel->setBuddy(combo_);

  runImmediately_ = new QPushButton(ToQt(text::kRunImmediately), this);
  modifyAndRun_ = new QPushButton(ToQt(text::kModifyAndRun), this);
  saveSelected_ = new QPushButton(ToQt(text::kSaveSelected), this);
  cancel_ = new QPushButton(ToQt(gui_messages::kCancelButton), this);
  // Enter in the list shows a row's description; it must not press a button as well.
  for (QPushButton* b : {runImmediately_, modifyAndRun_, saveSelected_, cancel_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(outputLabel);
  bottom->addWidget(combo_);
  bottom->addStretch(1);
  bottom->addWidget(runImmediately_);
  bottom->addWidget(modifyAndRun_);
  bottom->addWidget(saveSelected_);
  bottom->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(bottom);
  resize(760, 400);

  // The combo and the rules list the same channels in the same order.
  connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) { rules_->Channel().Select(index); });
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    rules_->ClickHeader(column);
    model_->ChecksChanged();
  });
  connect(list_, &QAbstractItemView::pressed, this, [this] { model_->ForgetToggle(); });
  connect(list_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    // A click on a check box changes the mark; any other click on a row shows it.
    if (model_->Toggled()) return;
    ShowDescription(index.row());
  });
  connect(runImmediately_, &QPushButton::clicked, this, [this] {
    if (rules_->RunImmediately()) accept();
  });
  connect(modifyAndRun_, &QPushButton::clicked, this, [this] {
    rules_->ModifyAndRun();
    accept();
  });
  connect(saveSelected_, &QPushButton::clicked, this, [this] { rules_->SaveSelected(chooser_); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

SpecFileBrowserDialog::~SpecFileBrowserDialog() {
  // The view lets go of the model before the model goes.
  list_->setModel(nullptr);
}

SpecBrowserChoice SpecFileBrowserDialog::Browse(std::span<ModelSpec* const> specs, OutputChannelSet& channels,
                                                Prompter& prompter, FileChooser& chooser, QWidget* parent) {
  SpecFileBrowserDialog dialog(specs, channels, prompter, chooser, parent);
  dialog.exec();
  return dialog.Choice();
}

SpecBrowserChoice SpecFileBrowserDialog::Choice() const {
  return SpecBrowserChoice{rules_->Marks(), rules_->GetOutputChannel()};
}

void SpecFileBrowserDialog::ShowDescription(int row) {
  if (row < 0 || row >= static_cast<int>(rules_->Rows().size())) return;
  CTextPopupDialog popup(this);
  popup.SetText(rules_->Description(row));
  popup.exec();
}

bool SpecFileBrowserDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && list_->currentIndex().isValid()) {
      ShowDescription(list_->currentIndex().row());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace qv
