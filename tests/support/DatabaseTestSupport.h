#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/database/RunMarkingSpec.h"
#include "data/items/Item.h"
#include "data/items/Quadrecord.h"
#include "data/language/ParseLog.h"
#include "data/store/BitVector.h"
#include "data/store/IndexList.h"
#include "data/store/ValueLabelFormat.h"
#include "data/store/Variable.h"
#include "tests/support/SpecTestSupport.h"

namespace qv::test {

// A run's specification as the database sees it, with every field open to the test.
class StandInSpec : public RunMarkingSpec {
 public:
  void AddGrid(int points, double minimum, double range, int testId, int subtestId) {
    grids.push_back(GridRecord(points, minimum, range, testId, subtestId));
  }

  const IndexList& MarkingModelVariables() const override { return model; }
  const IndexList& MarkingByVariables() const override { return by; }
  const IndexList& MarkingReplicateWeights() const override { return replicates; }
  int MarkingStrataVariable() const override { return strata; }
  int MarkingClusterVariable() const override { return cluster; }
  int MarkingWeightVariable() const override { return weight; }
  bool MarkingNoConstant() const override { return noConstant; }
  int MarkingTooFewCasesAction() const override { return tooFew; }
  int MarkingQuadrecordCount() const override { return static_cast<int>(grids.size()); }
  const CQuadrecord& MarkingQuadrecord(int i) const override { return grids.at(static_cast<std::size_t>(i)); }
  BitVector& MarkingValidMarks() override { return valid; }
  BitVector& MarkingFilterMarks() override { return filterMarks; }
  void MarkingSetSelectionText(std::string_view text) override { selection = text; }

  IndexList model, by, replicates;
  int strata = -1, cluster = -1, weight = -1;
  bool noConstant = false;
  int tooFew = 0;
  std::vector<CQuadrecord> grids;
  BitVector valid, filterMarks;
  std::string selection = "unset";
};

// The database of a dictionary file and the data file it names.
// The bytes the database saves to a ".qv" file: what tests compare to show that a
// refused or cancelled command left the dataset as it was.
inline std::vector<std::uint8_t> SavedBytes(CEADDatabase& db) {
  std::vector<std::uint8_t> bytes;
  SaveDataset(db, bytes);
  return bytes;
}

inline std::unique_ptr<CEADDatabase> LoadDictionaryDatabase(const std::filesystem::path& dictionary) {
  auto db = std::make_unique<CEADDatabase>();
  std::unique_ptr<ParseLog> log;
  EXPECT_EQ(db->ReadDictionary(dictionary, log), 1) << dictionary;
  EXPECT_TRUE(db->ReadDataFile()) << db->GetLastError();
  return db;
}

inline void AddTestWithSubtest(CEADDatabase& db, int testId, const std::string& testName,
                               int subtestId, const std::string& subtestName) {
  auto test = std::make_unique<CTest>();
  test->SetId(testId);
  test->SetName(testName);
  auto subtest = std::make_unique<CSubtest>();
  subtest->SetId(subtestId);
  subtest->SetTestId(testId);
  subtest->SetName(subtestName);
  test->SetSubtest(std::move(subtest));
  ASSERT_EQ(db.AddTest(test, false), testId);
}

// A database of 3PL items I1, I2, ... (a, b, c per item; D 1.7) on test 1, subtest 1,
// with one record per response pattern (127: no answer) and `reserve` bytes free.
inline std::unique_ptr<CEADDatabase> MakeItemDatabase(
    const std::vector<std::vector<int>>& patterns, int reserve,
    std::vector<std::array<double, 3>> params = {}) {
  auto db = std::make_unique<CEADDatabase>(reserve, "Items");
  const std::size_t n = patterns.empty() ? params.size() : patterns[0].size();
  if (params.empty()) params.assign(n, {1.0, 0.0, 0.0});
  AddTestWithSubtest(*db, 1, "READING", 1, "LITERARY");
  for (std::size_t k = 0; k < n; ++k) {
    auto it = std::make_unique<item3pl>(static_cast<float>(params[k][0]), static_cast<float>(params[k][1]),
                                        static_cast<float>(params[k][2]), 8, 1.7f);
    it->SetName(std::string("I").append(std::to_string(k + 1)));
    it->SetType('B');
    it->SetOnTest(1);
    it->SetOnSubtest(1);
    std::unique_ptr<CVariable> v = std::move(it);
    EXPECT_EQ(db->InsertVariable(v, true), static_cast<int>(k));
  }
  db->SetNewVariableReserve(reserve);
  db->AllocateRecords(db->GetAllocatedRecordLength(), static_cast<std::int64_t>(patterns.size()));
  for (std::size_t r = 0; r < patterns.size(); ++r) {
    for (std::size_t k = 0; k < n; ++k) {
      db->SetValueFromByte(static_cast<std::int64_t>(r), static_cast<int>(k),
                           static_cast<std::uint8_t>(patterns[r][k]));
    }
  }
  db->AddItemsToSubtests();
  return db;
}

// One variable of a fixture database: its name, label and storage type, and its value
// labels as an index into the formats the database is made with (-1: none).
struct FixtureVariable {
  std::string name{};
  std::string label{};
  char type = 'D';
  int format = -1;
};

// A value-label format of a fixture database: its name and its labelled values.
struct FixtureFormat {
  std::string name;
  std::vector<std::pair<double, std::string>> labels;
};

// A database called `name` of the given variables over `rows`, each row a value a
// variable in their order (DBL_MAX: missing; values past the last variable are left
// out), with `reserve` bytes a record free for variables added later. The formats are added first, in their order. A
// block budget (bytes) other than 0 cuts the record store into blocks of that size.
inline std::unique_ptr<CEADDatabase> MakeFixtureDatabase(std::string_view name,
                                                         const std::vector<FixtureVariable>& variables,
                                                         const std::vector<std::vector<double>>& rows, int reserve = 64,
                                                         const std::vector<FixtureFormat>& formats = {},
                                                         std::uint64_t blockBudget = 0) {
  auto db = std::make_unique<CEADDatabase>(reserve, name);
  for (const FixtureFormat& f : formats) {
    auto format = std::make_unique<ValueLabelFormat>(f.name);
    for (const auto& [value, label] : f.labels) format->SetLabel(value, label, true);
    db->AppendFormat(std::move(format));
  }
  for (const FixtureVariable& fv : variables) {
    auto v = std::make_unique<CVariable>();
    v->SetName(fv.name);
    v->SetLabel(fv.label);
    v->SetType(fv.type);
    v->SetFormatIndex(fv.format);
    EXPECT_GE(db->InsertVariable(v, true), 0) << fv.name;
  }
  if (blockBudget > 0) db->SetBlockBudget(blockBudget);
  db->AllocateRecords(db->SetNewVariableReserve(reserve), static_cast<std::int64_t>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t j = 0; j < std::min(variables.size(), rows[r].size()); ++j) {
      db->SetValue(static_cast<std::int64_t>(r), static_cast<int>(j), rows[r][j]);
    }
  }
  return db;
}

// Double variables of the given names and no labels.
inline std::vector<FixtureVariable> DoubleVariables(const std::vector<std::string>& names) {
  std::vector<FixtureVariable> variables;
  for (const std::string& name : names) variables.push_back({name});
  return variables;
}

// A database of double variables with the given rows (DBL_MAX: missing).
inline std::unique_ptr<CEADDatabase> MakeValueDatabase(const std::vector<std::string>& names,
                                                       const std::vector<std::vector<double>>& rows) {
  return MakeFixtureDatabase("Values", DoubleVariables(names), rows, 0);
}

}  // namespace qv::test
