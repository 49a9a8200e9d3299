/*
 * Checks which names the variable picker offers and how typed text narrows them. ModeFor turns two
 * flags into a mode, Choices lists a database's names for that mode, and PassesFilter decides on
 * one name at a time. The lists are compared whole, so a wrong order fails as well as a wrong
 * name.
 */
#include "ui/rules/sheets/VariablePickerRules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "tests/support/DatabaseTestSupport.h"
#include "ui/rules/sheets/tests/PageFixtures.h"

namespace qv {
namespace {

using Mode = VariablePickerRules::Mode;
using Names = std::vector<std::string>;

TEST(VariablePickerRules, ADropListOffersWhatItTakes) {
  EXPECT_EQ(VariablePickerRules::ModeFor(false, false), Mode::kVariables);
  EXPECT_EQ(VariablePickerRules::ModeFor(true, false), Mode::kTestsAndSubtests);
  EXPECT_EQ(VariablePickerRules::ModeFor(true, true), Mode::kSubtests);
}

TEST(VariablePickerRules, ListsVariablesInIndexOrderOrTestsAndSubtestsInIdOrder) {
  // A run's temporary columns and a dropped variable's slot are named from "~"; the user
  // never picks them.
  auto db = test::MakeValueDatabase({"SES", "~0Pnt1", "REGION", "DROPPED", "WT"}, {{1, 2, 3, 4, 5}});
  // The drop comes before the list is read, so the expected variables skip this slot and WT
  // directly follows REGION.
  db->DropVariable("DROPPED");
  // Test 2 comes in first: the picker goes by id, not by the order tests were added.
  test::AddTestWithSubtest(*db, 2, "Math Total", 1, "Algebra");
  test::AddReadingTest(*db);
  struct Case {
    Mode mode;
    Names names;
  };
  // Each test is followed by its own subtests before the next test begins: Reading (1) with its
  // two, then Math Total (2) with Algebra. The subtests-only list keeps that order without the
  // test names.
  const std::vector<Case> cases = {
      {Mode::kVariables, {"SES", "REGION", "WT"}},
      {Mode::kTestsAndSubtests, {"Reading", "Literary", "Informational", "Math Total", "Algebra"}},
      {Mode::kSubtests, {"Literary", "Informational", "Algebra"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(VariablePickerRules::Choices(*db, c.mode), c.names);
  }
}

TEST(VariablePickerRules, TheFilterKeepsNamesHoldingItsTextInAnyCase) {
  struct Case {
    const char* name;
    const char* filter;
    bool passes;
  };
  // An empty filter passes even an empty name. Spaces in the filter count: "ION " fails on REGION,
  // though "ION" is in it.
  const std::vector<Case> cases = {
      {"REGION", "", true},     {"REGION", "reg", true}, {"REGION", "GION", true}, {"REGION", "ION ", false},
      {"Literary", "TERA", true}, {"SES", "SESS", false}, {"", "", true},          {"", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.filter);
    EXPECT_EQ(VariablePickerRules::PassesFilter(c.name, c.filter), c.passes);
  }
}

}  // namespace
}  // namespace qv
