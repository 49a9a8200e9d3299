#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

class CQvDoc;
class FileChooser;
class MmlModel;
class OutputChannelSet;
class ProcedureCommands;
class Prompter;
class RunScheduler;
class StatModel;
class Table;
class qvBaseModel;

// Command ids of the run lists' menus.
namespace run_list_command {
inline constexpr int kDeleteCompleted = 32813;
inline constexpr int kResults = 32814;
inline constexpr int kDeletePending = 32857;
inline constexpr int kRunNext = 32858;
// The "Output" popup: channel n has the id kFirstChannel + n.
inline constexpr int kFirstChannel = 103;
inline constexpr int kLastChannel = 112;
// The procedures' own context commands, and among them the plug-ins'.
inline constexpr int kFirstRunCommand = 700;
inline constexpr int kLastRunCommand = 1700;
inline constexpr int kFirstPluginCommand = 1000;
// The context commands the run list itself carries out; any other id asks the run for
// the table of that id.
inline constexpr int kPredictedValue = 701;
inline constexpr int kPosteriorsOrEb = 703;
inline constexpr int kTTests = 708;
inline constexpr int kPlausibleValues = 711;
inline constexpr int kSampleIndicator = 717;
inline constexpr int kCopyAndRerun = 718;
inline constexpr int kSaveSpecification = 720;
inline constexpr int kBarChart = 721;
inline constexpr int kGraphAttributes = 722;
inline constexpr int kLineChart = 723;
inline constexpr int kWaldTest = 725;
inline constexpr int kGraphDistributions = 727;
}  // namespace run_list_command

// The images of the run lists' rows.
inline constexpr int kRunImage = 0;
inline constexpr int kRunWithWarningsImage = 1;

// One row of a run list: the procedure's short name ("Model Run"), its title and image.
struct RunRow {
  std::string shortName;
  std::string title;
  int image = kRunImage;
};

// One entry of a run list's popup menu, as the window draws it.
struct RunMenuEntry {
  int id = 0;
  std::string text;
  bool separator = false;
  bool enabled = true;
  bool checked = false;
  std::vector<RunMenuEntry> popup;
};

// What the run list does with a context command of a completed run.
enum class RunCommandAction {
  kTable,              // the run's table for the id, written to the run's channel
  kPlugin,             // a plug-in's command (1000 to 1700)
  kCopyAndRerun,       // the procedure rebuilt from a copy of the specification
  kSaveSpecification,  // the specification appended to a ".sQV" file
  kWindow,             // a dialog, sheet or figure window
};
RunCommandAction ClassifyRunCommand(int id);
// Whether the command adds variables to the dataset (predicted values, plausible values,
// the sample indicator, empirical Bayes estimates): such commands are disabled while a
// run is current, because the worker reads the dataset.
bool RunCommandChangesDataset(int id, std::string_view text);

// A new variable's name and label as a run command's dialog hands them back.
struct RunVariableName {
  std::string name;
  std::string label;
};

// The rules of the two run-list panes: the rows they show, the popup menus of a row and
// what the menus' commands do. The panes hold no runs: every call reads the document's
// lists again. User-interface thread only.
class RunListControl {
 public:
  struct Services {
    CQvDoc& document;
    RunScheduler& scheduler;  // writes results and says whether a run is current
    Prompter& prompter;
    FileChooser& chooser;
    ProcedureCommands& procedures;
    OutputChannelSet* channels = nullptr;
    // A plug-in's context command on the run: the table it returns, nothing when no
    // plug-in answers.
    std::function<std::optional<Table>(int id, qvBaseModel& run)> pluginCommand;
  };

  // The dialogs of the completed runs' commands that add variables, modal; each returns
  // nothing on Cancel. A command whose dialog is not given says that it is not available.
  struct VariableDialogs {
    // "&Predicted Value": the name (in capitals, without special characters) and label.
    std::function<std::optional<RunVariableName>()> predictedValueName;
    // "&Create sample indicator": the name (upper-cased, trimmed) and label.
    std::function<std::optional<RunVariableName>()> sampleIndicatorName;
    // "Plausible &Values": draws the values through the run itself; true on OK.
    std::function<bool(MmlModel& run)> plausibleValues;
  };

  // The result dialogs of the completed runs' commands, modal, on runs of the
  // statistical base. A command whose dialog is not given says that it is not available.
  struct ResultDialogs {
    // "&T-Tests": the dialog writes its own table.
    std::function<void(StatModel& run)> tTests;
    // "&Wald test for multiple parameters": the table to write for the test the dialog
    // made; nothing on Cancel or when no test was made.
    std::function<std::optional<Table>(StatModel& run)> waldTest;
  };

  explicit RunListControl(Services services) : s_(std::move(services)) {}
  void SetVariableDialogs(VariableDialogs dialogs) { dialogs_ = std::move(dialogs); }
  void SetResultDialogs(ResultDialogs dialogs) { resultDialogs_ = std::move(dialogs); }
  // The channels offered in the "Output" popup; the windowed program makes them after
  // its main window.
  void SetChannels(OutputChannelSet* channels) { s_.channels = channels; }

  std::vector<RunRow> CompletedRows() const;
  // Null entries of the pending list are skipped.
  std::vector<RunRow> PendingRows() const;

  // The popup of a completed run: "&Delete", a separator, "&Results", the run's own
  // commands, a separator and the "Output" popup with the run's channel checked. Empty
  // for a row that is not there.
  std::vector<RunMenuEntry> CompletedMenu(std::size_t row);
  // The popup of a pending run: "&Delete" (greyed while its sheet is open, that is while
  // it is not ready) and "Run &Next". Empty for a row that is not there.
  std::vector<RunMenuEntry> PendingMenu(std::size_t row) const;

  // Carries out a command of a row's popup; a row that is not there does nothing.
  void OnCompletedCommand(std::size_t row, int id);
  void OnPendingCommand(std::size_t row, int id);

 private:
  void OnRunCommand(qvBaseModel& run, int id);
  void WriteCommandTable(qvBaseModel& run, int id);
  void SaveSpecificationToFile(qvBaseModel& run);
  // The commands that add a variable through their dialogs.
  void AddPredictedValue(qvBaseModel& run);
  void AddSampleIndicator(qvBaseModel& run);
  void AddPlausibleValues(qvBaseModel& run);
  // A dialog's command carried out; false when its dialog is not there.
  bool RunVariableCommand(qvBaseModel& run, int id);
  // The T-Tests or Wald Test dialog on the run; false when its dialog is not there.
  bool RunResultDialog(qvBaseModel& run, int id);
  void SayNotBuilt(std::string_view menuText);

  Services s_;
  VariableDialogs dialogs_;
  ResultDialogs resultDialogs_;
};

}  // namespace qv
