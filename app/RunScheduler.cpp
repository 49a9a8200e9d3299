#include "app/RunScheduler.h"

#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "app/ShellMessages.h"
#include "app/UserInterface.h"
#include "data/store/VirtualRecordArray.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "estimation/output/Prompter.h"
#include "estimation/run/BaseModel.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Table.h"

namespace qv {

namespace smsg = shell_messages;

namespace {

// The longest failure text a run keeps, as the worker has always cut it.
constexpr std::size_t kMaxFailureText = 255;

std::int16_t FailRun(qvBaseModel& run, std::string_view text) {
  if (text.size() > kMaxFailureText) text = text.substr(0, kMaxFailureText);
  // Failure flag and status before the state: once the scheduler sees the run finished,
  // it may delete it, and it must also see why it failed.
  run.SetFailed(1);
  run.SetAbortStatus(text);
  run.SetRunState(1);
  return 2;
}

// A copy of the table (numbers stay numbers in a copy) whose numeric cells print with
// the given decimals; text and empty cells are left as they are.
Table CopyWithDecimals(const Table& table, int decimals) {
  Table copy(table);
  for (int i = 0; i < copy.GetRowCount(); ++i) {
    TableRow& row = copy.GetRow(i);
    for (int j = 0; j < copy.GetColumnCount(); ++j) {
      TableCell* cell = row.GetCellIfExists(j);
      if (cell == nullptr || cell->IsEmpty() || cell->GetKind() == CellKind::kText) continue;
      cell->SetDecimals(decimals);
    }
  }
  return copy;
}

}  // namespace

RunScheduler::RunScheduler(CQvDoc& document, UserInterface& ui) : document_(document), ui_(ui) {
  document_.SetRunActivity(this);
}

RunScheduler::~RunScheduler() {
  if (current_ && worker_.joinable()) {
    // The program is ending: the run is asked to stop and is waited for, so that no
    // worker outlives the procedure it runs.
    current_->Cancel();
    worker_.join();
  }
  current_.reset();
  progress_.reset();
  document_.SetRunActivity(nullptr);
}

std::int16_t RunScheduler::RunWorker(qvBaseModel& run) {
  try {
    run.BeginRun();
    const std::int16_t code = run.Run();
    // A procedure is to finish its run itself; one that forgets must not leave the
    // scheduler polling, nor AbandonRun waiting, for ever.
    if (run.GetRunState() != 1) run.SetRunState(1);
    return code;
  } catch (const RecordStoreError& e) {
    return FailRun(run, CQvDoc::OpenErrorText(e.GetCode()));
  } catch (const std::exception& e) {
    return FailRun(run, e.what());
  } catch (...) {
    return FailRun(run, smsg::kUnidentifiedProblem);
  }
}

int RunScheduler::Tick() {
  if (!current_) {
    if (!queuePaused_) current_ = document_.PopReadyModel();
    return current_ ? 1 : 0;
  }

  if (current_->GetReady()) {
    StartCurrentRun();
    // Whatever the worker does next is seen on the next pass, so that every run shows
    // the same steps: taken, started, finished.
    return 1;
  }

  // A run that drives other procedures has its status passed on while it runs (the
  // finishing step below takes over once it has ended).
  if (liveStatus_ && liveStatus_(*current_) && current_->GetRunState() == 0) {
    char text[RunStatusBlock::kMessageSize];
    const int taken = current_->TakeStatus(text);
    // An abort is acted on even without a progress window, so that it is never lost.
    if (taken == 2) return AbandonRun(text);
    if (taken > 0 && progress_) AppendStatus(text);
    return 1;
  }
  if (current_->GetRunState() == 0) return 1;
  return FinishCurrentRun();
}

void RunScheduler::StartCurrentRun() {
  current_->ClearReady();
  if (current_->ShowProgress()) {
    progress_ = std::make_unique<RunProgress>();
    progress_->statusText = smsg::kProgressBegin;
    ui_.OpenProgressWindow(current_->GetTitle(), progress_->statusText);
  }
  qvBaseModel* run = current_.get();
  try {
    worker_ = std::thread([run] { RunWorker(*run); });
  } catch (const std::system_error& e) {
    // No thread: the run ends as failed on the next pass, like any other failure.
    FailRun(*run, e.what());
  }
}

int RunScheduler::FinishCurrentRun() {
  // The worker has marked the run finished and does nothing more with it; joining it
  // here makes sure of that before anything of the run is read or deleted.
  JoinWorker();
  std::string text;
  const int taken = current_->TakeStatus(text);
  if (taken > 0 && progress_) AppendStatus(text);
  if (taken == 2) return AbandonRun(text);

  if (current_->IsFailed()) {
    WriteRunOutput(current_->GetSummaryTable(), current_.get());
    current_.reset();
  } else {
    switch (current_->GetOutputKind()) {
      case 0:
        WriteRunOutput(current_->GetResultTable(), current_.get());
        break;
      case 1:
        ui_.ShowRunFigure(*current_, smsg::kFigureWindowHelpId);
        break;
      default:
        break;
    }
    document_.CompleteModel(std::move(current_));
    ui_.InvalidateMainWindow();
  }
  current_.reset();
  CloseProgress();
  return 0;
}

int RunScheduler::AbandonRun(std::string_view text) {
  // The text may be the run's own; it is kept before the run goes.
  const std::string message(text);
  if (current_) {
    // The worker always marks the run finished and returns, whatever the run does, so
    // this wait ends.
    JoinWorker();
    current_.reset();
  }
  CloseProgress();
  ui_.GetPrompter().ShowMessage(message);
  return 0;
}

void RunScheduler::CancelCurrentRun() {
  if (current_) current_->Cancel();
}

void RunScheduler::OnProgressCancel() {
  if (!progress_) return;
  if (current_ && !progress_->cancelAsked) {
    if (ui_.GetPrompter().AskYesNo(smsg::kCancelAndAbandonRun)) {
      progress_->cancelAsked = true;
      CancelCurrentRun();
    }
    return;
  }
  progress_->cancelAsked = false;
}

void RunScheduler::WriteRunOutput(Table& table, qvBaseModel* run) {
  if (run == nullptr) run = current_.get();
  WriteTableToChannel(table, run != nullptr ? OutputChannelNumber(*run) : -1);
}

void RunScheduler::WriteTableToChannel(Table& table, int channel) {
  Table banner(2, 1);
  // The precision goes on a copy: the run keeps its table as the procedure made it, so
  // showing a completed run again never rounds rounded numbers.
  std::optional<Table> rounded;
  if (precision_ >= 0) rounded.emplace(CopyWithDecimals(table, precision_));
  Table& output = rounded ? *rounded : table;
  const int written = channel > 0 ? ui_.WriteTable(output, channel, kAppendOutput) : -1;
  if (written == -1) {
    ui_.GetPrompter().ShowMessage(smsg::kUnableToWriteOutput);
    return;
  }
  FillBannerTable(banner);
  ui_.WriteTable(banner, written, kAppendOutput);
  const int shown = ui_.DisplayResults(channel);
  if (shown != 0) ui_.GetPrompter().ShowMessage(smsg::ShellExecuteErrorText(shown - 1));
}

int RunScheduler::OutputChannelNumber(qvBaseModel& run) const {
  if (const OutputChannel* channel = run.GetOutputChannel()) return channel->GetId();
  // A procedure not yet bound to a channel object writes to the channel its
  // specification names.
  if (const RunSpec* spec = run.GetSpec()) return spec->OutputChannelNumber;
  return -1;
}

std::string RunScheduler::GetBannerText() {
  return FormatOutputMessage(smsg::kBannerFormat, {smsg::kBannerVersion}) + std::string(smsg::kBannerMakers);
}

void RunScheduler::FillBannerTable(Table& table) {
  table.SetKind(4);
  table.GetRow(0).GetCell(0)->SetText(GetBannerText());
}

void RunScheduler::AppendStatus(std::string_view text) {
  progress_->statusText += smsg::kProgressLineBreak;
  progress_->statusText += text;
  ui_.ShowProgressText(progress_->statusText);
}

void RunScheduler::CloseProgress() {
  if (!progress_) return;
  progress_.reset();
  ui_.CloseProgressWindow();
}

void RunScheduler::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace qv
