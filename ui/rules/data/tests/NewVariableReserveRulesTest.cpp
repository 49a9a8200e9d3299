/*
 * Checks that a typed reserve is accepted only as a whole number from 100 to 10000, and that a
 * starting value outside that range is moved to the nearer limit.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/ShellTestSupport.h"
#include "ui/rules/data/NewVariableReserveRules.h"

namespace qv {
namespace {

TEST(NewVariableReserveRules, AcceptsOnlyWholeNumbersFrom100To10000) {
  struct Case {
    std::string typed;
    std::optional<int> reserve;
  };
  // Both limits are accepted and their outer neighbours, 99 and 10001, refused. Blanks around 640
  // are ignored, "1e3" is refused although it equals 1000, and the twenty-digit number is refused
  // rather than overflowing.
  const std::vector<Case> cases = {
      {"100", 100}, {"10000", 10000}, {"2500", 2500}, {" 640 ", 640}, {"99", std::nullopt},
      {"10001", std::nullopt}, {"", std::nullopt}, {"1e3", std::nullopt}, {"-100", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    // The quotes keep the empty and the blank-padded input visible in a failure trace.
    SCOPED_TRACE("'" + c.typed + "'");
    test::ShellPrompter prompter;
    EXPECT_EQ(NewVariableReserveRules::Accept(c.typed, prompter), c.reserve);
    if (c.reserve) {
      EXPECT_TRUE(prompter.messages.empty());
    } else {
      EXPECT_EQ(prompter.messages, std::vector<std::string>{"Please enter an integer between 100 and 10000."});
    }
  }
}

TEST(NewVariableReserveRules, TheSpinStartsWithinItsRange) {
  EXPECT_EQ(NewVariableReserveRules::SpinStart(1000), 1000);
  EXPECT_EQ(NewVariableReserveRules::SpinStart(0), 100);
  EXPECT_EQ(NewVariableReserveRules::SpinStart(50000), 10000);
}

}  // namespace
}  // namespace qv
