#include "ui/rules/sheets/AdvancedPageRules.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "data/database/EADDatabase.h"
#include "estimation/output/Prompter.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "ui/rules/shell/FieldNumbers.h"
#include "ui/rules/shell/FieldText.h"
#include "ui/rules/shell/GuiMessages.h"

namespace qv {
namespace {

namespace ctl = advanced_control;
using Launch = ParamInputSpec;

constexpr std::string_view kNumberRange = "Please enter a number between %s and %s.";
constexpr std::string_view kNumber = "Please enter a number.";
constexpr int kHistoryChecks[4] = {ctl::kIterationHistoryCheck, ctl::kEstimateHistoryCheck,
                                   ctl::kDerivativeHistoryCheck, ctl::kStepHistoryCheck};


// Numbers are shown with as many digits as a double keeps, as the edit exchange of the
// platform does, so a value read back is the value shown.
std::string ShowDouble(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

std::string Bound(double value) { return ShowDouble(value); }

std::string Fill(std::string_view pattern, const std::string& low, const std::string& high) {
  std::string out;
  std::size_t at = 0;
  int used = 0;
  for (std::size_t p = pattern.find("%s"); p != std::string_view::npos; p = pattern.find("%s", at)) {
    out.append(pattern.substr(at, p - at));
    out.append(used++ == 0 ? low : high);
    at = p + 2;
  }
  out.append(pattern.substr(at));
  return out;
}

std::string_view Trimmed(std::string_view text) { return TrimmedField(text, " \t"); }

std::optional<long> ParseInt(std::string_view text) {
  const std::string s(Trimmed(text));
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || end != s.c_str() + s.size()) return std::nullopt;
  return value;
}

std::optional<double> ParseDouble(std::string_view text) { return ReadDecimalNumber(Trimmed(text)); }

}  // namespace

AdvancedPageRules::AdvancedPageRules(ModelSpec& spec, const ParamInputSpec& launch,
                                     CEADDatabase& database, Prompter& prompter)
    : spec_(spec), launch_(launch), database_(database), prompter_(prompter) {
  members_.convergence = spec_.Convergence;
  // The iteration limit has no value of its own before the page loads it; taking the
  // specification's keeps the check of a page that never shows it from refusing it.
  members_.iterations = spec_.MaxIterations;
  ShowMembers();
}

bool AdvancedPageRules::TakesTests() const {
  return (launch_.DependentList & (Launch::kListTestsAndSubtests | Launch::kListSubtests)) != 0;
}

bool AdvancedPageRules::HasOptimization() const { return (launch_.OptimizationSettings & 0x1) != 0; }

void AdvancedPageRules::Init() {
  tooFewTexts_ = {"Abort", "Warn"};

  if (TakesTests()) {
    subtests_.clear();
    for (const CSubtestSettings& s : spec_.SubtestSettings) {
      subtests_.push_back({database_.GetSubtestName(s.testId, s.subtestId) + ", " +
                               database_.GetTestName(s.testId),
                           s.testId, s.subtestId});
    }
    if (!subtests_.empty()) {
      subtestIndex_ = 0;
      LoadSubtest(0);
    }
  } else {
    SetShown({ctl::kSubtestCombo, ctl::kSubtestCaption, ctl::kPointsEdit, ctl::kPointsCaption,
              ctl::kMinimumEdit, ctl::kMinimumCaption, ctl::kRangeEdit, ctl::kRangeCaption,
              ctl::kWeightEdit, ctl::kWeightCaption, ctl::kLocationEdit, ctl::kLocationCaption,
              ctl::kScaleEdit, ctl::kScaleCaption},
             false);
  }

  if (HasOptimization()) {
    members_.convergence = spec_.Convergence;
    members_.iterations = spec_.MaxIterations;
    methodTexts_ = {"Newton w/Reset", "Steepest Ascent w/Reset", "Newton", "Steepest Ascent",
                    "Slog Through"};
    // The page starts every run from the first method, whatever the specification holds.
    methodIndex_ = 0;
  } else {
    // The iteration limit is neither loaded nor written without optimisation controls, so
    // its edit goes with the others.
    SetShown({ctl::kConvergenceEdit, ctl::kConvergenceCaption, ctl::kMethodCombo,
              ctl::kMethodCaption, ctl::kIterationsEdit},
             false);
  }

  const bool tooFew = launch_.TooFewCasesChoice != 0;
  if (tooFew) {
    const int value = spec_.TooFewCasesAction;
    tooFewIndex_ = value == 0 || value == 1 ? value : -1;
  }
  SetShown({ctl::kTooFewCombo, ctl::kTooFewCaption, ctl::kErrorHandlingGroup}, tooFew);

  title_ = spec_.GetLongName() + " " + std::string(kTitleSuffix);

  LoadLogSettings();
  enabled_[ctl::kDiagnosticLogCheck] = HasOptimization();
  ShowMembers();
  ShowLogControls();
}

void AdvancedPageRules::Activate() {
  LoadLogSettings();
  ShowMembers();
}

void AdvancedPageRules::LoadLogSettings() {
  history_[0] = spec_.IterationTrace != 0;
  history_[1] = spec_.EstimateTrace != 0;
  history_[2] = spec_.DerivativeTrace != 0;
  history_[3] = spec_.StepTrace != 0;
  logPath_ = spec_.GetTracePath();
  diagnostic_ = spec_.DiagnosticLog != 0;
}

void AdvancedPageRules::ShowLogControls() {
  SetShown({ctl::kIterationHistoryCheck, ctl::kEstimateHistoryCheck, ctl::kDerivativeHistoryCheck,
            ctl::kStepHistoryCheck, ctl::kLogPathEdit, ctl::kLogFileButton, ctl::kLogModeText},
           diagnostic_);
}

void AdvancedPageRules::ShowMembers() {
  edits_[ctl::kPointsEdit] = std::to_string(members_.points);
  edits_[ctl::kMinimumEdit] = ShowDouble(members_.minimum);
  edits_[ctl::kRangeEdit] = ShowDouble(members_.range);
  edits_[ctl::kWeightEdit] = ShowDouble(members_.weight);
  edits_[ctl::kLocationEdit] = ShowDouble(members_.location);
  edits_[ctl::kScaleEdit] = ShowDouble(members_.scale);
  edits_[ctl::kConvergenceEdit] = ShowDouble(members_.convergence);
  edits_[ctl::kIterationsEdit] = std::to_string(members_.iterations);
}

bool AdvancedPageRules::ReadEdits(Members& into) {
  const auto integer = [&](int id, int low, int high, int& out) {
    const std::optional<long> v = ParseInt(Text(id));
    if (!v || *v < low || *v > high) {
      prompter_.ShowMessage(Fill(gui_messages::kIntegerRange, std::to_string(low), std::to_string(high)));
      return false;
    }
    out = static_cast<int>(*v);
    return true;
  };
  const auto ranged = [&](int id, double low, double high, double& out) {
    const std::optional<double> v = ParseDouble(Text(id));
    if (!v || !(*v >= low && *v <= high)) {
      prompter_.ShowMessage(Fill(kNumberRange, Bound(low), Bound(high)));
      return false;
    }
    out = *v;
    return true;
  };
  const auto unranged = [&](int id, double& out) {
    const std::optional<double> v = ParseDouble(Text(id));
    if (!v) {
      prompter_.ShowMessage(kNumber);
      return false;
    }
    out = *v;
    return true;
  };
  return integer(ctl::kPointsEdit, 5, 51, into.points) &&
         ranged(ctl::kMinimumEdit, -1000000.0, 1000000.0, into.minimum) &&
         ranged(ctl::kRangeEdit, 0.0000001, 1000000.0, into.range) &&
         ranged(ctl::kWeightEdit, 0.0000001, 1000000.0, into.weight) &&
         unranged(ctl::kLocationEdit, into.location) && unranged(ctl::kScaleEdit, into.scale) &&
         ranged(ctl::kConvergenceEdit, -1000000.0, 1000000.0, into.convergence) &&
         integer(ctl::kIterationsEdit, 1, 1000, into.iterations);
}

void AdvancedPageRules::LoadSubtest(int index) {
  const SubtestEntry& entry = subtests_[static_cast<std::size_t>(index)];
  if (const CSubtestSettings* s = spec_.FindSubtestSettings(entry.testId, entry.subtestId)) {
    members_.points = s->points;
    members_.minimum = s->minimum;
    members_.range = s->range;
    members_.weight = s->weight;
    members_.location = s->location;
    members_.scale = s->scale;
  }
  shownSubtest_ = index;
}

void AdvancedPageRules::StoreSubtest(int index) {
  if (index < 0 || index >= static_cast<int>(subtests_.size())) return;
  const SubtestEntry& entry = subtests_[static_cast<std::size_t>(index)];
  // A subtest removed on the Model Specification page since the combo was built is
  // skipped rather than brought back.
  CSubtestSettings* s = spec_.FindSubtestSettings(entry.testId, entry.subtestId);
  if (s == nullptr) return;
  s->points = members_.points;
  s->minimum = members_.minimum;
  s->range = members_.range;
  s->weight = members_.weight;
  s->location = members_.location;
  s->scale = members_.scale;
}

bool AdvancedPageRules::Leave() {
  Members read = members_;
  if (!ReadEdits(read)) return false;
  members_ = read;

  if (subtestIndex_ >= 0 && TakesTests()) StoreSubtest(subtestIndex_);
  if (HasOptimization()) {
    spec_.Convergence = members_.convergence;
    if (methodIndex_ >= 0) spec_.MethodCode = methodIndex_ + 1;
    spec_.MaxIterations = members_.iterations;
  }
  if (launch_.TooFewCasesChoice != 0) {
    spec_.TooFewCasesAction = static_cast<std::int16_t>(tooFewIndex_ == 1 ? 1 : 0);
  }
  spec_.IterationTrace = history_[0] ? 1 : 0;
  spec_.EstimateTrace = history_[1] ? 1 : 0;
  spec_.DerivativeTrace = history_[2] ? 1 : 0;
  spec_.StepTrace = history_[3] ? 1 : 0;
  spec_.TraceMode = static_cast<std::int16_t>(logMode_);
  spec_.SetTracePath(logPath_);
  spec_.DiagnosticLog = diagnostic_ ? 1 : 0;
  return true;
}

bool AdvancedPageRules::SelectSubtest(int index) {
  if (index < 0 || index >= static_cast<int>(subtests_.size())) return false;
  if (index != shownSubtest_) {
    Members read = members_;
    if (!ReadEdits(read)) {
      subtestIndex_ = shownSubtest_;
      return false;
    }
    members_ = read;
    StoreSubtest(shownSubtest_);
    subtestIndex_ = index;
    LoadSubtest(index);
    ShowMembers();
  }
  subtestIndex_ = index;
  return true;
}

void AdvancedPageRules::ChooseLogFile(const LogFileDialog& dialog) {
  const std::optional<LogChoice> choice = dialog ? dialog() : std::nullopt;
  if (choice && (choice->mode == 1 || choice->mode == 2)) {
    logPath_ = choice->path;
    logMode_ = choice->mode;
    logModeText_ = choice->mode == 1 ? "Overwrite" : "Append";
  }
  // Otherwise the path, mode and mode text stay as they were.
}

void AdvancedPageRules::ClickDiagnosticLog(bool checked, const LogFileDialog& dialog) {
  diagnostic_ = checked;
  if (diagnostic_ && logPath_.empty()) {
    ChooseLogFile(dialog);
    // Logging needs a file: without one the box does not stay checked.
    if (logPath_.empty()) diagnostic_ = false;
  }
  ShowLogControls();
}

void AdvancedPageRules::SetText(int editId, std::string_view text) { edits_[editId] = std::string(text); }

const std::string& AdvancedPageRules::Text(int editId) const {
  static const std::string kNone;
  const auto it = edits_.find(editId);
  return it == edits_.end() ? kNone : it->second;
}

void AdvancedPageRules::SetHistory(int checkId, bool checked) {
  for (int i = 0; i < 4; ++i) {
    if (kHistoryChecks[i] == checkId) history_[i] = checked;
  }
}

bool AdvancedPageRules::History(int checkId) const {
  for (int i = 0; i < 4; ++i) {
    if (kHistoryChecks[i] == checkId) return history_[i];
  }
  return false;
}

bool AdvancedPageRules::Shown(int controlId) const {
  const auto it = shown_.find(controlId);
  return it == shown_.end() || it->second;
}

bool AdvancedPageRules::Enabled(int controlId) const {
  const auto it = enabled_.find(controlId);
  return it == enabled_.end() || it->second;
}

void AdvancedPageRules::SetShown(std::initializer_list<int> ids, bool shown) {
  for (int id : ids) shown_[id] = shown;
}

}  // namespace qv
