// Every procedure command, specified through the rules of its parameter sheet's pages the
// way a user fills them, gives the same result table as the same procedure run on the
// specification filled directly: the pages write what the engine needs, and nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/ProcedureCatalog.h"
#include "app/ProcedureCommands.h"
#include "app/ProcedureFactory.h"
#include "app/QvDoc.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/items/Test.h"
#include "estimation/run/BaseModel.h"
#include "estimation/run/DesignModel.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/run/StatModel.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Table.h"
#include "tests/support/OutputTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SheetScenarios.h"
#include "ui/rules/sheets/CutScoresRules.h"
#include "ui/rules/sheets/ModelSpecPageRules.h"
#include "ui/rules/sheets/OptionsPageRules.h"

namespace qv {
namespace {

using test::SheetScenario;

// The launch record the procedure command hands to the sheet, filled by the procedure.
ParamInputSpec LaunchRecordOf(qvBaseModel& procedure) {
  ParamInputSpec launch;
  if (auto* stat = dynamic_cast<StatModel*>(&procedure)) {
    stat->GetParamInputSpec(launch);
  } else if (auto* design = dynamic_cast<DesignModel*>(&procedure)) {
    design->GetParamInputSpec(launch);
  } else {
    ADD_FAILURE() << "the procedure has no launch record";
  }
  return launch;
}

ModelSpec& SpecOf(qvBaseModel& procedure) {
  auto* spec = dynamic_cast<ModelSpec*>(procedure.GetSpec());
  if (spec == nullptr) throw std::logic_error("the procedure holds no model specification");
  return *spec;
}

// The page's entries, cut scores, check box, radio buttons, Fay factor and title, the
// option edits, then OK; every step as the scenario says, none showing a message.
void FillThroughTheSheet(const SheetScenario& scenario, qvBaseModel& procedure, const ParamInputSpec& launch,
                         CEADDatabase& db) {
  ModelSpec& spec = SpecOf(procedure);
  test::ScriptedPrompter prompter;
  ModelSpecPageRules page(spec, launch, db, prompter);
  page.FillFromSpecification();
  for (const test::ScenarioEntry& entry : scenario.entries) {
    EXPECT_TRUE(page.EnterName(entry.control, entry.name).known) << entry.name;
  }
  for (const test::ScenarioCutScore& cut : scenario.cutScores) {
    std::optional<CutScoresRules> dialog = CutScoresRules::Open(spec.CutPoints, page.CutScoreLines(), cut.line, prompter);
    ASSERT_TRUE(dialog.has_value()) << "cut score line " << cut.line;
    EXPECT_TRUE(dialog->Ok(cut.text)) << cut.text;
    page.CutScoreEdited();
  }
  if (scenario.clickUseConstant) page.ToggleUseConstant();
  if (scenario.replication) {
    page.SetReplication(*scenario.replication);
    if (*scenario.replication == ModelSpecPageRules::kFAY) page.SetFayFactor(scenario.fayFactor);
  }
  page.SetTitle(scenario.title);

  OptionsPageRules options(spec, prompter);
  for (const test::ScenarioOption& option : scenario.options) {
    const OptionsPageRules::EditorSetup editor = options.EditorFor(option.row);
    if (editor.choices.empty()) {
      EXPECT_TRUE(options.FinishEdit(option.row, option.text)) << option.text;
      continue;
    }
    const auto chosen = std::find_if(editor.choices.begin(), editor.choices.end(),
                                     [&](const OptionsPageRules::Choice& c) { return c.label == option.text; });
    ASSERT_NE(chosen, editor.choices.end()) << "no choice " << option.text << " in option " << option.row;
    options.FinishChoice(option.row, chosen->data);
  }

  EXPECT_TRUE(page.Submit());
  EXPECT_EQ(prompter.messages, std::vector<std::string>{});
  EXPECT_EQ(spec.Ready, 1);
}

std::vector<int> Items(const IndexList& list) {
  std::vector<int> items;
  for (int i = 0; i < list.GetCount(); ++i) items.push_back(list[i]);
  return items;
}

// The fields the page writes, compared one by one before either procedure runs. The
// cut scores count where the procedure takes them: the page fills them from the test of
// the subtests entered whether it shows them or not.
void ExpectSameFields(const ModelSpec& sheet, const ModelSpec& direct, bool takesCutScores) {
  EXPECT_EQ(Items(sheet.ModelVariables), Items(direct.ModelVariables)) << "variables";
  EXPECT_EQ(sheet.DependentCount, direct.DependentCount);
  EXPECT_EQ(Items(sheet.ByVariables), Items(direct.ByVariables)) << "By variables";
  EXPECT_EQ(sheet.StrataVariable, direct.StrataVariable);
  EXPECT_EQ(sheet.ClusterVariable, direct.ClusterVariable);
  EXPECT_EQ(sheet.WeightVariable, direct.WeightVariable);
  EXPECT_EQ(sheet.DesignFlags, direct.DesignFlags);
  EXPECT_EQ(Items(sheet.ReplicateWeights), Items(direct.ReplicateWeights)) << "replicate weights";
  EXPECT_EQ(sheet.ReplicationMethod, direct.ReplicationMethod);
  EXPECT_EQ(sheet.FayFactor, direct.FayFactor);
  EXPECT_EQ(sheet.NoConstant, direct.NoConstant);
  EXPECT_EQ(sheet.RunTitle, direct.RunTitle);
  if (takesCutScores) {
    EXPECT_EQ(sheet.CutPoints, direct.CutPoints) << "cut points";
  }
  ASSERT_EQ(sheet.SubtestSettings.size(), direct.SubtestSettings.size()) << "subtests";
  for (std::size_t i = 0; i < sheet.SubtestSettings.size(); ++i) {
    const CSubtestSettings& a = sheet.SubtestSettings[i];
    const CSubtestSettings& b = direct.SubtestSettings[i];
    EXPECT_EQ(a.testId, b.testId) << "subtest " << i;
    EXPECT_EQ(a.subtestId, b.subtestId) << "subtest " << i;
    EXPECT_EQ(a.scale, b.scale) << "subtest " << i;
    EXPECT_EQ(a.location, b.location) << "subtest " << i;
    EXPECT_EQ(a.weight, b.weight) << "subtest " << i;
    EXPECT_EQ(a.points, b.points) << "subtest " << i;
  }
  ASSERT_EQ(sheet.Quadrecords.size(), direct.Quadrecords.size()) << "grids";
  for (int i = 0; i < static_cast<int>(sheet.Quadrecords.size()); ++i) {
    EXPECT_EQ(sheet.GetQuadTestId(i), direct.GetQuadTestId(i));
    EXPECT_EQ(sheet.GetQuadSubtestId(i), direct.GetQuadSubtestId(i));
  }
  ASSERT_EQ(sheet.GetOptionCount(), direct.GetOptionCount()) << "options";
  for (int i = 0; i < sheet.GetOptionCount(); ++i) {
    EXPECT_EQ(sheet.GetOption(i).GetText(), direct.GetOption(i).GetText()) << "option " << i;
  }
  EXPECT_EQ(sheet.MaxIterations, direct.MaxIterations);
  EXPECT_EQ(sheet.Convergence, direct.Convergence);
}

// Runs as the run scheduler's worker does; the status text when it fails. Whether it
// completed.
bool ExpectRuns(qvBaseModel& procedure, const char* path) {
  const std::int16_t code = ExecuteProcedure(procedure);
  std::string status;
  procedure.TakeStatus(status);
  EXPECT_EQ(code, 0) << path << ": " << status;
  EXPECT_FALSE(procedure.IsFailed()) << path << ": " << status;
  EXPECT_EQ(procedure.GetAbortCode(), 0) << path << ": " << status;
  return code == 0 && !procedure.IsFailed() && procedure.GetAbortCode() == 0;
}

// The numbers of a table that are neither zero nor missing: a run that estimated
// something.
int EstimatedNumbers(const Table& table) {
  int count = 0;
  for (int i = 0; i < table.GetRowCount(); ++i) {
    const TableRow& row = table.GetRowIfExists(i);
    for (int j = 0; j < row.GetCellCount(); ++j) {
      const TableCell* cell = row.GetCellIfExists(j);
      if (cell == nullptr || (cell->GetKind() != CellKind::kDouble && cell->GetKind() != CellKind::kFloat)) continue;
      const double x = cell->GetValue();
      if (std::isfinite(x) && x != 0.0 && std::abs(x) < 1e30) ++count;
    }
  }
  return count;
}

}  // namespace

namespace test {
// Cases are named; a failing case says which command it was.
void PrintTo(const SheetScenario& scenario, std::ostream* out) {
  *out << ScenarioName(scenario) << " (command " << scenario.commandId << ")";
}
}  // namespace test

namespace {

// The replicated and grouped procedures build their inner procedures through the
// procedure factory, as in the program.
class SheetScenarioRules : public ::testing::TestWithParam<SheetScenario> {
 protected:
  void SetUp() override { RegisterProcedureFactory(); }
  void TearDown() override { ModelFactory::Register({}); }
};

TEST_P(SheetScenarioRules, TheSheetGivesTheTableOfTheDirectSpecification) {
  const SheetScenario& scenario = GetParam();
  CEADDatabase& db = test::ScenarioDatabase(scenario.dataset);

  std::unique_ptr<qvBaseModel> throughSheet = BuildProcedureForCommand(scenario.commandId, &db);
  ASSERT_NE(throughSheet, nullptr);
  // The procedure fills the launch record once, as the command does when it opens the
  // sheet: filling it may set the procedure's options to their defaults again.
  const ParamInputSpec launch = LaunchRecordOf(*throughSheet);
  FillThroughTheSheet(scenario, *throughSheet, launch, db);
  if (HasFatalFailure()) return;

  std::unique_ptr<qvBaseModel> direct = BuildProcedureForCommand(scenario.commandId, &db);
  ASSERT_NE(direct, nullptr);
  scenario.direct(SpecOf(*direct));

  const bool takesCutScores = (launch.CutScores & ParamInputSpec::kListShown) != 0;
  ExpectSameFields(SpecOf(*throughSheet), SpecOf(*direct), takesCutScores);

  const bool sheetRan = ExpectRuns(*throughSheet, "through the sheet");
  const bool directRan = ExpectRuns(*direct, "direct");
  if (!sheetRan || !directRan) return;
  const Table& sheetTable = throughSheet->GetResultTable();
  const Table& directTable = direct->GetResultTable();
  EXPECT_GE(sheetTable.CountNonEmptyRows(), 5);
  EXPECT_GE(EstimatedNumbers(sheetTable), 3);
  test::ExpectSameResultTables(sheetTable, directTable);
}

INSTANTIATE_TEST_SUITE_P(Commands, SheetScenarioRules, ::testing::ValuesIn(test::SheetScenarios().begin(),
                                                                            test::SheetScenarios().end()),
                         [](const auto& info) { return test::ScenarioName(info.param); });

// The table holds one scenario for every procedure command the program builds and offers
// a sheet for: every Statistics command and the descriptive statistics by groups, in the
// catalog's order. The hidden "Test" and the withheld correlations have none.
TEST(SheetScenarios, OneScenarioForEveryProcedureCommandWithASheet) {
  std::vector<int> expected;
  for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
    const bool statistics = row.menu == CommandMenu::kStatistics && row.builder != nullptr;
    const bool standAlonePage = row.sheet == CommandSheet::kModelSpecificationPage && row.builder != nullptr;
    if (row.commandId != 0 && (statistics || standAlonePage)) expected.push_back(row.commandId);
  }
  std::vector<int> covered;
  std::set<std::string> names;
  for (const SheetScenario& s : test::SheetScenarios()) {
    covered.push_back(s.commandId);
    EXPECT_TRUE(names.insert(test::ScenarioName(s)).second) << test::ScenarioName(s);
    EXPECT_NE(s.direct, nullptr) << s.commandId;
    EXPECT_EQ(test::FindSheetScenario(s.commandId), &s);
  }
  EXPECT_EQ(covered, expected);
  EXPECT_EQ(test::FindSheetScenario(32885), nullptr);
  EXPECT_EQ(test::ScenarioName(*test::FindSheetScenario(32905)), "RobustDescriptivesModel_Correlations");
  EXPECT_EQ(test::ScenarioName(*test::FindSheetScenario(32820)), "RegressionModel");
}

// The ".qv" file the windows' tests open holds the dataset these rules run on, with what
// the scenarios rely on: the design roles, twenty JK2 replicate weights, a test of two
// subtests with its cut scores.
TEST(SheetScenarios, TheWrittenDatasetIsTheOneTheRulesRunOn) {
  test::ScratchFolder folder("qv-scenario-dataset");
  const std::filesystem::path path = test::WriteScenarioDataset(test::ScenarioDataset::kSurvey, folder.path());
  EXPECT_EQ(path.filename(), "survey.qv");
  DatasetOpenResult opened = OpenDatasetFile(path, CQvDoc::kInitialReserve);
  ASSERT_NE(opened.database, nullptr) << opened.message;
  std::unique_ptr<CEADDatabase> fresh = test::MakeScenarioDatabase(test::ScenarioDataset::kSurvey);
  std::vector<std::uint8_t> fromFile, inMemory;
  SaveDataset(*opened.database, fromFile);
  SaveDataset(*fresh, inMemory);
  EXPECT_EQ(fromFile, inMemory);

  CEADDatabase& db = *opened.database;
  EXPECT_EQ(db.GetRecordCount(), 600);
  struct Role {
    const char* name;
    std::uint8_t flags;
  };
  for (const Role& r : {Role{"STRATUM", design_flags::kStrata}, Role{"SCHOOL", design_flags::kCluster},
                        Role{"WT", design_flags::kWeight}, Role{"RW01", design_flags::kReplicateWeight},
                        Role{"RW20", design_flags::kReplicateWeight}, Role{"SES", 0}}) {
    const int index = db.FindVariable(r.name);
    ASSERT_GE(index, 0) << r.name;
    EXPECT_EQ(db.GetVariable(index)->GetDesignFlags(), r.flags) << r.name;
  }
  IndexList replicates;
  EXPECT_EQ(db.CollectFlaggedVariables(design_flags::kReplicateWeight, replicates), 20);
  // JK2: in each replicate one school of its stratum counts twice and the other not at
  // all; the other strata keep their weights.
  const int weight = db.FindVariable("WT"), stratum = db.FindVariable("STRATUM"),
            school = db.FindVariable("SCHOOL"), rw3 = db.FindVariable("RW03");
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) {
    const double w = db.GetValue(r, weight);
    const double expected = db.GetValue(r, stratum) != 3 ? w : (db.GetValue(r, school) == 5 ? 2 * w : 0.0);
    EXPECT_FLOAT_EQ(db.GetValue(r, rw3), expected) << "record " << r;
  }

  const CTest* reading = db.FindTestByName("Reading");
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(reading->GetCutscores(), (std::vector<double>{200.0, 250.0, 300.0}));
  for (const char* name : {"Literacy", "Information"}) {
    const CSubtest* subtest = db.FindSubtestByName(name);
    ASSERT_NE(subtest, nullptr) << name;
    EXPECT_EQ(subtest->GetTestId(), reading->GetId());
    EXPECT_EQ(subtest->GetItems().size(), 8u) << name;
  }
}

}  // namespace
}  // namespace qv
