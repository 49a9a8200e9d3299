#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "app/ShellMessages.h"
#include "estimation/output/OutputManager.h"
#include "numerics/Matrix.h"
#include "procedures/design/RegressionModel.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

namespace smsg = shell_messages;
using test::ScriptedProcedure;
using test::TickUntil;
using Ending = ScriptedProcedure::Ending;

// The coefficients against svyglm, as the regression's own tests check them.
constexpr test::Tolerance kCoefficient{1e-10, 1e-13};

// A document, its windows and the scheduler, with a plain-text channel of a real output
// manager in a folder of the test's own.
struct Shell {
  test::ScratchFolder folder{"qv-shell"};
  test::ScriptedUi ui;
  test::ScriptedViews views;
  test::ShellChooser chooser;
  std::vector<std::filesystem::path> shownFiles;
  OutputManager output{ui.prompter, chooser, Desktop(), folder.path()};
  CQvDoc document{ui.prompter, chooser, views};
  RunScheduler scheduler{document, ui};
  int channel = output.AddChannel(kPlainTextOutput, "Plain Text Output");

  Shell() { ui.output = &output; }

  DesktopServices Desktop() {
    DesktopServices d;
    d.openFile = [this](const std::filesystem::path& p) {
      shownFiles.push_back(p);
      return true;
    };
    return d;
  }

  std::string ChannelText() {
    std::ifstream in(output.FindChannel(channel)->GetPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Queues a scripted procedure, ready, writing to the channel; the document owns it.
  ScriptedProcedure* Queue(ScriptedProcedure::Script script, std::atomic<int>* deletions = nullptr) {
    auto p = std::make_unique<ScriptedProcedure>(std::move(script), deletions);
    p->ArmLiveGates();
    p->spec.Ready = 1;
    p->SetOutputChannel(output.FindChannel(channel));
    ScriptedProcedure* raw = p.get();
    document.ModelAdded(std::move(p));
    return raw;
  }

  // Ticks until the current run, or the one the next pass takes from the queue, has ended.
  bool RunToEnd() {
    scheduler.Tick();
    return TickUntil(scheduler, [this] { return !scheduler.IsRunActive(); });
  }
};

// The text the channel's writer gives a table, CR LF line ends as in the file.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::unique_ptr<RegressionModel> MakeRegression(CEADDatabase& db, Shell& shell) {
  auto spec = test::MakeProcedureSpec(db, test::kYVar);
  spec->Ready = 1;
  auto model = std::make_unique<RegressionModel>(std::move(spec));
  model->SetOutputChannel(shell.output.FindChannel(shell.channel));
  return model;
}

TEST(RunScheduler, RegressionRunsOnTheWorkerThroughEveryStateToTheCompletedList) {
  auto db = test::MakeProcedureDatabase();
  Shell shell;
  ASSERT_GT(shell.channel, 0);
  auto model = MakeRegression(*db, shell);
  RegressionModel* run = model.get();
  model->GetModelSpec()->Ready = 0;
  shell.document.ModelAdded(std::move(model));

  // Pending, not ready: nothing starts.
  EXPECT_EQ(shell.scheduler.Tick(), 0);
  EXPECT_FALSE(shell.scheduler.IsRunActive());
  ASSERT_EQ(shell.document.GetPendingCount(), 1u);

  // Ready → current: off the queue, nothing started yet.
  run->GetModelSpec()->Ready = 1;
  EXPECT_EQ(shell.scheduler.Tick(), 1);
  EXPECT_EQ(shell.scheduler.GetCurrentRun(), run);
  EXPECT_EQ(shell.document.GetPendingCount(), 0u);
  EXPECT_FALSE(shell.scheduler.IsWorkerStarted());
  EXPECT_TRUE(shell.ui.log.empty());

  // Current → started: the ready flag is cleared so that it starts once, the progress
  // window opens with the title and "Begin...".
  EXPECT_EQ(shell.scheduler.Tick(), 1);
  EXPECT_TRUE(shell.scheduler.IsWorkerStarted());
  EXPECT_FALSE(run->GetReady());
  EXPECT_EQ(shell.ui.progressTitle, run->GetTitle());
  ASSERT_FALSE(shell.ui.progressTexts.empty());
  EXPECT_EQ(shell.ui.progressTexts.front(), "Begin...");
  // While a run is current the document refuses to close.
  EXPECT_FALSE(shell.document.CloseDatabase());
  ASSERT_EQ(shell.ui.prompter.messages.size(), 1u);
  EXPECT_EQ(shell.ui.prompter.messages[0], smsg::kCannotCloseWhileRunning);

  // Finished → completed.
  ASSERT_TRUE(shell.RunToEnd());
  EXPECT_EQ(shell.scheduler.Tick(), 0);
  ASSERT_EQ(shell.document.GetCompletedCount(), 1u);
  EXPECT_EQ(shell.document.GetCompletedAt(0), run);
  EXPECT_EQ(run->GetRunState(), 1);
  EXPECT_FALSE(run->IsFailed());
  EXPECT_FALSE(shell.ui.progressOpen);
  EXPECT_EQ(shell.ui.prompter.messages.size(), 1u);  // only the refused close

  // The estimates are svyglm's: the real procedure ran.
  const auto ref = test::LoadProcedureReference("regression_full_coef.txt");
  Matrix b;
  run->GetEstimates(b);
  ASSERT_EQ(b.GetRowCount(), static_cast<int>(ref.size()));
  for (std::size_t i = 0; i < ref.size(); ++i) QV_EXPECT_NEAR(b.At(static_cast<int>(i), 0), ref[i][0], kCoefficient);

  // Output: the result table, then the banner, on the run's channel, then shown; the
  // progress window closed after the last status went in.
  const std::vector<std::string> expectedTail = {"write " + std::to_string(shell.channel),
                                                 "write " + std::to_string(shell.channel),
                                                 "display " + std::to_string(shell.channel), "close progress"};
  ASSERT_GE(shell.ui.log.size(), expectedTail.size() + 1);
  EXPECT_EQ(std::vector<std::string>(shell.ui.log.end() - 4, shell.ui.log.end()), expectedTail);
  EXPECT_EQ(shell.ui.log.front(), "open progress");
  Table banner(2, 1);
  RunScheduler::FillBannerTable(banner);
  EXPECT_EQ(shell.ChannelText(),
            WithCrLf(test::TableText(run->GetResultTable())) + WithCrLf(test::TableText(banner)));
  ASSERT_EQ(shell.shownFiles.size(), 1u);
  EXPECT_EQ(shell.shownFiles[0], shell.output.FindChannel(shell.channel)->GetPath());
}

TEST(RunScheduler, LastStatusIsShownJustBeforeTheWindowCloses) {
  Shell shell;
  ScriptedProcedure::Script script;
  script.text = "Converged after 3 iterations";
  shell.Queue(script);
  ASSERT_TRUE(shell.RunToEnd());
  ASSERT_EQ(shell.ui.progressTexts.size(), 2u);
  EXPECT_EQ(shell.ui.progressTexts[1], "Begin...\r\nConverged after 3 iterations");
  const auto progress = std::find(shell.ui.log.begin(), shell.ui.log.end(), "progress");
  const auto close = std::find(shell.ui.log.begin(), shell.ui.log.end(), "close progress");
  EXPECT_LT(progress, close);
  EXPECT_EQ(close + 1, shell.ui.log.end());
}

TEST(RunScheduler, OneRunAtATimeInQueueOrder) {
  Shell shell;
  ScriptedProcedure::Script held;
  held.holdBeforeEnd = true;
  ScriptedProcedure* first = shell.Queue(held);
  ScriptedProcedure* second = shell.Queue({});
  ASSERT_TRUE(TickUntil(shell.scheduler, [&] { return first->begun.load() == 1; }));
  for (int i = 0; i < 20; ++i) shell.scheduler.Tick();
  EXPECT_EQ(shell.scheduler.GetCurrentRun(), first);
  EXPECT_EQ(second->begun.load(), 0);
  EXPECT_EQ(shell.document.GetPendingCount(), 1u);
  first->endGate.Set();
  ASSERT_TRUE(shell.RunToEnd());
  ASSERT_TRUE(TickUntil(shell.scheduler, [&] { return shell.document.GetCompletedCount() == 2; }));
  EXPECT_EQ(shell.document.GetCompletedAt(0), first);
  EXPECT_EQ(shell.document.GetCompletedAt(1), second);
}

TEST(RunScheduler, PausedQueueStartsNothingAndResumingStartsOnTheNextPass) {
  Shell shell;
  ScriptedProcedure::Script held;
  held.holdBeforeEnd = true;
  ScriptedProcedure* first = shell.Queue(held);
  ASSERT_TRUE(TickUntil(shell.scheduler, [&] { return first->begun.load() == 1; }));

  // Pausing lets the current run go on to the end, and starts nothing more.
  shell.scheduler.SetQueuePaused(true);
  ScriptedProcedure* second = shell.Queue({});
  first->endGate.Set();
  ASSERT_TRUE(shell.RunToEnd());
  EXPECT_EQ(shell.document.GetCompletedCount(), 1u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(shell.scheduler.Tick(), 0);
  EXPECT_FALSE(shell.scheduler.IsRunActive());
  ASSERT_EQ(shell.document.GetPendingCount(), 1u);
  EXPECT_EQ(shell.document.GetPendingAt(0), second);

  shell.scheduler.SetQueuePaused(false);
  EXPECT_EQ(shell.scheduler.Tick(), 1);
  EXPECT_EQ(shell.scheduler.GetCurrentRun(), second);
  ASSERT_TRUE(shell.RunToEnd());
  EXPECT_EQ(shell.document.GetCompletedCount(), 2u);
}

TEST(RunScheduler, LiveStatusIsShownWhileTheRunGoesOn) {
  Shell shell;
  shell.scheduler.SetLiveStatusQuery(
      [](const qvBaseModel& run) { return static_cast<const ScriptedProcedure&>(run).live.load(); });
  ScriptedProcedure::Script script;
  script.liveMessages = {"Plausible value 1", "Plausible value 2"};
  script.text = "All done";
  ScriptedProcedure* run = shell.Queue(script);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string expected = "\r\n" + script.liveMessages[i];
    ASSERT_TRUE(TickUntil(shell.scheduler, [&] {
      return !shell.ui.progressTexts.empty() && shell.ui.progressTexts.back().ends_with(expected);
    }));
    // Still running: the worker waits at its gate.
    EXPECT_EQ(run->GetRunState(), 0);
    EXPECT_EQ(shell.scheduler.GetCurrentRun(), run);
    run->liveGates[i]->Set();
  }
  ASSERT_TRUE(shell.RunToEnd());
  EXPECT_EQ(shell.ui.progressTexts.back(), "Begin...\r\nPlausible value 1\r\nPlausible value 2\r\nAll done");
}

TEST(RunScheduler, CancelDuringLiveStatusAbandonsTheRunWhileItRuns) {
  Shell shell;
  shell.scheduler.SetLiveStatusQuery(
      [](const qvBaseModel& run) { return static_cast<const ScriptedProcedure&>(run).live.load(); });
  std::atomic<int> deletions{0};
  ScriptedProcedure::Script script;
  script.liveMessages = {"Replicate 1"};
  script.ending = Ending::kWaitForCancel;
  ScriptedProcedure* run = shell.Queue(script, &deletions);
  ASSERT_TRUE(TickUntil(shell.scheduler, [&] {
    return !shell.ui.progressTexts.empty() && shell.ui.progressTexts.back().ends_with("Replicate 1");
  }));
  run->liveGates[0]->Set();
  shell.ui.prompter.answers = {true};
  shell.scheduler.OnProgressCancel();
  ASSERT_TRUE(shell.RunToEnd());
  EXPECT_EQ(deletions.load(), 1);
  EXPECT_EQ(shell.ui.prompter.messages, std::vector<std::string>{"Canceled by user"});
  EXPECT_TRUE(shell.ui.tables.empty());
  EXPECT_EQ(shell.document.GetCompletedCount(), 0u);
  EXPECT_FALSE(shell.ui.progressOpen);
}

TEST(RunScheduler, WithoutLiveStatusOnlyTheLastStatusIsTaken) {
  Shell shell;
  ScriptedProcedure::Script script;
  script.liveMessages = {"Iteration 1"};
  script.text = "Finished";
  ScriptedProcedure* run = shell.Queue(script);
  ASSERT_TRUE(TickUntil(shell.scheduler, [&] { return run->begun.load() == 1; }));
  for (int i = 0; i < 50; ++i) shell.scheduler.Tick();
  EXPECT_EQ(shell.ui.progressTexts, std::vector<std::string>{"Begin..."});
  run->liveGates[0]->Set();
  ASSERT_TRUE(shell.RunToEnd());
  EXPECT_EQ(shell.ui.progressTexts.back(), "Begin...\r\nFinished");
}

TEST(RunScheduler, ConfirmedCancelAbandonsTheRun) {
  Shell shell;
  std::atomic<int> deletions{0};
  ScriptedProcedure::Script script;
  script.ending = Ending::kWaitForCancel;
  ScriptedProcedure* run = shell.Queue(script, &deletions);
  ASSERT_TRUE(TickUntil(shell.scheduler, [&] { return run->begun.load() == 1; }));

  // No: nothing happens.
  shell.ui.prompter.answers = {false, true};
  shell.scheduler.OnProgressCancel();
  EXPECT_EQ(run->GetAbortCode(), 0);
  EXPECT_FALSE(shell.scheduler.GetProgress()->cancelAsked);
  // Yes: the run is asked to stop and ends abandoned.
  shell.scheduler.OnProgressCancel();
  EXPECT_EQ(shell.ui.prompter.questions,
            (std::vector<std::string>{"Cancel and abandon run?", "Cancel and abandon run?"}));
  ASSERT_TRUE(shell.RunToEnd());
  EXPECT_EQ(deletions.load(), 1);
  EXPECT_EQ(shell.document.GetCompletedCount(), 0u);
  EXPECT_EQ(shell.ui.prompter.messages, std::vector<std::string>{"Canceled by user"});
  EXPECT_TRUE(shell.ui.tables.empty());
  EXPECT_FALSE(shell.ui.progressOpen);
  EXPECT_EQ(shell.scheduler.GetProgress(), nullptr);
}

TEST(RunScheduler, CancelPressedThreeTimesAsksTheFirstAndThirdTime) {
  Shell shell;
  ScriptedProcedure::Script script;
  script.ending = Ending::kWaitForCancel;
  script.holdBeforeEnd = true;  // still ending after the cancel
  ScriptedProcedure* run = shell.Queue(script);
  ASSERT_TRUE(TickUntil(shell.scheduler, [&] { return run->begun.load() == 1; }));

  shell.ui.prompter.answers = {true};
  shell.scheduler.OnProgressCancel();
  EXPECT_TRUE(shell.scheduler.GetProgress()->cancelAsked);
  EXPECT_EQ(run->GetAbortCode(), 1);
  EXPECT_EQ(shell.ui.prompter.questions.size(), 1u);

  // Second press while the run is ending: no question, the flag is cleared.
  shell.scheduler.OnProgressCancel();
  EXPECT_EQ(shell.ui.prompter.questions.size(), 1u);
  EXPECT_FALSE(shell.scheduler.GetProgress()->cancelAsked);

  // Third press asks again; No leaves the flag clear.
  shell.ui.prompter.answers = {false};
  shell.scheduler.OnProgressCancel();
  EXPECT_EQ(shell.ui.prompter.questions.size(), 2u);
  EXPECT_FALSE(shell.scheduler.GetProgress()->cancelAsked);

  run->endGate.Set();
  ASSERT_TRUE(shell.RunToEnd());
  EXPECT_EQ(shell.ui.prompter.messages, std::vector<std::string>{"Canceled by user"});
}

// Every way a run can fail ends it as failed, never completed, with the text shown.
struct FailureCase {
  const char* name;
  Ending ending;
  std::string text;
  std::uint32_t storeCode;
  std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class RunFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RunFailure, EndsTheRunWithItsTextAndDeletesIt) {
  const FailureCase& c = GetParam();
  Shell shell;
  std::atomic<int> deletions{0};
  ScriptedProcedure::Script script;
  script.ending = c.ending;
  script.text = c.text;
  script.storeCode = c.storeCode;
  shell.Queue(script, &deletions);
  ASSERT_TRUE(shell.RunToEnd());
  EXPECT_EQ(deletions.load(), 1);
  EXPECT_EQ(shell.document.GetCompletedCount(), 0u);
  EXPECT_EQ(shell.ui.prompter.messages, std::vector<std::string>{c.message});
  EXPECT_TRUE(shell.ui.tables.empty());
  EXPECT_FALSE(shell.ui.progressOpen);
  ASSERT_FALSE(shell.ui.progressTexts.empty());
  EXPECT_EQ(shell.ui.progressTexts.back(), "Begin...\r\n" + c.message);
}

const std::string kLongText(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Failures, RunFailure,
    ::testing::Values(
        FailureCase{"StdException", Ending::kThrowStd, "Matrix is singular", 0, "Matrix is singular"},
        FailureCase{"LongText", Ending::kThrowStd, kLongText, 0, std::string(255, 'x')},
        FailureCase{"UnknownThrow", Ending::kThrowInt, "", 0, "Unidentified problem encountered"},
        FailureCase{"StoreNoMemory", Ending::kThrowStoreError, "", 0xE0000001u,
                    "Not enough memory available. Unable to open file"},
        FailureCase{"StoreTempFile", Ending::kThrowStoreError, "", 0xE0000002u,
                    "Unable to write temporary files.  Probably insufficient disk space."},
        FailureCase{"StoreTempIo", Ending::kThrowStoreError, "", 0xE0000003u,
                    "Unable to write temporary files.  Probably insufficient disk space."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunScheduler, FailedRunWithoutAbortStatusWritesItsSummaryAndIsDeleted) {
  Shell shell;
  std::atomic<int> deletions{0};
  ScriptedProcedure::Script script;
  script.ending = Ending::kFailQuietly;
  shell.Queue(script, &deletions);
  ASSERT_TRUE(shell.RunToEnd());
  EXPECT_EQ(deletions.load(), 1);
  EXPECT_EQ(shell.document.GetCompletedCount(), 0u);
  EXPECT_TRUE(shell.ui.prompter.messages.empty());
  // The summary table (title as its message) and the banner.
  ASSERT_EQ(shell.ui.tables.size(), 2u);
  EXPECT_NE(shell.ui.tables[0].find("Scripted Procedure"), std::string::npos);
  EXPECT_NE(shell.ui.tables[1].find("QV Statistical Software Beta Version 0.06.04."), std::string::npos);
}

TEST(RunScheduler, RunThatNeverMarksItselfFinishedStillCompletes) {
  Shell shell;
  ScriptedProcedure::Script script;
  script.ending = Ending::kForgetState;
  ScriptedProcedure* run = shell.Queue(script);
  ASSERT_TRUE(shell.RunToEnd());
  ASSERT_EQ(shell.document.GetCompletedCount(), 1u);
  EXPECT_EQ(shell.document.GetCompletedAt(0), run);
  EXPECT_TRUE(run->IsDone());
}

TEST(RunScheduler, GraphicsRunOpensAFigureWindowAndWritesNoTable) {
  Shell shell;
  ScriptedProcedure* run = shell.Queue({});
  run->SetOutputKind(1);
  ASSERT_TRUE(shell.RunToEnd());
  EXPECT_EQ(shell.ui.figureHelpId, 7013);
  EXPECT_TRUE(shell.ui.tables.empty());
  EXPECT_EQ(shell.document.GetCompletedCount(), 1u);
}

TEST(RunScheduler, UnwritableChannelIsReportedAndTheRunStillCompletes) {
  Shell shell;
  shell.ui.output = nullptr;
  shell.ui.writeResult = -1;
  shell.Queue({});
  ASSERT_TRUE(shell.RunToEnd());
  EXPECT_EQ(shell.ui.prompter.messages, std::vector<std::string>{"Unable to write to specified output file"});
  EXPECT_EQ(shell.ui.tables.size(), 1u);  // no banner after a failed write
  EXPECT_EQ(shell.document.GetCompletedCount(), 1u);
}

TEST(RunScheduler, DisplayFailureShowsTheShellText) {
  struct Case {
    int displayResult;
    const char* message;
  };
  for (const Case& c : {Case{3, "The specified file was not found. "}, Case{1, "The operating system is out of memory or resources."},
                        Case{2, "Unknown Error."}}) {
    Shell shell;
    shell.ui.output = nullptr;
    shell.ui.displayResult = c.displayResult;
    shell.Queue({});
    ASSERT_TRUE(shell.RunToEnd());
    EXPECT_EQ(shell.ui.prompter.messages, std::vector<std::string>{c.message}) << c.displayResult;
  }
}

TEST(RunScheduler, KeptRunIsDeletedWhenItDoesNotAskToBeKept) {
  Shell shell;
  std::atomic<int> deletions{0};
  ScriptedProcedure* run = shell.Queue({}, &deletions);
  run->SetKeepWhenCompleted(0);
  ASSERT_TRUE(shell.RunToEnd());
  EXPECT_EQ(deletions.load(), 1);
  EXPECT_EQ(shell.document.GetCompletedCount(), 0u);
  EXPECT_EQ(shell.ui.tables.size(), 2u);  // its output was still written
}

TEST(RunScheduler, RunWithoutProgressFlagOpensNoWindow) {
  Shell shell;
  ScriptedProcedure* run = shell.Queue({});
  run->SetShowProgress(0);
  ASSERT_TRUE(shell.RunToEnd());
  EXPECT_TRUE(shell.ui.progressTexts.empty());
  EXPECT_EQ(shell.document.GetCompletedCount(), 1u);
}

std::string Fixed(double x, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
  return buffer;
}

using test::Lines;

TEST(RunScheduler, PrecisionThreeGivesEveryNumericCellThreeDecimalsAndMinusOneKeepsTheFormats) {
  Shell shell;
  shell.ui.output = nullptr;
  shell.scheduler.SetOutputPrecision(3);
  ScriptedProcedure* run = shell.Queue({});
  Table& own = run->GetResultTable();
  own.GetRow(1).GetCell(0)->SetFormat("%.5f");
  own.GetRow(1).GetCell(1)->SetInt(7);
  own.GetRow(2).GetCell(0)->SetDouble(-0.0004);
  own.GetRow(2).GetCell(1)->SetDouble(12345.6789);
  own.GetRow(2).GetCell(1)->SetFormat("%12.1f");
  ASSERT_TRUE(shell.RunToEnd());
  ASSERT_EQ(shell.ui.tables.size(), 2u);
  EXPECT_EQ(Lines(shell.ui.tables[0]),
            (std::vector<std::string>{"Scripted result\t", "1.235\t7.000\t", "-0.000\t12345.679\t"}));

  // -1: the procedure's own formats, and the run's table as the procedure left it.
  shell.scheduler.SetOutputPrecision(-1);
  shell.scheduler.WriteRunOutput(run->GetResultTable(), run);
  ASSERT_EQ(shell.ui.tables.size(), 4u);
  const std::vector<std::string> lines = Lines(shell.ui.tables[2]);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].substr(lines[2].find('\t') + 1), "     12345.7\t");
  EXPECT_EQ(shell.ui.tables[2], test::TableText(run->GetResultTable()));
  EXPECT_EQ(lines[1].substr(0, lines[1].find('\t')), "1.23457");
}

TEST(RunScheduler, PrecisionAppliesToACopySoRegressionResultsShownAgainAreRoundedOnce) {
  auto db = test::MakeProcedureDatabase();
  Shell shell;
  // Five decimals, where the procedure writes three.
  shell.scheduler.SetOutputPrecision(5);
  auto model = MakeRegression(*db, shell);
  RegressionModel* run = model.get();
  shell.document.ModelAdded(std::move(model));
  ASSERT_TRUE(shell.RunToEnd());
  ASSERT_EQ(shell.document.GetCompletedCount(), 1u);
  const std::string ownFormats = test::TableText(run->GetResultTable());
  ASSERT_FALSE(shell.ui.tables.empty());
  const std::string rounded = shell.ui.tables[0];

  Matrix b;
  Matrix v;
  run->GetEstimates(b);
  run->GetVarianceMatrix(v);
  for (int i = 0; i < b.GetRowCount(); ++i) {
    EXPECT_NE(rounded.find("\t" + Fixed(b.At(i, 0), 5) + "\t" + Fixed(std::sqrt(v.At(i, i)), 5) + "\t"), std::string::npos)
        << i;
    EXPECT_EQ(rounded.find(Fixed(b.At(i, 0), 3) + "\t"), std::string::npos) << i;
  }
  EXPECT_NE(rounded.find("Mean Square Error\t" + Fixed(run->GetMeanSquareError(), 5) + "\t"), std::string::npos);

  // Shown again with -1: as the procedure formatted it, three decimals.
  shell.scheduler.SetOutputPrecision(-1);
  shell.scheduler.WriteRunOutput(run->GetResultTable(), run);
  ASSERT_EQ(shell.ui.tables.size(), 4u);
  EXPECT_EQ(shell.ui.tables[2], ownFormats);
  for (int i = 0; i < b.GetRowCount(); ++i) EXPECT_NE(ownFormats.find(Fixed(b.At(i, 0), 3) + "\t"), std::string::npos);

  // Shown again with 5: the same text as the first time.
  shell.scheduler.SetOutputPrecision(5);
  shell.scheduler.WriteRunOutput(run->GetResultTable(), run);
  EXPECT_EQ(shell.ui.tables[4], rounded);
  EXPECT_EQ(test::TableText(run->GetResultTable()), ownFormats);
}

TEST(RunScheduler, WriteRunOutputWithoutARunAndWithoutACurrentRunReportsTheFailure) {
  Shell shell;
  Table table(2, 2);
  shell.scheduler.WriteRunOutput(table, nullptr);
  EXPECT_EQ(shell.ui.prompter.messages, std::vector<std::string>{"Unable to write to specified output file"});
  EXPECT_TRUE(shell.ui.tables.empty());
}

TEST(RunScheduler, EndingTheProgramWithARunCurrentCancelsAndWaitsForIt) {
  std::atomic<int> deletions{0};
  {
    Shell shell;
    ScriptedProcedure::Script script;
    script.ending = Ending::kWaitForCancel;
    ScriptedProcedure* run = shell.Queue(script, &deletions);
    ASSERT_TRUE(TickUntil(shell.scheduler, [&] { return run->begun.load() == 1; }));
  }
  EXPECT_EQ(deletions.load(), 1);
}

TEST(RunScheduler, BannerTableHoldsTheBannerLine) {
  Table table(2, 1);
  RunScheduler::FillBannerTable(table);
  EXPECT_EQ(table.GetRow(0).GetCell(0)->GetText(), RunScheduler::GetBannerText());
  EXPECT_TRUE(RunScheduler::GetBannerText().starts_with("QV Statistical Software Beta Version 0.06.04."));
}

}  // namespace
}  // namespace qv
