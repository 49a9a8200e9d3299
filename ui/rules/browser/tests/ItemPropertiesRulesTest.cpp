/*
 * Tests the item page of the metadata sheet: what it shows on opening, how its test and subtest
 * combos act, and how typed parameters and steps are read, checked and stored. Apart from the two
 * tests of number reading and printing, each opens a real sheet on a fixture variable, calls the
 * page's actions and compares the page's texts, the edited copy and the messages shown. Every
 * ItemSheet makes its own database, so no case sees another's edits. A step of -99 is an unset one
 * throughout.
 */
#include "ui/rules/browser/ItemPropertiesRules.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/items/Item.h"
#include "data/items/PolytomousItems.h"
#include "tests/support/MetadataFixture.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/rules/browser/VariablePropertyRules.h"

namespace qv {
namespace {

namespace mf = test::metadata_fixture;
using Field = ItemPropertiesRules::Field;
using Choices = std::vector<ItemPropertiesRules::Choice>;

// Compared word for word, so a change in the page's wording fails the step tests.
constexpr char kRemoveFollowing[] = "You must remove all IPD values that follow before removing this one";
constexpr char kOutOfRange[] = "IPD values must be between -10 and 10 (inclusive)";

// The sheet on one variable of the fixture, with its item page.
struct ItemSheet {
  // The prompter and the database are declared before the sheet because it is built with
  // references to both and must be destroyed first.
  test::ShellPrompter prompter;
  std::unique_ptr<CEADDatabase> db = mf::MakeDatabase();
  std::unique_ptr<VariablePropertySheetRules> sheet;

  explicit ItemSheet(int index) : sheet(std::make_unique<VariablePropertySheetRules>(*db, index, prompter)) {
    // A fatal assertion cannot be used in a constructor, so a missing item page is only recorded
    // here, and a later Page() call would dereference null.
    EXPECT_NE(sheet->ItemPage(), nullptr);
  }
  ItemPropertiesRules& Page() { return *sheet->ItemPage(); }
  // A cast to a reference throws when the copy is of another class, so a wrong class fails the
  // test instead of being misread.
  const item& Copy() const { return dynamic_cast<const item&>(*sheet->Copy()); }
  // Reads the steps from the model, not from the page, so a test can tell whether an edit got
  // through. Two unrelated casts are needed because the partial credit and graded classes each
  // have their own GetIpd; element 0 is IPD1.
  std::array<float, 10> CopysSteps() const {
    if (const auto* pcl = dynamic_cast<const itempcl*>(sheet->Copy())) return pcl->GetIpd();
    return dynamic_cast<const itemgr&>(*sheet->Copy()).GetIpd();
  }
};

// --- What the page shows -------------------------------------------------------------------

TEST(ItemPropertiesRules, EachModelShowsItsOwnParameters) {
  struct Case {
    int index;
    bool ipa, ipb, ipc, scale, steps;
  };
  // The kIgrl row expects no scale field although that model does have a scale, 1.7, as the test
  // of graded parameters checks.
  const Case cases[] = {
      {mf::kI3pl, true, true, true, true, false},   {mf::kI3pn, true, true, true, false, false},
      {mf::kIpcl, true, true, false, true, true},   {mf::kIgrn, true, true, false, false, true},
      {mf::kIgrl, true, true, false, false, true},
  };
  for (const Case& c : cases) {
    ItemSheet s(c.index);
    EXPECT_EQ(s.Page().Shows(Field::kIpa), c.ipa) << c.index;
    EXPECT_EQ(s.Page().Shows(Field::kIpb), c.ipb) << c.index;
    EXPECT_EQ(s.Page().Shows(Field::kIpc), c.ipc) << c.index;
    EXPECT_EQ(s.Page().Shows(Field::kScale), c.scale) << c.index;
    EXPECT_EQ(s.Page().ShowsSteps(), c.steps) << c.index;
  }
}

TEST(ItemPropertiesRules, OpeningPrintsEveryParameterWithSixDecimals) {
  struct Case {
    int index;
    std::array<std::string, 4> texts;  // IPA, IPB, IPC, Scale
    std::array<std::string, 4> steps;  // IPD1 to IPD4
  };
  // An empty text means either a parameter the model does not show or a step that is not set. A
  // set step of zero prints as "0.000000", as IPD2 of kIgrl does, so zero and unset stay distinct.
  const Case cases[] = {
      {mf::kI3pl, {"1.234568", "-0.500000", "0.200000", "1.700000"}, {"", "", "", ""}},
      {mf::kI3pn, {"0.800000", "0.300000", "0.100000", ""}, {"", "", "", ""}},
      {mf::kIpcl, {"1.100000", "0.200000", "", "1.700000"}, {"0.500000", "-0.500000", "", ""}},
      {mf::kIgrn, {"0.900000", "0.000000", "", ""}, {"-1.000000", "1.000000", "", ""}},
      {mf::kIgrl, {"1.200000", "0.400000", "", ""}, {"-0.700000", "0.000000", "0.700000", ""}},
  };
  for (const Case& c : cases) {
    ItemSheet s(c.index);
    // The cast relies on Field numbering IPA, IPB, IPC and Scale from 0 to 3, the order of the
    // texts in the table.
    for (int f = 0; f < 4; ++f) EXPECT_EQ(s.Page().Text(static_cast<Field>(f)), c.texts[f]) << c.index << " field " << f;
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(s.Page().StepText(k), c.steps[k - 1]) << c.index << " IPD" << k;
    // The page has ten steps, and those beyond the table's four must be empty for all these items.
    for (int k = 5; k <= 10; ++k) EXPECT_EQ(s.Page().StepText(k), "") << c.index << " IPD" << k;
    // Printing passes through the edits' actions, which set the flag.
    EXPECT_TRUE(s.Page().IsChanged()) << c.index;
    EXPECT_TRUE(s.prompter.messages.empty()) << c.index;
    // The focus is asked for only after a refusal, and none of these items causes one.
    EXPECT_EQ(s.Page().TakeFocusRequest(), 0);
  }
}

TEST(ItemPropertiesRules, OpeningResetsEachParameterFromItsPrintedText) {
  ItemSheet s(mf::kI3pl);
  // Opening prints 1.23456789 as "1.234568" and reads that text back. The two numbers are
  // different floats, so comparing as float still tells the reread copy from the stored item.
  EXPECT_EQ(static_cast<float>(s.Copy().GetA()), 1.234568f);
  // The item as the database holds it is not touched.
  const auto& stored = dynamic_cast<const item&>(*s.db->GetVariable(mf::kI3pl));
  EXPECT_EQ(static_cast<float>(stored.GetA()), 1.23456789f);
}

TEST(ItemPropertiesRules, StepsThatCannotStandAreRefusedAsThePageOpens) {
  // IGAP has steps 1 and 3 but not 2: printing step 3 is refused and empties it. IWIDE has
  // a first step of 12: out of range, so it is emptied, and then its second step has no
  // first one.
  {
    ItemSheet s(mf::kIgap);
    // Just one message is expected: step 1 stands, and the empty step 2 causes no refusal of its
    // own.
    EXPECT_EQ(s.prompter.messages,
              (std::vector<std::string>{"You must enter all values through IPD2 before entering a value for IPD3"}));
    EXPECT_EQ(s.Page().StepText(1), "0.500000");
    EXPECT_EQ(s.Page().StepText(3), "");
    // The page's value and the item's are checked separately, since a refusal has to unset both.
    EXPECT_EQ(s.Page().Step(3), -99.0f);
    EXPECT_EQ(s.CopysSteps()[2], -99.0f);
  }
  {
    ItemSheet s(mf::kIwide);
    // The request to remove the following values is absent because IPD2 is still empty when 12 is
    // refused. The same 12 typed after opening, with IPD2 filled, does bring it.
    EXPECT_EQ(s.prompter.messages,
              (std::vector<std::string>{kOutOfRange,
                                        "You must enter all values through IPD1 before entering a value for IPD2"}));
    EXPECT_EQ(s.Page().StepText(1), "");
    EXPECT_EQ(s.Page().StepText(2), "");
    EXPECT_EQ(s.CopysSteps()[0], -99.0f);
    EXPECT_EQ(s.CopysSteps()[1], -99.0f);
  }
}

TEST(ItemPropertiesRules, TheCombosListTheTestsAndTheItemsTestsSubtestsSortedAsText) {
  struct Case {
    int index;
    Choices subtests;
    int test, subtest;
  };
  // Each entry is a name and a number, ordered by name: Mathematics, number 2, precedes Reading,
  // number 1.
  const Choices tests{{"Mathematics", 2}, {"Reading", 1}, {"Test 5", 5}};
  // The last two columns are positions in the sorted lists, not test or subtest numbers. For
  // kI3pl, 1 and 1 select Reading and Literacy; for kIwide, 2 selects "Test 5".
  const Case cases[] = {
      {mf::kI3pl, {{"Informational", 2}, {"Literacy", 1}}, 1, 1},
      {mf::kI3pn, {{"Informational", 2}, {"Literacy", 1}}, 1, 0},
      {mf::kIgrn, {{"Algebra", 3}, {"Geometry", 1}}, 0, 0},
      {mf::kIgrl, {{"Algebra", 3}, {"Geometry", 1}}, 0, 1},
      {mf::kIwide, {{"No Name", 1}}, 2, 0},
  };
  for (const Case& c : cases) {
    ItemSheet s(c.index);
    EXPECT_EQ(s.Page().Tests(), tests) << c.index;
    EXPECT_EQ(s.Page().Subtests(), c.subtests) << c.index;
    EXPECT_EQ(s.Page().SelectedTest(), c.test) << c.index;
    EXPECT_EQ(s.Page().SelectedSubtest(), c.subtest) << c.index;
  }
}

// --- Test and subtest -----------------------------------------------------------------------

TEST(ItemPropertiesRules, ChoosingAnotherTestGivesTheItemThatTestsFirstSubtest) {
  ItemSheet s(mf::kI3pl);
  s.Page().TestChosen(0);  // Mathematics
  EXPECT_EQ(s.Copy().GetOnTest(), mf::kMathematics);
  // Geometry was added last, so it comes first in the test's own order, though the
  // combo lists Algebra first.
  EXPECT_EQ(s.Copy().GetOnSubtest(), mf::kGeometry);
  EXPECT_EQ(s.Page().Subtests(), (Choices{{"Algebra", 3}, {"Geometry", 1}}));
  EXPECT_EQ(s.Page().SelectedTest(), 0);
  // Position 1 is Geometry in the refilled list, so the selection follows the subtest given to the
  // item and does not fall back to the top entry.
  EXPECT_EQ(s.Page().SelectedSubtest(), 1);
  EXPECT_TRUE(s.Page().IsChanged());

  // Position 0 is Algebra, whose number is 3, which shows that a position is looked up in the
  // combo's entries and not taken as a number.
  s.Page().SubtestChosen(0);
  EXPECT_EQ(s.Copy().GetOnSubtest(), mf::kAlgebra);
  EXPECT_EQ(s.Page().SelectedSubtest(), 0);

  // Choosing the item's test again starts it over on the first subtest.
  s.Page().TestChosen(0);
  EXPECT_EQ(s.Copy().GetOnSubtest(), mf::kGeometry);
}

TEST(ItemPropertiesRules, APositionOutsideTheCombosChangesNothing) {
  ItemSheet s(mf::kI3pl);
  // -1 is a combo without a selection, and 3 is one past the last of the three tests and also
  // beyond the two subtests.
  for (const int position : {-1, 3}) {
    s.Page().TestChosen(position);
    s.Page().SubtestChosen(position);
  }
  EXPECT_EQ(s.Copy().GetOnTest(), mf::kReading);
  EXPECT_EQ(s.Copy().GetOnSubtest(), mf::kLiteracy);
  EXPECT_EQ(s.Page().SelectedTest(), 1);
  EXPECT_EQ(s.Page().SelectedSubtest(), 1);
}

// --- Parameters ---------------------------------------------------------------------------

TEST(ItemPropertiesRules, AnEditFieldsTextIsReadAsTheNumberAtItsFront) {
  const double inf = std::numeric_limits<double>::infinity();
  // Leading blanks and tabs are skipped and reading stops at the first character that does not
  // fit, so "1,5" gives 1 and "0x10" gives 0. An exponent without digits is dropped, as in "1e+".
  // A text with no number at its front gives 0, a number too large gives infinity and one too
  // small gives 0.
  const std::pair<std::string, double> cases[] = {
      {"", 0.0},         {"abc", 0.0},      {"1.5", 1.5},     {"  2.25xyz", 2.25}, {"-3e1", -30.0},
      {"+.5", 0.5},      {"1.", 1.0},       {"1e", 1.0},      {"1e+", 1.0},        {"2E2", 200.0},
      {"-", 0.0},        {".", 0.0},        {"1,5", 1.0},     {"0x10", 0.0},       {"1e-400", 0.0},
      {"1e400", inf},    {"-1e400", -inf},  {"-99", -99.0},   {"\t7", 7.0},        {"--1", 0.0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ItemPropertiesRules::ReadNumber(text), value) << text;
}

TEST(ItemPropertiesRules, NumbersArePrintedWithSixDecimals) {
  // 1.2345678806304932 is the float nearest to 1.23456789 widened to a double. A tiny negative
  // number keeps its sign although all its printed digits are zero.
  const std::pair<double, std::string> cases[] = {
      {0.0, "0.000000"},         {-99.0, "-99.000000"},       {1.2345678806304932, "1.234568"},
      {1e7, "10000000.000000"},  {-0.0000004, "-0.000000"},   {0.0000015, "0.000002"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(ItemPropertiesRules::PrintNumber(value), text) << value;
}

TEST(ItemPropertiesRules, EveryParameterEditSetsTheModelParameterWithoutARange) {
  struct Case {
    Field field;
    std::string text;
    double a, b, c, scale;
  };
  // The fixture's 3PL item after opening: a 1.234568, b -0.5, c 0.2, D 1.7.
  const Case cases[] = {
      {Field::kIpa, "2.5", 2.5, -0.5, 0.2, 1.7},     {Field::kIpa, "", 0.0, -0.5, 0.2, 1.7},
      {Field::kIpb, "-40", 1.234568, -40.0, 0.2, 1.7}, {Field::kIpc, "x", 1.234568, -0.5, 0.0, 1.7},
      {Field::kIpc, "1.5", 1.234568, -0.5, 1.5, 1.7}, {Field::kScale, "1", 1.234568, -0.5, 0.2, 1.0},
  };
  for (const Case& c : cases) {
    ItemSheet s(mf::kI3pl);
    s.Page().ParameterEdited(c.field, c.text);
    const auto& model = dynamic_cast<const item3pl&>(s.Copy());
    EXPECT_EQ(static_cast<float>(model.GetA()), static_cast<float>(c.a)) << c.text;
    EXPECT_EQ(static_cast<float>(model.GetB()), static_cast<float>(c.b)) << c.text;
    EXPECT_EQ(static_cast<float>(model.GetC()), static_cast<float>(c.c)) << c.text;
    EXPECT_EQ(model.GetScale(), static_cast<float>(c.scale)) << c.text;
    // The text stays as typed and is not printed again: "2.5" does not become "2.500000".
    EXPECT_EQ(s.Page().Text(c.field), c.text);
    EXPECT_TRUE(s.prompter.messages.empty());
  }
}

TEST(ItemPropertiesRules, AGradedItemsParametersGoToItsOwnModel) {
  ItemSheet s(mf::kIgrl);
  s.Page().ParameterEdited(Field::kIpa, "0.6");
  s.Page().ParameterEdited(Field::kIpb, "-1.25");
  // Step 4 is accepted because the fixture's item has its first three steps filled, and the
  // model's step count goes from 3 to 4.
  s.Page().StepEdited(4, "1.5");
  const auto& model = dynamic_cast<const itemgrl&>(s.Copy());
  EXPECT_EQ(static_cast<float>(model.GetA()), 0.6f);
  EXPECT_EQ(static_cast<float>(model.GetB()), -1.25f);
  EXPECT_EQ(model.GetIpd()[3], 1.5f);
  EXPECT_EQ(model.GetSteps(), 4);
  // The page has no field for this item's scale, so it must come through the edits unchanged.
  EXPECT_EQ(model.GetScale(), 1.7f);
}

// --- Steps --------------------------------------------------------------------------------

TEST(ItemPropertiesRules, StepEditsAreCheckedAgainstTheirNeighboursAndTheRange) {
  // The partial credit item of the fixture opens with IPD1 0.5 and IPD2 -0.5. Each action
  // is an edit's whole text after a keystroke.
  struct Case {
    const char* what;
    // Each action is a step number, counted from 1, and the text of its edit.
    std::vector<std::pair<int, std::string>> actions;
    std::vector<std::string> messages;
    std::array<std::string, 4> texts;  // IPD1 to IPD4 afterwards
    std::array<float, 4> steps;        // and the item's steps
    // The step that asks for the focus after a refusal, 0 for none.
    int focus;
  };
  const float u = -99.0f;
  // A value out of range first empties its step. With nothing filled after it, the step stays
  // empty: 1 then 11 in IPD2 leaves it unset. With a filled step after it, the emptying is refused
  // as well, so 1 then 11 in IPD1 brings two messages and the 1 returns. A value put back is
  // printed with six decimals, "1.000000", while an accepted text stays as typed, "0.25". -99 lies
  // outside the range but is accepted as unset, and its text remains.
  const Case cases[] = {
      {"typing 11 into the last filled step empties it",
       {{2, "1"}, {2, "11"}},
       {kOutOfRange},
       {"0.500000", "", "", ""},
       {0.5f, u, u, u},
       2},
      {"typing 11 into a step that a filled one follows puts back the 1 it had",
       {{1, "1"}, {1, "11"}},
       {kOutOfRange, kRemoveFollowing},
       {"1.000000", "-0.500000", "", ""},
       {1.0f, -0.5f, u, u},
       1},
      {"a value for IPD3 while IPD2 is empty is refused",
       {{2, ""}, {3, "0.3"}},
       {"You must enter all values through IPD2 before entering a value for IPD3"},
       {"0.500000", "", "", ""},
       {0.5f, u, u, u},
       3},
      {"clearing IPD2 while IPD3 has a value is refused",
       {{3, "0.25"}, {2, ""}},
       {kRemoveFollowing},
       {"0.500000", "-0.500000", "0.25", ""},
       {0.5f, -0.5f, 0.25f, u},
       2},
      {"10 is accepted", {{3, "10"}}, {}, {"0.500000", "-0.500000", "10", ""}, {0.5f, -0.5f, 10.0f, u}, 0},
      {"-10 is accepted", {{3, "-10"}}, {}, {"0.500000", "-0.500000", "-10", ""}, {0.5f, -0.5f, -10.0f, u}, 0},
      {"-10.000001 is refused",
       {{3, "-10.000001"}},
       {kOutOfRange},
       {"0.500000", "-0.500000", "", ""},
       {0.5f, -0.5f, u, u},
       3},
      {"-99 unsets the step", {{2, "-99"}}, {}, {"0.500000", "-99", "", ""}, {0.5f, u, u, u}, 0},
      {"a text that is no number reads as 0", {{2, "abc"}}, {}, {"0.500000", "abc", "", ""}, {0.5f, 0.0f, u, u}, 0},
      {"steps are filled in order",
       {{3, "0.1"}, {4, "0.2"}},
       {},
       {"0.500000", "-0.500000", "0.1", "0.2"},
       {0.5f, -0.5f, 0.1f, 0.2f},
       0},
  };
  for (const Case& c : cases) {
    ItemSheet s(mf::kIpcl);
    // The actions run on one sheet, so each is checked against the state the earlier ones left.
    for (const auto& [k, text] : c.actions) s.Page().StepEdited(k, text);
    EXPECT_EQ(s.prompter.messages, c.messages) << c.what;
    const std::array<float, 10> itemSteps = s.CopysSteps();
    for (int k = 1; k <= 4; ++k) {
      EXPECT_EQ(s.Page().StepText(k), c.texts[k - 1]) << c.what << ": IPD" << k;
      EXPECT_EQ(s.Page().Step(k), c.steps[k - 1]) << c.what << ": IPD" << k;
      EXPECT_EQ(itemSteps[k - 1], c.steps[k - 1]) << c.what << ": the item's IPD" << k;
    }
    EXPECT_EQ(s.Page().TakeFocusRequest(), c.focus) << c.what;
    // Taking the request clears it, so a second call finds none.
    EXPECT_EQ(s.Page().TakeFocusRequest(), 0) << c.what;
  }
}

TEST(ItemPropertiesRules, ARefusedStepKeepsTheParameterItHadBeforeTheRefusedText) {
  ItemSheet s(mf::kIpcl);
  s.Page().StepEdited(1, "12");
  // The range refusal empties IPD1, which a filled IPD2 refuses in turn: 0.5 comes back.
  EXPECT_EQ(s.prompter.messages, (std::vector<std::string>{kOutOfRange, kRemoveFollowing}));
  // The value put back is the one from opening, as no accepted edit came between.
  EXPECT_EQ(s.Page().StepText(1), "0.500000");
  EXPECT_EQ(s.CopysSteps()[0], 0.5f);
}

}  // namespace
}  // namespace qv
