/*
 * Drives the rules behind a variable's property sheet directly, with no window: a test opens a
 * sheet on an index of the fixture database, calls the page's handlers as a dialog would, and
 * compares the results. Edits gather in the copy that the sheet holds, and the database's variable
 * changes when Ok() puts that copy in its place. The early groups cover the line and combo
 * helpers, then what the page shows and how its controls act, and the last group follows Ok()
 * through to the database. Tests that confirm a sheet open it through the Surroundings fixture,
 * because Ok() also marks the document as modified and updates its views.
 */
#include "ui/rules/browser/VariablePropertyRules.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "data/database/EADDatabase.h"
#include "data/items/Item.h"
#include "data/items/Subtest.h"
#include "data/store/ValueLabelFormat.h"
#include "data/store/Variable.h"
#include "tests/support/FrameTestSupport.h"
#include "tests/support/MetadataFixture.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/rules/browser/ItemPropertiesRules.h"

namespace qv {
namespace {

namespace mf = test::metadata_fixture;
using Mode = VariablePropertiesPageRules::FormatMode;

// A document to hand the sheet, with its views and run activity scripted.
struct Surroundings {
  // Members are initialized in the order of declaration, so the prompter, chooser and views must
  // stay above the document, whose constructor takes them. The activity stands above it too and so
  // is destroyed after the document that holds its address.
  test::ShellPrompter prompter;
  test::ShellChooser chooser;
  test::ScriptedViews views;
  test::FakeActivity activity;
  CQvDoc doc{prompter, chooser, views};
  std::unique_ptr<CEADDatabase> db = mf::MakeDatabase();

  // The document gets the activity's address, so a test that sets activity.active later changes
  // what the document sees without another call.
  Surroundings() { doc.SetRunActivity(&activity); }

  // The sheet works on this object's database, document and prompter, so it must be destroyed
  // before the Surroundings. Tests get this by declaring the Surroundings first.
  std::unique_ptr<VariablePropertySheetRules> Open(int index) {
    auto sheet = std::make_unique<VariablePropertySheetRules>(*db, index, prompter);
    sheet->SetDocument(&doc);
    return sheet;
  }
};

// --- The value-label list and the format combo --------------------------------------------

TEST(ValueLabelLines, EachLineIsTheValueInTenColumnsWithThreeDecimalsThenATabAndTheLabel) {
  struct Case {
    double value;
    std::string label;
    std::string text;
    std::int32_t rowValue;
  };
  // Ten is a least width: "-9.000" has six characters and gets four blanks, while "1234567.125"
  // has eleven and is not cut. The row value drops the fraction toward zero, so 2.5 gives 2 and
  // -2.5 gives -2. A value beyond 32 bits, such as 3e9, gives the smallest 32-bit integer.
  const Case cases[] = {
      {-9, "Not answered", "    -9.000 \tNot answered", -9},
      {2.5, "Two and a half", "     2.500 \tTwo and a half", 2},
      {-2.5, "minus", "    -2.500 \tminus", -2},
      {0.0004, "tiny", "     0.000 \ttiny", 0},
      {1234567.125, "wide", "1234567.125 \twide", 1234567},
      {3e9, "too big for a row value", "3000000000.000 \ttoo big for a row value", std::numeric_limits<std::int32_t>::min()},
  };
  for (const Case& c : cases) {
    const ValueLabelLine line = MakeValueLabelLine(c.value, c.label);
    EXPECT_EQ(line.text, c.text) << c.value;
    EXPECT_EQ(line.rowValue, c.rowValue) << c.value;
    EXPECT_EQ(LabelOfValueLabelLine(line.text), c.label) << c.value;
  }
}

TEST(ValueLabelLines, ALongLabelIsCutSoTheLineHoldsAtMost255Characters) {
  const std::string label(300, 'L');
  const ValueLabelLine line = MakeValueLabelLine(1, label);
  // The value part takes 12 characters: ten columns, a blank and the tab. With 300 letters the
  // line would have 312, so 57 are cut from the end of the label and 243 remain.
  ASSERT_EQ(line.text.size(), 255u);
  EXPECT_EQ(line.text.substr(0, 12), "     1.000 \t");
  EXPECT_EQ(LabelOfValueLabelLine(line.text), std::string(255 - 12, 'L'));
}

TEST(ValueLabelLines, TheLabelOfALineIsItsTextFromTheFirstTabTrimmed) {
  EXPECT_EQ(LabelOfValueLabelLine("     1.000 \t  Girl \t "), "Girl");
  // Only the first tab divides value from label, so a tab inside the label survives. A line with
  // no tab has no label at all, and its text is not taken for one.
  EXPECT_EQ(LabelOfValueLabelLine("     1.000 \tA\tB"), "A\tB");
  EXPECT_EQ(LabelOfValueLabelLine("no tab here"), "");
}

TEST(ValueLabelLines, AFormatsLinesAreSortedAsText) {
  // Blanks sort before digits and '-' before '1', so the right-aligned values do not
  // come in numeric order: "     2.500" (five blanks) first, then "    -9.000", then
  // "    10.000".
  auto db = mf::MakeDatabase();
  const std::vector<ValueLabelLine> lines = ValueLabelLines(db->GetFormat(1));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "     2.500 \tTwo and a half");
  EXPECT_EQ(lines[1].text, "    -9.000 \tNot answered");
  EXPECT_EQ(lines[2].text, "    10.000 \tTen");
  // A null format counts as a format with no labels, so a caller can pass on a lookup that found
  // nothing.
  EXPECT_TRUE(ValueLabelLines(nullptr).empty());
}

TEST(FormatChoices, AnEmptyEntryThenEveryFormatInIndexOrder) {
  auto db = mf::MakeDatabase();
  // A combo position is the format index plus one: position 0 is the empty entry with index -1,
  // and position 2 is CODESF with index 1. The tests below rely on this shift wherever they
  // compare a position with GetFormatIndex().
  const std::vector<FormatChoice> expected{{"", -1}, {"SEXF", 0}, {"CODESF", 1}};
  EXPECT_EQ(FormatChoices(*db), expected);
}

// --- What the page shows -------------------------------------------------------------------

TEST(VariablePropertiesPageRules, ShowsTheVariableAsItOpens) {
  // `selected` is a combo position, not a format index: SEX has format 0 and shows position 1. In
  // display mode nothing is selected, so the position is -1, and the list is empty and disabled.
  // REPWT1 shows no role although its flag byte, 0x12, includes the weight bit.
  struct Case {
    int index;
    std::string name, kindName;
    Mode mode;
    std::string printFormat;
    int selected;
    std::size_t lines;
    bool listEnabled;
    DesignRole role;
  };
  const Case cases[] = {
      {mf::kSex, "SEX", "USER", Mode::kLabels, "%d", 1, 2, true, DesignRole::kNone},
      {mf::kWeight, "WT", "USER", Mode::kDisplay, "%8.3f", -1, 0, false, DesignRole::kWeight},
      {mf::kRepWeight, "REPWT1", "USER", Mode::kDisplay, "%f", -1, 0, false, DesignRole::kNone},
      {mf::kSchool, "SCHOOL", "USER", Mode::kDisplay, "%f", -1, 0, false, DesignRole::kCluster},
      {mf::kCodes, "CODES", "USER", Mode::kLabels, "%f", 2, 3, true, DesignRole::kNone},
      {mf::kI3pl, "I3PL", "ITEM3PL", Mode::kDisplay, "%d", -1, 0, false, DesignRole::kNone},
      {mf::kIgrl, "IGRL", "ITEMGRL", Mode::kDisplay, "%d", -1, 0, false, DesignRole::kNone},
  };
  for (const Case& c : cases) {
    // A fresh database and prompter for each case keep one case's state out of the next. The sheet
    // gets no document here, since nothing is confirmed.
    test::ShellPrompter prompter;
    auto db = mf::MakeDatabase();
    VariablePropertySheetRules sheet(*db, c.index, prompter);
    VariablePropertiesPageRules& page = sheet.PropertiesPage();
    EXPECT_EQ(page.Name(), c.name);
    EXPECT_EQ(page.KindName(), c.kindName) << c.name;
    EXPECT_EQ(page.Mode(), c.mode) << c.name;
    EXPECT_EQ(page.PrintFormatText(), c.printFormat) << c.name;
    EXPECT_EQ(page.SelectedPosition(), c.selected) << c.name;
    EXPECT_EQ(page.Lines().size(), c.lines) << c.name;
    EXPECT_EQ(page.IsListEnabled(), c.listEnabled) << c.name;
    EXPECT_EQ(page.ChosenRole(), c.role) << c.name;
    // The chosen and the found role agree as the page opens. Choosing the found role again later
    // counts as no change, as the ApplyDesignRole cases show.
    EXPECT_EQ(page.FoundRole(), c.role) << c.name;
    EXPECT_FALSE(page.IsChanged()) << c.name;
    // In these cases the item page exists exactly for the kinds other than USER, so a caller must
    // test the pointer before using it.
    EXPECT_EQ(sheet.ItemPage() != nullptr, c.kindName != "USER") << c.name;
    EXPECT_TRUE(prompter.messages.empty()) << c.name;
  }
}

TEST(VariablePropertiesPageRules, TheLabelsOfTheVariablesFormatAreListed) {
  test::ShellPrompter prompter;
  auto db = mf::MakeDatabase();
  VariablePropertySheetRules sheet(*db, mf::kSex, prompter);
  const std::vector<ValueLabelLine> expected{{"     1.000 \tGirl", 1}, {"     2.000 \tBoy", 2}};
  EXPECT_EQ(sheet.PropertiesPage().Lines(), expected);
  // The format's name stands at position 1 because the empty entry holds position 0.
  EXPECT_EQ(sheet.PropertiesPage().Choices()[1].text, "SEXF");
}

TEST(VariablePropertiesPageRules, ALabelWithBlanksAtItsEndsIsTrimmedAsThePageOpensWhichIsAChange) {
  test::ShellPrompter prompter;
  auto db = mf::MakeDatabase();
  VariablePropertySheetRules sheet(*db, mf::kSes, prompter);
  // The text shown keeps its blanks while the copy's label has lost them, so the two can differ
  // without any typing. SES therefore opens as changed, which is why later tests treat it apart.
  EXPECT_EQ(sheet.PropertiesPage().DescriptionText(), "  Socio-economic status  ");
  EXPECT_EQ(sheet.Copy()->GetLabel(), "Socio-economic status");
  EXPECT_TRUE(sheet.PropertiesPage().IsChanged());
  // The database's variable keeps its label until OK.
  EXPECT_EQ(db->GetVariable(mf::kSes)->GetLabel(), "  Socio-economic status  ");
}

TEST(VariablePropertiesPageRules, ADescriptionEditChangesTheLabelOnlyWhenItsTrimmedTextDiffers) {
  struct Case {
    std::string typed;
    std::string label;
    bool changed;
  };
  // The typed text is trimmed of blanks, tabs and line ends before it is compared with the label,
  // and the trimmed form is what gets stored. An empty text is accepted and clears the label.
  const Case cases[] = {
      {"Sex of student", "Sex of student", false},
      {"Sex of student   ", "Sex of student", false},  // trailing blanks are no change
      {"\tSex of student\n", "Sex of student", false},
      {"sex of student", "sex of student", true},  // case counts
      {"  Gender ", "Gender", true},
      {"", "", true},
  };
  for (const Case& c : cases) {
    test::ShellPrompter prompter;
    auto db = mf::MakeDatabase();
    VariablePropertySheetRules sheet(*db, mf::kSex, prompter);
    sheet.PropertiesPage().DescriptionEdited(c.typed);
    EXPECT_EQ(sheet.Copy()->GetLabel(), c.label) << c.typed;
    EXPECT_EQ(sheet.PropertiesPage().IsChanged(), c.changed) << c.typed;
  }
}

// --- The format controls -----------------------------------------------------------------

TEST(VariablePropertiesPageRules, DisplayEmptiesAndDisablesTheListButKeepsTheVariablesLabels) {
  test::ShellPrompter prompter;
  auto db = mf::MakeDatabase();
  VariablePropertySheetRules sheet(*db, mf::kSex, prompter);
  VariablePropertiesPageRules& page = sheet.PropertiesPage();
  page.DisplayClicked();
  EXPECT_EQ(page.Mode(), Mode::kDisplay);
  EXPECT_TRUE(page.Lines().empty());
  EXPECT_FALSE(page.IsListEnabled());
  EXPECT_EQ(page.PrintFormatText(), "%d");
  // The copy keeps its format index while the values are shown in display mode. That index is what
  // lets LabelsClicked() below bring back position 1 and both lines, and switching there and back
  // leaves no change to confirm.
  EXPECT_EQ(sheet.Copy()->GetFormatIndex(), 0);
  EXPECT_FALSE(page.IsChanged());

  page.LabelsClicked();
  EXPECT_EQ(page.Mode(), Mode::kLabels);
  EXPECT_EQ(page.SelectedPosition(), 1);
  EXPECT_EQ(page.Lines().size(), 2u);
  EXPECT_TRUE(page.IsListEnabled());
  EXPECT_FALSE(page.IsChanged());
}

TEST(VariablePropertiesPageRules, LabelsOnAVariableWithoutFormatSelectsNothingUntilAFormatIsChosen) {
  test::ShellPrompter prompter;
  auto db = mf::MakeDatabase();
  VariablePropertySheetRules sheet(*db, mf::kSchool, prompter);
  VariablePropertiesPageRules& page = sheet.PropertiesPage();
  page.LabelsClicked();
  EXPECT_EQ(page.Mode(), Mode::kLabels);
  EXPECT_EQ(page.Choices().size(), 3u);
  EXPECT_EQ(page.SelectedPosition(), -1);
  EXPECT_TRUE(page.Lines().empty());
  // The list is enabled by the mode and not by its contents: it is empty here because the copy
  // still has format index -1, yet it can be used.
  EXPECT_TRUE(page.IsListEnabled());

  // Position 2 stands for format index 1, whose three labels then fill the list. Only this step,
  // not the switch to label mode, is what makes the copy differ from the variable.
  page.FormatChosen(2);
  EXPECT_EQ(sheet.Copy()->GetFormatIndex(), 1);
  EXPECT_EQ(page.SelectedPosition(), 2);
  EXPECT_EQ(page.Lines().size(), 3u);
  EXPECT_TRUE(page.IsChanged());
}

TEST(VariablePropertiesPageRules, ChoosingAFormatChangesTheCopyOnlyWhenItIsAnotherOne) {
  struct Case {
    int position;
    int formatIndex;
    std::size_t lines;
    bool changed;
  };
  // Each format index is the position less one. Position 0 is thus a real choice that stores -1,
  // unlike position -1, which means no selection and is refused in the next test.
  const Case cases[] = {
      {1, 0, 2, false},  // the variable's own format again
      {2, 1, 3, true},
      {0, -1, 0, true},  // the empty entry takes the labels away
  };
  for (const Case& c : cases) {
    test::ShellPrompter prompter;
    auto db = mf::MakeDatabase();
    VariablePropertySheetRules sheet(*db, mf::kSex, prompter);
    sheet.PropertiesPage().FormatChosen(c.position);
    EXPECT_EQ(sheet.Copy()->GetFormatIndex(), c.formatIndex) << c.position;
    EXPECT_EQ(sheet.PropertiesPage().Lines().size(), c.lines) << c.position;
    EXPECT_EQ(sheet.PropertiesPage().IsChanged(), c.changed) << c.position;
    EXPECT_TRUE(prompter.messages.empty());
  }
}

TEST(VariablePropertiesPageRules, AConfirmationWithNothingSelectedIsRefused) {
  test::ShellPrompter prompter;
  auto db = mf::MakeDatabase();
  VariablePropertySheetRules sheet(*db, mf::kSex, prompter);
  // -1 is an empty selection and 3 is one past the last of the three entries. Both meet the same
  // refusal, and the prompter collects a message for each call. The copy's format and the shown
  // position stay as they were.
  for (const int position : {-1, 3}) sheet.PropertiesPage().FormatChosen(position);
  EXPECT_EQ(prompter.messages, (std::vector<std::string>{"No Value Label Selected", "No Value Label Selected"}));
  EXPECT_EQ(sheet.Copy()->GetFormatIndex(), 0);
  EXPECT_EQ(sheet.PropertiesPage().SelectedPosition(), 1);
  EXPECT_FALSE(sheet.PropertiesPage().IsChanged());
}

TEST(VariablePropertiesPageRules, AfterTheLabelDialogTheComboIsFilledAgainAndItsPositionChosen) {
  test::ShellPrompter prompter;
  auto db = mf::MakeDatabase();
  VariablePropertySheetRules sheet(*db, mf::kSex, prompter);
  // The dialog added a format and ended on it.
  auto added = std::make_unique<ValueLabelFormat>("GENDERF");
  added->SetLabel(0, "Not stated", true);
  // The fixture has formats 0 and 1, so the new one gets index 2 and combo position 3.
  db->AppendFormat(std::move(added));
  // The three choices the page opened with have no position 3. The combo must be filled from the
  // database before the position is applied, or this choice would be refused like any other
  // position out of range.
  sheet.PropertiesPage().LabelsEdited(3);
  EXPECT_EQ(sheet.PropertiesPage().Choices().size(), 4u);
  EXPECT_EQ(sheet.PropertiesPage().SelectedPosition(), 3);
  EXPECT_EQ(sheet.Copy()->GetFormatIndex(), 2);
  EXPECT_EQ(sheet.PropertiesPage().Lines(), (std::vector<ValueLabelLine>{{"     0.000 \tNot stated", 0}}));
  EXPECT_TRUE(sheet.PropertiesPage().IsChanged());
}

TEST(VariablePropertiesPageRules, EditLabelsWithoutTheDialogSaysItIsNotAvailable) {
  test::ShellPrompter prompter;
  auto db = mf::MakeDatabase();
  VariablePropertySheetRules sheet(*db, mf::kSex, prompter);
  sheet.PropertiesPage().EditLabelsUnavailable();
  EXPECT_EQ(prompter.messages, (std::vector<std::string>{"\"Edit Labels\" is not available in this version of QV."}));
}

TEST(VariablePropertiesPageRules, ThePrintFormatCannotBeChangedHere) {
  // The first 128 characters are read: a print format of exactly that length followed by
  // more text reads as unchanged.
  const std::string longFormat = "%f" + std::string(126, 'x');
  struct Case {
    int index;
    std::string typed;
    bool refused;
  };
  const Case cases[] = {
      {mf::kWeight, "%8.3f", false},
      {mf::kWeight, "%8.3F", false},  // case ignored
      {mf::kWeight, "%8.2f", true},
      {mf::kWeight, "", true},
      {mf::kSchool, "%f", false},
      {mf::kSchool, "%g", true},
  };
  for (const Case& c : cases) {
    test::ShellPrompter prompter;
    auto db = mf::MakeDatabase();
    VariablePropertySheetRules sheet(*db, c.index, prompter);
    const std::string before = sheet.PropertiesPage().PrintFormatText();
    // The result is the text to put back into the field, or nothing when the typed text may stand.
    // A refusal thus carries the format from before the edit as well as showing the message.
    const std::optional<std::string> restore = sheet.PropertiesPage().PrintFormatLeft(c.typed);
    EXPECT_EQ(restore.has_value(), c.refused) << c.typed;
    if (c.refused) {
      EXPECT_EQ(*restore, before);
      EXPECT_EQ(prompter.messages, (std::vector<std::string>{
                                       "You can't really change the display format.  In the future this option "
                                       "will allow you to change the output format"}));
    } else {
      EXPECT_TRUE(prompter.messages.empty()) << c.typed;
    }
    // This holds for accepted text too: "%8.3F" passes because case is ignored, but the copy keeps
    // "%8.3f" and does not count as changed.
    EXPECT_EQ(sheet.Copy()->GetPrintFormat(), before);
    EXPECT_FALSE(sheet.PropertiesPage().IsChanged());
  }

  test::ShellPrompter prompter;
  auto db = mf::MakeDatabase();
  // The long format has to be in the database before the sheet is made, because the sheet works on
  // a copy taken as it opens.
  ASSERT_EQ(db->GetVariable(mf::kSes)->SetPrintFormat(longFormat), 1);
  VariablePropertySheetRules sheet(*db, mf::kSes, prompter);
  // With "more" the text has 132 characters, and its first 128 equal the format. The next check
  // leaves out the last of the 128, so that text differs within the part that is read and is
  // refused.
  EXPECT_FALSE(sheet.PropertiesPage().PrintFormatLeft(longFormat + "more").has_value());
  EXPECT_TRUE(sheet.PropertiesPage().PrintFormatLeft(longFormat.substr(0, 127)).has_value());
}

// --- Design roles -------------------------------------------------------------------------

TEST(VariablePropertiesPageRules, TheRoleOfAFlagByteIsReadAsAWholeByte) {
  struct Case {
    std::uint8_t flags;
    DesignRole role;
  };
  // A role is found only when the byte equals its flag exactly. 0x12 contains the weight bit 0x02
  // but has another bit besides, so it reads as no role, and so does 0x06, which joins the weight
  // and strata flags.
  const Case cases[] = {
      {0x00, DesignRole::kNone},   {0x02, DesignRole::kWeight}, {0x04, DesignRole::kStrata},
      {0x08, DesignRole::kCluster}, {0x12, DesignRole::kNone},  {0x06, DesignRole::kNone},
      {0x10, DesignRole::kNone},   {0x32, DesignRole::kNone},   {0x0A, DesignRole::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(VariablePropertiesPageRules::RoleOfFlags(c.flags), c.role) << int(c.flags);
}

TEST(VariablePropertiesPageRules, ApplyingAChosenRoleReplacesTheWholeFlagByte) {
  struct Case {
    int index;
    DesignRole chosen;
    bool applied;
    std::uint8_t flags;
  };
  // `applied` is the result of ApplyDesignRole() and `flags` the copy's byte after it. Choosing
  // Weight for REPWT1 turns 0x12 into 0x02, so the bit that no role stands for is lost. Leaving
  // None chosen must write nothing, or that byte would become 0x00.
  const Case cases[] = {
      {mf::kRepWeight, DesignRole::kNone, false, 0x12},  // shows None; None again changes nothing
      {mf::kRepWeight, DesignRole::kWeight, true, 0x02},
      {mf::kWeight, DesignRole::kNone, true, 0x00},
      {mf::kWeight, DesignRole::kWeight, false, 0x02},
      {mf::kSes, DesignRole::kStrata, true, 0x04},
      {mf::kSes, DesignRole::kCluster, true, 0x08},
      {mf::kSchool, DesignRole::kWeight, true, 0x02},
  };
  for (const Case& c : cases) {
    test::ShellPrompter prompter;
    auto db = mf::MakeDatabase();
    VariablePropertySheetRules sheet(*db, c.index, prompter);
    // SES counts as changed from the start because opening it trims its label. The state is taken
    // before the role is applied so that the last check can allow for it.
    const bool labelTrimmed = sheet.PropertiesPage().IsChanged();
    sheet.PropertiesPage().SetChosenRole(c.chosen);
    EXPECT_EQ(sheet.PropertiesPage().ApplyDesignRole(), c.applied) << c.index;
    EXPECT_EQ(sheet.Copy()->GetDesignFlags(), c.flags) << c.index;
    EXPECT_EQ(sheet.PropertiesPage().IsChanged(), c.applied || labelTrimmed) << c.index;
  }
}

// --- OK -----------------------------------------------------------------------------------

TEST(VariablePropertySheetRules, OkWithoutAChangeMarksTheDocumentAndReloadsButKeepsTheVariable) {
  // These three open unchanged, while SES would not, since its label is trimmed. REPWT1 matters
  // most: it shows no role, and confirming that must not wipe its 0x12.
  for (const int index : {mf::kSex, mf::kWeight, mf::kRepWeight}) {
    Surroundings s;
    const CVariable* before = s.db->GetVariable(index);
    auto sheet = s.Open(index);
    ASSERT_FALSE(s.doc.IsModified());
    EXPECT_TRUE(sheet->Ok());
    EXPECT_TRUE(s.doc.IsModified()) << index;
    EXPECT_EQ(s.views.updates, 1) << index;
    EXPECT_FALSE(sheet->Replaced()) << index;
    // Comparing pointers shows that the very same object is still stored, which equal contents
    // would not prove.
    EXPECT_EQ(s.db->GetVariable(index), before) << index;
    EXPECT_TRUE(s.prompter.messages.empty());
  }
}

TEST(VariablePropertySheetRules, OkPutsTheEditedCopyInPlaceOfTheVariable) {
  Surroundings s;
  const CVariable* before = s.db->GetVariable(mf::kSex);
  // The offset is read before Ok(), because the object that `before` points to gives way to the
  // copy. Nothing may be read through that pointer afterwards.
  const int offset = before->GetRecordOffset();
  auto sheet = s.Open(mf::kSex);
  sheet->PropertiesPage().DescriptionEdited("Gender");
  sheet->PropertiesPage().FormatChosen(2);
  // No test of Ok() relies on a separate ApplyDesignRole() call for its result: Ok() applies the
  // chosen role itself, which gives the 0x04 below.
  sheet->PropertiesPage().SetChosenRole(DesignRole::kStrata);
  EXPECT_TRUE(sheet->Ok());
  EXPECT_TRUE(sheet->Replaced());
  const CVariable* after = s.db->GetVariable(mf::kSex);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetName(), "SEX");
  EXPECT_EQ(after->GetLabel(), "Gender");
  EXPECT_EQ(after->GetFormatIndex(), 1);
  EXPECT_EQ(after->GetDesignFlags(), 0x04);
  EXPECT_EQ(after->GetType(), 'B');
  // Type and record offset must survive the exchange along with the name, since they tell how and
  // where the variable's values lie in a record. The copy also takes the old index and is not
  // appended at the end.
  EXPECT_EQ(after->GetRecordOffset(), offset);
  EXPECT_EQ(s.db->FindVariable("SEX"), mf::kSex);
  EXPECT_TRUE(s.doc.IsModified());
  EXPECT_EQ(s.views.updates, 1);
}

TEST(VariablePropertySheetRules, ARoleGivenToAnotherVariableIsTakenFromEveryVariableThatHadIt) {
  // WT is the weight (0x02) and REPWT1 a weight and replicate weight (0x12): choosing
  // Weight for SES leaves both with no design flags at all.
  Surroundings s;
  auto sheet = s.Open(mf::kSes);
  sheet->PropertiesPage().SetChosenRole(DesignRole::kWeight);
  ASSERT_TRUE(sheet->Ok());
  EXPECT_EQ(s.db->GetVariable(mf::kSes)->GetDesignFlags(), 0x02);
  EXPECT_EQ(s.db->GetVariable(mf::kWeight)->GetDesignFlags(), 0x00);
  // REPWT1 loses its flags although the page would show no role for it. Clearing therefore cannot
  // go by the displayed role alone, which is None for 0x12. SCHOOL, with 0x08, does not share the
  // weight bit and is left alone.
  EXPECT_EQ(s.db->GetVariable(mf::kRepWeight)->GetDesignFlags(), 0x00);
  EXPECT_EQ(s.db->GetVariable(mf::kSchool)->GetDesignFlags(), 0x08);
  EXPECT_EQ(s.db->FindFirstVariableWithFlags(0x02), mf::kSes);
}

TEST(VariablePropertySheetRules, TakingARoleAwayLeavesTheOtherVariablesAsTheyAre) {
  Surroundings s;
  auto sheet = s.Open(mf::kWeight);
  sheet->PropertiesPage().SetChosenRole(DesignRole::kNone);
  ASSERT_TRUE(sheet->Ok());
  EXPECT_EQ(s.db->GetVariable(mf::kWeight)->GetDesignFlags(), 0x00);
  // Choosing None gives the role to nobody, so no other variable has to hand it over. Only the
  // variable on the sheet is written.
  EXPECT_EQ(s.db->GetVariable(mf::kRepWeight)->GetDesignFlags(), 0x12);
}

TEST(VariablePropertySheetRules, OkIsRefusedWhileARunIsCurrentAndTheEditsWait) {
  Surroundings s;
  auto sheet = s.Open(mf::kSex);
  sheet->PropertiesPage().DescriptionEdited("Gender");
  sheet->PropertiesPage().SetChosenRole(DesignRole::kWeight);
  // The run starts after the edits, so what counts is the state at the moment of Ok() and not the
  // state when the sheet was opened.
  s.activity.active = true;
  EXPECT_FALSE(sheet->Ok());
  EXPECT_EQ(s.prompter.messages, (std::vector<std::string>{"Cannot edit metadata while a model is running"}));
  // The refusal comes before any write: neither this variable nor the present holder of the weight
  // role has changed, and the document is not even marked, unlike after an OK with no edits.
  EXPECT_EQ(s.db->GetVariable(mf::kSex)->GetLabel(), "Sex of student");
  EXPECT_EQ(s.db->GetVariable(mf::kWeight)->GetDesignFlags(), 0x02);
  EXPECT_FALSE(s.doc.IsModified());
  EXPECT_EQ(s.views.updates, 0);

  // Once the run is over, the same OK goes through.
  s.activity.active = false;
  // The refused call kept the copy and the chosen role, so nothing has to be typed again. The one
  // view update comes from this second call.
  EXPECT_TRUE(sheet->Ok());
  EXPECT_EQ(s.db->GetVariable(mf::kSex)->GetLabel(), "Gender");
  EXPECT_EQ(s.db->GetVariable(mf::kSex)->GetDesignFlags(), 0x02);
  EXPECT_EQ(s.db->GetVariable(mf::kWeight)->GetDesignFlags(), 0x00);
  EXPECT_EQ(s.views.updates, 1);
}

TEST(VariablePropertySheetRules, WithoutOkTheDatabaseIsUntouched) {
  Surroundings s;
  const CVariable* before = s.db->GetVariable(mf::kSes);
  {
    auto sheet = s.Open(mf::kSes);
    sheet->PropertiesPage().DescriptionEdited("Changed");
    sheet->PropertiesPage().FormatChosen(1);
    sheet->PropertiesPage().SetChosenRole(DesignRole::kWeight);
    // Called directly, this writes the role into the copy only. Taking the role from WT is left to
    // Ok(), which is why WT still has 0x02 below.
    sheet->PropertiesPage().ApplyDesignRole();
  }
  // The sheet has been destroyed at the end of the inner block, and the variable is still the same
  // object. That is also what makes it valid to read through `before` in the next checks.
  EXPECT_EQ(s.db->GetVariable(mf::kSes), before);
  EXPECT_EQ(before->GetLabel(), "  Socio-economic status  ");
  EXPECT_EQ(before->GetFormatIndex(), -1);
  EXPECT_EQ(before->GetDesignFlags(), 0x00);
  EXPECT_EQ(s.db->GetVariable(mf::kWeight)->GetDesignFlags(), 0x02);
  EXPECT_FALSE(s.doc.IsModified());
}

TEST(VariablePropertySheetRules, TheCopyOfAnItemKeepsItsClassAndModel) {
  Surroundings s;
  auto sheet = s.Open(mf::kIgrl);
  ASSERT_NE(sheet->ItemPage(), nullptr);
  // The copy is made through a base class pointer, so the cast shows that it kept its derived
  // class. A plain CVariable would lose the item's parameters, steps and subtest when Ok() stored
  // it.
  const auto* copy = dynamic_cast<const itemgrl*>(sheet->Copy());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(static_cast<const CVariable*>(copy), s.db->GetVariable(mf::kIgrl));
  EXPECT_EQ(copy->GetKind(), kKindItemGrl);
  EXPECT_EQ(copy->GetA(), 1.2f);
  EXPECT_EQ(copy->GetSteps(), 3);
  EXPECT_EQ(copy->GetOnTest(), mf::kMathematics);
  EXPECT_EQ(copy->GetOnSubtest(), mf::kGeometry);
}

TEST(VariablePropertySheetRules, OkAfterAnItemEditReplacesTheItemAndRebuildsTheSubtestsItemLists) {
  Surroundings s;
  auto sheet = s.Open(mf::kI3pl);
  ItemPropertiesRules& items = *sheet->ItemPage();
  // Reading / Informational sorts before Literacy.
  ASSERT_EQ(items.Subtests()[0].text, "Informational");
  // The position refers to the sorted list of subtests, hence the check of entry 0 just above. It
  // is not the subtest's own number.
  items.SubtestChosen(0);
  items.ParameterEdited(ItemPropertiesRules::Field::kIpb, "0.75");
  ASSERT_TRUE(sheet->Ok());
  // The item is fetched again after Ok(), since the edited copy is now the stored object.
  const auto* stored = dynamic_cast<const item3pl*>(s.db->GetVariable(mf::kI3pl));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetOnSubtest(), mf::kInformational);
  // 0.75 has an exact binary form, so the value read from the text can be compared without a
  // tolerance.
  EXPECT_EQ(stored->GetB(), 0.75f);
  const std::vector<int>& informational = s.db->FindSubtest(mf::kReading, mf::kInformational)->GetItems();
  const std::vector<int>& literacy = s.db->FindSubtest(mf::kReading, mf::kLiteracy)->GetItems();
  // I3PL must appear under Informational and be gone from Literacy, so that the lists agree with
  // the subtest stored in the item itself.
  EXPECT_EQ(informational, (std::vector<int>{mf::kI3pl, mf::kI3pn}));
  EXPECT_EQ(literacy, (std::vector<int>{mf::kIpcl, mf::kIgap}));
}

TEST(VariablePropertySheetRules, OpeningAndConfirmingAnItemStoresItsParametersAsSixDecimalsGiveThem) {
  Surroundings s;
  auto sheet = s.Open(mf::kI3pl);
  ASSERT_TRUE(sheet->Ok());
  const auto* stored = dynamic_cast<const item3pl*>(s.db->GetVariable(mf::kI3pl));
  ASSERT_NE(stored, nullptr);
  // Without any edit, the stored value is the one read back from the six-decimal text "1.234568".
  // It lies about 1.1e-7 from 1.23456789, close to one float step at this size, so a comparison
  // with a tolerance would miss the difference that the next line checks.
  EXPECT_EQ(static_cast<float>(stored->GetA()), 1.234568f);
  EXPECT_NE(static_cast<float>(stored->GetA()), 1.23456789f);
  EXPECT_EQ(static_cast<float>(stored->GetC()), 0.2f);
  EXPECT_EQ(stored->GetScale(), 1.7f);
}

TEST(VariablePropertySheetRules, AnIndexThatNamesNoVariableWritesNothing) {
  Surroundings s;
  // The index lies past the last variable, so the sheet has no variable to show and no item page.
  // The handlers and Ok() must still accept calls: the edit goes nowhere, Ok() succeeds, and no
  // variable is added or replaced.
  auto sheet = s.Open(mf::kVariableCount + 3);
  EXPECT_EQ(sheet->PropertiesPage().Name(), "");
  EXPECT_EQ(sheet->ItemPage(), nullptr);
  sheet->PropertiesPage().DescriptionEdited("Anything");
  EXPECT_TRUE(sheet->Ok());
  EXPECT_FALSE(sheet->Replaced());
  EXPECT_EQ(s.db->GetVariableCount(), mf::kVariableCount);
  EXPECT_TRUE(s.prompter.messages.empty());
}

}  // namespace
}  // namespace qv
