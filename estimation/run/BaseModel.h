#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "numerics/Matrix.h"
#include "numerics/Table.h"
#include "platform/Events.h"

namespace qv {

class CEADDatabase;
class RunMarkingSpec;
class OutputChannel;
class RunSpec;

// Texts a procedure shows the user, kept as users have always seen them.
namespace procedure_messages {
inline constexpr std::string_view kNoMessage = "No Message";
inline constexpr std::string_view kBegin = "Begin";
inline constexpr std::string_view kCanceledByUser = "Canceled by user";
inline constexpr std::string_view kNoSpecification = "Model specification is not available";
inline constexpr std::string_view kNoOutput = "No output defined";
inline constexpr std::string_view kUndefinedRequest = "Error Report: Undefined Result Request";
inline constexpr std::string_view kRequest = "Request";
inline constexpr std::string_view kWarningPrefix = "WARNING: ";
inline constexpr std::string_view kTraceMessageSet = "\nMessage Set: ";
inline constexpr std::string_view kCalculatingQuadrature = "Calculating Quadrature Points";
inline constexpr std::string_view kMarkingValidRecords = "Marking valid records";
inline constexpr std::string_view kTraceAbortNote = "\n *** This condition caused the procedure to abort *** \n";
}  // namespace procedure_messages

// The status of a run, shared by the worker thread that writes it and the
// user-interface thread that takes it. One block may serve a procedure and all its
// sub-procedures, so that their messages and the user's cancel meet in one place.
class RunStatusBlock {
 public:
  static constexpr std::size_t kMessageSize = 1024;

  RunStatusBlock();
  RunStatusBlock(const RunStatusBlock&) = delete;
  RunStatusBlock& operator=(const RunStatusBlock&) = delete;
  ~RunStatusBlock();

  // Stores the text as the new message with the code, unless an abort code is already
  // set (the message that caused an abort stays). Traces the text either way.
  void SetStatus(std::string_view text, int abortCode);
  // Copies a pending message into `buffer` (room for kMessageSize characters) and
  // returns 2 when an abort code is set, else 1; returns 0 when nothing is pending.
  int TakeStatus(char* buffer);
  int TakeStatus(std::string& out);
  int GetAbortCode() const noexcept { return abortCode_.load(std::memory_order_acquire); }

  // Mode 2 appends to the file (creating it when missing); any other mode starts it
  // empty. An open trace file is closed first. False when the file cannot be opened.
  bool OpenTrace(const std::string& path, int mode);
  void CloseTrace();
  bool HasTrace() const;
  // Writes the text to the trace file, when one is open; a failed write is ignored.
  void WriteTrace(std::string_view text);

 private:
  void WriteTraceLocked(std::string_view text);

  mutable std::mutex mutex_;
  char message_[kMessageSize];
  std::int32_t newMessage_ = 0;
  std::atomic<std::int32_t> abortCode_{0};
  std::FILE* trace_ = nullptr;
};

// One argument of a trace call. The kind a value carries is checked against the
// conversion that consumes it, so a mismatch is written as text instead of being
// misread.
struct TraceArgument {
  enum class Kind { kInteger, kDouble, kText, kMatrix };
  Kind kind = Kind::kInteger;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string_view text;
  const Matrix* matrix = nullptr;

  static TraceArgument Of(const Matrix& m) { return {Kind::kMatrix, 0, 0.0, {}, &m}; }
  static TraceArgument Of(std::string_view s) { return {Kind::kText, 0, 0.0, s, nullptr}; }
  static TraceArgument Of(const std::string& s) { return Of(std::string_view(s)); }
  static TraceArgument Of(const char* s) { return Of(std::string_view(s != nullptr ? s : "(null)")); }
  template <class T>
    requires(std::is_integral_v<T>)
  static TraceArgument Of(T v) {
    return {Kind::kInteger, static_cast<std::int64_t>(v), 0.0, {}, nullptr};
  }
  template <class T>
    requires(std::is_floating_point_v<T>)
  static TraceArgument Of(T v) {
    return {Kind::kDouble, 0, static_cast<double>(v), {}, nullptr};
  }
};

// Formats a trace line: leading blanks dropped, the format cut at every run of "%";
// the first piece is literal unless the format begins with "%", every other piece is a
// conversion whose kind is its first f, d, s or m, and whose remaining text follows the
// value. A matrix ("m") is printed row by row, each element with the piece's width and
// precision as a fixed conversion followed by a tab, each row ended by a newline.
std::string FormatTrace(std::string_view format, std::span<const TraceArgument> args);

// The root of every procedure: its status, run state, completion event, result table,
// warnings and context commands. It does no statistics itself.
class qvBaseModel {
 public:
  // With a null block the procedure creates and owns its own; otherwise it uses the
  // given block (which its creator owns and must keep alive).
  explicit qvBaseModel(RunStatusBlock* sharedStatus = nullptr);
  qvBaseModel(const qvBaseModel&) = delete;
  qvBaseModel& operator=(const qvBaseModel&) = delete;
  virtual ~qvBaseModel();

  // Performs the whole run on the worker thread: 0 success, 2 aborted, other values
  // are errors of the procedure.
  virtual std::int16_t Run() = 0;
  virtual bool GetReady() const = 0;
  virtual void ClearReady() = 0;
  virtual bool HasResults() const = 0;
  virtual std::string GetTitle() const = 0;
  virtual Table& WriteSpecification(Table& table, int row);
  virtual std::string GetShortName() const = 0;
  virtual RunSpec* GetSpec() = 0;
  virtual Table& GetResultTable();
  virtual Table& GetSummaryTable();
  virtual void WriteEstimates(std::ostream& out);
  virtual void WriteMissingEstimates(std::ostream& out);
  virtual OutputChannel* GetOutputChannel() = 0;
  virtual void SetOutputChannel(OutputChannel* channel) = 0;
  // Writes formatted text to the status block's trace file; a no-op without one.
  virtual void TraceArguments(std::string_view format, std::span<const TraceArgument> args);
  virtual void BeginRun() = 0;
  virtual void CloseTrace();
  virtual Table& GetCommandResult(int id);
  virtual void ShowInitialStatus();
  virtual Table& GetOutput();

  template <class... Args>
  void Trace(std::string_view format, const Args&... args) {
    if (!status_->HasTrace()) return;
    const TraceArgument list[] = {TraceArgument::Of(args)..., TraceArgument{}};
    TraceArguments(format, std::span<const TraceArgument>(list, sizeof...(Args)));
  }

  // Status, callable from any thread.
  void SetStatus(std::string_view text, int abortCode) { status_->SetStatus(text, abortCode); }
  void SetAbortStatus(std::string_view text) { SetStatus(text, 1); }
  void Cancel() { SetStatus(procedure_messages::kCanceledByUser, 1); }
  int TakeStatus(char* buffer) { return status_->TakeStatus(buffer); }
  int TakeStatus(std::string& out) { return status_->TakeStatus(out); }
  int GetAbortCode() const noexcept { return status_->GetAbortCode(); }
  RunStatusBlock& GetStatusBlock() noexcept { return *status_; }
  bool OwnsStatusBlock() const noexcept { return ownsStatus_; }

  // State 1 (finished) stamps the completion time, closes an owned trace file, clears
  // the running flag, then publishes the state and sets the completion event, so a
  // thread that sees the state finished also sees everything the run wrote.
  void SetRunState(int state);
  int GetRunState() const noexcept { return runState_.load(std::memory_order_acquire); }
  void WaitUntilDone() { done_.Wait(); }
  bool IsDone() const { return done_.IsSet(); }
  // Called by a run loop as it starts: resets the completion event, sets running.
  void MarkRunStarted();
  bool IsRunning() const noexcept { return running_.load(std::memory_order_acquire) != 0; }
  void SetFailed(int flag) noexcept { failed_.store(static_cast<std::int16_t>(flag), std::memory_order_release); }
  bool IsFailed() const noexcept { return failed_.load(std::memory_order_acquire) != 0; }
  std::time_t GetCompletionTime() const noexcept {
    return static_cast<std::time_t>(completionTime_.load(std::memory_order_acquire));
  }

  void SetOutputKind(int kind) noexcept { outputKind_ = kind; }
  int GetOutputKind() const noexcept { return outputKind_; }
  void SetKeepWhenCompleted(int flag) noexcept { keepWhenCompleted_ = static_cast<std::uint8_t>(flag != 0); }
  bool KeepWhenCompleted() const noexcept { return keepWhenCompleted_ != 0; }
  void SetShowProgress(int flag) noexcept { showProgress_ = flag; }
  bool ShowProgress() const noexcept { return showProgress_ != 0; }

  void AddWarning(std::string_view text);
  std::string GetWarnings() const;
  bool HasWarnings() const;

  // Context commands, in the order added. Texts are copied.
  void AddCommand(int id, std::string_view text);
  void AddPluginCommand(int id, std::string_view text, std::string_view libraryName, std::string_view exportName);
  bool GetPluginCommand(int id, std::string& libraryName, std::string& exportName) const;
  void RemoveCommand(int id);
  int FirstCommand();
  int NextCommand(int& id, std::string& text);

 protected:
  Table& ResultTable() noexcept { return result_; }
  // Ways out of a run loop: every one marks the run finished. Fail sets the failed flag
  // and the status first, so a thread that sees the run ended also sees why.
  std::int16_t Finish(std::int16_t code);
  std::int16_t Fail(std::int16_t code, std::string_view text);
  // A message the database left (null database: none) becomes the status with abort
  // code 1 and the run's failure; the database's message is cleared. True when there was one.
  bool TakeDatabaseError(CEADDatabase* database);
  // The first steps of a run over the database, each with its status and followed by
  // the database-error check: the quadrature the specification needs (unless a matching
  // one is kept), then the marks of its valid records. False when the run is aborted
  // (the caller finishes it with code 2).
  bool PrepareQuadrature(CEADDatabase& database, RunMarkingSpec& spec);
  bool MarkRunRecords(CEADDatabase& database, RunMarkingSpec& spec);

 private:
  RunStatusBlock* status_;
  bool ownsStatus_;
  std::atomic<std::int64_t> completionTime_{0};
  Table result_;
  mutable std::mutex warningsMutex_;
  std::string warnings_;
  std::vector<std::int32_t> commandIds_;
  std::vector<std::string> commandTexts_;
  std::size_t commandCursor_ = 0;
  std::atomic<std::int16_t> failed_{0};
  std::uint8_t keepWhenCompleted_ = 1;
  int outputKind_ = 0;
  std::map<std::int32_t, std::pair<std::string, std::string>> pluginCommands_;
  int showProgress_ = 1;
  std::atomic<std::int32_t> running_{0};
  ManualResetEvent done_;
  std::atomic<std::int32_t> runState_{0};
};

// What the worker thread does with a procedure: BeginRun, then Run. An exception
// marks the run failed with its message (at most 255 characters) before the state says
// finished, and gives 2. The state is always finished on return.
std::int16_t ExecuteProcedure(qvBaseModel& model);

}  // namespace qv
