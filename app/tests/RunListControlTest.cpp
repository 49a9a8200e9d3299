#include "app/RunListControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ProcedureCommands.h"
#include "app/ProcedureFactory.h"
#include "app/RunScheduler.h"
#include "estimation/output/OutputManager.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "estimation/run/StatModel.h"
#include "estimation/spec/SpecificationFile.h"
#include "numerics/Matrix.h"
#include "numerics/Table.h"
#include "tests/support/FrameTestSupport.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
namespace cmd = run_list_command;
using test::FrameDoc;
using test::RecordingSheets;
using test::ScriptedProcedure;

// Everything the run list works with: the document over the regression sample, a
// scheduler whose windows are scripted, real output channels in the test's folder and
// the stand-in sheet that confirms what it is given.
struct RunListFixture {
  FrameDoc f;
  test::ScriptedUi ui;
  std::unique_ptr<OutputManager> output;
  int spreadsheet = -1;
  int plainText = -1;
  RunScheduler scheduler{f.doc, ui};
  RecordingSheets sheets;
  ProcedureCommands procedures{f.doc, f.prompter, &sheets};
  std::unique_ptr<RunListControl> control;

  RunListFixture() {
    DesktopServices desktop;
    desktop.openFile = [](const fs::path&) { return true; };
    output = std::make_unique<OutputManager>(ui.prompter, f.chooser, desktop, f.folder.path());
    spreadsheet = output->AddChannel(2, "Spreadsheet Output");
    plainText = output->AddChannel(3, "Plain Text Output");
    ui.output = output.get();
    sheets.confirm = [this](ModelSpec& spec) {
      test::SpecifyRegression(spec);
      spec.OutputChannelNumber = static_cast<std::int16_t>(plainText);
    };
    control = std::make_unique<RunListControl>(RunListControl::Services{
        f.doc, scheduler, f.prompter, f.chooser, procedures, output.get(), {}});
  }

  // Queues a regression from its menu command and runs it to the completed list.
  qvBaseModel* RunRegression() {
    const std::size_t before = f.doc.GetCompletedCount();
    EXPECT_TRUE(procedures.OnCommand(32820));
    EXPECT_TRUE(test::TickUntil(scheduler, [&] {
      return f.doc.GetCompletedCount() == before + 1 && !scheduler.IsRunActive();
    }));
    return f.doc.GetCompletedAt(before);
  }

  // Puts a scripted run with the given context commands straight on the completed list.
  qvBaseModel* AddScriptedRun(const std::vector<std::pair<int, std::string>>& commands) {
    auto run = std::make_unique<ScriptedProcedure>(ScriptedProcedure::Script{});
    for (const auto& [id, text] : commands) run->AddCommand(id, text);
    run->SetOutputChannel(output->FindChannel(plainText));
    qvBaseModel* raw = run.get();
    f.doc.CompleteModel(std::move(run));
    return raw;
  }
};

const RunMenuEntry* FindEntry(const std::vector<RunMenuEntry>& menu, int id) {
  for (const RunMenuEntry& e : menu) {
    if (!e.separator && e.id == id) return &e;
  }
  return nullptr;
}

TEST(RunListControl, QueuedRegressionRunsAndItsRowsAndMenusFollowTheDocument) {
  RunListFixture x;
  x.sheets.confirm = nullptr;
  ASSERT_TRUE(x.procedures.OnCommand(32820));
  // Pending, its sheet still open: listed, "&Delete" greyed, nothing runs.
  ASSERT_EQ(x.control->PendingRows().size(), 1u);
  EXPECT_EQ(x.control->PendingRows()[0].shortName, "REG");
  std::vector<RunMenuEntry> pendingMenu = x.control->PendingMenu(0);
  ASSERT_EQ(pendingMenu.size(), 2u);
  EXPECT_EQ(pendingMenu[0].text, "&Delete");
  EXPECT_EQ(pendingMenu[0].id, cmd::kDeletePending);
  EXPECT_FALSE(pendingMenu[0].enabled);
  EXPECT_EQ(pendingMenu[1].text, "Run &Next");
  EXPECT_TRUE(pendingMenu[1].enabled);
  x.control->OnPendingCommand(0, cmd::kDeletePending);
  EXPECT_EQ(x.f.doc.GetPendingCount(), 1u);
  for (int i = 0; i < 5; ++i) x.scheduler.Tick();
  EXPECT_EQ(x.f.doc.GetCompletedCount(), 0u);

  // The sheet's OK: the specification is written and marked ready, and the run goes.
  auto* spec = dynamic_cast<ModelSpec*>(x.f.doc.GetPendingAt(0)->GetSpec());
  test::SpecifyRegression(*spec);
  spec->OutputChannelNumber = static_cast<std::int16_t>(x.plainText);
  spec->Ready = 1;
  ASSERT_TRUE(test::TickUntil(x.scheduler,
                              [&] { return x.f.doc.GetCompletedCount() == 1 && !x.scheduler.IsRunActive(); }));
  qvBaseModel* run = x.f.doc.GetCompletedAt(0);
  ASSERT_FALSE(run->IsFailed()) << x.ui.prompter.messages.size();
  EXPECT_TRUE(x.control->PendingRows().empty());
  const std::vector<RunRow> rows = x.control->CompletedRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].shortName, "REG");
  EXPECT_EQ(rows[0].title, run->GetTitle());
  EXPECT_EQ(rows[0].image, run->HasWarnings() ? kRunWithWarningsImage : kRunImage);
  // Written once by the scheduler: the result and the banner.
  ASSERT_EQ(x.ui.tables.size(), 2u);

  // The popup: Delete, Results, the regression's own commands, Output with its channel.
  const std::vector<RunMenuEntry> menu = x.control->CompletedMenu(0);
  ASSERT_GE(menu.size(), 5u);
  EXPECT_EQ(menu[0].text, "&Delete");
  EXPECT_TRUE(menu[1].separator);
  EXPECT_EQ(menu[2].text, "&Results");
  EXPECT_TRUE(menu[menu.size() - 2].separator);
  const RunMenuEntry& outputPopup = menu.back();
  EXPECT_EQ(outputPopup.text, "Output");
  ASSERT_EQ(outputPopup.popup.size(), 2u);
  EXPECT_EQ(outputPopup.popup[0].text, "Spreadsheet Output");
  EXPECT_EQ(outputPopup.popup[0].id, 103 + x.spreadsheet);
  EXPECT_FALSE(outputPopup.popup[0].checked);
  EXPECT_EQ(outputPopup.popup[1].text, "Plain Text Output");
  EXPECT_TRUE(outputPopup.popup[1].checked);
  for (int id : {cmd::kPredictedValue, cmd::kTTests, cmd::kCopyAndRerun, cmd::kSaveSpecification}) {
    const RunMenuEntry* e = FindEntry(menu, id);
    ASSERT_NE(e, nullptr) << id;
    EXPECT_TRUE(e->enabled) << id;
  }

  // "&Results" writes the run's table again, unchanged, to its channel.
  x.control->OnCompletedCommand(0, cmd::kResults);
  ASSERT_EQ(x.ui.tables.size(), 4u);
  EXPECT_EQ(x.ui.tables[2], x.ui.tables[0]);
  EXPECT_EQ(x.ui.tableChannels[2], x.plainText);

  // Another channel from the "Output" popup takes the next results and is checked.
  x.control->OnCompletedCommand(0, 103 + x.spreadsheet);
  EXPECT_TRUE(x.control->CompletedMenu(0).back().popup[0].checked);
  x.control->OnCompletedCommand(0, cmd::kResults);
  EXPECT_EQ(x.ui.tableChannels.back(), x.spreadsheet);

  // A table the procedure makes on request (the variance matrix) goes to the channel.
  const std::size_t before = x.ui.tables.size();
  x.control->OnCompletedCommand(0, 719);
  ASSERT_EQ(x.ui.tables.size(), before + 2);
  EXPECT_EQ(x.ui.tables[before], test::TableText(run->GetCommandResult(719)));

  // "&Delete" of a completed run.
  x.control->OnCompletedCommand(0, cmd::kDeleteCompleted);
  EXPECT_EQ(x.f.doc.GetCompletedCount(), 0u);
  EXPECT_TRUE(x.control->CompletedMenu(0).empty());
  EXPECT_TRUE(x.f.prompter.messages.empty());
}

TEST(RunListControl, RunNextAndDeleteOfThePendingList) {
  RunListFixture x;
  x.sheets.confirm = nullptr;
  for (int id : {32820, 32780, 32794}) ASSERT_TRUE(x.procedures.OnCommand(id));
  x.f.doc.GetPendingAt(1)->GetSpec()->Ready = 1;
  x.control->OnPendingCommand(2, cmd::kRunNext);
  std::vector<RunRow> rows = x.control->PendingRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].shortName, x.f.doc.GetPendingAt(0)->GetShortName());
  EXPECT_EQ(x.sheets.opened[2].procedure, x.f.doc.GetPendingAt(0));
  EXPECT_EQ(x.sheets.opened[0].procedure, x.f.doc.GetPendingAt(1));
  // The ready descriptive run (now third) can be deleted; the others wait for their sheets.
  EXPECT_TRUE(x.control->PendingMenu(2)[0].enabled);
  EXPECT_FALSE(x.control->PendingMenu(0)[0].enabled);
  x.control->OnPendingCommand(2, cmd::kDeletePending);
  EXPECT_EQ(x.f.doc.GetPendingCount(), 2u);
  x.control->OnPendingCommand(0, cmd::kDeletePending);
  EXPECT_EQ(x.f.doc.GetPendingCount(), 2u);
  EXPECT_TRUE(x.control->PendingMenu(5).empty());
}

// The context commands of a run: what each does, what is said for the windows this
// version lacks, and the guard on the commands that add variables while a run is
// current.
TEST(RunListControl, ContextCommandsAndTheDatasetGuard) {
  RunListFixture x;
  qvBaseModel* run = x.AddScriptedRun({{701, "&Predicted Value"},
                                       {703, "&Add EB Estimates"},
                                       {708, "&T-Tests"},
                                       {711, "Plausible &Values"},
                                       {717, "&Create sample indicator"},
                                       {721, "Present means as bar chart"},
                                       {725, "&Wald test for multiple parameters"},
                                       {716, "&Design Effects"},
                                       {1001, "Item analysis"}});
  struct Case {
    int id;
    bool changesDataset;
    RunCommandAction action;
  };
  const std::vector<Case> cases = {
      {701, true, RunCommandAction::kWindow},   {703, true, RunCommandAction::kTable},
      {708, false, RunCommandAction::kWindow},  {711, true, RunCommandAction::kWindow},
      {717, true, RunCommandAction::kWindow},   {721, false, RunCommandAction::kWindow},
      {725, false, RunCommandAction::kWindow},  {716, false, RunCommandAction::kTable},
      {1001, false, RunCommandAction::kPlugin}, {718, false, RunCommandAction::kCopyAndRerun},
      {720, false, RunCommandAction::kSaveSpecification},
  };
  for (bool running : {false, true}) {
    x.f.doc.SetRunActivity(&x.f.activity);
    x.f.activity.active = running;
    const std::vector<RunMenuEntry> menu = x.control->CompletedMenu(0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      EXPECT_EQ(ClassifyRunCommand(c.id), c.action);
      if (const RunMenuEntry* e = FindEntry(menu, c.id)) {
        EXPECT_EQ(e->enabled, !(running && c.changesDataset));
        EXPECT_EQ(RunCommandChangesDataset(c.id, e->text), c.changesDataset);
      }
    }
  }
  // "P&osteriors" of the MML procedures shares the id and only writes a table.
  EXPECT_FALSE(RunCommandChangesDataset(703, "P&osteriors"));

  // While a run is current: the dataset commands do nothing, plug-ins are refused.
  x.f.activity.active = true;
  for (int id : {701, 703, 711, 717}) x.control->OnCompletedCommand(0, id);
  x.control->OnCompletedCommand(0, 1001);
  EXPECT_EQ(x.f.prompter.messages, std::vector<std::string>{"Cannot run a plug-in command while a model is running"});
  EXPECT_TRUE(x.ui.tables.empty());
  EXPECT_FALSE(x.f.doc.IsModified());
  x.f.prompter.messages.clear();

  // Without a run: the windows of later versions say so; a table command writes the
  // run's table for the id, and one that adds variables marks the dataset changed.
  x.f.activity.active = false;
  for (int id : {701, 708, 711, 717, 721, 725}) x.control->OnCompletedCommand(0, id);
  EXPECT_EQ(x.f.prompter.messages,
            (std::vector<std::string>{"\"Predicted Value\" is not available in this version of QV.",
                                      "\"T-Tests\" is not available in this version of QV.",
                                      "\"Plausible Values\" is not available in this version of QV.",
                                      "\"Create sample indicator\" is not available in this version of QV.",
                                      "\"Present means as bar chart\" is not available in this version of QV.",
                                      "\"Wald test for multiple parameters\" is not available in this version "
                                      "of QV."}));
  x.f.prompter.messages.clear();
  x.control->OnCompletedCommand(0, 716);
  ASSERT_EQ(x.ui.tables.size(), 2u);
  // The scripted run has no table of its own for the id: the base's undefined request.
  EXPECT_NE(x.ui.tables[0].find("Undefined Result Request"), std::string::npos) << x.ui.tables[0];
  EXPECT_FALSE(x.f.doc.IsModified());
  x.control->OnCompletedCommand(0, 703);
  EXPECT_EQ(x.ui.tables.size(), 4u);
  EXPECT_TRUE(x.f.doc.IsModified());

  // A plug-in command with no plug-in to answer it.
  x.control->OnCompletedCommand(0, 1001);
  EXPECT_EQ(x.f.prompter.messages,
            std::vector<std::string>{"\"Item analysis\" is not available in this version of QV."});
  // Copy and re-run of a run no factory can rebuild.
  x.f.prompter.messages.clear();
  x.control->OnCompletedCommand(0, cmd::kCopyAndRerun);
  EXPECT_EQ(x.f.prompter.messages, std::vector<std::string>{"Not yet implemented for this model"});
  EXPECT_EQ(run, x.f.doc.GetCompletedAt(0));
}

// "&Predicted Value" and "&Create sample indicator" of a completed regression take their
// names from their dialogs and add the variable; Cancel, and a sample indicator whose
// name is taken, leave the dataset byte for byte as it was.
TEST(RunListControl, ResultVariablesTakeTheirNamesFromTheDialogs) {
  RunListFixture x;
  qvBaseModel* run = x.RunRegression();
  ASSERT_NE(run, nullptr);
  ASSERT_FALSE(run->IsFailed());
  CEADDatabase& db = *x.f.doc.GetDatabase();
  std::optional<RunVariableName> answer;
  int asked = 0;
  RunListControl control(
      RunListControl::Services{x.f.doc, x.scheduler, x.f.prompter, x.f.chooser, x.procedures, x.output.get(), {}});
  RunListControl::VariableDialogs dialogs;
  dialogs.predictedValueName = [&] {
    ++asked;
    return answer;
  };
  dialogs.sampleIndicatorName = dialogs.predictedValueName;
  control.SetVariableDialogs(std::move(dialogs));
  const auto bytes = [&db] {
    std::vector<std::uint8_t> out;
    SaveDataset(db, out);
    return out;
  };
  x.f.doc.SetModifiedFlag(false);
  const std::vector<std::uint8_t> before = bytes();
  const int variables = db.GetVariableCount();

  // Cancel.
  control.OnCompletedCommand(0, cmd::kPredictedValue);
  control.OnCompletedCommand(0, cmd::kSampleIndicator);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(bytes(), before);
  EXPECT_FALSE(x.f.doc.IsModified());

  // The predicted value: x'b of the run's estimates for every record it used.
  answer = RunVariableName{"YHAT", "Predicted score"};
  control.OnCompletedCommand(0, cmd::kPredictedValue);
  EXPECT_TRUE(x.f.prompter.messages.empty()) << x.f.prompter.messages.front();
  EXPECT_TRUE(x.f.doc.IsModified());
  ASSERT_EQ(db.GetVariableCount(), variables + 1);
  const int yhat = db.FindVariable("YHAT");
  ASSERT_GE(yhat, 0);
  EXPECT_EQ(db.GetVariable(yhat)->GetLabel(), "Predicted score");
  EXPECT_EQ(db.GetVariable(yhat)->GetType(), 'D');
  auto* regression = dynamic_cast<StatModel*>(run);
  ASSERT_NE(regression, nullptr);
  const Matrix& b = regression->GetTheta();
  ASSERT_EQ(b.GetRowCount(), 4);
  for (std::int64_t r = 0; r < 5; ++r) {
    const double expected = b.At(0, 0) + b.At(1, 0) * db.GetValue(r, test::kX1Var) +
                            b.At(2, 0) * db.GetValue(r, test::kX2Var) + b.At(3, 0) * db.GetValue(r, test::kX3Var);
    EXPECT_NEAR(db.GetValue(r, yhat), expected, 1e-12 * (1.0 + std::abs(expected))) << r;
  }
  // The same name again is made free.
  control.OnCompletedCommand(0, cmd::kPredictedValue);
  EXPECT_GE(db.FindVariable("YHAT0"), 0);

  // The sample indicator: a name that is taken is refused and changes nothing.
  const std::vector<std::uint8_t> withPredictions = bytes();
  answer = RunVariableName{"YHAT", ""};
  control.OnCompletedCommand(0, cmd::kSampleIndicator);
  EXPECT_EQ(x.f.prompter.messages,
            std::vector<std::string>{"That variable already exists.  Please choose a new one."});
  EXPECT_EQ(bytes(), withPredictions);
  x.f.prompter.messages.clear();
  answer = RunVariableName{"INSAMPLE", ""};
  control.OnCompletedCommand(0, cmd::kSampleIndicator);
  EXPECT_TRUE(x.f.prompter.messages.empty());
  const int marks = db.FindVariable("INSAMPLE");
  ASSERT_GE(marks, 0);
  EXPECT_EQ(db.GetVariable(marks)->GetLabel(), "Marks the analyzed sample");
  std::int64_t ones = 0;
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) {
    const double v = db.GetValue(r, marks);
    EXPECT_TRUE(v == 0.0 || v == 1.0) << r;
    if (v == 1.0) ++ones;
  }
  EXPECT_EQ(ones, regression->GetRecordCount());
}

// "&T-Tests" and "&Wald test for multiple parameters" of a completed regression open
// their dialogs on the run; the Wald dialog's table goes to the run's channel, and
// nothing does when the dialog made no test.
TEST(RunListControl, ResultDialogsOpenOnTheRunAndTheWaldTableIsWritten) {
  RunListFixture x;
  qvBaseModel* run = x.RunRegression();
  ASSERT_NE(run, nullptr);
  StatModel* opened = nullptr;
  std::optional<Table> answer;
  RunListControl::ResultDialogs dialogs;
  dialogs.tTests = [&opened](StatModel& model) { opened = &model; };
  dialogs.waldTest = [&](StatModel& model) {
    opened = &model;
    return answer;
  };
  x.control->SetResultDialogs(std::move(dialogs));
  const fs::path file = x.output->FindChannel(x.plainText)->GetPath();
  const auto written = [&file] { return fs::exists(file) ? test::ReadFileBytes(file) : std::string(); };
  const std::string before = written();

  x.control->OnCompletedCommand(0, cmd::kTTests);
  EXPECT_EQ(opened, run);
  opened = nullptr;
  x.control->OnCompletedCommand(0, cmd::kWaldTest);
  EXPECT_EQ(opened, run);
  EXPECT_EQ(written(), before);

  answer.emplace(1, 1);
  answer->GetRow(0).GetCell(0)->SetText("Adjusted Wald Test for Estimates All Equal Zero");
  x.control->OnCompletedCommand(0, cmd::kWaldTest);
  const std::string after = written();
  ASSERT_GT(after.size(), before.size());
  EXPECT_NE(after.find("Adjusted Wald Test for Estimates All Equal Zero", before.size()), std::string::npos);
  EXPECT_TRUE(x.f.prompter.messages.empty());
  EXPECT_TRUE(x.ui.prompter.messages.empty());
}

TEST(RunListControl, PluginCommandWritesTheTableThePluginReturns) {
  RunListFixture x;
  int asked = 0;
  RunListControl control(RunListControl::Services{
      x.f.doc, x.scheduler, x.f.prompter, x.f.chooser, x.procedures, x.output.get(),
      [&asked](int id, qvBaseModel&) -> std::optional<Table> {
        ++asked;
        Table t(2, 1);
        t.GetRow(0).GetCell(0)->SetText("plug-in " + std::to_string(id));
        return t;
      }});
  x.AddScriptedRun({{1001, "Item analysis"}});
  control.OnCompletedCommand(0, 1001);
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(x.ui.tables.size(), 2u);
  EXPECT_NE(x.ui.tables[0].find("plug-in 1001"), std::string::npos);
  EXPECT_TRUE(x.f.doc.IsModified());
  EXPECT_TRUE(x.f.prompter.messages.empty());
}

// x printed with the decimals, or as "%12.6f" for -1.
std::string Fixed(double x, int decimals) {
  char buffer[64];
  if (decimals < 0) {
    std::snprintf(buffer, sizeof buffer, "%12.6f", x);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
  }
  return buffer;
}

using test::Lines;

// The output precision reaches the table of a context command as it reaches a result
// table: every number with the set decimals, every text as the procedure wrote it.
TEST(RunListControl, OutputPrecisionAppliesToTheTableOfAContextCommand) {
  RegisterProcedureFactory();
  RunListFixture x;
  auto* run = dynamic_cast<StatModel*>(x.RunRegression());
  ASSERT_NE(run, nullptr);
  Matrix v;
  run->GetVarianceMatrix(v);
  const int k = v.GetRowCount();
  ASSERT_EQ(k, 4);
  // The variance matrix: "VCE" and the parameter names, then a row per parameter (the
  // procedure's own format has six decimals).
  auto expected = [&](int decimals) {
    std::vector<std::string> lines{"VCE\t"};
    for (int j = 0; j < k; ++j) lines[0] += run->GetParameterName(j) + "\t";
    for (int i = 0; i < k; ++i) {
      std::string line = run->GetParameterName(i) + "\t";
      for (int j = 0; j < k; ++j) line += Fixed(v.At(i, j), decimals) + "\t";
      lines.push_back(line);
    }
    return lines;
  };
  for (int precision : {2, 7, -1}) {
    SCOPED_TRACE(precision);
    x.scheduler.SetOutputPrecision(precision);
    const std::size_t before = x.ui.tables.size();
    x.control->OnCompletedCommand(0, 719);
    ASSERT_EQ(x.ui.tables.size(), before + 2);
    EXPECT_EQ(Lines(x.ui.tables[before]), expected(precision));
  }
}

// A plug-in's report is a copy of a table the plug-in holds: its numbers get the
// precision too, its texts stay texts.
TEST(RunListControl, OutputPrecisionAppliesToAPluginReport) {
  RunListFixture x;
  Table report(3, 2);
  report.GetRow(0).GetCell(0)->SetText("Item");
  report.GetRow(0).GetCell(1)->SetText("0.12345");
  report.GetRow(1).GetCell(0)->SetText("p-value");
  report.GetRow(1).GetCell(1)->SetDouble(0.0456789);
  report.GetRow(2).GetCell(0)->SetText("count");
  report.GetRow(2).GetCell(1)->SetInt(12);
  RunListControl control(RunListControl::Services{
      x.f.doc, x.scheduler, x.f.prompter, x.f.chooser, x.procedures, x.output.get(),
      [&report](int, qvBaseModel&) -> std::optional<Table> { return report; }});
  x.AddScriptedRun({{1001, "Item analysis"}});
  x.scheduler.SetOutputPrecision(2);
  control.OnCompletedCommand(0, 1001);
  ASSERT_EQ(x.ui.tables.size(), 2u);
  EXPECT_EQ(Lines(x.ui.tables[0]),
            (std::vector<std::string>{"Item\t0.12345\t", "p-value\t0.05\t", "count\t12.00\t"}));
}

// Copy and re-run and Save specification on a regression that ran.
TEST(RunListControl, CopyAndRerunAndSavedSpecificationsOfACompletedRun) {
  RegisterProcedureFactory();
  RunListFixture x;
  qvBaseModel* run = x.RunRegression();
  ASSERT_NE(run, nullptr);

  x.sheets.confirm = nullptr;
  x.control->OnCompletedCommand(0, cmd::kCopyAndRerun);
  ASSERT_EQ(x.f.doc.GetPendingCount(), 1u);
  auto* copy = dynamic_cast<ModelSpec*>(x.f.doc.GetPendingAt(0)->GetSpec());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsCopied());
  EXPECT_EQ(copy->TypeCode, 12);
  EXPECT_EQ(copy->GetReady(), 0);
  EXPECT_EQ(x.sheets.opened.back().spec, copy);

  // Saved twice into a new file: the count follows, each stored whole.
  const fs::path file = x.f.folder / "runs.sQV";
  x.f.chooser.answers = {file, file};
  x.control->OnCompletedCommand(0, cmd::kSaveSpecification);
  x.control->OnCompletedCommand(0, cmd::kSaveSpecification);
  SpecFileContents saved = ReadSpecificationFile(file, x.f.doc.GetDatabase());
  ASSERT_EQ(saved.status, SpecFileStatus::kOk) << saved.message;
  ASSERT_EQ(saved.specs.size(), 2u);
  for (const auto& s : saved.specs) {
    EXPECT_EQ(s->TypeCode, 12);
    EXPECT_EQ(s->ModelVariables.GetCount(), 4);
  }
  // A file that is not a specification file is left alone and the user told; Cancel
  // of the file dialog does nothing.
  const fs::path other = x.f.folder.Add("notes.sQV", "these are notes, not specifications");
  x.f.chooser.answers = {other, std::nullopt};
  x.control->OnCompletedCommand(0, cmd::kSaveSpecification);
  x.control->OnCompletedCommand(0, cmd::kSaveSpecification);
  EXPECT_EQ(x.f.prompter.messages,
            std::vector<std::string>{"Selected file is not a valid parameter specification file."});
  EXPECT_EQ(x.f.chooser.asked, 4);
}

}  // namespace
}  // namespace qv
