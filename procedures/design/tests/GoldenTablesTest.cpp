/*
 * Runs regression, logit and probit models on a fixture database and compares each result table
 * with a stored text. Each parameter case picks the model, constant, title and golden file; the
 * test turns it into a specification, runs the model and hands over its table. A separate test,
 * without the filter, checks which cells of a regression table carry an estimate index.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "procedures/design/LogitModel.h"
#include "procedures/design/ProbitModel.h"
#include "procedures/design/RegressionModel.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/GoldenText.h"

namespace qv {
namespace {

using test::Design;
using test::MakeProcedureDatabase;
using test::MakeProcedureSpec;

struct GoldenCase {
  const char* name;  // testdata/procedures/golden/<name>.txt
  int code;          // 12 regression, 21 logit, 9 probit
  bool constant;
  const char* title;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoldenCase.
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class GoldenTables : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTables, ResultTableIsTheGoldenText) {
  const GoldenCase& c = GetParam();
  auto db = MakeProcedureDatabase();
  db->SetFilter("X3 >= 0");
  auto spec = MakeProcedureSpec(*db, c.code == 12 ? test::kYVar : test::kBVar, Design::kFull);
  spec->NoConstant = c.constant ? 0 : 1;
  spec->RunTitle = c.title;
  // At most one code matches, so spec is moved once. A new code needs its own branch, or model
  // stays null when Run is called.
  std::unique_ptr<StatModel> model;
  if (c.code == 12) model = std::make_unique<RegressionModel>(std::move(spec));
  if (c.code == 21) model = std::make_unique<LogitModel>(std::move(spec));
  if (c.code == 9) model = std::make_unique<ProbitModel>(std::move(spec));
  ASSERT_EQ(model->Run(), 0) << test::TakeStatusText(*model);
  test::ExpectGoldenTable(model->GetResultTable(),
                          test::TestDataPath(std::string("procedures/golden/") + c.name + ".txt"));
}

// The name is both file name and test suffix: keep it unique, with letters, digits and underscores
// only.
INSTANTIATE_TEST_SUITE_P(Procedures, GoldenTables,
                         ::testing::Values(GoldenCase{"regression", 12, true, "Scores by study time"},
                                           GoldenCase{"regression_noconstant", 12, false, ""},
                                           GoldenCase{"logit", 21, true, "Pass rates"},
                                           GoldenCase{"probit", 9, true, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The estimate cells carry their index for the T-Tests and Wald dialogs; no other cell does.
TEST(GoldenTables, EstimateCellsAreMarkedWithTheirIndex) {
  auto db = MakeProcedureDatabase();
  RegressionModel model(MakeProcedureSpec(*db, test::kYVar));
  ASSERT_EQ(model.Run(), 0);
  Table& table = model.GetResultTable();
  int marked = 0;
  for (int r = 0; r < table.GetRowCount(); ++r) {
    for (int j = 0; j < 5; ++j) {
      const TableCell* cell = table.GetRow(r).GetCellIfExists(j);
      if (cell == nullptr || !cell->IsEstimate()) continue;
      ++marked;
      EXPECT_EQ(j, 1);
      // Estimates start at table row 4: a mark in row 6 must carry index 2 and the value of theta
      // row 2.
      EXPECT_EQ(cell->GetEstimateIndex(), r - 4);
      EXPECT_EQ(cell->GetValue(), model.GetTheta().At(r - 4, 0));
    }
  }
  // Without this count the loop would also pass on a table with no marked cells.
  EXPECT_EQ(marked, 4);
}

}  // namespace
}  // namespace qv
