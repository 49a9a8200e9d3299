// The Set Up Simulation dialog's rules: the files chosen, the input type, the procedures
// and their sheets, Go's checks in order, Cancel, and a loop queued through them run by
// the scheduler to its ".out".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/ProcedureFactory.h"
#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "app/SimLoopModel.h"
#include "app/SimulationSpec.h"
#include "data/database/EADDatabase.h"
#include "data/language/ParseLog.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "tests/support/LanguageTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/SimulationFiles.h"
#include "ui/rules/dialogs/SimulationSetupRules.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Rules = SimulationSetupRules;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Stands in for the parameter sheets: records each sheet opened, and OK or Cancel on it
// as a sheet would do them.
struct Sheets : ParamSheetHost {
  struct Open {
    ModelListSink* sink;
    RunSpec* spec;
    bool hasLaunch;
  };
  std::vector<Open> opened;
  void OpenParamSheet(Sheet, ModelListSink& sink, qvBaseModel&, RunSpec& spec,
                      std::unique_ptr<ParamInputSpec> launch) override {
    opened.push_back({&sink, &spec, launch != nullptr});
  }
  // OK: the user's variables, then the ready flag.
  void Ok(std::size_t n, const std::vector<std::string>& variables, int dependents) {
    auto& spec = dynamic_cast<ModelSpec&>(*opened.at(n).spec);
    spec.ModelVariables.Clear();
    for (const std::string& name : variables) spec.ModelVariables.Add(spec.GetDatabase()->FindVariable(name));
    spec.DependentCount = dependents;
    spec.Ready = 1;
  }
  void Cancel(std::size_t n) {
    opened.at(n).spec->ClearReady();
    opened.at(n).sink->ModelRemoved(opened.at(n).spec);
  }
};

class SimulationSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterProcedureFactory();
    dictionary_ = test::WriteSimulationFile(folder_.path(), "open", 200, 11);
    auto db = std::make_unique<CEADDatabase>(1000, "Untitled");
    std::unique_ptr<ParseLog> log;
    ASSERT_EQ(db->ReadDictionary(dictionary_, log), 1);
    ASSERT_TRUE(db->ReadDataFile());
    document_.AdoptDatabase(std::move(db));
    loop_ = Rules::QueueSimulation(document_);
    ASSERT_NE(loop_, nullptr);
    rules_ = std::make_unique<Rules>(
        Rules::Services{document_, ui_.prompter, chooser_, &sheets_,
                        [this](ParseLog& log) { parseLogs_.push_back(test::LogMessages(log)); },
                        [this] { ++listChanges_; }},
        *loop_);
  }
  void TearDown() override { ModelFactory::Register({}); }

  test::ScratchFolder folder_{"qv-sim-setup"};
  test::ScriptedUi ui_;
  test::ScriptedViews views_;
  test::ShellChooser chooser_;
  CQvDoc document_{ui_.prompter, chooser_, views_};
  Sheets sheets_;
  fs::path dictionary_;
  SimLoopModel* loop_ = nullptr;
  std::unique_ptr<Rules> rules_;
  std::vector<std::vector<std::string>> parseLogs_;
  int listChanges_ = 0;
};

TEST_F(SimulationSetup, TheLoopIsQueuedNotReadyOnTheOpenDatabase) {
  ASSERT_EQ(document_.GetPendingCount(), 1u);
  EXPECT_EQ(document_.GetPendingAt(0), loop_);
  EXPECT_FALSE(loop_->GetReady());
  EXPECT_EQ(loop_->GetTitle(), "Loop Simulation");
  EXPECT_EQ(loop_->GetShortName(), "SimLoop");
  EXPECT_EQ(rules_->Spec().GetDatabase(), document_.GetDatabase());
  EXPECT_EQ(rules_->GetMode(), SimulationSpec::kUpdateBoth);

  test::ScriptedViews views;
  CQvDoc empty(ui_.prompter, chooser_, views);
  EXPECT_EQ(Rules::QueueSimulation(empty), nullptr);
  EXPECT_EQ(empty.GetPendingCount(), 0u);
}

TEST_F(SimulationSetup, FilesAreCheckedAsTheyAreChosen) {
  const fs::path missing = folder_ / "none" / "runs.lst";
  // The input file must open; a cancelled choice changes nothing.
  chooser_.answers = {std::nullopt, missing, folder_.Add("runs.lst", "FILE \"x\"")};
  EXPECT_FALSE(rules_->SelectInputFile());
  EXPECT_FALSE(rules_->SelectInputFile());
  EXPECT_TRUE(rules_->Spec().InputPath.empty());
  EXPECT_TRUE(rules_->SelectInputFile());
  EXPECT_EQ(rules_->Spec().InputPath, folder_ / "runs.lst");
  // The output file is emptied at once.
  const fs::path old = folder_.Add("old.out", "lines of an earlier run\n");
  chooser_.answers = {missing.parent_path() / "runs.out", old};
  EXPECT_FALSE(rules_->SelectOutputFile());
  EXPECT_TRUE(rules_->SelectOutputFile());
  EXPECT_EQ(rules_->Spec().OutputPath, old);
  EXPECT_EQ(ReadText(old), "");
  EXPECT_EQ(ui_.prompter.messages, (std::vector<std::string>{"Unable to open file " + missing.string(),
                                                             "Unable to open file " + (missing.parent_path() / "runs.out").string()}));
}

TEST_F(SimulationSetup, TheInputTypeButtons) {
  struct Case {
    int button;
    int mode;
  };
  for (const Case& c : std::vector<Case>{{Rules::kUpdateMetadataButton, SimulationSpec::kUpdateMetadata},
                                         {Rules::kUpdateDataButton, SimulationSpec::kUpdateMetadata},
                                         {Rules::kUpdateBothButton, SimulationSpec::kUpdateBoth},
                                         {Rules::kUpdateDataButton, SimulationSpec::kUpdateBoth}}) {
    rules_->OnInputType(c.button);
    EXPECT_EQ(rules_->GetMode(), c.mode) << c.button;
  }
}

TEST_F(SimulationSetup, ProceduresAreSpecifiedInSheetsThatReportToTheDialog) {
  // Frequencies are not among the simulation's procedures.
  EXPECT_FALSE(rules_->SelectProcedure(32901));
  EXPECT_TRUE(rules_->SelectProcedure(32820));
  EXPECT_TRUE(rules_->SelectProcedure(32873));
  ASSERT_EQ(sheets_.opened.size(), 2u);
  for (const auto& open : sheets_.opened) {
    EXPECT_EQ(open.sink, rules_.get());
    EXPECT_TRUE(open.hasLaunch);
    EXPECT_EQ(dynamic_cast<ModelSpec&>(*open.spec).GetDatabase(), document_.GetDatabase());
  }
  // Nothing reaches the document's queue but the loop.
  EXPECT_EQ(document_.GetPendingCount(), 1u);
  ASSERT_EQ(rules_->Procedures().size(), 2u);
  EXPECT_EQ(listChanges_, 2);
  EXPECT_TRUE(rules_->HasUnreadySheets());
  sheets_.Ok(0, {"Y", "X"}, 1);
  EXPECT_TRUE(rules_->HasUnreadySheets());
  sheets_.Cancel(1);
  EXPECT_EQ(listChanges_, 3);
  ASSERT_EQ(rules_->Procedures().size(), 1u);
  EXPECT_FALSE(rules_->HasUnreadySheets());
  EXPECT_EQ(rules_->Rows().size(), 1u);
  EXPECT_EQ(rules_->Rows()[0].modelRun, rules_->Procedures()[0]->GetShortName());
}

TEST_F(SimulationSetup, GoChecksInOrderAndStaysOpenUntilAllIsSet) {
  ASSERT_TRUE(rules_->SelectProcedure(32820));
  const fs::path good = test::WriteSimulationList(folder_ / "good.lst", {dictionary_}, true);
  const fs::path bad = folder_.Add("bad.lst", "FILE \"nosuch.dct\"\n");
  const fs::path out = folder_ / "runs.out";

  // An open sheet, then no output file, then no input file, then a list that does not
  // parse: each keeps the dialog open.
  EXPECT_FALSE(rules_->Go(3));
  sheets_.Ok(0, {"Y", "X"}, 1);
  EXPECT_FALSE(rules_->Go(3));
  chooser_.answers = {out, bad};
  ASSERT_TRUE(rules_->SelectOutputFile());
  EXPECT_FALSE(rules_->Go(3));
  ASSERT_TRUE(rules_->SelectInputFile());
  EXPECT_FALSE(rules_->Go(3));
  EXPECT_EQ(ui_.prompter.messages,
            (std::vector<std::string>{
                "Every procedure must be specified first: press OK on each open parameter sheet.",
                "You must specify an output file to begin.", "Must specify an input file"}));
  ASSERT_EQ(parseLogs_.size(), 1u);
  EXPECT_FALSE(parseLogs_[0].empty());
  EXPECT_FALSE(loop_->GetReady());
  EXPECT_EQ(rules_->Procedures().size(), 1u);

  chooser_.answers = {good};
  ASSERT_TRUE(rules_->SelectInputFile());
  EXPECT_TRUE(rules_->Go(3));
  EXPECT_TRUE(loop_->GetReady());
  EXPECT_EQ(loop_->GetSimulationSpec().OutputChannelNumber, 3);
  EXPECT_EQ(loop_->GetSimulationSpec().GetProcedures().size(), 1u);
  EXPECT_TRUE(rules_->Procedures().empty());
  ASSERT_NE(loop_->GetSimulationSpec().GetFileList(), nullptr);
  EXPECT_EQ(loop_->GetSimulationSpec().GetFileList()->GetCount(), 1);
}

TEST_F(SimulationSetup, CancelTakesTheLoopOffTheQueueOnceNoSheetIsOpen) {
  ASSERT_TRUE(rules_->SelectProcedure(32820));
  EXPECT_FALSE(rules_->Cancel());
  EXPECT_EQ(document_.GetPendingCount(), 1u);
  sheets_.Cancel(0);
  EXPECT_TRUE(rules_->Cancel());
  EXPECT_EQ(document_.GetPendingCount(), 0u);
}

// Go hands the loop to the scheduler, which runs it on its worker thread with its
// progress shown file by file, writes its description table and keeps it as completed.
TEST_F(SimulationSetup, TheSchedulerRunsTheLoopAfterGo) {
  RunScheduler scheduler(document_, ui_);
  scheduler.SetLiveStatusQuery([](const qvBaseModel&) { return true; });
  std::vector<fs::path> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(test::WriteSimulationFile(folder_.path(), "run" + std::to_string(i), 200, 20 + i));
  }
  ASSERT_TRUE(rules_->SelectProcedure(32820));
  sheets_.Ok(0, {"Y", "X"}, 1);
  chooser_.answers = {folder_ / "runs.out", test::WriteSimulationList(folder_ / "runs.lst", files, false)};
  ASSERT_TRUE(rules_->SelectOutputFile());
  ASSERT_TRUE(rules_->SelectInputFile());
  ASSERT_TRUE(rules_->Go(1));
  ASSERT_TRUE(test::TickUntil(scheduler, [&] { return document_.GetCompletedCount() == 1; }));
  EXPECT_EQ(document_.GetCompletedAt(0)->GetShortName(), "SimLoop");
  EXPECT_EQ(document_.GetPendingCount(), 0u);
  EXPECT_EQ(ui_.progressTitle, "Loop Simulation");
  const std::vector<std::string> lines = test::Lines(ReadText(folder_ / "runs.out"));
  ASSERT_EQ(lines.size(), 3u);
  const SimLoopModel& run = dynamic_cast<const SimLoopModel&>(*document_.GetCompletedAt(0));
  ASSERT_EQ(run.GetOutcomes().size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(SimLoopModel::FormatPath(files[i].string()), 0), 0u);
    EXPECT_EQ(run.GetOutcomes()[i].procedures, std::vector<SimLoopModel::Outcome>{SimLoopModel::Outcome::kEstimates});
    // The regression's intercept and slope with their standard errors.
    std::istringstream numbers(lines[i].substr(81));
    int fields = 0;
    for (double value = 0; numbers >> value;) ++fields;
    EXPECT_EQ(fields, 4) << lines[i];
  }
  ASSERT_FALSE(ui_.tables.empty());
  EXPECT_NE(ui_.tables[0].find("Description of simulation output file"), std::string::npos);
  EXPECT_TRUE(ui_.prompter.messages.empty());
}

}  // namespace
}  // namespace qv
