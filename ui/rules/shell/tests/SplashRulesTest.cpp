#include "ui/rules/shell/SplashRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

using Input = SplashRules::Input;

TEST(SplashRules, ShowsOnlyWhenEnabledAndNotAlreadyShowing) {
  SplashRules rules;
  EXPECT_FALSE(rules.BeginShow()) << "off by default, as for a program started for automation";
  rules.Enable(true);
  EXPECT_TRUE(rules.BeginShow());
  EXPECT_FALSE(rules.BeginShow()) << "one picture at a time";
  rules.EndShow();
  EXPECT_TRUE(rules.BeginShow());
}

TEST(SplashRules, KeyAndMousePressesEndThePictureAndAreSwallowed) {
  struct Case {
    Input input;
    bool consumed;
  };
  for (const Case& c : std::vector<Case>{{Input::kKeyPress, true}, {Input::kMouseButtonPress, true}, {Input::kOther, false}}) {
    SCOPED_TRACE(static_cast<int>(c.input));
    SplashRules rules;
    rules.Enable(true);
    EXPECT_FALSE(rules.Consumes(c.input)) << "nothing is swallowed without a picture";
    ASSERT_TRUE(rules.BeginShow());
    EXPECT_EQ(rules.Consumes(c.input), c.consumed);
    EXPECT_EQ(rules.IsShowing(), !c.consumed);
  }
}

}  // namespace
}  // namespace qv
