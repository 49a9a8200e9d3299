#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "procedures/mml/MmlMeansModel.h"
#include "procedures/mml/MmlTableSepVarModel.h"
#include "procedures/mml/tests/MmlMeansFixture.h"
#include "tests/support/GoldenText.h"

namespace qv {
namespace {

using namespace test;

struct GoldenCase {
  const char* name;  // testdata/procedures/mml-means/golden/<name>.txt
  bool separate;
  std::vector<int> cells;
  bool scaled;        // reporting scale 50, location 250
  bool output;        // the batch rows written over the result table
  const char* title;
};
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class MmlMeansGolden : public ::testing::TestWithParam<GoldenCase> {};

const GoldenFiles ExpectGolden("procedures/mml-means/golden/");

// The result tables as text. QV_UPDATE_GOLDEN=1 rewrites the golden files from this
// run (check the difference before keeping them).
TEST_P(MmlMeansGolden, ResultTableIsTheGoldenText) {
  const GoldenCase& c = GetParam();
  auto db = MakeMeansDatabase();
  auto spec = MakeMeansSpec(*db, c.cells);
  spec->RunTitle = c.title;
  // A criterion far above the rounding of ln L (about 1e-12 here), so that the iteration
  // count the run report prints does not hang on last bits, which differ between builds
  // (contracted multiply-adds), and tight enough for the printed digits to be final.
  spec->Convergence = 1e-8;
  if (c.scaled) AddReportingScale(*spec);
  std::unique_ptr<MmlMeansModel> model;
  if (c.separate)
    model = std::make_unique<MmlTableSepVarModel>(std::move(spec));
  else
    model = std::make_unique<MmlMeansModel>(std::move(spec));
  ASSERT_EQ(model->Run(), 0) << StatusOf(*model);
  // The batch output asks for the delimited rows alone, as the batch writer does.
  Table* table = c.output ? &model->GetOutput() : &model->GetResultTable();
  ExpectGolden(*table, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, MmlMeansGolden,
    ::testing::Values(GoldenCase{"means_ab", false, {kACol, kBCol}, false, false, "Ability by A and B"},
                      GoldenCase{"means_all", false, {}, false, false, ""},
                      GoldenCase{"means_ab_scaled", false, {kACol, kBCol}, true, false, ""},
                      GoldenCase{"means_ab_output", false, {kACol, kBCol}, true, true, ""},
                      GoldenCase{"sepvar_ab", true, {kACol, kBCol}, false, false, "Separate spreads"},
                      GoldenCase{"sepvar_all", true, {}, false, false, ""},
                      GoldenCase{"sepvar_ab_output", true, {kACol, kBCol}, true, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
