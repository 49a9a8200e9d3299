#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class CEADDatabase;
class ModelSpec;
class ParamInputSpec;
class Prompter;

// Control ids of the Advanced Parameters page: its edits, combos, checks and the captions
// and group box that are hidden with them.
namespace advanced_control {
inline constexpr int kSubtestCombo = 1006;
inline constexpr int kSubtestCaption = 1064;
inline constexpr int kPointsEdit = 1112;
inline constexpr int kPointsCaption = 1101;
inline constexpr int kMinimumEdit = 1111;
inline constexpr int kMinimumCaption = 1065;
inline constexpr int kRangeEdit = 1110;
inline constexpr int kRangeCaption = 1114;
inline constexpr int kWeightEdit = 1099;
inline constexpr int kWeightCaption = 1115;
inline constexpr int kLocationEdit = 1194;
inline constexpr int kLocationCaption = 1117;
inline constexpr int kScaleEdit = 1174;
inline constexpr int kScaleCaption = 1118;
inline constexpr int kConvergenceEdit = 1109;
inline constexpr int kConvergenceCaption = 1116;
inline constexpr int kMethodCombo = 1001;
inline constexpr int kMethodCaption = 1136;
inline constexpr int kIterationsEdit = 1186;
inline constexpr int kTooFewCombo = 1002;
inline constexpr int kTooFewCaption = 1203;
inline constexpr int kErrorHandlingGroup = 1204;
inline constexpr int kDiagnosticLogCheck = 1038;
inline constexpr int kIterationHistoryCheck = 1195;
inline constexpr int kEstimateHistoryCheck = 1196;
inline constexpr int kDerivativeHistoryCheck = 1197;
inline constexpr int kStepHistoryCheck = 1198;
inline constexpr int kLogPathEdit = 1199;
inline constexpr int kLogFileButton = 1171;
inline constexpr int kLogModeText = 1200;
}  // namespace advanced_control

// The rules of the Advanced Parameters page apart from its widgets: what it shows of the
// specification, which controls it hides, how it checks its edits and what it writes back
// when it is left. The window forwards its events to the calls below and shows the texts,
// selections and visibility they leave.
class AdvancedPageRules {
 public:
  // The texts of the log-file save dialog the "..." button opens.
  static constexpr std::string_view kLogDialogTitle = "Enter or Select Log File Name";
  static constexpr std::string_view kLogDialogFileName = "*.log";
  static constexpr std::string_view kLogDialogExtension = "log";
  static constexpr std::string_view kLogDialogFilter = "Log Files|*.LOG||";
  // The page's caption after its long-name prefix.
  static constexpr std::string_view kTitleSuffix = "Advanced Inputs";

  // One line of the Subtest combo and the settings record it designates.
  struct SubtestEntry {
    std::string text;
    int testId = -1;
    int subtestId = -1;
    bool operator==(const SubtestEntry&) const = default;
  };

  // What the log-file dialog ended with: the chosen path and the mode its file-name check
  // set (1 overwrite, 2 append; anything else counts as no choice).
  struct LogChoice {
    std::string path;
    int mode = 0;
  };
  // Runs the log-file dialog; nothing when the user cancels it.
  using LogFileDialog = std::function<std::optional<LogChoice>()>;

  // The members take their construction values; the convergence criterion and the
  // iteration limit come from the specification.
  AdvancedPageRules(ModelSpec& spec, const ParamInputSpec& launch, CEADDatabase& database,
                    Prompter& prompter);

  // The page is first shown: fills the combos, loads the specification and hides what the
  // procedure does not ask for.
  void Init();
  // The page becomes active again: the log settings are reloaded from the specification.
  void Activate();
  // The page is left (also by the sheet's OK): checks every edit in order and writes the
  // specification. On a fault the message is shown, nothing is written and the answer is
  // false: the page stays.
  bool Leave();

  // The user picked another line of the Subtest combo. The edits are first checked and
  // written to the line last shown; on a fault the selection goes back to that line and
  // the answer is false.
  bool SelectSubtest(int index);
  // The "..." button.
  void ChooseLogFile(const LogFileDialog& dialog);
  // A click on "Diagnostic Log"; checked is the box's state after the click.
  void ClickDiagnosticLog(bool checked, const LogFileDialog& dialog);

  // The edits' texts, as the widgets hold them.
  void SetText(int editId, std::string_view text);
  const std::string& Text(int editId) const;
  void SelectMethod(int index) { methodIndex_ = index; }
  void SelectTooFewCases(int index) { tooFewIndex_ = index; }
  void SetHistory(int checkId, bool checked);
  bool History(int checkId) const;

  const std::vector<SubtestEntry>& SubtestEntries() const { return subtests_; }
  int SelectedSubtest() const { return subtestIndex_; }
  const std::vector<std::string>& MethodTexts() const { return methodTexts_; }
  int SelectedMethod() const { return methodIndex_; }
  const std::vector<std::string>& TooFewCasesTexts() const { return tooFewTexts_; }
  int SelectedTooFewCases() const { return tooFewIndex_; }
  bool DiagnosticLog() const { return diagnostic_; }
  const std::string& LogPath() const { return logPath_; }
  int LogMode() const { return logMode_; }
  const std::string& LogModeText() const { return logModeText_; }
  const std::string& Title() const { return title_; }
  // Controls are shown and enabled until the rules say otherwise.
  bool Shown(int controlId) const;
  bool Enabled(int controlId) const;

 private:
  // The members behind the edits.
  struct Members {
    int points = 21;
    double minimum = -4.0;
    double range = 8.0;
    double weight = 1.0;
    double location = 0.0;
    double scale = 0.0;
    double convergence = 0.0;
    int iterations = 1;
  };

  bool TakesTests() const;
  bool HasOptimization() const;
  bool ReadEdits(Members& into);
  void ShowMembers();
  void LoadSubtest(int index);
  void StoreSubtest(int index);
  void LoadLogSettings();
  void ShowLogControls();
  void SetShown(std::initializer_list<int> ids, bool shown);

  ModelSpec& spec_;
  const ParamInputSpec& launch_;
  CEADDatabase& database_;
  Prompter& prompter_;

  Members members_;
  std::map<int, std::string> edits_;
  std::vector<SubtestEntry> subtests_;
  int subtestIndex_ = -1;
  int shownSubtest_ = -1;
  std::vector<std::string> methodTexts_;
  int methodIndex_ = -1;
  std::vector<std::string> tooFewTexts_;
  int tooFewIndex_ = -1;
  bool history_[4] = {false, false, false, false};
  bool diagnostic_ = false;
  std::string logPath_;
  int logMode_ = 0;
  std::string logModeText_ = "Not Logging";
  std::string title_;
  std::map<int, bool> shown_;
  std::map<int, bool> enabled_;
};

}  // namespace qv
