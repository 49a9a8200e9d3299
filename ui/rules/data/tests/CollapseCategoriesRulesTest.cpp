/*
 * Checks how the categories of a tallied variable are listed with new codes, how those codes are
 * edited, and how OK turns them into bytes for a recode. The tests build a Tally, hand it to
 * CollapseCategoriesRules with a ShellPrompter, change codes through EditCode, and read the result
 * from Ok. Rows are addressed by position, which follows the ascending order of the tallied
 * values, so a row number stands for a known value. Refusals are checked twice, by the return
 * value and by the exact text collected in the prompter.
 */
#include "ui/rules/data/CollapseCategoriesRules.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "data/database/Varcoder.h"
#include "data/store/ValueLabelFormat.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

// The missing value. As the largest finite double it sorts after the real categories, so its row
// comes last.
constexpr double M = DBL_MAX;
const std::string kBadCode = "You must enter an integer between -126 and 126, or nothing to make this missing";

// A one-key tally of the values, in ascending cell order once frozen.
struct Tally {
  Varcoder tally{50, 1};
  explicit Tally(const std::vector<double>& values) {
    for (double v : values) tally.Add(v, 1.0);
    // Must follow the last Add, because this call puts the cells into the order that the tests'
    // row numbers rely on.
    tally.MakeVector();
  }
};

// Gathers columns 0 to 2, the new code, the old code and the description, so a whole list can be
// compared at once.
std::vector<std::vector<std::string>> Rows(const CollapseCategoriesRules& rules) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < rules.RowCount(); ++r) {
    rows.push_back({rules.Text(r, 0), rules.Text(r, 1), rules.Text(r, 2)});
  }
  return rows;
}

TEST(CollapseCategoriesRules, ListsEachCategoryWithItsStartingCodeOldCodeAndDescription) {
  // Six values give five rows: the repeated 2 shares one row, and the order becomes -3, 1.5, 2,
  // 200, missing.
  Tally t({2, 1.5, 200, M, 2, -3});
  ValueLabelFormat format("F");
  format.SetLabel(2, "two", true);
  format.SetLabel(-3, "minus three", true);
  test::ShellPrompter prompter;
  CollapseCategoriesRules rules(CollapseRequest{"AGE", t.tally, &format}, prompter);
  EXPECT_EQ(rules.Title(), "Collapsing Categories of AGE");
  EXPECT_EQ(rules.DefaultLabel(), "Recode of AGE");
  EXPECT_EQ(Rows(rules), (std::vector<std::vector<std::string>>{
                             {"     0", "    -3", "minus three"},
                             {"     1", "    1.500", "No Description Available"},
                             {"     2", "     2", "two"},
                             {"     3", "   200", "No Description Available"},
                             {".", ".", "Missing"}}));
  EXPECT_EQ(rules.Code(3), 3);
  // The missing row starts without a code, shown as a full stop, rather than with the next number,
  // 4.
  EXPECT_EQ(rules.Code(4), std::nullopt);
  // Without a format every category is undescribed.
  CollapseCategoriesRules bare(CollapseRequest{"AGE", t.tally, nullptr}, prompter);
  // Row 2 is the value 2, which the format above labelled "two".
  EXPECT_EQ(bare.Text(2, 2), "No Description Available");
  EXPECT_TRUE(prompter.messages.empty());
}

TEST(CollapseCategoriesRules, AnEditedCodeIsTakenOnlyAsAWholeIntegerFromMinus126To126OrNothing) {
  struct Case {
    const char* text;
    bool taken;
    std::optional<int> code;  // the row's code afterwards (it starts at 1 and was set to 5 first)
    const char* shown;
  };
  // Blank text clears the code, while blanks around a number are ignored. "1e2" is refused
  // although 100 is in range, since only plain digits with an optional sign count. The last entry
  // is too large even for a 64-bit integer and must be refused like the others.
  const std::vector<Case> cases = {
      {"", true, std::nullopt, "."},  {"   ", true, std::nullopt, "."},        {"0", true, 0, "     0"},
      {" -126 ", true, -126, "  -126"}, {"126", true, 126, "   126"}, {"+7", true, 7, "     7"},
      {"127", false, 5, "     5"},    {"-127", false, 5, "     5"},   {"3.5", false, 5, "     5"},
      {"1e2", false, 5, "     5"},    {"x", false, 5, "     5"},     {"99999999999999999999", false, 5, "     5"},
  };
  Tally t({10, 20, 30});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    test::ShellPrompter prompter;
    CollapseCategoriesRules rules(CollapseRequest{"X", t.tally, nullptr}, prompter);
    // Setting 5 first tells two outcomes apart: a refused edit must leave the last accepted code,
    // 5, and not bring back the starting code, 1.
    ASSERT_TRUE(rules.EditCode(1, "5"));
    EXPECT_EQ(rules.EditCode(1, c.text), c.taken);
    EXPECT_EQ(rules.Code(1), c.code);
    EXPECT_EQ(rules.Text(1, 0), c.shown);
    EXPECT_EQ(prompter.messages, c.taken ? std::vector<std::string>{} : std::vector<std::string>{kBadCode});
    // The other rows keep their codes.
    EXPECT_EQ(rules.Code(0), 0);
    EXPECT_EQ(rules.Code(2), 2);
  }
}

TEST(CollapseCategoriesRules, OkNeedsANameUnlessTheVariableItselfIsRecoded) {
  struct Case {
    const char* what;
    const char* name;
    const char* label;
    bool modify;
    bool autoLabels;
    bool accepted;
    const char* newName;
    const char* newLabel;
  };
  // Names are cut to 7 characters and labels to 40, so the 43-character label loses its "XYZ".
  // When the existing variable is modified, the name and label come back empty even if they were
  // filled in.
  const std::vector<Case> cases = {
      {"a name and label", "grp", "Groups", false, true, true, "grp", "Groups"},
      {"no name", "", "Groups", false, true, false, "", ""},
      {"blanks are no name", "   ", "Groups", false, true, false, "", ""},
      {"modify existing without a name", "", "", true, false, true, "", ""},
      {"modify existing ignores the name", "grp", "Groups", true, true, true, "", ""},
      {"the fields' lengths", "ABCDEFGHIJ", "0123456789012345678901234567890123456789XYZ", false, false, true,
       "ABCDEFG", "0123456789012345678901234567890123456789"},
  };
  Tally t({1, 2, M});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ShellPrompter prompter;
    CollapseCategoriesRules rules(CollapseRequest{"X", t.tally, nullptr}, prompter);
    const std::optional<CollapseChoice> choice = rules.Ok(c.name, c.label, c.modify, c.autoLabels);
    // Stops the test on a mismatch, before choice is dereferenced below.
    ASSERT_EQ(choice.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(prompter.messages, std::vector<std::string>{"You must specify a name for the new variable"});
      continue;
    }
    EXPECT_TRUE(prompter.messages.empty());
    // The missing row, which has no code, comes back as 127.
    EXPECT_EQ(choice->codes, (std::vector<std::uint8_t>{0, 1, 127}));
    EXPECT_EQ(choice->modifyExisting, c.modify);
    EXPECT_EQ(choice->autoGenerateLabels, c.autoLabels);
    EXPECT_EQ(choice->newName, c.newName);
    EXPECT_EQ(choice->newLabel, c.newLabel);
  }
}

// The codes handed back are signed bytes as the recode stores them: -5 is 0xFB.
TEST(CollapseCategoriesRules, OkHandsBackEachCategorysCodeAsASignedByte) {
  Tally t({1, 2, 3, 4, M});
  test::ShellPrompter prompter;
  CollapseCategoriesRules rules(CollapseRequest{"X", t.tally, nullptr}, prompter);
  ASSERT_TRUE(rules.EditCode(0, "-5"));
  // Two rows may share a code; that is how categories are merged.
  ASSERT_TRUE(rules.EditCode(1, "-5"));
  ASSERT_TRUE(rules.EditCode(2, ""));
  // The missing row can be given a real code too, and then comes back as 126 instead of 127.
  ASSERT_TRUE(rules.EditCode(4, "126"));
  const std::optional<CollapseChoice> choice = rules.Ok("N", "", false, true);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->codes, (std::vector<std::uint8_t>{0xFB, 0xFB, 127, 3, 126}));
}

// With 127 categories or more, the starting codes from 127 on do not fit a byte: OK
// refuses until each such category is given a code that fits (or made missing), where
// storing them would turn category 127 into missing and 128 into -128.
TEST(CollapseCategoriesRules, StartingCodesPastTheByteRangeAreRefusedNotWrapped) {
  std::vector<double> values;
  // Row r holds the value 1000 + r and starts with code r, so rows 127, 128 and 129 are the ones
  // out of range.
  for (int v = 0; v < 130; ++v) values.push_back(1000 + v);
  Tally t(values);
  test::ShellPrompter prompter;
  CollapseCategoriesRules rules(CollapseRequest{"BIG", t.tally, nullptr}, prompter);
  ASSERT_EQ(rules.RowCount(), 130);
  EXPECT_EQ(rules.Text(127, 0), "   127");
  EXPECT_EQ(rules.Code(127), 127);
  EXPECT_FALSE(rules.Ok("N", "", false, true));
  // Modifying the existing variable needs no name, but the codes must still fit.
  EXPECT_FALSE(rules.Ok("", "", true, true));
  const std::string first = "The new code 127 of category 1127 does not fit in a byte variable.  Enter an integer "
                            "between -126 and 126 for it, or nothing to make it missing";
  // Each refusal reports just the first category that does not fit, so the same message appears
  // twice and rows 128 and 129 are not mentioned yet.
  EXPECT_EQ(prompter.messages, (std::vector<std::string>{first, first}));
  ASSERT_TRUE(rules.EditCode(127, "1"));
  prompter.messages.clear();
  EXPECT_FALSE(rules.Ok("N", "", false, true));
  // With row 127 settled, the check moves on to the next one, row 128.
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"The new code 128 of category 1128 does not fit in a byte "
                                                        "variable.  Enter an integer between -126 and 126 for it, "
                                                        "or nothing to make it missing"});
  ASSERT_TRUE(rules.EditCode(128, "2"));
  ASSERT_TRUE(rules.EditCode(129, ""));
  prompter.messages.clear();
  const std::optional<CollapseChoice> choice = rules.Ok("N", "", false, true);
  ASSERT_TRUE(choice);
  EXPECT_TRUE(prompter.messages.empty());
  ASSERT_EQ(choice->codes.size(), 130u);
  // 126 is the highest starting code that fits, so this row needed no edit.
  EXPECT_EQ(choice->codes[126], 126);
  EXPECT_EQ(choice->codes[127], 1);
  EXPECT_EQ(choice->codes[128], 2);
  // Here 127 marks the cleared row as missing; it is not a category code.
  EXPECT_EQ(choice->codes[129], 127);
}

}  // namespace
}  // namespace qv
