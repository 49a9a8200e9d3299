#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/store/BitVector.h"
#include "latentcal/model/IRTItemSpec.h"
#include "latentcal/model/IRTTestSpec.h"
#include "latentcal/model/tests/ItemDatabase.h"
#include "latentcal/model/tests/ItemTestSupport.h"
#include "numerics/Exceptions.h"
#include "numerics/Table.h"

namespace qv {
namespace {

using test::kQ1;
using test::kQ2;
using test::kQ3;

std::unique_ptr<IRTItemSpec> NamedItem(const char* name, int index) {
  auto item = std::make_unique<IRTItemSpec>();
  item->SetName(name);
  item->SetVariableIndex(index);
  return item;
}

TEST(ItemRecord, CategoriesAndTheCodeMap) {
  auto db = test::MakeCalibrationDatabase();
  struct Case {
    int variable;
    int categories;
    std::vector<int> codes;
    std::vector<int> map;
  };
  const std::vector<Case> cases = {
      {kQ1, 2, {0, 1, 8, 9}, {0, 1, 8, 9}},
      {kQ2, 3, {0, 1, 2, 9}, {0, 1, 2, 9}},
      {kQ3, 1, {0, 9}, {0, 9}},
  };
  for (const Case& c : cases) {
    IRTItemSpec item;
    item.SetVariableIndex(c.variable);
    EXPECT_EQ(item.CountCategories(*db), c.categories);
    std::vector<int> codes, map;
    for (int i = 0; i < item.GetCodeCount(); ++i) {
      codes.push_back(item.GetCode(i));
      map.push_back(item.GetMappedCategory(i));
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(map, c.map);
  }
  // Weighted counts of the codes are record counts (the tally weighs each record 1).
  IRTItemSpec q1;
  q1.SetVariableIndex(kQ1);
  q1.CountCategories(*db);
  EXPECT_EQ(q1.CategoryWeight(1), 2.0);
  EXPECT_EQ(q1.CategoryWeight(8), 1.0);
}

TEST(ItemRecord, TheSpecificationAddsItemsWithTwoOrMoreCategories) {
  auto db = test::MakeCalibrationDatabase();
  IRTTestSpec spec(db.get());
  EXPECT_EQ(spec.AddItem(NamedItem("Q3", kQ3), false), -1);
  EXPECT_EQ(spec.AddItem(NamedItem("Q1", kQ1), false), 0);
  EXPECT_EQ(spec.AddItem(NamedItem("Q2", kQ2), false), 1);
  EXPECT_EQ(spec.AddItem(NamedItem("Q1", kQ1), true), 2);
  EXPECT_EQ(spec.AddItem(NamedItem("Q2", kQ2), true), 3);
  std::vector<std::string> models;
  for (int i = 0; i < spec.GetItemCount(); ++i) models.push_back(spec.GetItems().At(i)->GetModelName());
  EXPECT_EQ(models, (std::vector<std::string>{"3PL", "PCL", "3PN", "GRN"}));
  // Each item has one prior per parameter and the specification's codes and options.
  const IRTItemSpec& pcl = *spec.GetItems().At(1);
  EXPECT_EQ(pcl.GetParameterCount(), 3);
  EXPECT_EQ(pcl.GetPriors().GetCount(), 3);
  EXPECT_EQ(pcl.GetResponseOptions(), 4);
  EXPECT_EQ(spec.FindItem("q2"), spec.GetItems().At(1));
  EXPECT_EQ(spec.CountFreeParameters(2), 2 + 3 + 3 + 3 + 3);
}

// Which category a response counts as, by the omitted-response treatment, the number of
// options and the category count; "throws" for codes that no mark lets through.
TEST(ItemRecord, OmittedResponseRules) {
  struct Case {
    int treatment;
    int r;
    int categories;
    int code;
    int expected;  // -1: throws
  };
  const std::vector<Case> cases = {
      {0, 4, 2, 8, 8}, {0, 0, 2, 8, 0}, {0, 4, 3, 8, 0}, {1, 4, 2, 8, 0},  {2, 4, 2, 8, -1},
      {0, 4, 2, 9, -1}, {0, 4, 2, 1, 1}, {2, 4, 2, 0, 0}, {0, 4, 2, 5, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.treatment) + "/" + std::to_string(c.r) + "/" + std::to_string(c.categories) +
                 " code " + std::to_string(c.code));
    IRTItemSpec item;
    item.SetOmittedTreatment(c.treatment);
    item.SetResponseOptions(c.r);
    std::vector<int> codes;
    for (int k = 0; k < c.categories; ++k) codes.push_back(k);
    codes.push_back(8);
    codes.push_back(9);
    item.SetObservedCodes(codes, std::vector<double>(codes.size(), 1.0));
    if (c.expected < 0) {
      try {
        item.CategoryOfCode(c.code);
        FAIL();
      } catch (const QvException& e) {
        EXPECT_STREQ(e.what(), "IRTSpec trying to read a bad code.  Mark is wrong.");
      }
    } else {
      EXPECT_EQ(item.CategoryOfCode(c.code), c.expected);
    }
  }
}

TEST(ItemRecord, ValidRecordsAndExpectedCounts) {
  auto db = test::MakeCalibrationDatabase();
  IRTItemSpec item;
  item.SetVariableIndex(kQ1);
  item.SetResponseOptions(4);
  item.CountCategories(*db);
  const BitVector none;
  item.MarkValidRecords(*db, none, true);
  std::vector<bool> marks;
  for (int r = 0; r < 6; ++r) marks.push_back(item.GetRecordMarks().Test(static_cast<std::size_t>(r)));
  EXPECT_EQ(marks, (std::vector<bool>{true, true, true, false, true, false}));
  item.MarkValidRecords(*db, none, false);
  EXPECT_EQ(item.CountMarkedRecords(), 3u);
  // Outer marks narrow the records.
  BitVector outer;
  outer.SetSize(6);
  outer.Set(0, true);
  outer.Set(2, true);
  item.MarkValidRecords(*db, outer, true);
  EXPECT_EQ(item.CountMarkedRecords(), 2u);
  EXPECT_EQ(item.GetCategoryOfCode(3, *db, true), IRTItemSpec::kInvalidCode);

  item.MarkValidRecords(*db, none, true);
  const CQuadrecord grid = test::CalibrationGrid();
  item.AllocateExpectedCounts({0.0, 0.0, 0.0}, 3);
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) item.AccumulateExpectedCounts(*db, grid, test::kWeight, r);
  // By hand: record 0 (category 0, w 1), records 1 and 4 (category 1, w 2 and 1.5),
  // record 2 (omitted, w 0.5: a quarter to category 1, the rest to category 0).
  const double expected[3][2] = {
      {1.0 * 0.2 + 0.5 * 0.6 * 0.75, 2.0 * 0.1 + 1.5 * 0.0 + 0.5 * 0.6 * 0.25},
      {1.0 * 0.5 + 0.5 * 0.3 * 0.75, 2.0 * 0.3 + 1.5 * 0.2 + 0.5 * 0.3 * 0.25},
      {1.0 * 0.3 + 0.5 * 0.1 * 0.75, 2.0 * 0.6 + 1.5 * 0.8 + 0.5 * 0.1 * 0.25},
  };
  for (int q = 0; q < 3; ++q) {
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(item.ExpectedCount(q, k), expected[q][k], 1e-15) << q << " " << k;
  }
  item.ClearExpectedCounts();
  EXPECT_EQ(item.ExpectedCount(2, 1), 0.0);
}

TEST(ItemRecord, SequentialCodesAfterARecode) {
  struct Case {
    std::vector<std::uint8_t> map;
    bool ok;
    int categories;
  };
  const std::vector<Case> cases = {
      {{0, 1, 2, 9}, true, 3}, {{0, 2, 9}, false, 0}, {{1, 0, 8, 9}, true, 2},
      {{0, 0, 9}, false, 1},   {{0, 1, 1, 9}, true, 2},
  };
  for (const Case& c : cases) {
    IRTItemSpec item;
    std::vector<int> codes;
    for (std::size_t i = 0; i < c.map.size(); ++i) codes.push_back(static_cast<int>(i));
    item.SetObservedCodes(codes, std::vector<double>(codes.size(), 1.0));
    item.GetCategoryMap() = c.map;
    EXPECT_EQ(item.CheckSequentialCodes(), c.ok);
    if (c.categories > 0) {
      EXPECT_EQ(item.GetCategoryCount(), c.categories);
    }
  }
}

TEST(ItemRecord, ConvergenceOfTheItemMaximisation) {
  struct Case {
    int iterations;
    double change;         // of the objective in the last iteration
    double largestChange;  // of the parameter in the last iteration
    double criterion;
    bool converged;
  };
  const std::vector<Case> cases = {
      {0, 0.0, 0.0, 1e9, false},     {2, 1e-6, 1e-6, 1e-4, true},  {2, -1e-9, 1e-6, 1e-4, false},
      {3, 1e-3, 1e-6, 1e-4, false},  {3, 1e-6, 1e-3, 1e-4, false}, {2, 0.0, 0.0, 1e-4, true},
      {50, -5.0, 5.0, 1e-4, true},   {49, -5.0, 5.0, 1e-4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iterations);
    IRTItemSpec item;
    item.GetPriors().Append(std::make_unique<IRTPriorSpec>());
    item.SetParameterCount(1);
    item.SetUpParameterSet();
    item.ResetIterationState();
    for (int i = 0; i < c.iterations; ++i) {
      const bool last = i == c.iterations - 1;
      item.SaveIterationStart();
      if (last) item.GetParameters().SetValue(0, item.GetParameters().GetValue(0) + c.largestChange);
      item.RecordIteration(last ? 100.0 + c.change : 100.0);
    }
    EXPECT_EQ(item.IsConverged(c.criterion, c.criterion), c.converged);
  }
}

// The free parameters of an item named in a table and printed in a line.
TEST(ItemRecord, FreeParametersNamedAndPrinted) {
  auto item = test::MakeModelItem(IRTItemSpec::kModel3PL, {1.25, -0.5, 0.0});
  item->SetName("Q1");
  item->GetPrior(2)->SetFixed(true);
  item->SetUpParameterSet();
  EXPECT_EQ(item->FormatFreeEstimates(), "    1.250000    -0.500000 ");
  Table table(1, 2);
  EXPECT_EQ(item->FillParameterNames(table, 3), 5);
  EXPECT_EQ(table.GetRow(3).GetCell(0)->GetText(), "Q1");
  EXPECT_EQ(table.GetRow(3).GetCell(1)->GetText(), "Slope Parameter (a)");
  EXPECT_EQ(table.GetRow(4).GetCell(1)->GetText(), "Location Parameter (b)");
}

}  // namespace
}  // namespace qv
