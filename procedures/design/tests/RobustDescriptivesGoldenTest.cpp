/*
 * Runs RobustDescriptivesModel on the descriptive fixture database and compares the text of its
 * tables with golden files, then checks which cells of the main table are marked as estimates.
 * Each golden case chooses groups, weighting, design and mode before Run, and afterwards takes
 * either the main result or the table of one command.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "procedures/design/RobustDescriptivesModel.h"
#include "procedures/design/tests/DescriptiveFixtures.h"
#include "tests/support/GoldenText.h"

namespace qv {
namespace {

namespace texts = descriptives_texts;

// Compares the table's text with its golden file under
// testdata/procedures/descriptives/golden/; with QV_UPDATE_GOLDEN=1 set the golden file
// is rewritten instead.
const test::GoldenFiles ExpectGolden("procedures/descriptives/golden/");

struct GoldenCase {
  const char* name;
  std::vector<int> groups;
  bool weighted;
  bool design;
  bool correlationsMode;
  int command;  // 0: the main result
  const char* title;
};
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class DescriptivesGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(DescriptivesGolden, ResultTableIsTheGoldenText) {
  const GoldenCase& c = GetParam();
  auto db = test::MakeDescriptiveDatabase();
  auto spec = test::MakeDescriptiveSpec(*db, c.groups, {test::kDXVar, test::kDYVar}, c.weighted, c.design);
  spec->RunTitle = c.title;
  RobustDescriptivesModel model(std::move(spec));
  // The mode is chosen before Run here and decides what command 0 shows. Two cases cross over:
  // correlations by command from the descriptive mode, and the descriptive table by command from
  // the correlations mode.
  if (c.correlationsMode) model.SetCorrelationsMode();
  ASSERT_EQ(model.Run(), 0);
  Table& table = c.command == 0 ? model.GetResultTable() : model.GetCommandResult(c.command);
  ExpectGolden(table, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptives, DescriptivesGolden,
    ::testing::Values(
        GoldenCase{"descriptive_grade_h", {test::kDGVar, test::kDHVar}, true, true, false, 0, "Scores by grade"},
        GoldenCase{"descriptive_all_unweighted", {}, false, false, false, 0, ""},
        GoldenCase{"correlations_grade", {test::kDGVar}, true, true, true, 0, "Scores by grade"},
        GoldenCase{"correlations_all_command", {}, true, true, false, texts::kCorrelationsCommand, ""},
        GoldenCase{"descriptive_command_in_correlations_mode", {test::kDGVar}, true, true, true,
                   texts::kShowDescriptiveCommand, ""},
        GoldenCase{"design_effects_grade", {test::kDGVar}, true, true, false, texts::kDesignEffectsCommand,
                   "Scores by grade"},
        GoldenCase{"design_effects_unweighted", {}, false, true, false, texts::kDesignEffectsCommand, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The mean cells carry their parameter index for the T-Tests dialog; no other cell does.
TEST(DescriptivesGolden, MeanCellsAreMarkedWithTheirIndex) {
  auto db = test::MakeDescriptiveDatabase();
  RobustDescriptivesModel model(test::MakeDescriptiveSpec(*db, {test::kDGVar}));
  ASSERT_EQ(model.Run(), 0);
  Table& table = model.GetResultTable();
  Matrix b;
  model.GetEstimates(b);
  int marked = 0;
  for (int r = 0; r < table.GetRowCount(); ++r) {
    for (int j = 0; j < 9; ++j) {
      // Rows need not fill all nine columns probed, so a missing cell comes back as null and is
      // skipped.
      const TableCell* cell = table.GetRow(r).GetCellIfExists(j);
      if (cell == nullptr || !cell->IsEstimate()) continue;
      ++marked;
      EXPECT_EQ(j, 3);
      // Three rows precede the first mean, so row 3 carries index 0 and row 5 index 2, matching
      // the rows of b.
      EXPECT_EQ(cell->GetEstimateIndex(), r - 3);
      EXPECT_EQ(cell->GetValue(), b.At(r - 3, 0));
    }
  }
  // Without this count a table with no marked cell at all would pass, since the checks in the loop
  // run for marked cells only.
  EXPECT_EQ(marked, b.GetRowCount());
}

}  // namespace
}  // namespace qv
