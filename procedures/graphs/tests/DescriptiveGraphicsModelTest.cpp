#include <algorithm>
#include <cfloat>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ParamInputSpec.h"
#include "procedures/graphs/DescriptiveGraphicsModel.h"
#include "tests/support/PlausibleValueFixture.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using namespace test;

std::string StatusOf(qvBaseModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

TEST(DescriptiveGraphicsModel, StartsWithItsNamesAndDescribesItsSheet) {
  auto db = MakePvDatabase();
  DescriptiveGraphicsModel model(MakePvSpec(*db, {kPvG}));
  const ModelSpec& spec = *model.GetModelSpec();
  EXPECT_EQ(spec.TypeCode, 28);
  EXPECT_EQ(spec.GetLongName(), "Descriptive Graphics");
  EXPECT_EQ(spec.GetShortName(), "Descr Gr.");
  EXPECT_TRUE(model.IsPlausibleValues());
  double lo = 0.0, hi = 0.0;
  model.GetValueRange(lo, hi);
  EXPECT_EQ(lo, 9999999.99);
  EXPECT_EQ(hi, -9999999.99);

  struct Case {
    bool plausibleValues;
    std::uint32_t dependentWord;
    const char* longName;
    const char* shortName;
  };
  for (const Case& c : {Case{true, 269, "Section Density Plot (PV)", "Sect. Dens. (PV)"},
                        Case{false, 139, "Section Density Plot", "Sect. Dens."}}) {
    model.SetPlausibleValues(c.plausibleValues);
    ParamInputSpec launch;
    model.GetParamInputSpec(launch);
    EXPECT_EQ(launch.IndependentList, 13u);
    EXPECT_EQ(launch.DependentList, c.dependentWord);
    EXPECT_EQ(launch.DesignLists, 1u);
    EXPECT_EQ(launch.OptimizationSettings, 0u);
    EXPECT_EQ(spec.GetLongName(), c.longName);
    EXPECT_EQ(spec.GetShortName(), c.shortName);
  }
}

// The group weights and the value range, worked from the sample's rows.
TEST(DescriptiveGraphicsModel, TalliesTheGroupsAndFindsTheRangeOfThePlottedValues) {
  auto db = MakePvDatabase();
  DescriptiveGraphicsModel model(MakePvSpec(*db, {kPvG, kPvH}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 28);
  EXPECT_EQ(model.GetPlottedCount(), 5);
  EXPECT_EQ(model.GetClassificationCount(), 2);

  const auto rows = LoadPvReference("sample.txt");
  std::map<std::pair<double, double>, std::pair<int, double>> groups;
  double lo = DBL_MAX, hi = -DBL_MAX;
  for (const auto& row : rows) {
    auto& cell = groups[{row[kPvG], row[kPvH]}];
    cell.first += 1;
    cell.second += row[kPvWeight];
    for (int v = kPvFirst; v < kPvFirst + kPvCount; ++v) {
      lo = std::min(lo, row[static_cast<std::size_t>(v)]);
      hi = std::max(hi, row[static_cast<std::size_t>(v)]);
    }
  }
  double min = 0.0, max = 0.0;
  model.GetValueRange(min, max);
  EXPECT_EQ(min, lo);
  EXPECT_EQ(max, hi);

  Varcoder* tally = model.GetGroupTally();
  ASSERT_NE(tally, nullptr);
  ASSERT_EQ(tally->CellCount(), static_cast<int>(groups.size()));
  int c = 0;
  for (const auto& [key, cell] : groups) {  // ascending keys, as the tally's cells
    double k[2];
    tally->GetCellKey(c, k);
    EXPECT_EQ(k[0], key.first);
    EXPECT_EQ(k[1], key.second);
    EXPECT_EQ(tally->CellFrequency(c), cell.first);
    QV_EXPECT_NEAR(tally->CellWeight(c), cell.second, tol::kLinearAlgebra);
    ++c;
  }
}

TEST(DescriptiveGraphicsModel, WithoutWeightOrClassificationEachRecordCountsOnceInOneGroup) {
  auto db = MakePvDatabase();
  auto spec = MakePvSpec(*db, {}, {kPvFirst});
  spec->WeightVariable = -1;
  spec->DesignFlags = 0;
  DescriptiveGraphicsModel model(std::move(spec));
  model.SetPlausibleValues(false);
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  Varcoder* tally = model.GetGroupTally();
  ASSERT_NE(tally, nullptr);
  EXPECT_EQ(tally->CellCount(), 1);
  const auto rows = LoadPvReference("sample.txt");
  EXPECT_EQ(tally->CellFrequency(0), static_cast<int>(rows.size()));
  EXPECT_EQ(tally->CellWeight(0), static_cast<double>(rows.size()));
}

// A record with a missing plotted value, or with no weight, is not valid: it enters
// neither the tally nor the range.
TEST(DescriptiveGraphicsModel, LeavesOutRecordsThatAreNotValid) {
  auto db = MakePvDatabase();
  const auto rows = LoadPvReference("sample.txt");
  // Record 0 holds the largest PV2 of the sample after this; record 1 the smallest PV1.
  db->SetValue(0, kPvFirst + 1, 1000.0);
  db->SetValue(0, kPvFirst + 2, DBL_MAX);
  db->SetValue(1, kPvFirst, -1000.0);
  db->SetValue(1, kPvWeight, 0.0);
  DescriptiveGraphicsModel model(MakePvSpec(*db, {}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  double min = 0.0, max = 0.0;
  model.GetValueRange(min, max);
  EXPECT_LT(max, 1000.0);
  EXPECT_GT(min, -1000.0);
  EXPECT_EQ(model.GetGroupTally()->CellFrequency(0), static_cast<int>(rows.size()) - 2);
}

TEST(DescriptiveGraphicsModel, FailsWhenNoRecordIsValid) {
  auto db = MakePvDatabase();
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, kPvWeight, 0.0);
  DescriptiveGraphicsModel model(MakePvSpec(*db, {kPvG}));
  EXPECT_NE(model.Run(), 0);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_EQ(StatusOf(model), "There are no valid observations!");
}

}  // namespace
}  // namespace qv
