#include "ui/rules/data/DataSetExtractionRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/items/Item.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

using Record = BrowserItemRecord;

// ID, WT (weight), SEX, RW1 and RW2 (replicate weights), then the items I1 and I2 of subtest
// 1 "ALG" and I3 and I4 of subtest 2 "GEO", both of test 3 "MATH".
std::unique_ptr<CEADDatabase> MakeSelectionDatabase() {
  auto db = std::make_unique<CEADDatabase>(0, "Selection");
  test::AddTestWithSubtest(*db, 3, "MATH", 1, "ALG");
  auto geo = std::make_unique<CSubtest>();
  geo->SetId(2);
  geo->SetTestId(3);
  geo->SetName("GEO");
  db->FindTest(3)->SetSubtest(std::move(geo));
  const struct {
    const char* name;
    std::uint8_t design;
  } plain[] = {{"ID", 0}, {"WT", design_flags::kWeight}, {"SEX", 0},
               {"RW1", design_flags::kReplicateWeight}, {"RW2", design_flags::kReplicateWeight}};
  for (const auto& p : plain) {
    auto v = std::make_unique<CVariable>();
    v->SetName(p.name);
    v->SetLabel(std::string("Label of ") + p.name);
    v->SetType('D');
    v->SetDesignFlags(p.design);
    EXPECT_GE(db->InsertVariable(v, true), 0);
  }
  for (int k = 1; k <= 4; ++k) {
    auto it = std::make_unique<item3pl>(1.0f, 0.0f, 0.0f, 8, 1.7f);
    it->SetName("I" + std::to_string(k));
    it->SetType('B');
    it->SetOnTest(3);
    it->SetOnSubtest(k <= 2 ? 1 : 2);
    std::unique_ptr<CVariable> v = std::move(it);
    EXPECT_GE(db->InsertVariable(v, true), 0);
  }
  db->AddItemsToSubtests();
  return db;
}

// The packed id the browser gives a test (subtest 0) or subtest: test id times 32768 plus
// the subtest id.
Record TestRecord(int testId, int subtestId, const std::string& name) {
  return Record{subtestId == 0 ? Record::kTest : Record::kSubtest, testId * 32768 + subtestId, subtestId, name};
}

std::vector<std::string> Names(const VariableListRules& list) {
  std::vector<std::string> names;
  for (int row = 0; row < list.RowCount(); ++row) names.emplace_back(list.Text(row, VariableListRules::kNameColumn));
  return names;
}

struct Selection {
  test::ShellPrompter prompter;
  std::unique_ptr<CEADDatabase> db = MakeSelectionDatabase();
  DataSetExtractionRules rules{prompter};
  Selection() { rules.SetSourceDatabase(db.get()); }
};

TEST(DataSetExtraction, StartsWithTheDesignVariablesInOrder) {
  Selection s;
  EXPECT_EQ(Names(s.rules.Variables()), (std::vector<std::string>{"WT", "RW1", "RW2"}));
  EXPECT_EQ(s.rules.GetSelectedVariables(), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(s.rules.Tests().RowCount(), 0);
  // The rows show what the browser shows: the label, the kind's picture.
  EXPECT_EQ(s.rules.Variables().Text(0, VariableListRules::kDescriptionColumn), "Label of WT");
  EXPECT_EQ(s.rules.Variables().RowAt(0).image, browser_image::kDesign);
  EXPECT_TRUE(s.prompter.messages.empty());
  // The lists' columns are those of the window.
  EXPECT_EQ(s.rules.Variables().ColumnCount(), 4);
  EXPECT_EQ(s.rules.Tests().ColumnCount(), 1);
  EXPECT_EQ(s.rules.Tests().ColumnTitle(0), "Test/Subtest Name");
}

struct DropCase {
  const char* name;
  std::vector<Record> drops;
  std::vector<std::string> variables;  // after the design variables
  std::vector<std::string> tests;
  std::vector<std::string> messages;
  // The subtests of a whole test come in the test's own order, which the names do not fix.
  bool anyOrder = false;
};

void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

class Drops : public ::testing::TestWithParam<DropCase> {};

TEST_P(Drops, ChooseVariablesOncePerName) {
  const DropCase& c = GetParam();
  Selection s;
  s.rules.ItemsDropped(c.drops);
  std::vector<std::string> expected{"WT", "RW1", "RW2"};
  expected.insert(expected.end(), c.variables.begin(), c.variables.end());
  std::vector<std::string> names = Names(s.rules.Variables());
  if (c.anyOrder) {
    std::sort(names.begin() + 3, names.end());
    std::sort(expected.begin() + 3, expected.end());
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(Names(s.rules.Tests()), c.tests);
  expected = Names(s.rules.Variables());
  EXPECT_EQ(s.prompter.messages, c.messages);
  // Each chosen row carries its variable's index.
  for (int row = 0; row < s.rules.Variables().RowCount(); ++row) {
    EXPECT_EQ(s.db->GetVariableName(s.rules.GetSelectedVariables()[static_cast<std::size_t>(row)]), expected[static_cast<std::size_t>(row)]);
  }
}

const Record kSex{Record::kUserVariable, 2, 0, "SEX"};
const Record kId{Record::kUserVariable, 0, 0, "ID"};

INSTANTIATE_TEST_SUITE_P(
    Cases, Drops,
    ::testing::Values(
        DropCase{"OneVariable", {kSex}, {"SEX"}, {}, {}},
        DropCase{"SameVariableTwice", {kSex, kId, kSex}, {"SEX", "ID"}, {}, {}},
        DropCase{"DesignVariableAgain", {Record{Record::kDesignVariable, 1, 0, "WT"}}, {}, {}, {}},
        DropCase{"ItemOfTheTestTree", {Record{Record::kItemVariable, 7, 0, "I3   Label of I3"}}, {"I3"}, {}, {}},
        DropCase{"WholeTestTakesEverySubtest", {TestRecord(3, 0, "MATH")}, {"I1", "I2", "I3", "I4"}, {"MATH"}, {}, true},
        DropCase{"SubtestTakesItsOwnItems", {TestRecord(3, 2, "GEO")}, {"I3", "I4"}, {"GEO"}, {}},
        DropCase{"TestThenItsSubtest",
                 {TestRecord(3, 0, "MATH"), TestRecord(3, 1, "ALG"), TestRecord(3, 0, "MATH")},
                 {"I1", "I2", "I3", "I4"},
                 {"MATH", "ALG"},
                 {},
                 true},
        DropCase{"IndexWithoutVariable", {Record{Record::kUserVariable, 99, 0, "X"}}, {}, {}, {"Variable not found"}},
        // An item dragged from another dataset names another variable at its index.
        DropCase{"IndexOfAnotherName", {Record{Record::kUserVariable, 2, 0, "AGE"}}, {}, {}, {"Variable not found"}},
        DropCase{"NamePrefixIsNotTheName", {Record{Record::kUserVariable, 2, 0, "SEXX"}}, {}, {}, {"Variable not found"}},
        DropCase{"UnknownTest", {TestRecord(4, 0, "X"), kSex}, {"SEX"}, {}, {"Test not found"}},
        DropCase{"UnknownSubtest", {TestRecord(3, 9, "X")}, {}, {}, {"Subtest not found"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The Delete key takes rows out of the list only; what is chosen follows the list.
TEST(DataSetExtraction, DeleteTakesRowsOutOfTheListOnly) {
  Selection s;
  s.rules.ItemsDropped(std::vector<Record>{kSex, kId});
  const int variableCount = s.db->GetVariableCount();
  s.rules.Variables().DeleteSelected(std::vector<int>{0, 3});
  EXPECT_EQ(Names(s.rules.Variables()), (std::vector<std::string>{"RW1", "RW2", "ID"}));
  EXPECT_EQ(s.rules.GetSelectedVariables(), (std::vector<int>{3, 4, 0}));
  EXPECT_EQ(s.db->GetVariableCount(), variableCount);
  EXPECT_EQ(s.db->FindVariable("WT"), 1);
  EXPECT_EQ(s.db->FindVariable("SEX"), 2);
  EXPECT_TRUE(s.prompter.questions.empty());
  EXPECT_TRUE(s.prompter.messages.empty());
}

// A variable dropped from the dataset while it is chosen is not exported as its placeholder.
TEST(DataSetExtraction, VariableDroppedFromTheDatasetIsNoLongerChosen) {
  Selection s;
  s.rules.ItemDropped(kSex);
  ASSERT_EQ(s.rules.GetSelectedVariables(), (std::vector<int>{1, 3, 4, 2}));
  s.db->DropVariable("SEX");
  EXPECT_EQ(s.rules.GetSelectedVariables(), (std::vector<int>{1, 3, 4}));
}

TEST(DataSetExtraction, TakingTheSourceForgetsIt) {
  Selection s;
  EXPECT_EQ(s.rules.TakeSourceDatabase(), s.db.get());
  EXPECT_EQ(s.rules.SourceDatabase(), nullptr);
  s.rules.ItemDropped(kSex);
  EXPECT_EQ(s.prompter.messages, std::vector<std::string>{"Variable not found"});
}

}  // namespace
}  // namespace qv
