#include "ui/rules/shell/OutputPrecisionRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

using Rules = OutputPrecisionRules;
const std::string kRangeMessage = "Please enter an integer between 0 and 10.";

TEST(OutputPrecisionRules, FieldStartsAtTheSettingOrFourWhenAutomatic) {
  struct Case {
    int setting;
    int field;
  };
  for (const Case& c : std::vector<Case>{{-1, 4}, {0, 0}, {3, 3}, {10, 10}}) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(Rules::InitialField(c.setting), c.field);
  }
}

TEST(OutputPrecisionRules, OkAcceptsOnlyWholeNumbersFromZeroToTen) {
  struct Case {
    const char* text;
    std::optional<int> setting;
  };
  const std::vector<Case> cases = {
      {"0", 0},           {"4", 4},          {"10", 10},          {" 7 ", 7},      {"+2", 2},
      {"11", std::nullopt}, {"-1", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
      {"3.5", std::nullopt}, {"3x", std::nullopt}, {"99999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Rules::Accepted accepted = Rules::Accept(c.text);
    EXPECT_EQ(accepted.setting, c.setting);
    EXPECT_EQ(accepted.message, c.setting ? std::string() : kRangeMessage);
  }
}

TEST(OutputPrecisionRules, ClearIsAutomaticCancelKeepsTheSetting) {
  EXPECT_EQ(Rules::SettingAfter(Rules::kClearResult, 5, std::nullopt), -1);
  EXPECT_EQ(Rules::SettingAfter(Rules::kClearResult, 5, 2), -1);
  EXPECT_EQ(Rules::SettingAfter(2, 5, std::nullopt), 5);
  EXPECT_EQ(Rules::SettingAfter(1, 5, 2), 2);
  EXPECT_EQ(Rules::SettingAfter(1, -1, 0), 0);
}

}  // namespace
}  // namespace qv
