#include "ui/dialogs/TTestsDialog.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "estimation/run/StatModel.h"
#include "ui/dialogs/TableGridCtrl.h"
#include "ui/rules/dialogs/ResultDialogTexts.h"
#include "ui/shell/HelpWindows.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace texts = result_dialog_texts;

namespace {

constexpr int kTTestsHelpId = 5830;

}  // namespace

// ---------------------------------------------------------------------------------------
// Compare to...

CompareToDialog::CompareToDialog(Prompter& prompter, QWidget* parent) : QDialog(parent), prompter_(prompter) {
  setWindowTitle(ToQt(texts::kCompareToCaption));
  label_ = new QLineEdit(ToQt(texts::kCompareToLabel), this);
  label_->setMaxLength(static_cast<int>(CompareToRules::kLabelLimit));
  auto* box = new QGroupBox(ToQt(texts::kComparisonValueBox), this);
  auto* boxLayout = new QVBoxLayout(box);
  kindGroup_ = new QButtonGroup(this);
  const std::string_view kindTexts[] = {texts::kKindSmallDf, texts::kKindNormal, texts::kKindConstant};
  for (int k = 0; k < 3; ++k) {
    kinds_[k] = new QRadioButton(ToQt(kindTexts[k]), box);
    kindGroup_->addButton(kinds_[k], k);
    boxLayout->addWidget(kinds_[k]);
  }
  kinds_[TestStatistic::kKnownConstant]->setChecked(true);
  value_ = new QLineEdit(QStringLiteral("0"), this);
  standardErrorCaption_ = new QLabel(ToQt(texts::kStandardError), this);
  standardError_ = new QLineEdit(QStringLiteral("0"), this);
  dfCaption_ = new QLabel(ToQt(texts::kDegreesOfFreedom), this);
  df_ = new QLineEdit(QStringLiteral("1"), this);
  ok_ = new QPushButton(ToQt(texts::kOk), this);
  ok_->setDefault(true);
  auto* cancel = new QPushButton(ToQt(texts::kCancel), this);

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(ToQt(texts::kValue), this), 0, 0);
  fields->addWidget(value_, 0, 1);
  fields->addWidget(standardErrorCaption_, 1, 0);
  fields->addWidget(standardError_, 1, 1);
  fields->addWidget(dfCaption_, 2, 0);
  fields->addWidget(df_, 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(box);
  layout->addLayout(fields);
  layout->addStretch(1);
  layout->addLayout(buttons);

  connect(kindGroup_, &QButtonGroup::idClicked, this, [this] { ShowFieldsOfKind(); });
  connect(ok_, &QPushButton::clicked, this, &CompareToDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &CompareToDialog::reject);
  ShowFieldsOfKind();
}

int CompareToDialog::Kind() const { return std::max(kindGroup_->checkedId(), 0); }

void CompareToDialog::ShowFieldsOfKind() {
  const int kind = Kind();
  const bool se = CompareToRules::ShowsStandardError(kind);
  const bool df = CompareToRules::ShowsDegreesOfFreedom(kind);
  standardErrorCaption_->setVisible(se);
  standardError_->setVisible(se);
  dfCaption_->setVisible(df);
  df_->setVisible(df);
}

void CompareToDialog::accept() {
  choice_ = CompareToRules::Accept(label_->text().toStdString(), Kind(), value_->text().toStdString(),
                                   standardError_->text().toStdString(), df_->text().toStdString(), prompter_);
  if (choice_) QDialog::accept();
}

// ---------------------------------------------------------------------------------------
// The list of comparisons

class TTestResultListCtrl::Model : public QAbstractTableModel {
 public:
  Model(TTestsRules& rules, QObject* parent) : QAbstractTableModel(parent), rules_(rules) {}
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : rules_.GetComparisonCount();
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 9; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    // A parameter's name can be longer than its column: the tooltip shows it whole.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
      return ToQt(rules_.GetListTexts(index.row())[static_cast<std::size_t>(index.column())]).trimmed();
    }
    if (role == Qt::BackgroundRole && rules_.IsSignificant(index.row())) return QColor(0xFF, 0xFF, 0xCC);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 9) return {};
    return ToQt(texts::kResultColumns[section]);
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TTestsRules& rules_;
};

TTestResultListCtrl::TTestResultListCtrl(TTestsRules& rules, QWidget* parent)
    : QTableView(parent), model_(new Model(rules, this)) {
  setModel(model_);
  verticalHeader()->hide();
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  // The numbers' columns are as wide as their headings or a number, whichever is wider.
  const int number = fontMetrics().horizontalAdvance(QStringLiteral("-0000.00000")) + 12;
  for (int c = 0; c < 9; ++c) {
    const int heading = fontMetrics().horizontalAdvance(ToQt(texts::kResultColumns[c])) + 16;
    setColumnWidth(c, std::max({texts::kResultColumnWidths[c], heading, c < 2 ? 0 : number}));
  }
  horizontalHeader()->setStretchLastSection(true);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

void TTestResultListCtrl::SetComparisons() {
  model_->Reset();
  scrollToBottom();
}

// ---------------------------------------------------------------------------------------
// Perform T-Tests

TTestsDialog::TTestsDialog(StatModel& run, Prompter& prompter, std::function<void(Table&)> writeTable,
                           QWidget* parent)
    : QDialog(parent),
      prompter_(prompter),
      rules_(std::make_unique<TTestsRules>(run, TTestsRules::Services{prompter, std::move(writeTable)})) {
  setWindowTitle(ToQt(texts::kTTestsCaption));
  setSizeGripEnabled(true);
  SetContextHelpId(this, kTTestsHelpId);
  grid_ = new TableGridCtrl(this);
  grid_->setObjectName(QStringLiteral("estimateGrid"));
  grid_->SetRules(&rules_->Grid());
  grid_->SetClicked([this] { Refresh(); });
  ok_ = new QPushButton(ToQt(texts::kOk), this);
  ok_->setDefault(true);
  cancel_ = new QPushButton(ToQt(texts::kCancel), this);
  alpha_ = new QLineEdit(ToQt(texts::kInitialAlpha), this);
  alphaCaption_ = new QLabel(ToQt(texts::kAlphaLevel), this);
  bonferroni_ = new QCheckBox(ToQt(texts::kBonferroni), this);
  count_ = new QLineEdit(this);
  count_->setReadOnly(true);
  count_->hide();
  compareAll_ = new QPushButton(ToQt(texts::kCompareAll), this);
  orCompareTo_ = new QLabel(ToQt(texts::kOrCompareTo), this);
  orCompareTo_->setWordWrap(true);
  compareTo_ = new QPushButton(ToQt(texts::kCompareToButton), this);
  results_ = new TTestResultListCtrl(*rules_, this);
  results_->setObjectName(QStringLiteral("comparisonList"));

  connect(ok_, &QPushButton::clicked, this, &TTestsDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &TTestsDialog::reject);
  connect(alpha_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (rules_->SetAlphaText(text.toStdString())) results_->viewport()->update();
  });
  connect(bonferroni_, &QCheckBox::toggled, this, [this] {
    rules_->ToggleBonferroni();
    Refresh();
  });
  connect(compareAll_, &QPushButton::clicked, this, [this] {
    rules_->CompareAll();
    Refresh();
  });
  connect(compareTo_, &QPushButton::clicked, this, [this] { CompareTo(); });
  // The keyboard goes from the alpha through the buttons to the two lists.
  setTabOrder(alpha_, bonferroni_);
  setTabOrder(bonferroni_, compareAll_);
  setTabOrder(compareAll_, compareTo_);
  setTabOrder(compareTo_, ok_);
  setTabOrder(ok_, cancel_);
  setTabOrder(cancel_, grid_);
  setTabOrder(grid_, results_);
  resize(860, 560);
  Layout();
}

TTestsDialog::~TTestsDialog() = default;

void TTestsDialog::Refresh() {
  const std::string count = rules_->GetCountText();
  count_->setText(ToQt(count));
  count_->setVisible(rules_->IsBonferroni());
  results_->SetComparisons();
  grid_->viewport()->update();
}

void TTestsDialog::CompareTo() {
  const std::optional<int> estimate = rules_->BeginCompareTo();
  if (!estimate) return;
  CompareToDialog dialog(prompter_, this);
  if (dialog.exec() != QDialog::Accepted || !dialog.Choice()) return;
  rules_->CompareTo(*estimate, *dialog.Choice());
  Refresh();
}

void TTestsDialog::accept() {
  if (rules_->Accept(alpha_->text().toStdString())) QDialog::accept();
}

void TTestsDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Layout();
}

// The buttons and the alpha stand in a column at the right, the grid fills the rest of
// the upper three quarters and the list of comparisons the lower quarter. The column is
// as wide as its widest caption needs, at least 80 pixels.
void TTestsDialog::Layout() {
  const int w = width();
  const int h = height();
  const int d = std::max(h / 4, 10);
  const int alphaWidth = std::max(40, alpha_->fontMetrics().horizontalAdvance(QStringLiteral("0.00000")) + 12);
  int column = std::max(80, alphaWidth + 5 + alphaCaption_->sizeHint().width());
  for (QWidget* widget : std::initializer_list<QWidget*>{ok_, cancel_, bonferroni_, compareAll_, compareTo_}) {
    column = std::max(column, widget->sizeHint().width());
  }
  column = std::max(column, count_->fontMetrics().horizontalAdvance(QStringLiteral("9999 Comparisons")) + 12);
  const int x = w - column - 5;
  const int line = std::max(20, ok_->sizeHint().height());
  int y = 10;
  ok_->setGeometry(x, y, column, line);
  y += line + 5;
  cancel_->setGeometry(x, y, column, line);
  y += line + 15;
  alpha_->setGeometry(x, y, alphaWidth, std::max(25, alpha_->sizeHint().height()));
  alphaCaption_->setGeometry(x + alphaWidth + 5, y, column - alphaWidth - 5, std::max(25, alpha_->sizeHint().height()));
  y += std::max(25, alpha_->sizeHint().height()) + 15;
  bonferroni_->setGeometry(x, y, column, line);
  y += line + 5;
  count_->setGeometry(x, y, column, line);
  y += line + 5;
  compareAll_->setGeometry(x, y, column, line);
  y += line + 5;
  const int noteHeight = orCompareTo_->heightForWidth(column);
  orCompareTo_->setGeometry(x, y, column, std::max(noteHeight, line));
  y += std::max(noteHeight, line) + 5;
  compareTo_->setGeometry(x, y, column, line);
  grid_->setGeometry(0, 0, std::max(w - column - 10, 0), std::max(h - d, 0));
  results_->setGeometry(0, h - d + 5, w, d - 5);
  update();
}

}  // namespace qv
