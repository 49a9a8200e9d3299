/*
 * Runs two MML models end to end on the means fixture and compares their result tables, as text,
 * with stored golden files. Each test builds a database, fills in a spec, moves it into a model
 * and runs that. The database is declared first so that it outlives the model, whose spec was
 * built on it. A failed run stops the test before its table is compared.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "procedures/mml/MmlGpTableModel.h"
#include "procedures/mml/NpMmlMeansModel.h"
#include "procedures/mml/tests/MmlShapeFixture.h"
#include "tests/support/GoldenText.h"

namespace qv {
namespace {

using namespace test;

// The result tables as text. QV_UPDATE_GOLDEN=1 rewrites the golden files from this run
// (check the difference before keeping them).
const GoldenFiles ExpectGolden("procedures/mml-shape/golden/");

TEST(MmlShapeGolden, NonparametricMeansByA) {
  auto db = MakeMeansDatabase();
  auto spec = MakeMeansSpec(*db, {kACol});
  spec->RunTitle = "Masses by A";
  spec->SetOptionCount(3);
  spec->SetRealOption(0, 1e-6, npmmlmeans_texts::kMinimumMassOption, 1e-9, 0.01);
  // Set explicitly because the model's options page turns this on by default.
  spec->SetYesNoOption(1, false, npmmlmeans_texts::kAutoQuadratureOption);
  spec->SetRealOption(2, 0.05, npmmlmeans_texts::kMinimumInformationOption, 0.0, 2.0);
  // Far above the rounding of ln L, so the iteration count does not hang on last bits.
  spec->Convergence = 1e-8;
  AddReportingScale(*spec);
  NpMmlMeansModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  ExpectGolden(model.GetResultTable(), "np_by_a");
}

TEST(MmlShapeGolden, NonparametricMeansAllUnweighted) {
  auto db = MakeMeansDatabase();
  auto spec = MakeMeansSpec(*db, {});
  spec->WeightVariable = -1;
  spec->DesignFlags = ModelSpec::kDesignStrata | ModelSpec::kDesignCluster;
  spec->SetOptionCount(3);
  // A thousand times the minimum of the test by A (1e-3 against 1e-6), so points are excluded at
  // larger masses.
  spec->SetRealOption(0, 1e-3, npmmlmeans_texts::kMinimumMassOption, 1e-9, 0.01);
  spec->SetYesNoOption(1, false, npmmlmeans_texts::kAutoQuadratureOption);
  spec->SetRealOption(2, 0.05, npmmlmeans_texts::kMinimumInformationOption, 0.0, 2.0);
  spec->Convergence = 1e-8;
  NpMmlMeansModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  ExpectGolden(model.GetResultTable(), "np_all_unweighted");
}

TEST(MmlShapeGolden, GeneralizedParametricTableByBAndA) {
  auto db = MakeMeansDatabase();
  // Has to precede the run: of the six A by B cells, only the two with B = 2 keep valid records.
  KeepCategoriesOfB(*db, {2.0});
  auto spec = MakeMeansSpec(*db, {kBCol, kACol});
  spec->RunTitle = "Shapes by B and A";
  spec->Convergence = 1e-8;
  MmlGpTableModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  ExpectGolden(model.GetResultTable(), "gp_b2_by_a");
}

}  // namespace
}  // namespace qv
