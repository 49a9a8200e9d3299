#pragma once

// What the density plot tests share: graph specifications on the plausible-value sample
// and on the composite fixture, and the reference files of
// tests/reference/density_plots_reference.R.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "graphics/charts/GraphModelSpec.h"
#include "procedures/graphs/CSectionDensityPlot.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/PlausibleValueFixture.h"
#include "tests/support/SpecTestSupport.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv::test {

// Densities are sums of a few hundred terms: they agree with R's to rounding.
inline constexpr Tolerance kDensity{1e-10, 1e-13};

// A plot's result as the reference script writes it: line 1 (what it says), the three
// quartiles, then one row of densities per group.
struct DensityReference {
  std::vector<double> first;
  std::vector<double> quartiles;
  std::vector<std::vector<double>> density;
};

inline DensityReference LoadDensityReference(const std::string& name) {
  const auto table = ReadReferenceTable(TestDataPath("procedures/density-plots/" + name));
  DensityReference ref;
  ref.first = table.at(0);
  ref.quartiles = table.at(1);
  for (std::size_t i = 2; i < table.size(); ++i) ref.density.push_back(table[i]);
  return ref;
}

// A graph specification with the plausible-value sample's design: the dependents, then
// the classification variables.
inline std::unique_ptr<GraphModelSpec> MakePvGraphSpec(CEADDatabase& db, const std::vector<int>& dependents,
                                                       const std::vector<int>& classification) {
  auto spec = std::make_unique<GraphModelSpec>(&db);
  for (int v : dependents) spec->ModelVariables.Add(v);
  for (int v : classification) spec->ModelVariables.Add(v);
  spec->DependentCount = static_cast<int>(dependents.size());
  SetFullDesign(*spec, kPvStratum, kPvPsu, kPvWeight);
  return spec;
}

// The composite fixture: test "Reading" with the subtests "Left" (1) and "Right" (2).
inline std::unique_ptr<CEADDatabase> LoadSmallComposite() {
  return LoadDictionaryDatabase(TestDataPath("procedures/mml-correlation/small.dct"));
}

struct Grid {
  int points;
  double minimum;
  double range;
  int subtest;
  double weight;
  double scale;
  double location;
};

// A graph specification of subtests (each with its grid, weight and reporting scale) by
// the classification variables, MML-tight.
inline std::unique_ptr<GraphModelSpec> MakeSubtestGraphSpec(CEADDatabase& db, const std::vector<Grid>& grids,
                                                            const std::vector<std::string>& classification) {
  auto spec = std::make_unique<GraphModelSpec>(&db);
  for (const std::string& v : classification) spec->ModelVariables.Add(db.FindVariable(v));
  spec->NoConstant = 1;
  for (const Grid& g : grids) {
    CQuadrecord q = GridRecord(g.points, g.minimum, g.range, 1, g.subtest);
    q.SetWeight(g.weight);
    spec->Quadrecords.push_back(q);
    CSubtestSettings settings;
    settings.testId = 1;
    settings.subtestId = g.subtest;
    settings.scale = g.scale;
    settings.location = g.location;
    spec->SubtestSettings.push_back(settings);
  }
  spec->Convergence = 1e-12;
  spec->MaxIterations = 2000;
  return spec;
}

inline std::string StatusOf(qvBaseModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

inline void SetPoints(CSectionDensityPlot& plot, int n) {
  plot.GetGraphSpec()->GetOption(density_plot_texts::kPointsOption).SetInt(n);
}

inline void ExpectDensities(const CSectionDensityPlot& plot, const std::vector<std::vector<double>>& expected,
                            Tolerance t) {
  ASSERT_EQ(plot.GetGroupCount(), static_cast<int>(expected.size()));
  for (int g = 0; g < plot.GetGroupCount(); ++g) {
    ASSERT_EQ(plot.GetPointCount(), static_cast<int>(expected[static_cast<std::size_t>(g)].size()));
    for (int i = 0; i < plot.GetPointCount(); ++i) {
      SCOPED_TRACE(testing::Message() << "group " << g << ", point " << i);
      QV_EXPECT_NEAR(plot.GetDensity(g, i), expected[static_cast<std::size_t>(g)][static_cast<std::size_t>(i)], t);
    }
  }
}

}  // namespace qv::test
