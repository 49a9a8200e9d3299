#include "ui/sheets/AdvancedParamsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "ui/dialogs/LogFileDialog.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace {

namespace ctl = advanced_control;

// The page's own texts: its tab, the captions of its controls and the titles of the groups
// they are gathered in.
constexpr std::string_view kPageTitle = "Advanced Parameters";
constexpr std::string_view kQuadratureGroup = "Quadrature";
constexpr std::string_view kEstimationGroup = "Estimation";
constexpr std::string_view kErrorHandlingGroup = "Error Handling";
constexpr std::string_view kLogGroup = "Log";
constexpr std::string_view kIterationsCaption = "Max. Iterations:";
constexpr std::string_view kDiagnosticLog = "Diagnostic Log";
constexpr std::string_view kLogFileButton = "...";

struct Caption {
  int id;
  std::string_view text;
};
constexpr Caption kCaptions[] = {
    {ctl::kSubtestCaption, "Subtest:"},
    {ctl::kPointsCaption, "Quadrature Points:"},
    {ctl::kMinimumCaption, "Minimum:"},
    {ctl::kRangeCaption, "Range:"},
    {ctl::kWeightCaption, "Subtest Weight:"},
    {ctl::kLocationCaption, "Location:"},
    {ctl::kScaleCaption, "Scale:"},
    {ctl::kConvergenceCaption, "Convergence:"},
    {ctl::kMethodCaption, "Optimization:"},
    {ctl::kTooFewCaption, "If too few cases to estimate model"},
};
constexpr Caption kHistories[] = {
    {ctl::kIterationHistoryCheck, "Iteration History"},
    {ctl::kEstimateHistoryCheck, "Estimate History"},
    {ctl::kDerivativeHistoryCheck, "Derivative History"},
    {ctl::kStepHistoryCheck, "Step History"},
};
constexpr int kEditIds[] = {ctl::kPointsEdit,    ctl::kMinimumEdit, ctl::kRangeEdit,       ctl::kWeightEdit,
                            ctl::kLocationEdit,  ctl::kScaleEdit,   ctl::kConvergenceEdit, ctl::kIterationsEdit};

QString CaptionText(int id) {
  for (const Caption& c : kCaptions) {
    if (c.id == id) return ToQt(c.text);
  }
  return {};
}

void FillCombo(QComboBox& combo, const std::vector<std::string>& texts, int selected) {
  const QSignalBlocker quiet(combo);
  combo.clear();
  for (const std::string& text : texts) combo.addItem(ToQt(text));
  combo.setCurrentIndex(selected);
}

}  // namespace

CAdvancedParamsPage::CAdvancedParamsPage(ModelSpec& spec, const ParamInputSpec& launch, CEADDatabase& database,
                                         Prompter& prompter, QWidget* parent)
    : SheetPage(parent), rules_(spec, launch, database, prompter), prompter_(prompter) {
  // The widgets are made in reading order, which is their tab order.
  heading_ = new QLabel(this);
  QFont headingFont = heading_->font();
  headingFont.setBold(true);
  heading_->setFont(headingFont);

  const auto caption = [this](int id, QWidget* owner) {
    auto* label = new QLabel(CaptionText(id), owner);
    controls_[id] = label;
    return label;
  };
  const auto edit = [this](int id, QWidget* owner) {
    auto* field = new QLineEdit(owner);
    edits_[id] = field;
    controls_[id] = field;
    return field;
  };
  const auto combo = [this](int id, QWidget* owner) {
    auto* box = new QComboBox(owner);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    controls_[id] = box;
    return box;
  };

  // The quadrature of the subtest chosen in the Subtest list.
  quadratureGroup_ = new QGroupBox(ToQt(kQuadratureGroup), this);
  auto* quadrature = new QGridLayout(quadratureGroup_);
  quadrature->addWidget(caption(ctl::kSubtestCaption, quadratureGroup_), 0, 0);
  subtests_ = combo(ctl::kSubtestCombo, quadratureGroup_);
  quadrature->addWidget(subtests_, 0, 1);
  int row = 1;
  for (const auto& [captionId, editId] : {std::pair{ctl::kPointsCaption, ctl::kPointsEdit},
                                          {ctl::kMinimumCaption, ctl::kMinimumEdit},
                                          {ctl::kRangeCaption, ctl::kRangeEdit},
                                          {ctl::kWeightCaption, ctl::kWeightEdit},
                                          {ctl::kLocationCaption, ctl::kLocationEdit},
                                          {ctl::kScaleCaption, ctl::kScaleEdit}}) {
    QLabel* label = caption(captionId, quadratureGroup_);
    QLineEdit* field = edit(editId, quadratureGroup_);
    label->setBuddy(field);
    quadrature->addWidget(label, row, 0);
    quadrature->addWidget(field, row, 1);
    ++row;
  }
  quadrature->setColumnStretch(1, 1);
  quadrature->setRowStretch(row, 1);

  // The optimisation.
  estimationGroup_ = new QGroupBox(ToQt(kEstimationGroup), this);
  auto* estimation = new QGridLayout(estimationGroup_);
  QLabel* convergenceCaption = caption(ctl::kConvergenceCaption, estimationGroup_);
  QLineEdit* convergence = edit(ctl::kConvergenceEdit, estimationGroup_);
  convergenceCaption->setBuddy(convergence);
  estimation->addWidget(convergenceCaption, 0, 0);
  estimation->addWidget(convergence, 0, 1);
  QLabel* methodCaption = caption(ctl::kMethodCaption, estimationGroup_);
  methods_ = combo(ctl::kMethodCombo, estimationGroup_);
  methodCaption->setBuddy(methods_);
  estimation->addWidget(methodCaption, 1, 0);
  estimation->addWidget(methods_, 1, 1);
  iterationsCaption_ = new QLabel(ToQt(kIterationsCaption), estimationGroup_);
  QLineEdit* iterations = edit(ctl::kIterationsEdit, estimationGroup_);
  iterationsCaption_->setBuddy(iterations);
  estimation->addWidget(iterationsCaption_, 2, 0);
  estimation->addWidget(iterations, 2, 1);
  estimation->setColumnStretch(1, 1);

  // What a run does when a category has too few cases.
  auto* errors = new QGroupBox(ToQt(kErrorHandlingGroup), this);
  controls_[ctl::kErrorHandlingGroup] = errors;
  auto* errorLayout = new QVBoxLayout(errors);
  QLabel* tooFewCaption = caption(ctl::kTooFewCaption, errors);
  tooFew_ = combo(ctl::kTooFewCombo, errors);
  tooFewCaption->setBuddy(tooFew_);
  errorLayout->addWidget(tooFewCaption);
  errorLayout->addWidget(tooFew_, 0, Qt::AlignLeft);
  errorLayout->addStretch(1);

  // The estimation log.
  auto* logGroup = new QGroupBox(ToQt(kLogGroup), this);
  auto* log = new QGridLayout(logGroup);
  diagnostic_ = new QCheckBox(ToQt(kDiagnosticLog), logGroup);
  controls_[ctl::kDiagnosticLogCheck] = diagnostic_;
  log->addWidget(diagnostic_, 0, 0, 1, 3);
  int historyAt = 0;
  for (const Caption& h : kHistories) {
    auto* check = new QCheckBox(ToQt(h.text), logGroup);
    histories_[h.id] = check;
    controls_[h.id] = check;
    log->addWidget(check, 1 + historyAt / 2, historyAt % 2);
    ++historyAt;
    connect(check, &QCheckBox::toggled, this, [this, id = h.id](bool on) { rules_.SetHistory(id, on); });
  }
  logPath_ = new QLineEdit(logGroup);
  logPath_->setReadOnly(true);
  controls_[ctl::kLogPathEdit] = logPath_;
  auto* choose = new QPushButton(ToQt(kLogFileButton), logGroup);
  controls_[ctl::kLogFileButton] = choose;
  // The button holds three dots: as wide as it is high is enough.
  choose->setFixedWidth(std::max(choose->sizeHint().height() * 2,
                                 choose->fontMetrics().horizontalAdvance(choose->text()) + 16));
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(logPath_, 1);
  pathRow->addWidget(choose);
  log->addLayout(pathRow, 3, 0, 1, 3);
  logMode_ = new QLabel(logGroup);
  controls_[ctl::kLogModeText] = logMode_;
  log->addWidget(logMode_, 4, 0, 1, 3);
  log->setColumnStretch(2, 1);

  auto* side = new QVBoxLayout;
  side->addWidget(estimationGroup_);
  // The error group takes what height is left, so both columns end on one line.
  side->addWidget(errors, 1);
  auto* groups = new QHBoxLayout;
  groups->addWidget(quadratureGroup_, 1);
  groups->addLayout(side, 1);
  auto* page = new QVBoxLayout(this);
  page->addWidget(heading_);
  page->addLayout(groups);
  page->addWidget(logGroup);
  page->addStretch(1);

  connect(subtests_, &QComboBox::currentIndexChanged, this, &CAdvancedParamsPage::OnSubtestChosen);
  connect(methods_, &QComboBox::currentIndexChanged, this, [this](int index) { rules_.SelectMethod(index); });
  connect(tooFew_, &QComboBox::currentIndexChanged, this, [this](int index) { rules_.SelectTooFewCases(index); });
  connect(diagnostic_, &QCheckBox::clicked, this, &CAdvancedParamsPage::OnDiagnosticLogClicked);
  connect(choose, &QPushButton::clicked, this, &CAdvancedParamsPage::OnChooseLogFile);
}

QString CAdvancedParamsPage::PageTitle() const { return ToQt(kPageTitle); }

QWidget* CAdvancedParamsPage::Control(int controlId) const {
  const auto it = controls_.find(controlId);
  return it == controls_.end() ? nullptr : it->second;
}

void CAdvancedParamsPage::Fill() {
  rules_.Init();
  std::vector<std::string> names;
  for (const AdvancedPageRules::SubtestEntry& entry : rules_.SubtestEntries()) names.push_back(entry.text);
  FillCombo(*subtests_, names, rules_.SelectedSubtest());
  FillCombo(*methods_, rules_.MethodTexts(), rules_.SelectedMethod());
  FillCombo(*tooFew_, rules_.TooFewCasesTexts(), rules_.SelectedTooFewCases());
  const QString title = ToQt(rules_.Title());
  heading_->setText(title);
  setWindowTitle(title);
  filled_ = true;
}

void CAdvancedParamsPage::OnSetActive() {
  if (!filled_) Fill();
  rules_.Activate();
  ShowEdits();
  ShowLog();
}

bool CAdvancedParamsPage::OnKillActive() {
  // A page that was never shown has nothing of its own to store.
  if (!filled_) return true;
  PushEdits();
  return rules_.Leave();
}

void CAdvancedParamsPage::PushEdits() {
  for (const auto& [id, field] : edits_) rules_.SetText(id, field->text().toStdString());
}

void CAdvancedParamsPage::ShowEdits() {
  for (const auto& [id, field] : edits_) field->setText(ToQt(rules_.Text(id)));
}

void CAdvancedParamsPage::ShowLog() {
  {
    const QSignalBlocker quiet(diagnostic_);
    diagnostic_->setChecked(rules_.DiagnosticLog());
  }
  for (const auto& [id, check] : histories_) {
    const QSignalBlocker quiet(check);
    check->setChecked(rules_.History(id));
  }
  logPath_->setText(ToQt(rules_.LogPath()));
  logMode_->setText(ToQt(rules_.LogModeText()));
  ShowVisibility();
}

void CAdvancedParamsPage::ShowVisibility() {
  for (const auto& [id, widget] : controls_) {
    widget->setHidden(!rules_.Shown(id));
    widget->setEnabled(rules_.Enabled(id));
  }
  // The iteration limit's caption has no id of its own: it goes with its edit.
  iterationsCaption_->setHidden(!rules_.Shown(ctl::kIterationsEdit));
  // A group is hidden when everything in it is.
  const auto anyShown = [this](std::initializer_list<int> ids) {
    for (int id : ids) {
      if (rules_.Shown(id)) return true;
    }
    return false;
  };
  quadratureGroup_->setHidden(!anyShown({ctl::kSubtestCombo, ctl::kPointsEdit, ctl::kMinimumEdit, ctl::kRangeEdit,
                                          ctl::kWeightEdit, ctl::kLocationEdit, ctl::kScaleEdit}));
  estimationGroup_->setHidden(!anyShown({ctl::kConvergenceEdit, ctl::kMethodCombo, ctl::kIterationsEdit}));
}

void CAdvancedParamsPage::OnSubtestChosen(int index) {
  PushEdits();
  if (!rules_.SelectSubtest(index)) {
    // The edits did not check (the rules have said why): the list goes back to the
    // subtest whose values the edits still hold.
    const QSignalBlocker quiet(subtests_);
    subtests_->setCurrentIndex(rules_.SelectedSubtest());
    return;
  }
  ShowEdits();
}

AdvancedPageRules::LogFileDialog CAdvancedParamsPage::LogDialog() {
  return [this] { return LogFileDialog::Choose(prompter_, this); };
}

void CAdvancedParamsPage::OnDiagnosticLogClicked(bool checked) {
  PushEdits();
  rules_.ClickDiagnosticLog(checked, LogDialog());
  ShowLog();
}

void CAdvancedParamsPage::OnChooseLogFile() {
  rules_.ChooseLogFile(LogDialog());
  ShowLog();
}

}  // namespace qv
