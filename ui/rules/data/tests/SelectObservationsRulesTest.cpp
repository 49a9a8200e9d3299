#include "ui/rules/data/SelectObservationsRules.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/database/DatasetFile.h"
#include "data/language/DatasetExpression.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

using Rules = SelectObservationsRules;

// AGE, a working variable dropped into a placeholder, SCORE and a working variable whose
// name holds a "~"; the first record's AGE is missing, so every text is evaluated once on
// a missing value.
std::unique_ptr<CEADDatabase> MakeSelectionDatabase() {
  auto db = test::MakeFixtureDatabase("Select", test::DoubleVariables({"AGE", "TMP", "SCORE", "AGE~W"}),
                                      {{DBL_MAX, 1, 10, 1}, {16, 2, 20, 2}, {12, 3, 0, 3}});
  db->DropVariable("TMP");
  return db;
}

TEST(SelectObservationsRules, OpensOnTheFilterAndOffersTheNamesWithoutATilde) {
  auto db = MakeSelectionDatabase();
  ASSERT_EQ(db->GetVariable(1)->GetName(), "~DropD");
  db->SetFilter("SCORE > 0");
  test::ShellPrompter prompter;
  Rules rules(*db, prompter);
  EXPECT_EQ(rules.InitialCriteria(), "SCORE > 0");
  EXPECT_EQ(rules.VariableNames(), (std::vector<std::string>{"AGE", "SCORE"}));
  EXPECT_TRUE(prompter.messages.empty());
}

TEST(SelectObservationsRules, ADoubleClickAppendsABlankAndTheEntry) {
  EXPECT_EQ(Rules::AppendEntry("AGE", ">="), "AGE >=");
  EXPECT_EQ(Rules::AppendEntry("", "AGE"), " AGE");
  EXPECT_EQ(Rules::AppendEntry("AGE > ", "log10()"), "AGE >  log10()");
}

// OK stores a condition as typed; anything else is refused with the parser's text or the
// condition message, and neither the filter nor the saved dataset changes.
TEST(SelectObservationsRules, OkStoresOnlyAConditionThatParses) {
  struct Case {
    const char* criteria;
    const char* message;  // null: stored
  } cases[] = {
      {"AGE > 15", nullptr},
      {"age >= 15", nullptr},
      {"  AGE <> 12 ", nullptr},
      {"SCORE / 0 > 1", nullptr},  // a division by zero on the first record
      {"AGE~W > 1", nullptr},      // not offered in the list, but it may be typed
      {"AGE + 15", "Selection Criteria must evaluate\n to a conditional expression"},
      {"AGE", "Selection Criteria must evaluate\n to a conditional expression"},
      {"", "No Expression Present"},
      {"   ", "No Expression Present"},
      {"AGE > (15", "Unbalanced Parentheses"},
      {"NOSUCH > 1", "Variable Not Found"},
      {"TMP > 1", "Variable Not Found"},
      {"AGE > > 1", "Syntax Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.criteria);
    auto db = MakeSelectionDatabase();
    db->SetFilter("SCORE > 0");
    const std::vector<std::uint8_t> before = test::SavedBytes(*db);
    test::ShellPrompter prompter;
    Rules rules(*db, prompter);
    const bool stored = rules.Ok(c.criteria);
    if (c.message == nullptr) {
      EXPECT_TRUE(stored);
      EXPECT_EQ(db->GetFilter(), c.criteria);
      EXPECT_TRUE(prompter.messages.empty());
    } else {
      EXPECT_FALSE(stored);
      EXPECT_EQ(db->GetFilter(), "SCORE > 0");
      EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message});
    }
    EXPECT_EQ(test::SavedBytes(*db), before);
  }
}

// A stored filter is the one the runs apply: AGE > 15 keeps the one record over 15 (the
// missing AGE of the first record counts as false).
TEST(SelectObservationsRules, TheStoredFilterSelectsTheRecords) {
  auto db = MakeSelectionDatabase();
  test::ShellPrompter prompter;
  Rules rules(*db, prompter);
  ASSERT_TRUE(rules.Ok("AGE > 15"));
  DatasetExpression expression(db.get());
  std::vector<bool> kept;
  for (std::int64_t r = 0; r < 3; ++r) kept.push_back(expression.IsTrueForRecord(db->GetFilter(), r));
  EXPECT_EQ(kept, (std::vector<bool>{false, true, false}));
}

TEST(SelectObservationsRules, OkUnchangedStoresTheFilterAgainAndClearEmptiesIt) {
  auto db = MakeSelectionDatabase();
  db->SetFilter("SCORE > 0");
  test::ShellPrompter prompter;
  Rules rules(*db, prompter);
  EXPECT_TRUE(rules.Ok(rules.InitialCriteria()));
  EXPECT_EQ(db->GetFilter(), "SCORE > 0");
  EXPECT_TRUE(rules.Clear());
  EXPECT_EQ(db->GetFilter(), "");
  EXPECT_TRUE(prompter.messages.empty());
}

// While a run is current the filter is read by its worker: neither OK nor Clear touches it.
TEST(SelectObservationsRules, NothingChangesWhileARunIsCurrent) {
  auto db = MakeSelectionDatabase();
  db->SetFilter("SCORE > 0");
  const std::vector<std::uint8_t> before = test::SavedBytes(*db);
  test::ShellPrompter prompter;
  bool running = true;
  Rules rules(*db, prompter, [&] { return running; });
  EXPECT_FALSE(rules.Ok("AGE > 15"));
  EXPECT_FALSE(rules.Clear());
  EXPECT_EQ(db->GetFilter(), "SCORE > 0");
  EXPECT_EQ(prompter.messages, (std::vector<std::string>(2, std::string(Rules::kCannotSelectWhileRunning))));
  EXPECT_EQ(test::SavedBytes(*db), before);
  running = false;
  EXPECT_TRUE(rules.Ok("AGE > 15"));
  EXPECT_EQ(db->GetFilter(), "AGE > 15");
}

}  // namespace
}  // namespace qv
