#pragma once

// The assessment the test tree is tried on, shared by the tests of its rules and of its
// window.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/items/Item.h"
#include "data/items/Subtest.h"
#include "data/items/Test.h"

namespace qv::test {

// The scale factor of the fixture's items as they store it (a float).
inline const double kTreeItemScale = static_cast<double>(1.7f);

// The variables, by index.
namespace tree_variable {
inline constexpr int kSex = 0;
inline constexpr int kI1 = 1;
inline constexpr int kI2 = 2;
inline constexpr int kI3 = 3;
inline constexpr int kI4 = 4;
inline constexpr int kG1 = 5;
}  // namespace tree_variable

// A name of 70 characters, longer than a browser record holds.
inline std::string LongTestName() { return "Reading literacy and informational texts, grade four, national sample"; }

// Three tests:
//   test 1 "Reading": subtest 1 "Literary" with I1, I2, I3 (3PL, a 1, b 0, c 0, D 1.7)
//                     and subtest 2 "Informational" with I4 (a 1, b 0.5, c 0);
//   test 2 without a name: one subtest without a name, listing G1 (a 1, b 0, guessing
//                     -0.5, so that its information is not a number where D a (b - theta)
//                     passes 709, the largest argument of exp) and the index 99, which
//                     is no variable;
//   test 40 with LongTestName() and no subtests.
// Variables: SEX (user, byte), I1 to I4 and G1 (byte items), with three records whose
// answers to I1, I2, I3 are 1 0 0, 1 1 0 and 1 1 1; I4 is right and G1 wrong in all.
// `reserve` bytes a record are left for variables added later.
inline std::unique_ptr<CEADDatabase> MakeTreeDatabase(int reserve = 64) {
  auto db = std::make_unique<CEADDatabase>(reserve, "Tree");
  auto sex = std::make_unique<CVariable>();
  sex->SetName("SEX");
  sex->SetLabel("Sex of student");
  sex->SetType('B');
  std::unique_ptr<CVariable> owned = std::move(sex);
  EXPECT_EQ(db->InsertVariable(owned, true), tree_variable::kSex);
  struct ItemRow {
    const char* name;
    const char* label;
    float b, c;
    int test, subtest;
  };
  const std::vector<ItemRow> items = {
      {"I1", "Item one", 0.0f, 0.0f, 1, 1}, {"I2", "Item two", 0.0f, 0.0f, 1, 1}, {"I3", "", 0.0f, 0.0f, 1, 1},
      {"I4", "Item four", 0.5f, 0.0f, 1, 2}, {"G1", "Guessing below zero", 0.0f, -0.5f, 2, 1},
  };
  for (const ItemRow& row : items) {
    auto it = std::make_unique<item3pl>(1.0f, row.b, row.c, 8, 1.7f);
    it->SetName(row.name);
    it->SetLabel(row.label);
    it->SetType('B');
    it->SetOnTest(row.test);
    it->SetOnSubtest(row.subtest);
    owned = std::move(it);
    EXPECT_GE(db->InsertVariable(owned, true), 0) << row.name;
  }
  db->SetNewVariableReserve(reserve);
  const std::vector<std::vector<int>> answers = {{1, 1, 0, 0, 1, 0}, {1, 1, 1, 0, 1, 0}, {2, 1, 1, 1, 1, 0}};
  db->AllocateRecords(db->GetAllocatedRecordLength(), static_cast<std::int64_t>(answers.size()));
  for (std::size_t r = 0; r < answers.size(); ++r) {
    for (std::size_t j = 0; j < answers[r].size(); ++j) {
      db->SetValueFromByte(static_cast<std::int64_t>(r), static_cast<int>(j),
                           static_cast<std::uint8_t>(answers[r][j]));
    }
  }

  const auto subtest = [](int id, int testId, const char* name, std::vector<int> list) {
    auto s = std::make_unique<CSubtest>();
    s->SetId(id);
    s->SetTestId(testId);
    if (name != nullptr) s->SetName(name);
    for (const int index : list) s->AddItem(index);
    return s;
  };
  auto reading = std::make_unique<CTest>();
  reading->SetId(1);
  reading->SetName("Reading");
  reading->SetSubtest(subtest(1, 1, "Literary", {tree_variable::kI1, tree_variable::kI2, tree_variable::kI3}));
  reading->SetSubtest(subtest(2, 1, "Informational", {tree_variable::kI4}));
  auto unnamed = std::make_unique<CTest>();
  unnamed->SetId(2);
  unnamed->SetSubtest(subtest(1, 2, nullptr, {tree_variable::kG1, 99}));
  auto longName = std::make_unique<CTest>();
  longName->SetId(40);
  longName->SetName(LongTestName());
  for (std::unique_ptr<CTest>* test : {&reading, &unnamed, &longName}) {
    const int id = (*test)->GetId();
    EXPECT_EQ(db->AddTest(*test, false), id);
  }
  return db;
}

}  // namespace qv::test
