// The rules of the small transformation dialogs: dummy coding, setting values missing, and
// the hidden menu.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ShellTestSupport.h"
#include "ui/rules/data/DummyCodeRules.h"
#include "ui/rules/data/HiddenMenu.h"
#include "ui/rules/data/SetMissingRules.h"

namespace qv {
namespace {

TEST(DummyCodeRules, TheBaseNameIsUpperCasedAndCutToSevenCharacters) {
  struct Case {
    const char* typed;
    bool includeMissing;
    const char* baseName;
  };
  // Ten letters are cut to the first seven, and an empty name passes through without complaint. In
  // the last case the two bytes of a UTF-8 accented letter stay as they are and only the ASCII "t"
  // is raised, so upper-casing must not depend on a locale that alters bytes above 127.
  for (const Case& c : {Case{"ab", false, "AB"}, Case{"Ab_9z", true, "AB_9Z"}, Case{"abcdefghij", false, "ABCDEFG"},
                        Case{"", true, ""}, Case{"\xc3\xa9t", false, "\xc3\xa9T"}}) {
    SCOPED_TRACE(c.typed);
    const DummyCodeChoice choice = DummyCodeRules::Ok(c.typed, c.includeMissing);
    EXPECT_EQ(choice.baseName, c.baseName);
    EXPECT_EQ(choice.includeMissing, c.includeMissing);
  }
  EXPECT_EQ(DummyCodeRules::InfoText("REGION"), "Variable: REGION");
}

TEST(SetMissingRules, OkTakesANumberInRangeWithTheChosenComparison) {
  struct Case {
    const char* text;
    int comparison;
    bool accepted;
    double value;
    int comparisonOut;
    const char* message;
  };
  // Both limits are themselves accepted, and they are not symmetric: the upper one has one more
  // digit before the point. Text that is no number, including "nan", gets the other message
  // instead.
  const char* range = "Please enter a number between -999999999.9 and 9999999999.9.";
  const std::vector<Case> cases = {
      {"0", 1, true, 0, 1, nullptr},
      {" 2.5 ", 2, true, 2.5, 2, nullptr},
      {"-999999999.9", 3, true, -999999999.9, 3, nullptr},
      {"9999999999.9", 4, true, 9999999999.9, 4, nullptr},
      {"1e3", 4, true, 1000, 4, nullptr},
      {"-1000000000", 1, false, 0, 0, range},
      {"10000000000", 1, false, 0, 0, range},
      {"abc", 1, false, 0, 0, "Please enter a number."},
      {"", 1, false, 0, 0, "Please enter a number."},
      {"nan", 1, false, 0, 0, "Please enter a number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::ShellPrompter prompter;
    const std::optional<SetMissingChoice> choice = SetMissingRules::Ok(c.text, c.comparison, prompter);
    // This must be an ASSERT: the branch below dereferences the choice, which is undefined when it
    // is empty.
    ASSERT_EQ(choice.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(choice->value, c.value);
      EXPECT_EQ(choice->comparison, c.comparisonOut);
      EXPECT_TRUE(prompter.messages.empty());
    } else {
      // Only refused rows reach this line. Accepted rows hold a null message, from which a
      // std::string must not be built.
      EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message});
    }
  }
}

TEST(HiddenMenu, HoldsItsFourEntriesInOrderAndExplainsItself) {
  std::vector<std::pair<int, std::string>> entries;
  // Entries are copied into plain pairs so that one comparison covers ids, texts and order
  // together. The order is that of the menu, not of the ids: 20001 comes second, after 32884.
  for (const HiddenMenu::Entry& e : HiddenMenu::Entries()) entries.emplace_back(e.id, std::string(e.text));
  EXPECT_EQ(entries, (std::vector<std::pair<int, std::string>>{
                         {32884, "What is this menu?"}, {20001, "Recode Test Items"},
                         {32876, "Set up Simulations"}, {32885, "Test"}}));
  // The id that opens the menu is separate from the four entry ids.
  EXPECT_EQ(HiddenMenu::kOpen, 32882);
  EXPECT_EQ(HiddenMenu::Explanation(),
            "This is the kludge menu. It includes unsupported capabilities that we needed, but did not have time to "
            "implement properly.  They may crash.  Elegant implementations are forthcoming.");
}

}  // namespace
}  // namespace qv
