#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/ShellTestSupport.h"
#include "ui/rules/data/VariableNameRules.h"

namespace qv {
namespace {

struct Case {
  std::string typed;
  std::optional<std::string> name;  // nothing: refused
};

TEST(VariableNameRules, NameAndLabelUpperCasesAndTrimsTheName) {
  const std::vector<Case> cases = {
      {"rawscore", "RAWSCORE"},
      {"  raw sc ", "RAW SC"},
      {"\traw", "RAW"},
      {"", std::nullopt},
      {"    ", std::nullopt},
      // The field holds ten characters.
      {"abcdefghijkl", "ABCDEFGHIJ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.typed + "'");
    test::ShellPrompter prompter;
    const std::optional<VariableNameChoice> choice =
        VariableNameRules::AcceptNameAndLabel(c.typed, "Raw score on Algebra", prompter);
    if (!c.name) {
      EXPECT_FALSE(choice.has_value());
      EXPECT_EQ(prompter.messages, std::vector<std::string>{"You must supply a variable name"});
      continue;
    }
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->name, *c.name);
    EXPECT_EQ(choice->label, "Raw score on Algebra");
    EXPECT_TRUE(prompter.messages.empty());
  }
}

TEST(VariableNameRules, EnteredNameLosesItsSpecialCharacters) {
  const std::vector<Case> cases = {
      {"a.b-c (x)", "ABCX"},
      {"pred_val", "PRED_VAL"},
      {"Y\tHAT", "YHAT"},
      {"x1/2,3+4=5!6@7#8$9%0^a&b*c{d}e]f[g\"h'i`j\\k~l|m", "X1234567890ABCDEFGHIJKLM"},
      {" /,.+-=!@#$%^&*(){}][\"'`\\~|", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.typed + "'");
    test::ShellPrompter prompter;
    const std::optional<VariableNameChoice> choice = VariableNameRules::AcceptEnteredName(c.typed, "", prompter);
    if (!c.name) {
      EXPECT_FALSE(choice.has_value());
      EXPECT_EQ(prompter.messages, std::vector<std::string>{
                                       "You must specify a variable name (avoid special characters like spaces "
                                       "and quotes)"});
      continue;
    }
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->name, *c.name);
  }
}

TEST(VariableNameRules, LabelsAreCutToTheirFields) {
  test::ShellPrompter prompter;
  const std::string longLabel(300, 'q');
  EXPECT_EQ(VariableNameRules::AcceptNameAndLabel("A", longLabel, prompter)->label, std::string(100, 'q'));
  EXPECT_EQ(VariableNameRules::AcceptEnteredName("A", longLabel, prompter)->label, std::string(256, 'q'));
  EXPECT_EQ(VariableNameRules::AcceptEnteredName(std::string(70, 'n'), "", prompter)->name, std::string(64, 'N'));
}

}  // namespace
}  // namespace qv
