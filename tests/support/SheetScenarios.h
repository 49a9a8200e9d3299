#pragma once

// One scenario per procedure command: what a user enters on the procedure's parameter
// sheet, and, stated on its own, the specification the engine should get from it. The
// rules of the sheet's pages and the sheet's windows are both driven with these rows; each
// run is compared with a run of the same procedure on the specification filled directly,
// which must give the same result table to the last bit.
//
// The scenarios run on a generated survey: a stratified two-stage sample with its design
// variables, background variables, a reading test of two subtests, five plausible values
// and JK2 replicate weights. It is built once per test program, in memory or written to a
// ".qv" file that the windowed program can open.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/rules/sheets/ModelSpecPageRules.h"

namespace qv {
class CEADDatabase;
class ModelSpec;
class Table;
}  // namespace qv

namespace qv::test {

// The datasets the scenarios run on.
enum class ScenarioDataset {
  // 600 students in 40 schools, two schools in each of 20 strata:
  //   STRATUM, SCHOOL, WT     the design (design roles strata, cluster, weight)
  //   SEX, REGION, BOOKS      1-2, 1-4 and 0-4 (ordered), with value labels
  //   TRACK                   1-3, the track the student follows (unordered)
  //   SES, HOURS              socio-economic index, hours of homework a week
  //   PASS                    0-1, passed the year's examination
  //   L01..L08, I01..I08      the items of test "Reading" (cut scores 200, 250, 300):
  //                           subtest "Literacy" (ID 1) and subtest "Information" (ID 2),
  //                           each seven three-parameter items and one partial-credit item,
  //                           on the reporting scale 50 x + 250
  //   PV1..PV5                plausible values of reading on the reporting scale
  //   RW01..RW20              JK2 replicate weights, one per stratum (design role
  //                           replicate weight, no method bits: JK2)
  kSurvey,
};

// A name typed into an edit and confirmed, or dropped on a list, in the order the user
// does it: the control id (model_spec_control) and the variable, test or subtest name.
struct ScenarioEntry {
  int control = 0;
  std::string name;
};

// A double-click on a line of the cut-score list, the value typed into the Cut Scores
// dialog and OK.
struct ScenarioCutScore {
  int line = 0;
  std::string text;
};

// An edit on the Other Model Options page: the option's row and the text typed into its
// edit box, or, for an option edited with a drop-down list, the label chosen.
struct ScenarioOption {
  int row = 0;
  std::string text;
};

// The fields of the specification a scenario's direct path fills, on the specification
// its procedure was built with.
using DirectSpecification = void (*)(ModelSpec& spec);

struct SheetScenario {
  int commandId = 0;
  ScenarioDataset dataset = ScenarioDataset::kSurvey;
  // On the Model Specification page, in this order: the names, the cut scores, a click
  // on "Use Constant" (when set), the replication radio button (when set) and the Fay
  // factor typed, the title; then the option edits on the Other Model Options page.
  std::vector<ScenarioEntry> entries = {};
  std::vector<ScenarioCutScore> cutScores = {};
  bool clickUseConstant = false;
  std::optional<ModelSpecPageRules::Replication> replication = {};
  double fayFactor = 0.0;
  std::string title = {};
  std::vector<ScenarioOption> options = {};
  // The specification the engine should get, filled the way the batch processor or a
  // test written by hand fills it.
  DirectSpecification direct = nullptr;
};

// Every scenario, one per procedure command whose procedure the program builds, in the
// catalog's order.
std::span<const SheetScenario> SheetScenarios();
const SheetScenario* FindSheetScenario(int commandId);
// A name for the scenario's test case: its procedure class, followed by the menu item's
// text where two commands share a class ("RobustDescriptivesModel_Correlations").
std::string ScenarioName(const SheetScenario& scenario);

// The dataset, exactly as the program has it after opening its ".qv" file (with the
// program's new-variable reserve): made once per test program and handed out again.
CEADDatabase& ScenarioDatabase(ScenarioDataset dataset);
// A new copy of the same dataset.
std::unique_ptr<CEADDatabase> MakeScenarioDatabase(ScenarioDataset dataset);
// Writes the dataset to a ".qv" file in the folder; its path.
std::filesystem::path WriteScenarioDataset(ScenarioDataset dataset, const std::filesystem::path& folder);

// The cells of two result tables agree one by one: kind, text as printed, number bit for
// bit, style and span. The time in a "Run completed on ..." line is not compared. Nothing
// is reported for two equal tables.
void ExpectSameResultTables(const Table& sheet, const Table& direct);

}  // namespace qv::test
