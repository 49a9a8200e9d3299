#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "graphics/scene/GraphElementSet.h"
#include "procedures/graphs/CompositeMmlDensityPlot.h"
#include "procedures/graphs/CompositePosteriorModel.h"
#include "procedures/graphs/MmlDensityPlot.h"
#include "procedures/graphs/tests/DensityPlotFixture.h"

namespace qv {
namespace {

using namespace test;

// Weights 1 and 3, scales 10 and 20, locations 100 and 200: the composite scale is
// 1/4 10 + 3/4 20 = 17.5 and its location 1/4 100 + 3/4 200 = 175.
const Grid kLeft{33, -4.0, 8.0, 1, 1.0, 10.0, 100.0};
const Grid kRight{29, -3.5, 7.0, 2, 3.0, 20.0, 200.0};

// The names and values of every variable, to tell that a run changed none of them.
struct Snapshot {
  std::vector<std::string> names;
  std::vector<double> firstValues;
};
Snapshot Take(CEADDatabase& db) {
  Snapshot s;
  for (int i = 0; i < db.GetVariableCount(); ++i) {
    s.names.push_back(db.GetVariableName(i));
    s.firstValues.push_back(db.GetValue(0, i));
  }
  return s;
}

TEST(CompositePosteriorModel, WritesThePosteriorsUnderFreeNamesAndDropsThem) {
  auto db = LoadSmallComposite();
  // A variable with the first name is there already: it is left alone.
  const int kept = db->AddNewVariable("~0TMP", "kept", 'D', 0, true);
  ASSERT_GE(kept, 0);
  db->SetValue(0, kept, 42.0);
  std::vector<std::string> names;
  {
    auto spec = MakeSubtestGraphSpec(*db, {kLeft, kRight}, {"GRP"});
    CompositePosteriorModel model(std::move(spec), true);
    EXPECT_TRUE(model.HasNoPosteriorVariables());
    ASSERT_EQ(model.Run(), 0) << StatusOf(model);
    ASSERT_FALSE(model.HasNoPosteriorVariables());
    names.assign(model.GetPosteriorVariableNames().begin(), model.GetPosteriorVariableNames().end());
    EXPECT_EQ(names, (std::vector<std::string>{"~0TMP0", "~1TMP", "~2TMP"}));
    const std::array<int, 3> at = model.GetPosteriorVariables();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(at[static_cast<std::size_t>(i)], db->FindVariable(names[static_cast<std::size_t>(i)]));
    // The components' posteriors are gone; the composite's outlive the run.
    EXPECT_LT(db->FindVariable("~PSTM0"), 0);
    for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
      EXPECT_TRUE(std::isfinite(db->GetValue(r, at[0])));
      EXPECT_GT(db->GetValue(r, at[2]), 0.0);
      // The composite's posterior variance exceeds the error variance of its mean.
      EXPECT_LT(db->GetValue(r, at[1]), db->GetValue(r, at[2]));
    }
    model.DropPosteriorVariables();
    EXPECT_TRUE(model.HasNoPosteriorVariables());
    for (const std::string& name : names) EXPECT_LT(db->FindVariable(name), 0) << name;

    // Run again and leave it to the destructor.
    ASSERT_EQ(model.Run(), 0) << StatusOf(model);
    EXPECT_GE(db->FindVariable(model.GetPosteriorVariableNames()[2]), 0);
    names.assign(model.GetPosteriorVariableNames().begin(), model.GetPosteriorVariableNames().end());
  }
  for (const std::string& name : names) EXPECT_LT(db->FindVariable(name), 0) << name;
  EXPECT_EQ(db->FindVariable("~0TMP"), kept);
  EXPECT_EQ(db->GetValue(0, kept), 42.0);
}

TEST(CompositeMmlDensityPlot, DrawsTheCompositeOnItsScaleAndChangesNoVariable) {
  auto db = LoadSmallComposite();
  const int kept = db->AddNewVariable("~0TMP", "kept", 'D', 0, true);
  db->SetValue(0, kept, 42.0);
  const Snapshot before = Take(*db);
  CompositeMmlDensityPlot plot(MakeSubtestGraphSpec(*db, {kLeft, kRight}, {"GRP"}));
  SetPoints(plot, 41);
  ASSERT_EQ(plot.Run(), 0) << StatusOf(plot);
  EXPECT_FALSE(plot.IsFailed());
  const GraphModelSpec& spec = *plot.GetGraphSpec();
  EXPECT_EQ(spec.TypeCode, 32);
  EXPECT_EQ(spec.GetLongName(), "Section Density Plot (Composite MML)");
  EXPECT_EQ(spec.GetShortName(), "SectDens (Comp. MML)");
  EXPECT_EQ(plot.GetValueAxisTitle(), "Reading");

  // The grid of the first subtest, on the composite's scale.
  EXPECT_EQ(plot.GetGridMinimum(), -4.0);
  EXPECT_EQ(plot.GetGridRange(), 8.0);
  EXPECT_EQ(plot.GetPointValue(0), -4.0 * 17.5 + 175.0);
  EXPECT_EQ(plot.GetPointValue(40), 4.0 * 17.5 + 175.0);
  ASSERT_EQ(plot.GetGroupCount(), 2);
  for (int g = 0; g < 2; ++g) {
    double sum = 0.0;
    for (int i = 0; i < plot.GetPointCount(); ++i) {
      EXPECT_GE(plot.GetDensity(g, i), 0.0);
      sum += plot.GetDensity(g, i);
    }
    // No record of this fixture lacks its posterior: every group's weight is on the grid.
    EXPECT_NEAR(sum, 1.0, 1e-12) << g;
  }
  EXPECT_LT(plot.GetQuantile(0), plot.GetQuantile(1));
  EXPECT_LT(plot.GetQuantile(1), plot.GetQuantile(2));
  EXPECT_GT(plot.GetFigure()->GetElements()->GetCount(), 0);

  // The temporary variables are placeholders again; everything else is as it was.
  for (int i = 0; i < static_cast<int>(before.names.size()); ++i) {
    EXPECT_EQ(db->GetVariableName(i), before.names[static_cast<std::size_t>(i)]);
    EXPECT_EQ(db->GetValue(0, i), before.firstValues[static_cast<std::size_t>(i)]) << before.names[static_cast<std::size_t>(i)];
  }
  // Added since: the grids' columns, and the placeholders of the two components' three
  // posterior variables and of the three temporary variables.
  int placeholders = 0;
  for (int i = static_cast<int>(before.names.size()); i < db->GetVariableCount(); ++i) {
    const std::string name = db->GetVariableName(i);
    if (name == CMetadata::PlaceholderName('D')) {
      ++placeholders;
    } else {
      EXPECT_TRUE(name.rfind("~0", 0) == 0 || name.rfind("~1", 0) == 0) << name;
      EXPECT_EQ(name.find("TMP"), std::string::npos) << name;
    }
  }
  EXPECT_EQ(placeholders, 9);
}

TEST(CompositeMmlDensityPlot, TitlesACompositeOfSeveralTestsByItsSubtests) {
  auto db = LoadSmallComposite();
  auto spec = MakeSubtestGraphSpec(*db, {kLeft, kRight}, {"GRP"});
  CompositeMmlDensityPlot plot(std::move(spec));
  EXPECT_EQ(plot.GetValueAxisTitle(), "Reading");
  // A second test holding a copy of the subtest "Right".
  auto test = std::make_unique<CTest>();
  test->SetId(2);
  test->SetName("Writing");
  auto right = std::make_unique<CSubtest>(*db->FindSubtest(1, 2));
  right->SetTestId(2);
  test->SetSubtest(std::move(right));
  ASSERT_EQ(db->AddTest(test, false), 2);
  plot.GetGraphSpec()->Quadrecords[1].SetTestId(2);
  EXPECT_EQ(plot.GetValueAxisTitle(), "Composite: Reading, Left, Writing, Right");

  MmlDensityPlot mml(MakeSubtestGraphSpec(*db, {kRight}, {}));
  EXPECT_EQ(mml.GetValueAxisTitle(), "Reading, Right");
}

// The posterior hook of a composite that cannot write its variables.
class PosteriorsNotWritten : public CompositePosteriorModel {
 public:
  using CompositePosteriorModel::CompositePosteriorModel;

 protected:
  void BuildExtraResults() override {}
};

class PlotWithoutPosteriors : public CompositeMmlDensityPlot {
 public:
  using CompositeMmlDensityPlot::CompositeMmlDensityPlot;

 protected:
  void CreateInnerModel() override {
    inner_ = BuildOnSharedSpec<StatModel, std::unique_ptr<ModelSpec>>(*this, [this](std::unique_ptr<ModelSpec> s) {
      return std::make_unique<PosteriorsNotWritten>(std::move(s), true, &GetStatusBlock());
    });
  }
};

TEST(CompositeMmlDensityPlot, FailsWithAMessageWhenThePosteriorsAreNotThere) {
  auto db = LoadSmallComposite();
  PlotWithoutPosteriors plot(MakeSubtestGraphSpec(*db, {kLeft, kRight}, {"GRP"}));
  SetPoints(plot, 21);
  EXPECT_EQ(plot.Run(), 2);
  EXPECT_TRUE(plot.IsFailed());
  EXPECT_EQ(plot.GetRunState(), 1);
  EXPECT_EQ(StatusOf(plot), composite_density_texts::kNoPosteriors);
  EXPECT_EQ(plot.GetFigure()->GetElements()->GetCount(), 0);
}

// With no room left for new variables neither the grids nor the posteriors can be
// written: the run fails with the database's message and draws nothing.
TEST(CompositeMmlDensityPlot, FailsWithTheDatabasesMessageWhenTheDatasetIsFull) {
  auto db = LoadSmallComposite();
  int added = 0;
  while (db->AddNewVariable("FILL" + std::to_string(added), "", 'D', 0, true) >= 0) ++added;
  db->ClearLastError();
  ASSERT_GT(added, 0);
  CompositeMmlDensityPlot plot(MakeSubtestGraphSpec(*db, {kLeft, kRight}, {"GRP"}));
  EXPECT_NE(plot.Run(), 0);
  EXPECT_TRUE(plot.IsFailed());
  EXPECT_FALSE(StatusOf(plot).empty());
  EXPECT_EQ(plot.GetFigure()->GetElements()->GetCount(), 0);
  EXPECT_EQ(plot.GetGroupCount(), 0);
}

}  // namespace
}  // namespace qv
