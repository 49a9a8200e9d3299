#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/store/Variable.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/rules/data/ReplicateWeightsRules.h"

namespace qv {
namespace {

using Rules = ReplicateWeightsRules;
using Entry = Rules::Entry;

// W (the full-sample weight, flag 0x02), three replicate weights R1..R3 (0x10 and the
// given method bit), R4 and X with no design role.
std::unique_ptr<CEADDatabase> MakeDesign(std::uint8_t replicateFlags) {
  auto db = test::MakeFixtureDatabase("Replicates", {{"W"}, {"R1"}, {"R2"}, {"R3"}, {"R4"}, {"X"}},
                                      {{1, 1, 1, 1, 1, 5}, {2, 2, 0, 2, 2, 6}});
  db->GetVariable(0)->SetDesignFlags(design_flags::kWeight);
  for (int i = 1; i <= 3; ++i) db->GetVariable(i)->SetDesignFlags(replicateFlags);
  return db;
}

std::vector<std::uint8_t> FlagsOf(CEADDatabase& db) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < db.GetVariableCount(); ++i) out.push_back(db.GetVariable(i)->GetDesignFlags());
  return out;
}

TEST(ReplicateWeightsRules, TheMethodIsReadFromTheFlags) {
  struct Case {
    std::uint8_t flags;
    Rules::Method method;
  };
  const std::vector<Case> cases = {{0x10, Rules::kJk2}, {0x30, Rules::kJk1}, {0x50, Rules::kBrr}, {0x90, Rules::kFay},
                                   // FAY outranks BRR, which outranks JK1.
                                   {0xF0, Rules::kFay}, {0x70, Rules::kBrr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.flags});
    EXPECT_EQ(Rules::MethodOfFlags(c.flags), c.method);
    auto db = MakeDesign(c.flags);
    test::ShellPrompter prompter;
    Rules rules(*db, prompter);
    EXPECT_EQ(rules.GetMethod(), c.method);
  }
  EXPECT_EQ(Rules::FlagsOfMethod(Rules::kJk2), 0x10);
  EXPECT_EQ(Rules::FlagsOfMethod(Rules::kJk1), 0x30);
  EXPECT_EQ(Rules::FlagsOfMethod(Rules::kBrr), 0x50);
  EXPECT_EQ(Rules::FlagsOfMethod(Rules::kFay), 0x90);
}

TEST(ReplicateWeightsRules, OpensOnTheDatasetsReplicateWeights) {
  auto db = MakeDesign(0x90);
  test::ShellPrompter prompter;
  Rules rules(*db, prompter);
  EXPECT_EQ(rules.GetMethod(), Rules::kFay);
  EXPECT_EQ(rules.Entries(), (std::vector<Entry>{{"R1", 1}, {"R2", 2}, {"R3", 3}}));
  EXPECT_EQ(rules.CountText(), "3 Replicate weights selected.");

  auto none = test::MakeFixtureDatabase("None", {{"A"}, {"B"}}, {{1, 2}});
  Rules empty(*none, prompter);
  EXPECT_EQ(empty.GetMethod(), Rules::kJk2);
  EXPECT_TRUE(empty.Entries().empty());
  EXPECT_EQ(empty.CountText(), "0 Replicate weights selected.");
}

TEST(ReplicateWeightsRules, DropsAddKnownVariablesOnce) {
  auto db = MakeDesign(0x10);
  test::ShellPrompter prompter;
  Rules rules(*db, prompter);
  EXPECT_TRUE(rules.Drop("R4"));
  EXPECT_FALSE(rules.Drop("R4"));
  EXPECT_FALSE(rules.Drop("R1"));
  EXPECT_TRUE(prompter.messages.empty());
  // Names are the dataset's own, letter for letter.
  EXPECT_FALSE(rules.Drop("r1"));
  EXPECT_FALSE(rules.Drop("NOSUCH"));
  EXPECT_EQ(prompter.messages, (std::vector<std::string>{"Variable not found", "Variable not found"}));
  EXPECT_EQ(rules.Entries(), (std::vector<Entry>{{"R1", 1}, {"R2", 2}, {"R3", 3}, {"R4", 4}}));
  EXPECT_EQ(rules.CountText(), "4 Replicate weights selected.");
  rules.Remove(1);
  rules.Remove(7);
  EXPECT_EQ(rules.Entries(), (std::vector<Entry>{{"R1", 1}, {"R3", 3}, {"R4", 4}}));
  EXPECT_EQ(rules.CountText(), "3 Replicate weights selected.");
}

// OK writes the flags of the method to every listed variable; a former replicate weight
// no longer listed loses its whole design-flag byte, and other design roles stay.
TEST(ReplicateWeightsRules, OkRewritesTheFlags) {
  struct Case {
    const char* what;
    std::vector<int> removeRows;  // taken out, last first
    std::vector<std::string> drops;
    int method;
    std::vector<std::uint8_t> flags;  // W R1 R2 R3 R4 X
  };
  const std::vector<Case> cases = {
      {"BRR on the three", {}, {}, Rules::kBrr, {0x02, 0x50, 0x50, 0x50, 0x00, 0x00}},
      {"R2 taken out, R4 in, JK1", {1}, {"R4"}, Rules::kJk1, {0x02, 0x30, 0x00, 0x30, 0x30, 0x00}},
      {"all taken out", {2, 1, 0}, {}, Rules::kFay, {0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"JK2", {}, {"X"}, Rules::kJk2, {0x02, 0x10, 0x10, 0x10, 0x00, 0x10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The replicates start as FAY with a stray strata bit, which goes too.
    auto db = MakeDesign(0x94);
    test::ShellPrompter prompter;
    Rules rules(*db, prompter);
    for (int row : c.removeRows) rules.Remove(row);
    for (const std::string& name : c.drops) ASSERT_TRUE(rules.Drop(name));
    rules.SetMethod(c.method);
    ASSERT_TRUE(rules.Apply());
    EXPECT_EQ(FlagsOf(*db), c.flags);
    for (int i = 0; i < db->GetVariableCount(); ++i) {
      EXPECT_EQ(db->GetValue(0, i), (std::vector<double>{1, 1, 1, 1, 1, 5})[static_cast<std::size_t>(i)]);
    }
  }
}

// Leaving without OK, or OK while a procedure runs, leaves the dataset as it was, byte
// for byte.
TEST(ReplicateWeightsRules, NothingChangesWithoutOkOrWhileARunIsCurrent) {
  auto db = MakeDesign(0x30);
  const std::vector<std::uint8_t> before = test::SavedBytes(*db);
  test::ShellPrompter prompter;
  bool running = true;
  {
    Rules rules(*db, prompter, [&running] { return running; });
    rules.Remove(0);
    ASSERT_TRUE(rules.Drop("X"));
    rules.SetMethod(Rules::kBrr);
    EXPECT_FALSE(rules.Apply());
    EXPECT_EQ(prompter.messages,
              std::vector<std::string>{"The replicate weights cannot be changed while a procedure is running."});
    EXPECT_EQ(test::SavedBytes(*db), before);
    // Cancel: the rules go away without Apply.
  }
  EXPECT_EQ(test::SavedBytes(*db), before);
  running = false;
  Rules again(*db, prompter, [&running] { return running; });
  again.SetMethod(Rules::kBrr);
  EXPECT_TRUE(again.Apply());
  EXPECT_NE(test::SavedBytes(*db), before);
  EXPECT_EQ(db->GetVariable(1)->GetDesignFlags(), 0x50);
}

// The window is modeless: an entry whose variable was dropped or renamed while it was
// open is looked up by the name the list shows, and passed over when there is none.
TEST(ReplicateWeightsRules, OkFindsEntriesAgainAfterTheDatasetChanged) {
  auto db = MakeDesign(0x10);
  test::ShellPrompter prompter;
  Rules rules(*db, prompter);
  ASSERT_TRUE(rules.Drop("R4"));
  db->DropVariableAt(2);  // R2 becomes a placeholder
  db->GetVariable(4)->SetName("R4X");
  ASSERT_TRUE(rules.Apply());
  EXPECT_EQ(FlagsOf(*db), (std::vector<std::uint8_t>{0x02, 0x10, 0x00, 0x10, 0x00, 0x00}));
}

}  // namespace
}  // namespace qv
