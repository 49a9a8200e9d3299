#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/ShellTestSupport.h"
#include "ui/rules/data/ScoreConversionRules.h"

namespace qv {
namespace {

using Fields = ScoreConversionRules::Fields;

// The bounds' range, the responses' range and the order of the bounds, each with the
// message that keeps the dialog open; the defaults and the edges of the ranges pass.
TEST(ScoreConversionRules, ChecksEachFieldThenTheOrderOfTheBounds) {
  struct Case {
    std::string minimum, maximum, responses;
    std::string message;  // empty: accepted
  };
  const std::string number = "Please enter a number between -10 and 10.";
  const std::vector<Case> cases = {
      {"-4", "4", "0", ""},
      {"-10", "10", "100", ""},
      {" -2.5 ", "3.25", "7", ""},
      {"4", "4", "0", "Maximum score must be more than minimum score."},
      {"1", "-1", "0", "Maximum score must be more than minimum score."},
      {"-10.5", "4", "0", number},
      {"-4", "10.01", "0", number},
      {"abc", "4", "0", number},
      {"", "4", "0", number},
      {"-4", "4", "101", "Please enter an integer between 0 and 100."},
      {"-4", "4", "-1", "Please enter an integer between 0 and 100."},
      {"-4", "4", "2.5", "Please enter an integer between 0 and 100."},
      // The first refused field speaks, even when the bounds are also out of order.
      {"11", "-11", "0", number},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minimum + " / " + c.maximum + " / " + c.responses);
    test::ShellPrompter prompter;
    Fields fields;
    fields.minimumScore = c.minimum;
    fields.maximumScore = c.maximum;
    fields.minimumResponses = c.responses;
    const std::optional<ConversionChoice> choice = ScoreConversionRules::Accept(fields, prompter);
    if (c.message.empty()) {
      EXPECT_TRUE(choice.has_value());
      EXPECT_TRUE(prompter.messages.empty());
    } else {
      EXPECT_FALSE(choice.has_value());
      EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message});
    }
  }
}

TEST(ScoreConversionRules, HandsBackEveryFieldAsTyped) {
  test::ShellPrompter prompter;
  Fields fields;
  fields.addScores = true;
  fields.name = "ApproxSc";
  fields.label = "Approximate scale score";
  fields.minimumScore = "-3.5";
  fields.maximumScore = "2.75";
  fields.minimumResponses = "5";
  fields.channel = 3;
  const std::optional<ConversionChoice> choice = ScoreConversionRules::Accept(fields, prompter);
  ASSERT_TRUE(choice.has_value());
  EXPECT_TRUE(choice->addScores);
  // The name keeps its case here: the test tree looks it up and adds it in capitals.
  EXPECT_EQ(choice->name, "ApproxSc");
  EXPECT_EQ(choice->label, "Approximate scale score");
  EXPECT_EQ(choice->minimumScore, -3.5);
  EXPECT_EQ(choice->maximumScore, 2.75);
  EXPECT_EQ(choice->minimumResponses, 5);
  EXPECT_EQ(choice->channel, 3);
}

// Scores to be added need a name; without scores the empty name does not matter. Names
// and labels longer than their fields are cut to the fields' lengths.
TEST(ScoreConversionRules, AScoreVariableNeedsANameAndFieldsKeepTheirLengths) {
  struct Case {
    bool addScores;
    std::string name;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {true, "", std::nullopt},
      {true, "   ", std::nullopt},
      {false, "", ""},
      {true, " SCALED ", "SCALED"},
      {true, "ABCDEFGHIJKL", "ABCDEFGHI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.name + "'");
    test::ShellPrompter prompter;
    Fields fields;
    fields.addScores = c.addScores;
    fields.name = c.name;
    fields.label = std::string(150, 'L');
    const std::optional<ConversionChoice> choice = ScoreConversionRules::Accept(fields, prompter);
    if (!c.expected) {
      EXPECT_FALSE(choice.has_value());
      EXPECT_EQ(prompter.messages, std::vector<std::string>{"You must supply a variable name"});
      continue;
    }
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->name, *c.expected);
    EXPECT_EQ(choice->label, std::string(100, 'L'));
  }
}

TEST(ScoreConversionRules, NameAndLabelAreOpenOnlyWhileScoresAreAdded) {
  Fields fields;
  EXPECT_FALSE(ScoreConversionRules::NamesEnabled(fields));
  fields.addScores = true;
  EXPECT_TRUE(ScoreConversionRules::NamesEnabled(fields));
}

}  // namespace
}  // namespace qv
