/*
 * Tests the behavior that procedures inherit from qvBaseModel, using a small stub whose run ends
 * on an abort code or an exception. The cases follow status messages and abort codes, the run
 * state and its completion event, the fallback tables, warnings, the command list and trace
 * output. Some run the stub on a second thread and synchronize through its atomic started flag,
 * the run state or the completion event. Others share one status block between two procedures to
 * check who closes the trace.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/run/BaseModel.h"
#include "numerics/Exceptions.h"
#include "numerics/Matrix.h"
#include "numerics/Table.h"
#include "platform/TempFolder.h"

namespace qv {
namespace {

// A procedure whose run loops until it sees an abort code, or throws when asked to.
class LoopingProcedure : public qvBaseModel {
 public:
  // Without an argument the procedure owns its status block; given a block, it shares that one and
  // does not own it.
  explicit LoopingProcedure(RunStatusBlock* shared = nullptr) : qvBaseModel(shared) {}

  std::int16_t Run() override {
    MarkRunStarted();
    // Set after MarkRunStarted, so a thread that sees this flag knows the run has been marked as
    // started.
    started.store(true);
    if (throwMessage) {
      // Leaves without calling SetRunState, so whoever called Run has to record the failure and
      // end the run.
      throw QvException(*throwMessage);
    }
    int step = 0;
    // Nothing else ends this loop, so a test that calls Run must set throwMessage or have another
    // thread raise the abort code.
    while (GetAbortCode() == 0) {
      ++step;
      // Posts a status at steps 64, 128 and so on, so messages keep arriving while another thread
      // cancels.
      if (step % 64 == 0) SetStatus("working", 0);
      std::this_thread::yield();
    }
    SetRunState(1);
    return 2;
  }
  bool GetReady() const override { return ready; }
  void ClearReady() override { ready = false; }
  bool HasResults() const override { return hasResults; }
  std::string GetTitle() const override { return title; }
  std::string GetShortName() const override { return "LOOP"; }
  RunSpec* GetSpec() override { return nullptr; }
  OutputChannel* GetOutputChannel() override { return nullptr; }
  void SetOutputChannel(OutputChannel*) override {}
  void BeginRun() override {}

  std::atomic<bool> started{false};
  std::optional<std::string> throwMessage;
  bool ready = true;
  bool hasResults = false;
  std::string title = "Looping procedure";
};

// A fresh, empty file in the private temporary folder.
std::string TempPath(const char* name) {
  // The descriptor comes back open; it is closed so that the test can open the file by its path.
  // The test also removes the file.
  const TempFile file = CreateTempFile(std::string("qv_proc_") + name, ".txt");
  ::close(file.descriptor);
  return file.path.string();
}

std::string ReadAll(const std::string& path) {
  // Binary mode keeps line ends as written, so the text can be compared exactly.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string CellText(Table& t, int row, int col) { return t.GetRow(row).GetCell(col)->GetText(); }

TEST(ProcedureRootTest, FreshProcedureHasNoPendingStatusAndDefaults) {
  LoopingProcedure p;
  // The preset text shows that taking a status when none is pending returns 0 and leaves the
  // buffer alone.
  char buffer[RunStatusBlock::kMessageSize] = "untouched";
  EXPECT_EQ(p.TakeStatus(buffer), 0);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(p.GetRunState(), 0);
  EXPECT_FALSE(p.IsRunning());
  EXPECT_FALSE(p.IsFailed());
  EXPECT_FALSE(p.IsDone());
  EXPECT_TRUE(p.KeepWhenCompleted());
  EXPECT_TRUE(p.ShowProgress());
  EXPECT_EQ(p.GetOutputKind(), 0);
  EXPECT_TRUE(p.OwnsStatusBlock());
  EXPECT_FALSE(p.HasWarnings());
}

TEST(ProcedureRootTest, AbortIsStickyAndTextIsStoredUnchanged) {
  LoopingProcedure p;
  // The percent signs must come back as they are; if the text were used as a format, it would ask
  // for arguments that do not exist.
  p.SetStatus("100% of %s %d done", 0);
  std::string text;
  EXPECT_EQ(p.TakeStatus(text), 1);
  EXPECT_EQ(text, "100% of %s %d done");
  EXPECT_EQ(p.TakeStatus(text), 0);

  p.SetStatus("first failure", 1);
  // The note arrives after the abort and must replace neither the code nor the text. TakeStatus
  // answers 2 for a message that came with an abort, 1 for a plain one and 0 for none.
  p.SetStatus("later note", 0);
  EXPECT_EQ(p.GetAbortCode(), 1);
  EXPECT_EQ(p.TakeStatus(text), 2);
  EXPECT_EQ(text, "first failure");
}

TEST(ProcedureRootTest, LongMessageIsCutTo1023Characters) {
  LoopingProcedure p;
  // An overlong text is shortened, not refused, so it still counts as a pending message.
  p.SetStatus(std::string(3000, 'x'), 0);
  std::string text;
  ASSERT_EQ(p.TakeStatus(text), 1);
  EXPECT_EQ(text.size(), 1023u);
}

TEST(ProcedureRootTest, FinishingStampsTimeClearsRunningAndSetsEvent) {
  LoopingProcedure p;
  p.MarkRunStarted();
  EXPECT_TRUE(p.IsRunning());
  // State 0 must not signal completion; the event is set by state 1 below.
  p.SetRunState(0);
  EXPECT_FALSE(p.IsDone());
  // Taken before the run ends, so the completion stamp cannot be earlier than it.
  const auto before = std::time(nullptr);
  p.SetRunState(1);
  EXPECT_EQ(p.GetRunState(), 1);
  EXPECT_FALSE(p.IsRunning());
  EXPECT_GE(p.GetCompletionTime(), before);
  p.WaitUntilDone();
  p.WaitUntilDone();  // manual reset: returns again
  EXPECT_TRUE(p.IsDone());
}

TEST(ProcedureRootTest, CancelFromAnotherThreadEndsTheRun) {
  LoopingProcedure p;
  // Starts at a value the run does not return, and is read only after the worker has been joined,
  // so the two threads never access it at once.
  std::int16_t code = -1;
  std::thread worker([&] { code = ExecuteProcedure(p); });
  while (!p.started.load()) std::this_thread::yield();
  std::thread ui([&] { p.Cancel(); });
  ui.join();
  // Waiting before the join shows that the completion event releases the waiter, not the end of
  // the thread.
  p.WaitUntilDone();
  worker.join();
  EXPECT_EQ(code, 2);
  EXPECT_EQ(p.GetRunState(), 1);
  EXPECT_FALSE(p.IsRunning());
  EXPECT_FALSE(p.IsFailed());
  std::string text;
  EXPECT_EQ(p.TakeStatus(text), 2);
  EXPECT_EQ(text, "Canceled by user");
}

TEST(ProcedureRootTest, ExceptionFailsTheRunBeforeItEnds) {
  LoopingProcedure p;
  p.throwMessage = "matrix is singular";
  // A watcher on another thread checks that once the state says finished, the failed
  // flag and the message are already there.
  std::atomic<bool> sawFailedAtEnd{false};
  // Started before the run so that it can catch the change to state 1. If the exception did not
  // end the run, this loop and the join would never finish.
  std::thread watcher([&] {
    while (p.GetRunState() != 1) std::this_thread::yield();
    sawFailedAtEnd.store(p.IsFailed() && p.GetAbortCode() == 1);
  });
  const std::int16_t code = ExecuteProcedure(p);
  watcher.join();
  EXPECT_EQ(code, 2);
  EXPECT_TRUE(sawFailedAtEnd.load());
  Table& summary = p.GetOutput();  // no results: the summary table
  EXPECT_EQ(CellText(summary, 0, 0), "Looping procedure");
  EXPECT_EQ(CellText(summary, 1, 0), "Model specification is not available");
  EXPECT_EQ(CellText(summary, 2, 0), "matrix is singular");
}

TEST(ProcedureRootTest, TablesOfTheRoot) {
  LoopingProcedure p;
  EXPECT_EQ(CellText(p.GetSummaryTable(), 2, 0), "Looping procedure");  // no message pending: title again
  // The stub now claims results but supplies no output table of its own, so GetOutput gives the
  // base class's placeholder instead of the summary.
  p.hasResults = true;
  EXPECT_EQ(CellText(p.GetOutput(), 0, 0), "No output defined");
  Table& r = p.GetCommandResult(733);
  EXPECT_EQ(CellText(r, 0, 0), "Error Report: Undefined Result Request");
  EXPECT_EQ(CellText(r, 1, 0), "Request");
  EXPECT_EQ(r.GetRow(1).GetCell(1)->GetValue(), 733.0);
}

TEST(ProcedureRootTest, WarningsAccumulate) {
  LoopingProcedure p;
  p.AddWarning("one");
  p.AddWarning("two");
  EXPECT_TRUE(p.HasWarnings());
  EXPECT_EQ(p.GetWarnings(), "WARNING: one\nWARNING: two\n");
}

TEST(ProcedureRootTest, ContextCommandsAreCopiedOrderedAndRemovable) {
  LoopingProcedure p;
  EXPECT_EQ(p.FirstCommand(), -1);
  {
    // The string is overwritten and then destroyed, so the command keeps its text only if the list
    // holds its own copy.
    std::string transient = "Show covariance";
    p.AddCommand(701, transient);
    transient.assign("overwritten text!!");
  }
  p.AddCommand(702, "Residuals");
  // An id may occur twice. The list is now 701, 702, 701, 1000, and removing 701 once leaves 702,
  // 701, 1000 in the order added.
  p.AddCommand(701, "Second 701");
  p.AddPluginCommand(1000, "Plot", "libplot.so", "DrawPlot");
  p.RemoveCommand(701);  // only the first occurrence
  p.RemoveCommand(999);  // absent: nothing happens

  // Returns 0 when there are commands, where the empty list gave -1, and places the walk before
  // the first one, so NextCommand delivers all three.
  ASSERT_EQ(p.FirstCommand(), 0);
  int id = 0;
  std::string text;
  std::vector<std::pair<int, std::string>> seen;
  while (p.NextCommand(id, text) == 0) seen.emplace_back(id, text);
  EXPECT_EQ(p.NextCommand(id, text), -1);
  const std::vector<std::pair<int, std::string>> expected = {{702, "Residuals"}, {701, "Second 701"}, {1000, "Plot"}};
  EXPECT_EQ(seen, expected);

  std::string library, exported;
  EXPECT_TRUE(p.GetPluginCommand(1000, library, exported));
  EXPECT_EQ(library, "libplot.so");
  EXPECT_EQ(exported, "DrawPlot");
  // 702 is in the list but was added without a library, so it does not count as a plugin command.
  EXPECT_FALSE(p.GetPluginCommand(702, library, exported));
}

TEST(ProcedureRootTest, TraceFormatsByPiece) {
  Matrix m(2, 2);
  m.At(0, 0) = 1.5;
  m.At(0, 1) = -2.0;
  m.At(1, 0) = 0.25;
  m.At(1, 1) = 10.0;
  struct Case {
    std::string format;
    std::vector<TraceArgument> args;
    std::string expected;
  };
  // Leading blanks of the format are dropped, while blanks made by a field width stay: 42 under
  // %5d takes five places. A matrix under %m prints a tab after each element and a newline after
  // each row.
  const std::vector<Case> cases = {
      {"Iteration: %5d ... %20s", {TraceArgument::Of(42), TraceArgument::Of("converged")},
       "Iteration:    42 ...            converged"},
      {"   lead %8.3f end", {TraceArgument::Of(3.14159)}, "lead    3.142 end"},
      {"%6.2m after", {TraceArgument::Of(m)}, "  1.50\t -2.00\t\n  0.25\t 10.00\t\n after"},
      {"a%%d", {TraceArgument::Of(7)}, "a7"},
      {"no conversion %x here", {}, "no conversion %x here"},
      {"%-6s|", {TraceArgument::Of("ab")}, "ab    |"},
      // A value of the wrong type is not misread: the piece is shown as written.
      {"n=%d.", {TraceArgument::Of("text")}, "n=%d."},
      {"v=%*d", {TraceArgument::Of(3)}, "v=%*d"},
      {"missing %f", {}, "missing %f"},
  };
  // The format is added to the failure text to show which case went wrong.
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTrace(c.format, c.args), c.expected) << c.format;
  }
}

TEST(ProcedureRootTest, TraceFileReceivesTraceAndStatusAndIsClosedByOwner) {
  const std::string path = TempPath("trace");
  {
    LoopingProcedure p;
    // Since no file is open yet, this line must also be absent from the contents compared below.
    p.Trace("nothing open %d", 1);  // no file: a no-op
    ASSERT_TRUE(p.GetStatusBlock().OpenTrace(path, 1));
    p.Trace("Iteration: %3d", 7);
    p.SetStatus("stop", 1);
    // Finishing closes the trace of a procedure that owns its block, which the next check
    // confirms.
    p.SetRunState(1);
    EXPECT_FALSE(p.GetStatusBlock().HasTrace());
  }
  // Trace ends its line with a newline, SetStatus adds its own line to the trace, and the abort
  // code adds the second line of that message.
  EXPECT_EQ(ReadAll(path),
            "Iteration:   7\nMessage Set: stop\n *** This condition caused the procedure to abort *** \n");
  {
    RunStatusBlock block;
    ASSERT_TRUE(block.OpenTrace(path, 2));  // append
    // WriteTrace adds no newline, so these five characters are the very end of the file.
    block.WriteTrace("+more");
  }
  EXPECT_EQ(ReadAll(path).substr(ReadAll(path).size() - 5), "+more");
  std::filesystem::remove(path);
}

TEST(ProcedureRootTest, SharedBlockIsNeitherClosedNorFreedBySharer) {
  const std::string path = TempPath("shared");
  LoopingProcedure owner;
  ASSERT_TRUE(owner.GetStatusBlock().OpenTrace(path, 1));
  {
    LoopingProcedure sub(&owner.GetStatusBlock());
    EXPECT_FALSE(sub.OwnsStatusBlock());
    sub.SetStatus("from sub", 0);
    // The sharer finishes first, yet the trace has to stay open because the owner may still write
    // to it.
    sub.SetRunState(1);
    EXPECT_TRUE(owner.GetStatusBlock().HasTrace());
  }
  std::string text;
  EXPECT_EQ(owner.TakeStatus(text), 1);  // the block outlives the sub-procedure
  EXPECT_EQ(text, "from sub");
  owner.Cancel();
  EXPECT_EQ(owner.GetAbortCode(), 1);
  // The same call that left the trace open for the sharer closes it here, because this procedure
  // owns the block.
  owner.SetRunState(1);
  EXPECT_FALSE(owner.GetStatusBlock().HasTrace());
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qv
