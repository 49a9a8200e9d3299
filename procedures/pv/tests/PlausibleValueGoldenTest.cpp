/*
 * Runs the plausible-value means and regression models on one test database and holds their result
 * tables to stored text. A case picks the model, its independent variables, weighting and
 * constant. The single test body turns the case into a specification, runs the model through its
 * StatModel base and hands the table to the golden comparison under the case's name.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "procedures/pv/PvMeansModel.h"
#include "procedures/pv/PvRegressionModel.h"
#include "tests/support/GoldenText.h"
#include "tests/support/PlausibleValueFixture.h"

namespace qv {
namespace {

using namespace test;

struct GoldenCase {
  const char* name;  // testdata/procedures/pv/golden/<name>.txt
  bool regression;
  std::vector<int> independents;
  bool weighted;
  bool constant;
  const char* title;
};
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class PvGolden : public ::testing::TestWithParam<GoldenCase> {};

const GoldenFiles ExpectGolden("procedures/pv/golden/");

// The result tables as text. QV_UPDATE_GOLDEN=1 rewrites the golden files from this
// run (check the difference before keeping them).
TEST_P(PvGolden, ResultTableIsTheGoldenText) {
  const GoldenCase& c = GetParam();
  auto db = MakePvDatabase();
  auto spec = MakePvSpec(*db, c.independents);
  spec->RunTitle = c.title;
  spec->NoConstant = c.constant ? 0 : 1;
  // Dropping the weight takes both steps: no weight variable, and bit 0x02 cleared with the other
  // flags kept, so 0x07 would become 0x05.
  if (!c.weighted) {
    spec->WeightVariable = -1;
    spec->DesignFlags &= static_cast<std::uint8_t>(~0x02);
  }
  std::unique_ptr<StatModel> model;
  if (c.regression) {
    model = std::make_unique<PvRegressionModel>(std::move(spec));
  } else {
    model = std::make_unique<PvMeansModel>(std::move(spec));
  }
  std::string status;
  // The comma expression fills status before it is streamed, and is evaluated only when the run
  // fails.
  ASSERT_EQ(model->Run(), 0) << (model->TakeStatus(status), status);
  ExpectGolden(model->GetResultTable(), c.name);
}

// The name is both file name and test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Tables, PvGolden,
    ::testing::Values(GoldenCase{"means_g", false, {kPvG}, true, true, "Reading by grade"},
                      GoldenCase{"means_gh", false, {kPvG, kPvH}, true, true, ""},
                      GoldenCase{"means_all_unweighted", false, {}, false, true, ""},
                      GoldenCase{"regression", true, {kPvX1, kPvX2}, true, true, "Reading on study time"},
                      GoldenCase{"regression_noconstant", true, {kPvX1, kPvX2}, true, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
