/*
 * Carries a run from start to finish on a worker thread while another thread watches its status.
 * ExecuteProcedure calls BeginRun and Run, and turns an exception into an abort status; the run's
 * exits go through SetRunState(1), which wakes waiters. Messages, the abort code and the trace
 * file sit in a RunStatusBlock behind one mutex, possibly shared between procedures, and the first
 * abort code set there stays. Run code reports through SetStatus and tests GetAbortCode between
 * steps. The default output methods all fill the same result table, so one call's content can
 * replace another's.
 */
#include "estimation/run/BaseModel.h"

#include "data/database/EADDatabase.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>

#include "numerics/NumberFormat.h"
#include "platform/Exception.h"

namespace qv {

// ---------------------------------------------------------------------------------
// RunStatusBlock

RunStatusBlock::RunStatusBlock() {
  std::memset(message_, 0, sizeof message_);
  // The copied text has no terminator of its own; the zero fill above supplies it. newMessage_
  // stays 0, so TakeStatus does not deliver this placeholder.
  std::memcpy(message_, procedure_messages::kNoMessage.data(), procedure_messages::kNoMessage.size());
}

RunStatusBlock::~RunStatusBlock() { CloseTrace(); }

void RunStatusBlock::SetStatus(std::string_view text, int abortCode) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The first abort wins: after Cancel has stored code 1, a later progress message with code 0
  // changes neither the text nor the code, so a run cannot drift back to looking healthy.
  if (abortCode_.load(std::memory_order_relaxed) == 0) {
    // Leaves room for the terminator: a text of 2000 bytes is cut to 1023.
    const std::size_t n = std::min(text.size(), kMessageSize - 1);
    std::memcpy(message_, text.data(), n);
    message_[n] = '\0';
    newMessage_ = 1;
    // GetAbortCode reads this without the mutex, so the store is atomic and releases what was
    // written before it.
    abortCode_.store(abortCode, std::memory_order_release);
  }
  // The trace gets the whole text, uncut, even when the block above kept an older message. The
  // abort note follows the code of this call, not the stored one.
  if (trace_ != nullptr) {
    WriteTraceLocked(procedure_messages::kTraceMessageSet);
    WriteTraceLocked(text);
    if (abortCode != 0) WriteTraceLocked(procedure_messages::kTraceAbortNote);
  }
}

int RunStatusBlock::TakeStatus(char* buffer) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The buffer is left untouched here, so callers must look at the return value before reading it.
  if (newMessage_ == 0) return 0;
  std::memcpy(buffer, message_, kMessageSize);
  // A message is handed out once, but the abort code stays set. There is a single slot, so a
  // message nobody took before the next SetStatus is replaced.
  newMessage_ = 0;
  return abortCode_.load(std::memory_order_relaxed) != 0 ? 2 : 1;
}

int RunStatusBlock::TakeStatus(std::string& out) {
  char buffer[kMessageSize];
  const int r = TakeStatus(buffer);
  if (r != 0) out.assign(buffer);
  return r;
}

bool RunStatusBlock::OpenTrace(const std::string& path, int mode) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (trace_ != nullptr) {
    std::fclose(trace_);
    trace_ = nullptr;
  }
  // If opening fails, trace_ is null and later writes do nothing, so a caller may carry on without
  // a trace.
  trace_ = std::fopen(path.c_str(), mode == 2 ? "ab" : "wb");
  return trace_ != nullptr;
}

void RunStatusBlock::CloseTrace() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (trace_ != nullptr) {
    std::fclose(trace_);
    trace_ = nullptr;
  }
}

bool RunStatusBlock::HasTrace() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return trace_ != nullptr;
}

void RunStatusBlock::WriteTrace(std::string_view text) {
  std::lock_guard<std::mutex> guard(mutex_);
  WriteTraceLocked(text);
}

// The caller must already hold mutex_. SetStatus needs this variant because std::mutex is not
// recursive and calling WriteTrace under the lock would deadlock.
void RunStatusBlock::WriteTraceLocked(std::string_view text) {
  if (trace_ == nullptr || text.empty()) return;
  // Trace output never fails a run: a short write is ignored.
  (void)std::fwrite(text.data(), 1, text.size(), trace_);
  (void)std::fflush(trace_);
}

// ---------------------------------------------------------------------------------
// Trace formatting

namespace {

// Splits the characters before a conversion letter into printf flags, width and
// precision. Length modifiers are dropped (the value's width is known here); anything
// else, such as a "*" that would read a missing argument, makes the piece invalid.
std::optional<std::string> CleanSpec(std::string_view spec) {
  std::string out;
  std::size_t i = 0;
  while (i < spec.size() && std::strchr("-+ #0", spec[i]) != nullptr) out += spec[i++];
  while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') out += spec[i++];
  if (i < spec.size() && spec[i] == '.') {
    out += spec[i++];
    while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') out += spec[i++];
  }
  while (i < spec.size() && std::strchr("hlLqjzt", spec[i]) != nullptr) ++i;
  // Everything must have been consumed by now: "-8.3l" yields "-8.3", while "*d" stops at the star
  // and is rejected.
  if (i != spec.size()) return std::nullopt;
  if (out.size() > 12) return std::nullopt;  // a width or precision no trace line needs
  return out;
}

void AppendInteger(std::string& out, const std::string& spec, std::int64_t v) {
  // The length modifier dropped by CleanSpec is replaced by the one that matches the long long
  // argument.
  const std::string format = "%" + spec + "lld";
  char buffer[128];
  const int n = std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<long long>(v));
  // snprintf returns the length it wanted, not what it stored. With a width of 200, n is 200 but
  // only 127 characters are in the buffer, hence the clamp.
  if (n > 0) out.append(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

// For "abcdef", the spec "8.3" gives five spaces and "abc"; "-8.3" gives "abc" and then the
// spaces. Padding is blanks even with a "0" flag, and a "." without digits means precision 0, so
// no text.
void AppendText(std::string& out, const std::string& spec, std::string_view s) {
  // Width and precision applied by hand: the text need not be NUL-terminated.
  bool left = spec.find('-') != std::string::npos;
  std::size_t width = 0;
  std::optional<std::size_t> precision;
  std::size_t i = 0;
  while (i < spec.size() && std::strchr("-+ #0", spec[i]) != nullptr) ++i;
  while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') width = width * 10 + static_cast<std::size_t>(spec[i++] - '0');
  if (i < spec.size() && spec[i] == '.') {
    ++i;
    std::size_t p = 0;
    while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') p = p * 10 + static_cast<std::size_t>(spec[i++] - '0');
    precision = p;
  }
  if (precision) s = s.substr(0, std::min(s.size(), *precision));
  const std::size_t pad = width > s.size() ? width - s.size() : 0;
  if (!left) out.append(pad, ' ');
  out.append(s);
  if (left) out.append(pad, ' ');
}

}  // namespace

std::string FormatTrace(std::string_view format, std::span<const TraceArgument> args) {
  std::string out;
  while (!format.empty() && (format.front() == ' ' || format.front() == '\t')) format.remove_prefix(1);
  std::size_t next = 0;
  bool first = true;
  // Each pass takes one piece up to the next "%". "n=%d of %3d" with 3 and 12 splits into "n=", "d
  // of " and "3d", giving "n=3 of  12".
  while (!format.empty()) {
    const bool conversion = format.front() == '%';
    while (!format.empty() && format.front() == '%') format.remove_prefix(1);
    const std::size_t cut = format.find('%');
    const std::string_view piece = format.substr(0, cut);
    format.remove_prefix(cut == std::string_view::npos ? format.size() : cut);
    if (first && !conversion) {
      out.append(piece);
      first = false;
      continue;
    }
    first = false;
    const std::size_t at = piece.find_first_of("fdsm");
    // No conversion letter: the piece is printed back with its "%" and uses up no argument.
    if (at == std::string_view::npos) {
      out += '%';
      out.append(piece);
      continue;
    }
    const char kind = piece[at];
    const std::optional<std::string> spec = CleanSpec(piece.substr(0, at));
    const std::string_view rest = piece.substr(at + 1);
    const TraceArgument* arg = next < args.size() ? &args[next] : nullptr;
    // Advances even when the argument is missing or mismatched, so one bad conversion does not
    // shift the arguments of those after it.
    ++next;
    // An integer is accepted for "f" and converted, but a double is not accepted for "d". The null
    // test must come first, since the later terms read through arg.
    const bool matches =
        arg != nullptr && spec &&
        ((kind == 'd' && arg->kind == TraceArgument::Kind::kInteger) ||
         (kind == 'f' && (arg->kind == TraceArgument::Kind::kDouble || arg->kind == TraceArgument::Kind::kInteger)) ||
         (kind == 's' && arg->kind == TraceArgument::Kind::kText) ||
         (kind == 'm' && arg->kind == TraceArgument::Kind::kMatrix));
    if (!matches) {
      // A missing or mismatched argument: the piece is shown as written.
      out += '%';
      out.append(piece);
      continue;
    }
    switch (kind) {
      case 'd':
        AppendInteger(out, *spec, arg->integer);
        break;
      case 'f': {
        const double v = arg->kind == TraceArgument::Kind::kDouble ? arg->real : static_cast<double>(arg->integer);
        out += FormatDouble("%" + *spec + "f", v, "%f");
        break;
      }
      case 's':
        AppendText(out, *spec, arg->text);
        break;
      case 'm': {
        const std::optional<PrintFormat> element = PrintFormat::Parse("%" + *spec + "f\t");
        const Matrix& m = *arg->matrix;
        for (int i = 0; i < m.GetRowCount(); ++i) {
          for (int j = 0; j < m.GetColumnCount(); ++j) element->AppendTo(out, m.At(i, j));
          out += '\n';
        }
        break;
      }
      default:
        break;
    }
    out.append(rest);
  }
  return out;
}

// ---------------------------------------------------------------------------------
// qvBaseModel

qvBaseModel::qvBaseModel(RunStatusBlock* sharedStatus)
    : status_(sharedStatus != nullptr ? sharedStatus : new RunStatusBlock()),
      ownsStatus_(sharedStatus == nullptr),
      result_(10, 10) {
  // The event starts unset, so WaitUntilDone blocks until SetRunState(1), even if called before
  // the run begins.
  done_.Reset();
}

qvBaseModel::~qvBaseModel() {
  // Deleting an owned block also closes its trace file. A shared block belongs to its creator and
  // is left alone.
  if (ownsStatus_) delete status_;
}

Table& qvBaseModel::WriteSpecification(Table& table, int row) {
  table.GetRow(row).GetCell(0)->SetText(procedure_messages::kNoSpecification);
  return table;
}

Table& qvBaseModel::GetResultTable() {
  result_.GetRow(0).GetCell(0)->SetText(procedure_messages::kNoOutput);
  return result_;
}

Table& qvBaseModel::GetSummaryTable() {
  result_.SetKind(5);
  std::string title = GetTitle();
  if (title.size() > 255) title.resize(255);
  result_.GetRow(0).GetCell(0)->SetText(title);
  result_.GetRow(0).SetKind(1);
  // A virtual call: a procedure that overrides WriteSpecification fills row 1 of this same table.
  WriteSpecification(result_, 1);
  result_.GetRow(2).SetKind(7);
  std::string message;
  // Building the summary takes the pending message, so a later TakeStatus will not see it again.
  // With nothing pending, row 2 repeats the title.
  if (TakeStatus(message) == 0) message = title;
  result_.GetRow(2).GetCell(0)->SetText(message);
  return result_;
}

void qvBaseModel::WriteEstimates(std::ostream&) {}
void qvBaseModel::WriteMissingEstimates(std::ostream&) {}

void qvBaseModel::TraceArguments(std::string_view format, std::span<const TraceArgument> args) {
  // Skips the formatting work when no trace is open. The file may still be closed before the
  // write, which checks again under the lock.
  if (!status_->HasTrace()) return;
  status_->WriteTrace(FormatTrace(format, args));
}

void qvBaseModel::CloseTrace() { status_->CloseTrace(); }

Table& qvBaseModel::GetCommandResult(int id) {
  // Clears whatever result or summary the table held, so references returned earlier now show this
  // error report.
  result_.Reset();
  result_.SetKind(5);
  result_.GetRow(0).GetCell(0)->SetText(procedure_messages::kUndefinedRequest);
  result_.GetRow(1).GetCell(0)->SetText(procedure_messages::kRequest);
  result_.GetRow(1).GetCell(1)->SetInt(id);
  result_.GetRow(0).SetKind(1);
  return result_;
}

void qvBaseModel::ShowInitialStatus() { SetStatus(procedure_messages::kBegin, 0); }

Table& qvBaseModel::GetOutput() { return HasResults() ? GetResultTable() : GetSummaryTable(); }

void qvBaseModel::SetRunState(int state) {
  if (state == 1) {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    completionTime_.store(static_cast<std::int64_t>(now), std::memory_order_release);
    // A shared block's trace stays open, because the procedures sharing it may still be writing to
    // it.
    if (ownsStatus_) CloseTrace();
    running_.store(0, std::memory_order_release);
    runState_.store(state, std::memory_order_release);
    // Set last, so a thread woken by WaitUntilDone already finds state 1, the running flag cleared
    // and the completion time stamped.
    done_.Set();
    return;
  }
  runState_.store(state, std::memory_order_release);
}

// Run state, failed flag and abort code are not touched here; an abort set before the start
// remains in force.
void qvBaseModel::MarkRunStarted() {
  done_.Reset();
  running_.store(1, std::memory_order_release);
}

void qvBaseModel::AddWarning(std::string_view text) {
  std::lock_guard<std::mutex> guard(warningsMutex_);
  warnings_.append(procedure_messages::kWarningPrefix);
  warnings_.append(text);
  warnings_ += '\n';
}

// Returns a copy, so the caller can read it after the lock is released while the run adds more
// warnings.
std::string qvBaseModel::GetWarnings() const {
  std::lock_guard<std::mutex> guard(warningsMutex_);
  return warnings_;
}

bool qvBaseModel::HasWarnings() const {
  std::lock_guard<std::mutex> guard(warningsMutex_);
  return !warnings_.empty();
}

// The two vectors run in parallel: index i in both is one command, so they must grow and shrink
// together. Duplicate ids are not rejected.
void qvBaseModel::AddCommand(int id, std::string_view text) {
  commandIds_.push_back(id);
  commandTexts_.emplace_back(text);
}

void qvBaseModel::AddPluginCommand(int id, std::string_view text, std::string_view libraryName,
                                   std::string_view exportName) {
  // Adding the same id again replaces its library and export names, though the command list gains
  // a second entry.
  pluginCommands_[id] = {std::string(libraryName), std::string(exportName)};
  AddCommand(id, text);
}

bool qvBaseModel::GetPluginCommand(int id, std::string& libraryName, std::string& exportName) const {
  const auto it = pluginCommands_.find(id);
  if (it == pluginCommands_.end()) return false;
  libraryName = it->second.first;
  exportName = it->second.second;
  return true;
}

void qvBaseModel::RemoveCommand(int id) {
  const auto it = std::find(commandIds_.begin(), commandIds_.end(), id);
  if (it == commandIds_.end()) return;
  // The index must be computed before the erase, which invalidates the iterator. Only the first
  // entry with this id is removed.
  const auto at = it - commandIds_.begin();
  commandIds_.erase(it);
  commandTexts_.erase(commandTexts_.begin() + at);
}

// Only rewinds the cursor and tells whether there is anything to read; NextCommand then delivers
// each command, the first included, until it returns -1. The object has one cursor, so two walks
// cannot be interleaved.
int qvBaseModel::FirstCommand() {
  commandCursor_ = 0;
  return commandIds_.empty() ? -1 : 0;
}

int qvBaseModel::NextCommand(int& id, std::string& text) {
  if (commandCursor_ >= commandIds_.size()) return -1;
  id = commandIds_[commandCursor_];
  text = commandTexts_[commandCursor_];
  ++commandCursor_;
  return 0;
}

std::int16_t ExecuteProcedure(qvBaseModel& model) {
  try {
    model.BeginRun();
    const std::int16_t code = model.Run();
    // Runs that left through Finish or Fail are already in state 1; repeating the call would stamp
    // a new completion time.
    if (model.GetRunState() != 1) model.SetRunState(1);
    return code;
  } catch (const std::exception& e) {
    // Any exception, not only the library's: one that escaped the worker thread would end
    // the program, and one swallowed without a status would leave the run unfinished.
    std::string_view message = e.what();
    if (message.size() > 255) message = message.substr(0, 255);
    model.SetFailed(1);
    // If the run was already aborted, for example by Cancel, that earlier message stays and this
    // one only reaches an open trace.
    model.SetAbortStatus(message);
    model.SetRunState(1);
    return 2;
  }
}

std::int16_t qvBaseModel::Finish(std::int16_t code) {
  SetRunState(1);
  return code;
}

// Meant for "return Fail(code, text)" in a run loop. The code goes back to the caller unchanged,
// while the abort code stored in the status is 1.
std::int16_t qvBaseModel::Fail(std::int16_t code, std::string_view text) {
  SetFailed(1);
  SetStatus(text, 1);
  SetRunState(1);
  return code;
}

bool qvBaseModel::TakeDatabaseError(CEADDatabase* database) {
  if (database == nullptr) return false;
  // Held as a copy, so the text outlives ClearLastError below.
  const std::string error = database->GetLastError();
  if (error.empty()) return false;
  SetFailed(1);
  SetStatus(error, 1);
  database->ClearLastError();
  return true;
}

bool qvBaseModel::PrepareQuadrature(CEADDatabase& database, RunMarkingSpec& spec) {
  if (!database.FindMatchingQuadrature(spec)) {
    SetStatus(procedure_messages::kCalculatingQuadrature, 0);
    database.SetUpQuadrature(spec);
    // The result can be ignored: an error sets the abort code, which the return line tests.
    TakeDatabaseError(&database);
  }
  // Tests the abort code, not just the database error, so a user's cancel also stops the run here,
  // even when a matching quadrature was found.
  return GetAbortCode() == 0;
}

bool qvBaseModel::MarkRunRecords(CEADDatabase& database, RunMarkingSpec& spec) {
  SetStatus(procedure_messages::kMarkingValidRecords, 0);
  database.MarkValidRecords(spec, true);
  // Turns a marking error into the abort code before the test below; without this the run would
  // continue on failed marks.
  TakeDatabaseError(&database);
  return GetAbortCode() == 0;
}

}  // namespace qv
