/*
 * Checks the rules behind an options page: how option values become list rows, which clicks open
 * an editor, how typed or selected entries are checked, and what reaches the model specification.
 * Tests that need data build their own Page, a specification of six options joined to a scripted
 * prompter that records messages, so no state passes between tests. An edit travels from EditorFor
 * through FinishEdit or FinishChoice into the specification, and the tests then read it back both
 * there and through Rows.
 */
#include "ui/rules/sheets/OptionsPageRules.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "estimation/spec/ModelSpec.h"
#include "tests/support/OutputTestSupport.h"

namespace qv {
namespace {

using Rules = OptionsPageRules;
using Editor = Rules::Editor;

// Six options, one of each editor kind plus a second integer with a narrow range:
//   0 real 0.5 in [0, 1]          "Proportion trimmed"
//   1 integer 12 in [1, 20]       "Quadrature points"
//   2 choice "Median" of three    "Centre line"
//   3 text "Scores"               "Graph title"
//   4 yes/no Yes                  "Show a graph"
//   5 integer -3 in [-5, 5]       "Offset"
enum Row : int { kProportion, kPoints, kCentre, kTitle, kGraph, kOffset };

struct Page {
  // Members are initialised in declaration order, so spec and prompter must stay above rules,
  // which is constructed from them.
  ModelSpec spec{nullptr};
  test::ScriptedPrompter prompter;
  Rules rules{spec, prompter};

  Page() {
    spec.SetOptionCount(6);
    spec.SetRealOption(kProportion, 0.5, "Proportion trimmed", 0.0, 1.0);
    spec.SetIntOption(kPoints, 12, "Quadrature points", 1, 20);
    // The bounds 0 to 0 leave no room for position 1. The SetInt call below therefore has to
    // follow SetOptionChoices, once three labels make 0 to 2 the valid positions.
    spec.SetIntOption(kCentre, 1, "Centre line", 0, 0);
    spec.SetOptionChoices(kCentre, {"Mean", "Median", "Mode"});
    spec.GetOption(kCentre).SetInt(1);  // the value is clamped to the labels' range
    spec.SetTextOption(kTitle, "Scores", "Graph title");
    spec.SetYesNoOption(kGraph, true, "Show a graph");
    spec.SetIntOption(kOffset, -3, "Offset", -5, 5);
  }
  // Reads straight from the specification, so a test can tell a stored value from one that is
  // merely displayed.
  const ModelOption& Option(int row) const { return spec.GetOption(row); }
};

TEST(OptionsPageRules, ListsEachOptionsValueTextAndDescriptionInOrder) {
  Page page;
  const std::vector<Rules::Row> expected = {
      {"0.500000", "Proportion trimmed"}, {"12", "Quadrature points"}, {"Median", "Centre line"},
      {"Scores", "Graph title"},          {"Yes", "Show a graph"},     {"-3", "Offset"},
  };
  // Reals are listed with six decimals, and a choice is listed by its label rather than its stored
  // position: 1 appears as Median.
  EXPECT_EQ(page.rules.Rows(), expected);
  EXPECT_STREQ(Rules::kValueColumn.title, "Value");
  EXPECT_EQ(Rules::kValueColumn.width, 80);
  EXPECT_STREQ(Rules::kDescriptionColumn.title, "Description");
  EXPECT_EQ(Rules::kDescriptionColumn.width, 256);

  // The change bypasses the rules object, so seeing No afterwards shows that Rows reads the
  // current specification on each call and keeps no earlier list.
  page.spec.GetOption(kGraph).SetBool(false);
  EXPECT_EQ(page.rules.Rows()[kGraph].value, "No");
}

TEST(OptionsPageRules, ThePageExistsOnlyForASpecificationWithOptions) {
  // The option count is never set here, which stands for a specification without options.
  ModelSpec none(nullptr);
  EXPECT_FALSE(Rules::HasPage(none));
  ModelSpec one(nullptr);
  one.SetOptionCount(1);
  one.SetYesNoOption(0, false, "Show a graph");
  EXPECT_TRUE(Rules::HasPage(one));
}

// With six rows, an editor opens only for rows 0 to 5 in column 0. The row is range-checked as
// well as the column, since a hit test can deliver -1.
TEST(OptionsPageRules, OnlyAClickOnARowsValueColumnOpensAnEditor) {
  Page page;
  struct Case { int row; int column; bool opens; };
  const Case cases[] = {
      {0, 0, true},  {5, 0, true},    // first and last row, value column
      {0, 1, false}, {3, 1, false},   // the description column
      {-1, 0, false},                 // the hit test found no row (below the last one)
      {6, 0, false},                  // past the rows
  };
  for (const Case& c : cases) {
    // The streamed row and column identify the failing case, as all cases share this one
    // assertion.
    EXPECT_EQ(page.rules.ClickOpensEditor(c.row, c.column), c.opens) << c.row << "," << c.column;
  }
}

TEST(OptionsPageRules, EachKindOpensItsEditorPreparedFromTheCurrentValue) {
  Page page;
  const Rules::EditorSetup real = page.rules.EditorFor(kProportion);
  EXPECT_EQ(real.editor, Editor::kRealEdit);
  EXPECT_EQ(real.startText, "0.500000");
  // Bounds travel as doubles for both numeric kinds, so the integer option below reports 1.0 and
  // 20.0.
  EXPECT_EQ(real.minimum, 0.0);
  EXPECT_EQ(real.maximum, 1.0);

  const Rules::EditorSetup integer = page.rules.EditorFor(kPoints);
  EXPECT_EQ(integer.editor, Editor::kIntegerEdit);
  EXPECT_EQ(integer.startText, "12");
  EXPECT_EQ(integer.minimum, 1.0);
  EXPECT_EQ(integer.maximum, 20.0);

  const Rules::EditorSetup choice = page.rules.EditorFor(kCentre);
  EXPECT_EQ(choice.editor, Editor::kChoiceCombo);
  // Each label carries its zero-based position as data. That number is what selectedData refers to
  // and what FinishChoice later receives.
  const std::vector<Rules::Choice> labels = {{"Mean", 0}, {"Median", 1}, {"Mode", 2}};
  EXPECT_EQ(choice.choices, labels);
  EXPECT_EQ(choice.selectedData, 1);

  const Rules::EditorSetup text = page.rules.EditorFor(kTitle);
  EXPECT_EQ(text.editor, Editor::kTextEdit);
  EXPECT_EQ(text.startText, "Scores");

  const Rules::EditorSetup yesNo = page.rules.EditorFor(kGraph);
  EXPECT_EQ(yesNo.editor, Editor::kYesNoCombo);
  // No comes first with data 0 and Yes second with data 1, so the data doubles as the boolean
  // value.
  const std::vector<Rules::Choice> noYes = {{"No", 0}, {"Yes", 1}};
  EXPECT_EQ(yesNo.choices, noYes);
  EXPECT_EQ(yesNo.selectedData, 1);
}

// An empty optional marks a refusal, which keeps it distinct from a valid 0. White space may lead
// or trail a number such as 7, but a zero followed by white space is refused.
TEST(OptionsPageRules, IntegerEntriesAreCheckedWholeAndAgainstTheRange) {
  struct Case { const char* text; std::optional<int> value; };
  const Case cases[] = {
      {"7", 7},           {"  7", 7},          {"7 \t\r\n", 7},  {"+4", 4},
      {"1", 1},           {"10", 10},          // both ends of [0, 10] count
      {"0", 0},           {"0 ", std::nullopt}, {"0\n", std::nullopt},
      {"3a", std::nullopt}, {"", std::nullopt},  {"   ", std::nullopt},
      {"3.5", std::nullopt}, {"11", std::nullopt}, {"-1", std::nullopt},
      {"x3", std::nullopt}, {"- 3", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rules::CheckInteger(c.text, 0, 10), c.value) << '"' << c.text << '"';
  }
  // One past the int range is refused even by the widest bounds.
  EXPECT_EQ(Rules::CheckInteger("2147483648", INT_MIN, INT_MAX), std::nullopt);
  // The lowest int is itself a valid entry, so refusal starts only beyond the limits of the type.
  EXPECT_EQ(Rules::CheckInteger("-2147483648", INT_MIN, INT_MAX), INT_MIN);
  // A minus sign is legal input; -1 is refused in the table above only because it lies below 0.
  EXPECT_EQ(Rules::CheckInteger("-4", -5, 5), -4);
}

// Notation matters as well as range: 0x1p-2 is hexadecimal for 0.25, inside 0 to 1, yet it is
// refused. The nan case needs care because every ordered comparison with it is false, so a test
// for below minimum or above maximum would not catch it.
TEST(OptionsPageRules, RealEntriesAreCheckedWholeAndAgainstTheRange) {
  struct Case { const char* text; std::optional<double> value; };
  const Case cases[] = {
      {"0.25", 0.25},      {"0.25 ", 0.25},      {".5", 0.5},        {"5e-1", 0.5},
      {"1.", 1.0},         {"1", 1.0},           {"0", 0.0},         {" 0.75\t", 0.75},
      {"1.5", std::nullopt}, {"-0.01", std::nullopt},
      {"0 ", std::nullopt},  {"0.0\r\n", std::nullopt},
      {"", std::nullopt},    {".", std::nullopt},  {"abc", std::nullopt}, {"0.5x", std::nullopt},
      {"1e", std::nullopt},  {"0x1p-2", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
  };
  for (const Case& c : cases) {
    // Exact comparison works because 0.25, 0.5, 0.75 and 1.0 have exact binary representations.
    EXPECT_EQ(Rules::CheckReal(c.text, 0.0, 1.0), c.value) << '"' << c.text << '"';
  }
}

TEST(OptionsPageRules, RangeMessagesNameTheBoundsInTheirOwnFormats) {
  EXPECT_EQ(Rules::RealRangeMessage(0.0, 1.0), "You must enter a number between 0 and 1");
  // Bounds in messages use a compact format, unlike the six decimals in the list: 1000000 needs
  // seven significant digits and so turns into 1e+06.
  EXPECT_EQ(Rules::RealRangeMessage(-2.5, 1000000.0),
            "You must enter a number between -2.5 and 1e+06");
  // Integer bounds arrive as doubles, as EditorSetup holds them, but print without a decimal
  // point.
  EXPECT_EQ(Rules::IntegerRangeMessage(1.0, 20.0), "You must enter an integer between 1 and 20");
  EXPECT_EQ(Rules::IntegerRangeMessage(-5.0, 5.0), "You must enter an integer between -5 and 5");
}

TEST(OptionsPageRules, ARefusedEntryShowsTheRangeAndKeepsTheValue) {
  struct Case { int row; const char* text; const char* message; };
  const Case cases[] = {
      {kProportion, "1.5", "You must enter a number between 0 and 1"},
      {kProportion, "0 ", "You must enter a number between 0 and 1"},
      {kPoints, "3a", "You must enter an integer between 1 and 20"},
      {kPoints, "", "You must enter an integer between 1 and 20"},
      {kPoints, "0", "You must enter an integer between 1 and 20"},
      {kOffset, "6", "You must enter an integer between -5 and 5"},
  };
  for (const Case& c : cases) {
    // A new page for each case keeps the prompter's record empty at the start, so exactly one
    // message must result from each refusal.
    Page page;
    const std::vector<Rules::Row> before = page.rules.Rows();
    EXPECT_FALSE(page.rules.FinishEdit(c.row, c.text)) << c.text;
    EXPECT_EQ(page.prompter.messages, std::vector<std::string>{c.message}) << c.text;
    // Comparing all rows also shows that no neighbouring option was altered.
    EXPECT_EQ(page.rules.Rows(), before) << c.text;
  }
}

TEST(OptionsPageRules, AnAcceptedEntryIsStoredAtOnceAndShownInTheList) {
  Page page;
  // The trailing blank is dropped for a number, whereas the title further down keeps its blanks.
  EXPECT_TRUE(page.rules.FinishEdit(kProportion, "0.25 "));
  EXPECT_EQ(page.Option(kProportion).GetReal(), 0.25);
  EXPECT_TRUE(page.rules.FinishEdit(kPoints, "20"));
  EXPECT_EQ(page.Option(kPoints).GetInt(), 20);
  EXPECT_TRUE(page.rules.FinishEdit(kOffset, "0"));
  EXPECT_EQ(page.Option(kOffset).GetInt(), 0);
  // Any text is taken as typed, blanks and an empty entry included.
  EXPECT_TRUE(page.rules.FinishEdit(kTitle, " Reading scores "));
  EXPECT_EQ(page.Option(kTitle).GetText(), " Reading scores ");
  // Covers every edit so far: accepted entries raise no message.
  EXPECT_TRUE(page.prompter.messages.empty());

  EXPECT_EQ(page.rules.Rows()[kProportion].value, "0.250000");
  EXPECT_EQ(page.rules.Rows()[kPoints].value, "20");
  EXPECT_EQ(page.rules.Rows()[kTitle].value, " Reading scores ");
  // Reopening the editor must start from the new 20, not the 12 the page was built with.
  EXPECT_EQ(page.rules.EditorFor(kPoints).startText, "20");

  EXPECT_TRUE(page.rules.FinishEdit(kTitle, ""));
  EXPECT_EQ(page.Option(kTitle).GetText(), "");
}

TEST(OptionsPageRules, ADropDownStoresTheSelectedEntryEvenWhenUnchanged) {
  Page page;
  // The argument is the entry's data, not its label; 2 selects Mode.
  page.rules.FinishChoice(kCentre, 2);
  EXPECT_EQ(page.Option(kCentre).GetInt(), 2);
  EXPECT_EQ(page.rules.Rows()[kCentre].value, "Mode");
  // The list closed on the entry it opened with: the same value again.
  page.rules.FinishChoice(kCentre, page.rules.EditorFor(kCentre).selectedData);
  EXPECT_EQ(page.Option(kCentre).GetInt(), 2);
  // Nothing selected: nothing stored.
  page.rules.FinishChoice(kCentre, std::nullopt);
  EXPECT_EQ(page.Option(kCentre).GetInt(), 2);

  page.rules.FinishChoice(kGraph, 0);
  EXPECT_FALSE(page.Option(kGraph).GetBool());
  EXPECT_EQ(page.rules.EditorFor(kGraph).selectedData, 0);
  // With no selection the option keeps the No stored just before, so an absent choice is not the
  // same as choosing 0.
  page.rules.FinishChoice(kGraph, std::nullopt);
  EXPECT_FALSE(page.Option(kGraph).GetBool());
  page.rules.FinishChoice(kGraph, 1);
  EXPECT_TRUE(page.Option(kGraph).GetBool());
  EXPECT_TRUE(page.prompter.messages.empty());
}

TEST(OptionsPageRules, AnEditorOfTheWrongKindOrARowOutsideTheListIsRefused) {
  Page page;
  // Each finishing call accepts only its own editor kinds: typed text for real, integer and text
  // options, a selection for choice and yes/no options. A mismatch throws instead of prompting,
  // because it is a caller's error and not a user's.
  EXPECT_THROW(page.rules.FinishEdit(kCentre, "1"), std::logic_error);
  EXPECT_THROW(page.rules.FinishChoice(kPoints, 1), std::logic_error);
  // Valid rows end at 5, so 6 is the first one past the list.
  EXPECT_THROW(page.rules.EditorFor(6), std::out_of_range);
  EXPECT_EQ(page.Option(kCentre).GetInt(), 1);
  // Had the refused selection been stored, the 12 would have become 1.
  EXPECT_EQ(page.Option(kPoints).GetInt(), 12);
}

}  // namespace
}  // namespace qv
