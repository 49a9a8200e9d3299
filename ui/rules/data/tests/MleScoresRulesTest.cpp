/*
 * Feeds typed field values to MleScoresRules::Accept and checks the choice it returns or the
 * message it shows. Accept is static and gets the fields and the prompter as arguments, so no
 * state passes between calls. A refusal is an empty optional together with one message, and an
 * accepted set of fields shows none.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/ShellTestSupport.h"
#include "ui/rules/data/MleScoresRules.h"

namespace qv {
namespace {

using Fields = MleScoresRules::Fields;

TEST(MleScoresRules, TheDefaultsAreAcceptedAsTheyStand) {
  test::ShellPrompter prompter;
  const std::optional<MleScoresChoice> choice = MleScoresRules::Accept(Fields{}, prompter);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->scoreName, "MLEScor");
  EXPECT_EQ(choice->seName, "MLEScrSE");
  // An exact comparison, so the default has to give the very same double as this literal.
  EXPECT_EQ(choice->criterion, 0.0001);
  EXPECT_EQ(choice->maxIterations, 20);
  EXPECT_EQ(choice->minResponses, 3);
  EXPECT_TRUE(choice->robustSe);
  EXPECT_TRUE(prompter.messages.empty());
}

// Blanks and tabs leave both names wherever they are; names left empty are refused.
TEST(MleScoresRules, BlanksLeaveTheNamesAndEmptyNamesAreRefused) {
  struct Case {
    std::string score, se;
    // Both are set or both are empty. The loop looks only at expectedScore to tell a refusal, so a
    // refused row must leave that one out.
    std::optional<std::string> expectedScore, expectedSe;
  };
  const std::vector<Case> cases = {
      {"MLE Scor", "MLE\tSE", "MLEScor", "MLESE"},
      {" THETA ", "SE", "THETA", "SE"},
      {"", "SE", std::nullopt, std::nullopt},
      {"THETA", " \t ", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score + "|" + c.se);
    test::ShellPrompter prompter;
    Fields fields;
    fields.scoreName = c.score;
    fields.seName = c.se;
    const std::optional<MleScoresChoice> choice = MleScoresRules::Accept(fields, prompter);
    if (!c.expectedScore) {
      EXPECT_FALSE(choice.has_value());
      EXPECT_EQ(prompter.messages,
                std::vector<std::string>{"Please supply a name for the score and standard error."});
      // Leaves the row here, since the expected names below are dereferenced and a refused row has
      // none.
      continue;
    }
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->scoreName, *c.expectedScore);
    EXPECT_EQ(choice->seName, *c.expectedSe);
  }
}

TEST(MleScoresRules, RangeChecksKeepTheDialogOpen) {
  struct Case {
    // An empty message marks a row that must be accepted.
    std::string criterion, iterations, responses, message;
  };
  const std::string criterion = "Please enter a number between 1e-10 and 0.5.";
  const std::string iterations = "Please enter an integer between 3 and 2000.";
  const std::string responses = "Please enter an integer between 2 and 2147483647.";
  // The first two rows sit exactly on the limits, which are inclusive. Each later row has one bad
  // field, so the message tells which check fired. 2147483648 is one past the largest 32-bit int
  // and must be refused rather than wrap round, and text that is no number gets the same range
  // message.
  const std::vector<Case> cases = {
      {"1e-10", "3", "2", ""},
      {"0.5", "2000", "2147483647", ""},
      {"0", "20", "3", criterion},
      {"0.51", "20", "3", criterion},
      {"1e-11", "20", "3", criterion},
      {"0.001", "2", "3", iterations},
      {"0.001", "2001", "3", iterations},
      {"0.001", "20", "1", responses},
      {"0.001", "20", "2147483648", responses},
      {"0.001", "20", "x", responses},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.criterion + " / " + c.iterations + " / " + c.responses);
    test::ShellPrompter prompter;
    Fields fields;
    fields.criterion = c.criterion;
    fields.maxIterations = c.iterations;
    fields.minResponses = c.responses;
    // Set against the default of true, so an accepted choice shows that the flag was carried over
    // from the fields.
    fields.robustSe = false;
    const std::optional<MleScoresChoice> choice = MleScoresRules::Accept(fields, prompter);
    if (c.message.empty()) {
      ASSERT_TRUE(choice.has_value());
      EXPECT_FALSE(choice->robustSe);
      EXPECT_TRUE(prompter.messages.empty());
    } else {
      EXPECT_FALSE(choice.has_value());
      EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message});
    }
  }
}

}  // namespace
}  // namespace qv
