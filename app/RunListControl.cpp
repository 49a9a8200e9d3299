#include "app/RunListControl.h"

#include <string>

#include "app/FrameMessages.h"
#include "app/ProcedureCommands.h"
#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "app/ShellMessages.h"
#include "data/database/EADDatabase.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "estimation/output/Prompter.h"
#include "estimation/run/BaseModel.h"
#include "estimation/run/MmlModel.h"
#include "estimation/run/StatModel.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/SpecificationFile.h"
#include "numerics/Table.h"
#include "procedures/design/RegressionModel.h"
#include "procedures/mml/MmlMeansModel.h"
#include "procedures/mml/MmlRegressionModel.h"
#include "procedures/pv/PvRegressionModel.h"

namespace qv {

namespace cmd = run_list_command;
namespace fmsg = frame_messages;

namespace {

// The text of the empirical Bayes command, the one table command that adds variables.
constexpr std::string_view kAddEbEstimates = "&Add EB Estimates";

std::string WithoutAmpersands(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '&') out += c;
  }
  return out;
}

RunMenuEntry Item(int id, std::string_view text, bool enabled = true) {
  RunMenuEntry e;
  e.id = id;
  e.text = text;
  e.enabled = enabled;
  return e;
}

RunMenuEntry Separator() {
  RunMenuEntry e;
  e.separator = true;
  return e;
}

// The procedures that make a result variable of their own, each through its own
// CreateResultVariable; -1 for any other run.
int CreateResultVariable(qvBaseModel& run, std::string_view name, std::string_view label) {
  if (auto* r = dynamic_cast<MmlRegressionModel*>(&run)) return r->CreateResultVariable(name, label);
  if (auto* r = dynamic_cast<MmlMeansModel*>(&run)) return r->CreateResultVariable(name, label);
  if (auto* r = dynamic_cast<PvRegressionModel*>(&run)) return r->CreateResultVariable(name, label);
  if (auto* r = dynamic_cast<RegressionModel*>(&run)) return r->CreateResultVariable(name, label);
  return -1;
}

CEADDatabase* DatabaseOf(qvBaseModel& run) {
  auto* spec = dynamic_cast<ModelSpec*>(run.GetSpec());
  return spec != nullptr ? spec->GetDatabase() : nullptr;
}

RunRow RowOf(const qvBaseModel& run, int image) { return RunRow{run.GetShortName(), run.GetTitle(), image}; }

}  // namespace

RunCommandAction ClassifyRunCommand(int id) {
  if (id >= cmd::kFirstPluginCommand && id <= cmd::kLastRunCommand) return RunCommandAction::kPlugin;
  switch (id) {
    case cmd::kCopyAndRerun:
      return RunCommandAction::kCopyAndRerun;
    case cmd::kSaveSpecification:
      return RunCommandAction::kSaveSpecification;
    case cmd::kPredictedValue:
    case cmd::kTTests:
    case cmd::kPlausibleValues:
    case cmd::kSampleIndicator:
    case cmd::kBarChart:
    case cmd::kGraphAttributes:
    case cmd::kLineChart:
    case cmd::kWaldTest:
    case cmd::kGraphDistributions:
      return RunCommandAction::kWindow;
    default:
      return RunCommandAction::kTable;
  }
}

bool RunCommandChangesDataset(int id, std::string_view text) {
  switch (id) {
    case cmd::kPredictedValue:
    case cmd::kPlausibleValues:
    case cmd::kSampleIndicator:
      return true;
    case cmd::kPosteriorsOrEb:
      return text == kAddEbEstimates;
    default:
      return false;
  }
}

std::vector<RunRow> RunListControl::CompletedRows() const {
  std::vector<RunRow> rows;
  for (std::size_t i = 0; i < s_.document.GetCompletedCount(); ++i) {
    const qvBaseModel* run = s_.document.GetCompletedAt(i);
    rows.push_back(RowOf(*run, run->HasWarnings() ? kRunWithWarningsImage : kRunImage));
  }
  return rows;
}

std::vector<RunRow> RunListControl::PendingRows() const {
  std::vector<RunRow> rows;
  for (std::size_t i = 0; i < s_.document.GetPendingCount(); ++i) {
    if (const qvBaseModel* run = s_.document.GetPendingAt(i)) rows.push_back(RowOf(*run, kRunImage));
  }
  return rows;
}

std::vector<RunMenuEntry> RunListControl::CompletedMenu(std::size_t row) {
  qvBaseModel* run = s_.document.GetCompletedAt(row);
  if (run == nullptr) return {};
  const bool running = s_.document.IsRunActive();
  std::vector<RunMenuEntry> menu = {Item(cmd::kDeleteCompleted, fmsg::kDelete), Separator(),
                                    Item(cmd::kResults, fmsg::kResults)};
  if (run->FirstCommand() == 0) {
    int id = 0;
    std::string text;
    while (run->NextCommand(id, text) == 0) {
      menu.push_back(Item(id, text, !(running && RunCommandChangesDataset(id, text))));
    }
  }
  menu.push_back(Separator());
  RunMenuEntry output = Item(0, fmsg::kOutputPopup);
  if (s_.channels != nullptr) {
    ChannelPopupMenu channels(static_cast<std::uint16_t>(cmd::kFirstChannel));
    channels.Build(*s_.channels);
    // A run not yet bound to a channel object writes to the channel its specification
    // names.
    int current = 0;
    if (const OutputChannel* bound = run->GetOutputChannel()) {
      current = bound->GetId();
    } else if (const RunSpec* spec = run->GetSpec()) {
      current = spec->OutputChannelNumber;
    }
    channels.CheckChannel(current);
    for (const MenuItem& c : channels.GetItems()) {
      RunMenuEntry e = Item(c.id, c.text);
      e.checked = c.checked;
      output.popup.push_back(std::move(e));
    }
  }
  menu.push_back(std::move(output));
  return menu;
}

std::vector<RunMenuEntry> RunListControl::PendingMenu(std::size_t row) const {
  const qvBaseModel* run = s_.document.GetPendingAt(row);
  if (run == nullptr) return {};
  return {Item(cmd::kDeletePending, fmsg::kDelete, run->GetReady()), Item(cmd::kRunNext, fmsg::kRunNext)};
}

void RunListControl::OnPendingCommand(std::size_t row, int id) {
  const qvBaseModel* run = s_.document.GetPendingAt(row);
  if (run == nullptr) return;
  if (id == cmd::kDeletePending) {
    // A procedure whose sheet is open is the sheet's to remove.
    if (run->GetReady()) s_.document.DeletePendingAt(row);
  } else if (id == cmd::kRunNext) {
    s_.document.Runs().MoveToHead(row);
  }
}

void RunListControl::OnCompletedCommand(std::size_t row, int id) {
  qvBaseModel* run = s_.document.GetCompletedAt(row);
  if (run == nullptr) return;
  if (id == cmd::kDeleteCompleted) {
    s_.document.DeleteCompletedAt(row);
  } else if (id == cmd::kResults) {
    // Graphics runs (output kind 1) redraw their figures: those come with the charts.
    if (run->GetOutputKind() == 0) s_.scheduler.WriteRunOutput(run->GetResultTable(), run);
  } else if (id >= cmd::kFirstChannel && id <= cmd::kLastChannel) {
    if (s_.channels != nullptr) run->SetOutputChannel(s_.channels->FindChannel(id - cmd::kFirstChannel));
  } else if (id >= cmd::kFirstRunCommand && id <= cmd::kLastRunCommand) {
    OnRunCommand(*run, id);
  }
}

void RunListControl::OnRunCommand(qvBaseModel& run, int id) {
  // The command's text, for the dataset guard and for what is said about it.
  std::string text;
  if (run.FirstCommand() == 0) {
    int each = 0;
    std::string eachText;
    while (run.NextCommand(each, eachText) == 0) {
      if (each == id) {
        text = eachText;
        break;
      }
    }
  }
  // The menu greys these while a run is current; a command that arrives anyway changes
  // nothing.
  if (RunCommandChangesDataset(id, text) && s_.document.IsRunActive()) return;

  switch (ClassifyRunCommand(id)) {
    case RunCommandAction::kPlugin: {
      if (s_.document.IsRunActive()) {
        s_.prompter.ShowMessage(shell_messages::kCannotRunPluginWhileRunning);
        return;
      }
      std::optional<Table> table;
      if (s_.pluginCommand) table = s_.pluginCommand(id, run);
      if (!table) {
        SayNotBuilt(text);
        return;
      }
      s_.document.SetModifiedFlag();
      s_.document.UpdateAllViews();
      s_.scheduler.WriteRunOutput(*table, &run);
      return;
    }
    case RunCommandAction::kCopyAndRerun:
      s_.procedures.CopyAndRerun(run);
      return;
    case RunCommandAction::kSaveSpecification:
      SaveSpecificationToFile(run);
      return;
    case RunCommandAction::kWindow:
      if (!RunVariableCommand(run, id) && !RunResultDialog(run, id)) SayNotBuilt(text);
      return;
    case RunCommandAction::kTable:
      WriteCommandTable(run, id);
      if (RunCommandChangesDataset(id, text)) {
        // The run added variables: the dataset must be saved before it is closed.
        s_.document.SetModifiedFlag();
        s_.document.UpdateAllViews();
      }
      return;
  }
}

void RunListControl::WriteCommandTable(qvBaseModel& run, int id) {
  s_.prompter.SetBusy(true);
  Table table = run.GetCommandResult(id);
  std::string status;
  const int taken = run.TakeStatus(status);
  s_.prompter.SetBusy(false);
  if (taken == 2) {
    s_.prompter.ShowMessage(status);
    return;
  }
  s_.scheduler.WriteRunOutput(table, &run);
}

void RunListControl::SaveSpecificationToFile(qvBaseModel& run) {
  auto* spec = dynamic_cast<ModelSpec*>(run.GetSpec());
  if (spec == nullptr) return;
  for (;;) {
    const std::optional<std::filesystem::path> path =
        s_.chooser.ChooseSaveFile(msg::kSaveSpecificationTitle, "sQV", msg::kSpecificationFileFilter);
    if (!path) return;
    switch (AppendSpecification(*path, *spec)) {
      case SpecFileStatus::kOk:
        return;
      case SpecFileStatus::kCannotOpen:
        if (!s_.prompter.AskYesNo(FormatOutputMessage(msg::kUnableToOpenSpecificationFile, {path->string()}))) return;
        break;
      case SpecFileStatus::kNotSpecFile:
        s_.prompter.ShowMessage(msg::kNotSpecificationFile);
        return;
      case SpecFileStatus::kDamaged:
        s_.prompter.ShowMessage(msg::kSpecificationFileDamaged);
        return;
    }
  }
}

bool RunListControl::RunVariableCommand(qvBaseModel& run, int id) {
  switch (id) {
    case cmd::kPredictedValue:
      if (!dialogs_.predictedValueName) return false;
      AddPredictedValue(run);
      return true;
    case cmd::kSampleIndicator:
      if (!dialogs_.sampleIndicatorName) return false;
      AddSampleIndicator(run);
      return true;
    case cmd::kPlausibleValues:
      if (!dialogs_.plausibleValues || dynamic_cast<MmlModel*>(&run) == nullptr) return false;
      AddPlausibleValues(run);
      return true;
    default:
      return false;
  }
}

bool RunListControl::RunResultDialog(qvBaseModel& run, int id) {
  auto* model = dynamic_cast<StatModel*>(&run);
  if (model == nullptr) return false;
  switch (id) {
    case cmd::kTTests:
      if (!resultDialogs_.tTests) return false;
      resultDialogs_.tTests(*model);
      return true;
    case cmd::kWaldTest: {
      if (!resultDialogs_.waldTest) return false;
      std::optional<Table> table = resultDialogs_.waldTest(*model);
      if (table) s_.scheduler.WriteRunOutput(*table, &run);
      return true;
    }
    default:
      return false;
  }
}

void RunListControl::AddPredictedValue(qvBaseModel& run) {
  const std::optional<RunVariableName> choice = dialogs_.predictedValueName();
  CEADDatabase* db = DatabaseOf(run);
  if (!choice || db == nullptr) return;
  s_.prompter.SetBusy(true);
  const int result = CreateResultVariable(run, db->MakeUniqueVariableName(choice->name), choice->label);
  s_.prompter.SetBusy(false);
  if (result < 0) s_.prompter.ShowMessage(fmsg::kServiceNotAvailable);
  if (db->HasError()) {
    s_.prompter.ShowMessage(db->GetLastError());
    db->ClearLastError();
  }
  // Only a variable added makes the dataset differ from its file.
  if (result >= 0) {
    s_.document.SetModifiedFlag();
    s_.document.UpdateAllViews();
  }
}

void RunListControl::AddSampleIndicator(qvBaseModel& run) {
  const std::optional<RunVariableName> choice = dialogs_.sampleIndicatorName();
  auto* spec = dynamic_cast<ModelSpec*>(run.GetSpec());
  CEADDatabase* db = spec != nullptr ? spec->GetDatabase() : nullptr;
  if (!choice || db == nullptr) return;
  const std::string label = choice->label.empty() ? std::string(fmsg::kSampleIndicatorLabel) : choice->label;
  if (db->FindVariable(choice->name) >= 0) {
    s_.prompter.ShowMessage(fmsg::kSampleIndicatorExists);
    return;
  }
  s_.prompter.SetBusy(true);
  const int result = spec->CreateSampleIndicator(choice->name, label);
  s_.prompter.SetBusy(false);
  if (result < 0) {
    s_.prompter.ShowMessage(db->GetLastError());
    db->ClearLastError();
    return;
  }
  s_.document.SetModifiedFlag();
  s_.document.UpdateAllViews();
}

void RunListControl::AddPlausibleValues(qvBaseModel& run) {
  if (!dialogs_.plausibleValues(dynamic_cast<MmlModel&>(run))) return;
  s_.document.SetModifiedFlag();
  s_.document.UpdateAllViews();
}

void RunListControl::SayNotBuilt(std::string_view menuText) {
  s_.prompter.ShowMessage(FormatOutputMessage(fmsg::kWindowNotBuilt, {WithoutAmpersands(menuText)}));
}

}  // namespace qv
