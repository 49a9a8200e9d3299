#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/QvDoc.h"

namespace qv {

class Table;
class UserInterface;
class qvBaseModel;

// The model of the run progress window: the accumulated status text and the Cancel
// button's asked flag. The window itself only shows the text.
struct RunProgress {
  std::string statusText;
  bool cancelAsked = false;
};

// Runs the document's pending procedures one at a time on a worker thread. The windowed
// program calls Tick whenever its event loop is idle (or from a timer); each call takes
// one step: start the first ready procedure, pass on its status, or, once the worker has
// finished, write its result and hand it to the document's completed runs.
//
// Per run: pending → ready (its specification was confirmed) → current (taken off the
// queue) → started (ready flag cleared, progress window open, worker running) →
// finished (run state 1) → completed (output written, kept or deleted by the document),
// abandoned (an abort status: waited for, deleted, the status shown) or failed (the
// summary table written, deleted).
//
// Threads: the worker thread only calls the procedure's BeginRun and Run and writes its
// status block, failure flag and run state. Everything else, the user interface
// included, happens on the thread that calls Tick. The worker always marks the run
// finished, whatever it throws, and the scheduler joins the worker before it reads a
// result or deletes the run.
class RunScheduler : public RunActivity {
 public:
  // Tells whether a run drives other procedures and wants its status passed on while it
  // runs (the procedure's live-status flag); by default no run does.
  using LiveStatusQuery = std::function<bool(const qvBaseModel&)>;

  // The scheduler registers with the document as the one that knows whether a run is
  // current; the document and the windows must outlive it.
  RunScheduler(CQvDoc& document, UserInterface& ui);
  // A run still current is cancelled and waited for before it is deleted.
  ~RunScheduler() override;
  RunScheduler(const RunScheduler&) = delete;
  RunScheduler& operator=(const RunScheduler&) = delete;

  // One idle pass: nonzero while a run is current (the caller keeps calling).
  int Tick();

  bool IsRunActive() const override { return current_ != nullptr; }
  qvBaseModel* GetCurrentRun() const { return current_.get(); }
  // True while the worker of the current run has been started and not yet joined.
  bool IsWorkerStarted() const { return worker_.joinable(); }

  void SetQueuePaused(bool paused) { queuePaused_ = paused; }
  bool IsQueuePaused() const { return queuePaused_; }
  // Decimals applied to every result table written (0 to 10), -1 for the procedures'
  // own formats.
  void SetOutputPrecision(int decimals) { precision_ = decimals; }
  int GetOutputPrecision() const { return precision_; }
  void SetLiveStatusQuery(LiveStatusQuery query) { liveStatus_ = std::move(query); }
  const LiveStatusQuery& GetLiveStatusQuery() const { return liveStatus_; }

  // Asks the current run to stop (status "Canceled by user" with the abort mark).
  void CancelCurrentRun();
  // The Cancel button of the progress window: with a run current and the flag clear,
  // asks "Cancel and abandon run?" and on Yes sets the flag and cancels the run; with no
  // run or the flag set, clears the flag.
  void OnProgressCancel();
  // The progress window's model; null when no window is open.
  const RunProgress* GetProgress() const { return progress_.get(); }

  // Ends the current run after an abort: waits for the worker, deletes the run, closes
  // the progress window and shows the text. Returns 0.
  int AbandonRun(std::string_view text);

  // Writes a copy of the table, with the output precision applied, and then the banner
  // to the run's output channel, and shows the channel. A null run means the current
  // run. Also used to show a completed run's results again: the run's own table is
  // never changed, so results shown twice are rounded once.
  void WriteRunOutput(Table& table, qvBaseModel* run);
  // The same for a table that belongs to no run, written to the channel numbered
  // `channel` (the browser's tables go to the channel the user chose): "Unable to write
  // to specified output file" when it cannot be written, else the banner after it and
  // the channel shown.
  void WriteTableToChannel(Table& table, int channel);

  // The program's banner line, and a banner table (kind 4, the line in its first cell).
  static std::string GetBannerText();
  static void FillBannerTable(Table& table);

  // What the worker thread does with a run: BeginRun, then Run. Any exception ends the
  // run as failed with its text as the abort status (record store codes in the
  // document's words, anything unknown as "Unidentified problem encountered"). The run
  // state is finished on return, always. Returns Run's result, 2 after an exception.
  static std::int16_t RunWorker(qvBaseModel& run);

 private:
  void StartCurrentRun();
  int FinishCurrentRun();
  void AppendStatus(std::string_view text);
  void CloseProgress();
  void JoinWorker();
  int OutputChannelNumber(qvBaseModel& run) const;

  CQvDoc& document_;
  UserInterface& ui_;
  std::unique_ptr<qvBaseModel> current_;
  std::unique_ptr<RunProgress> progress_;
  std::thread worker_;
  bool queuePaused_ = false;
  int precision_ = -1;
  LiveStatusQuery liveStatus_;
};

}  // namespace qv
