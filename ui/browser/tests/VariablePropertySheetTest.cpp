/*
 * Drives the metadata sheet with simulated clicks and keys over a small fixture database, checking
 * what its pages show and what reaches the stored variables. Surroundings holds the database, the
 * scripted prompter and the document, and Show opens a sheet on one variable over them. Edits wait
 * in the pages until OK is accepted, so the tests compare the database around that step. Refusals
 * are read from the prompter's messages, and the effect on the document from its modified flag and
 * the count of view updates.
 */
#include "ui/browser/VariablePropertySheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "data/database/EADDatabase.h"
#include "data/items/Item.h"
#include "data/items/PolytomousItems.h"
#include "data/items/Subtest.h"
#include "tests/support/FrameTestSupport.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/MetadataFixture.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/browser/ItemPropertiesPage.h"
#include "ui/browser/ValueLabelListBox.h"
#include "ui/browser/VariablePropertiesPage.h"
#include "ui/shell/HelpWindows.h"

namespace qv {
namespace {

namespace mf = test::metadata_fixture;
using Field = ItemPropertiesRules::Field;

// The tests compare whole lists of messages, so the wording, the number and the order of the
// refusals all matter.
constexpr char kOutOfRange[] = "IPD values must be between -10 and 10 (inclusive)";
constexpr char kRemoveFollowing[] = "You must remove all IPD values that follow before removing this one";

// The fixture database with a document around it whose run activity the test sets.
struct Surroundings {
  test::ShellPrompter prompter;
  test::ShellChooser chooser;
  test::ScriptedViews views;
  test::FakeActivity activity;
  // Built from the three members above it, which therefore have to be declared first.
  CQvDoc doc{prompter, chooser, views};
  std::unique_ptr<CEADDatabase> db = mf::MakeDatabase();

  // The document learns from activity whether a run is current; a test switches that by setting
  // activity.active, even while a sheet is open.
  Surroundings() { doc.SetRunActivity(&activity); }

  // The sheet on a variable, on the screen as exec() would show it.
  std::unique_ptr<CVariablePropertySheet> Show(int index) {
    // The sheet works on the database and document of this object, so it has to go before they do.
    // The tests get that by declaring it after the Surroundings. It is shown without blocking, so
    // a test can act on it, press OK and then read result().
    auto sheet = std::make_unique<CVariablePropertySheet>(*db, index, prompter);
    sheet->SetDocument(&doc);
    sheet->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    return sheet;
  }
};

// Replaces an edit's text the way a user does: everything selected, then typed over.
void TypeOver(QLineEdit& edit, const QString& text) {
  // The keys arrive one at a time, so a page that checks its text on each change sees "1" before
  // "11". Setting the text in one go would skip that intermediate state.
  edit.selectAll();
  QTest::keyClicks(&edit, text);
}

std::vector<std::string> Items(const QComboBox& combo) {
  std::vector<std::string> texts;
  for (int i = 0; i < combo.count(); ++i) texts.push_back(combo.itemText(i).toStdString());
  return texts;
}

// --- The Variable Properties page ----------------------------------------------------------

TEST(VariablePropertySheet, ShowsAUserVariableWithItsValueLabels) {
  Surroundings s;
  auto sheet = s.Show(mf::kSex);
  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Edit Metadata"));
  EXPECT_EQ(GetContextHelpId(sheet.get()), 1342);
  // A variable that is not an item gets one page, and ItemPage() is null for it.
  ASSERT_EQ(sheet->Tabs()->count(), 1);
  EXPECT_EQ(sheet->Tabs()->tabText(0), QStringLiteral("Variable Properties"));
  EXPECT_EQ(sheet->ItemPage(), nullptr);

  VariablePropertiesPage& page = *sheet->PropertiesPage();
  EXPECT_EQ(page.NameField()->text(), QStringLiteral("SEX"));
  EXPECT_EQ(page.KindField()->text(), QStringLiteral("USER"));
  EXPECT_EQ(page.DescriptionEdit()->text(), QStringLiteral("Sex of student"));
  EXPECT_TRUE(page.RoleButton(DesignRole::kNone)->isChecked());
  EXPECT_TRUE(page.LabelsButton()->isChecked());
  EXPECT_FALSE(page.DisplayButton()->isChecked());
  EXPECT_TRUE(page.FormatCombo()->isVisible());
  EXPECT_FALSE(page.PrintFormatEdit()->isVisible());
  // The combo begins with an empty entry for "no format", so a position is the format index plus
  // one: SEXF is format 0 at position 1, CODESF format 1 at position 2.
  EXPECT_EQ(Items(*page.FormatCombo()), (std::vector<std::string>{"", "SEXF", "CODESF"}));
  EXPECT_EQ(page.FormatCombo()->currentText(), QStringLiteral("SEXF"));
  ValueLabelListBox& list = *page.LabelList();
  ASSERT_EQ(list.count(), 2);
  EXPECT_TRUE(list.isEnabled());
  // The value is right-aligned in ten characters with three decimals, followed by a blank, a tab
  // and the label. Hence five blanks before 1.000, but four before -9.000 in a later test.
  EXPECT_EQ(list.GetLine(0), "     1.000 \tGirl");
  EXPECT_EQ(list.GetValue(0), 1.0);
  EXPECT_EQ(list.GetLabel(1), "Boy");
  EXPECT_EQ(list.GetValue(1), 2.0);
  EXPECT_TRUE(s.prompter.messages.empty());
}

TEST(VariablePropertySheet, TheRolesAndThePrintFormatShowAsTheVariableHasThem) {
  struct Case {
    int index;
    DesignRole role;
    QString printFormat;
  };
  // None of these variables has value labels in use, so the sheet opens on the print format with
  // the label list disabled. The replicate weight shows no role, unlike the weight itself.
  const Case cases[] = {
      {mf::kWeight, DesignRole::kWeight, QStringLiteral("%8.3f")},
      {mf::kRepWeight, DesignRole::kNone, QStringLiteral("%f")},
      {mf::kSchool, DesignRole::kCluster, QStringLiteral("%f")},
  };
  for (const Case& c : cases) {
    Surroundings s;
    auto sheet = s.Show(c.index);
    VariablePropertiesPage& page = *sheet->PropertiesPage();
    EXPECT_TRUE(page.RoleButton(c.role)->isChecked()) << c.index;
    EXPECT_TRUE(page.DisplayButton()->isChecked()) << c.index;
    EXPECT_TRUE(page.PrintFormatEdit()->isVisible()) << c.index;
    EXPECT_FALSE(page.FormatCombo()->isVisible()) << c.index;
    EXPECT_EQ(page.PrintFormatEdit()->text(), c.printFormat);
    EXPECT_FALSE(page.LabelList()->isEnabled());
  }
}

TEST(VariablePropertySheet, DisplayAndLabelsTakeTurnsInThePlaceOfTheFormat) {
  Surroundings s;
  auto sheet = s.Show(mf::kSex);
  VariablePropertiesPage& page = *sheet->PropertiesPage();
  // Switching to the print format empties the list but leaves the chosen format alone, which is
  // why the click on the labels button further down brings SEXF and both its labels back.
  QTest::mouseClick(page.DisplayButton(), Qt::LeftButton);
  EXPECT_TRUE(page.DisplayButton()->isChecked());
  EXPECT_FALSE(page.FormatCombo()->isVisible());
  EXPECT_TRUE(page.PrintFormatEdit()->isVisible());
  EXPECT_EQ(page.PrintFormatEdit()->text(), QStringLiteral("%d"));
  EXPECT_EQ(page.LabelList()->count(), 0);
  EXPECT_FALSE(page.LabelList()->isEnabled());

  QTest::mouseClick(page.LabelsButton(), Qt::LeftButton);
  EXPECT_TRUE(page.FormatCombo()->isVisible());
  EXPECT_FALSE(page.PrintFormatEdit()->isVisible());
  EXPECT_EQ(page.FormatCombo()->currentText(), QStringLiteral("SEXF"));
  EXPECT_EQ(page.LabelList()->count(), 2);
  EXPECT_TRUE(page.LabelList()->isEnabled());

  // "Display" alone keeps the labels: OK writes nothing back.
  QTest::mouseClick(page.DisplayButton(), Qt::LeftButton);
  QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
  // The sheet was closed with the print format showing, yet the variable still has format 0, SEXF.
  EXPECT_EQ(s.db->GetVariable(mf::kSex)->GetFormatIndex(), 0);
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST(VariablePropertySheet, OkPutsTheEditsIntoTheDatabase) {
  Surroundings s;
  auto sheet = s.Show(mf::kSex);
  VariablePropertiesPage& page = *sheet->PropertiesPage();
  // The trailing blanks are typed on purpose: the stored label has to be "Gender" without them.
  TypeOver(*page.DescriptionEdit(), QStringLiteral("Gender  "));
  // Another variable of the fixture holds the weight role at this point, so this click also sets
  // up the check that the role moves.
  QTest::mouseClick(page.RoleButton(DesignRole::kWeight), Qt::LeftButton);
  // From SEXF one down: CODESF.
  QTest::keyClick(page.FormatCombo(), Qt::Key_Down);
  EXPECT_EQ(page.FormatCombo()->currentText(), QStringLiteral("CODESF"));
  EXPECT_EQ(page.LabelList()->count(), 3);
  EXPECT_EQ(page.LabelList()->GetLine(1), "    -9.000 \tNot answered");
  EXPECT_EQ(page.LabelList()->GetValue(1), -9.0);

  QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
  EXPECT_FALSE(sheet->isVisible());
  const CVariable& sex = *s.db->GetVariable(mf::kSex);
  EXPECT_EQ(sex.GetLabel(), "Gender");
  EXPECT_EQ(sex.GetFormatIndex(), 1);
  // The weight role shows as flag 0x02. One variable holds it at a time, so giving it to SEX takes
  // it from the former weight variable, whose flags are then 0x00.
  EXPECT_EQ(sex.GetDesignFlags(), 0x02);
  EXPECT_EQ(s.db->GetVariable(mf::kWeight)->GetDesignFlags(), 0x00);
  EXPECT_EQ(s.db->GetVariable(mf::kRepWeight)->GetDesignFlags(), 0x00);
  EXPECT_TRUE(s.doc.IsModified());
  // Several edits accepted with one OK lead to a single update of the views.
  EXPECT_EQ(s.views.updates, 1);
}

TEST(VariablePropertySheet, TheEmptyFormatEntryTakesTheLabelsAway) {
  Surroundings s;
  auto sheet = s.Show(mf::kSex);
  // One up from SEXF at position 1 is the empty entry at position 0, which OK stores as format
  // index -1.
  QTest::keyClick(sheet->PropertiesPage()->FormatCombo(), Qt::Key_Up);
  EXPECT_EQ(sheet->PropertiesPage()->FormatCombo()->currentIndex(), 0);
  EXPECT_EQ(sheet->PropertiesPage()->LabelList()->count(), 0);
  QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
  EXPECT_EQ(s.db->GetVariable(mf::kSex)->GetFormatIndex(), -1);
}

TEST(VariablePropertySheet, CancelLeavesTheVariableAsItWas) {
  Surroundings s;
  // The pointer is kept so that the test can show that the very same object is still in place
  // after Cancel, and not an equal copy.
  const CVariable* before = s.db->GetVariable(mf::kSex);
  // Built by hand instead of with Show, because exec() puts the sheet on the screen itself.
  auto sheet = std::make_unique<CVariablePropertySheet>(*s.db, mf::kSex, s.prompter);
  sheet->SetDocument(&s.doc);
  // Set up before exec(), which does not return until the sheet is closed; the handler makes its
  // edits and closes the sheet from inside that call.
  test::WhenModalOpens<CVariablePropertySheet>([](CVariablePropertySheet& open) {
    VariablePropertiesPage& page = *open.PropertiesPage();
    TypeOver(*page.DescriptionEdit(), QStringLiteral("Gender"));
    QTest::mouseClick(page.RoleButton(DesignRole::kStrata), Qt::LeftButton);
    QTest::keyClick(page.FormatCombo(), Qt::Key_Up);
    open.CancelButton()->click();
  });
  EXPECT_EQ(sheet->exec(), QDialog::Rejected);
  EXPECT_EQ(s.db->GetVariable(mf::kSex), before);
  EXPECT_EQ(before->GetLabel(), "Sex of student");
  EXPECT_EQ(before->GetFormatIndex(), 0);
  EXPECT_EQ(before->GetDesignFlags(), 0x00);
  EXPECT_FALSE(s.doc.IsModified());
  EXPECT_EQ(s.views.updates, 0);
}

TEST(VariablePropertySheet, ExecEndsWithOkAndTheChange) {
  Surroundings s;
  CVariablePropertySheet sheet(*s.db, mf::kSchool, s.prompter);
  sheet.SetDocument(&s.doc);
  test::WhenModalOpens<CVariablePropertySheet>([](CVariablePropertySheet& open) {
    // This variable starts with the cluster role, so choosing no role has to bring its flags down
    // to 0x00.
    QTest::mouseClick(open.PropertiesPage()->RoleButton(DesignRole::kNone), Qt::LeftButton);
    open.OkButton()->click();
  });
  EXPECT_EQ(sheet.exec(), QDialog::Accepted);
  EXPECT_EQ(s.db->GetVariable(mf::kSchool)->GetDesignFlags(), 0x00);
}

TEST(VariablePropertySheet, OkWhileARunIsCurrentIsRefusedAndTheSheetStaysOpen) {
  Surroundings s;
  auto sheet = s.Show(mf::kSex);
  TypeOver(*sheet->PropertiesPage()->DescriptionEdit(), QStringLiteral("Gender"));
  // The run begins after the sheet was opened and edited, so the check has to be made when OK is
  // pressed and not just when the sheet opens.
  s.activity.active = true;
  QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
  EXPECT_EQ(s.prompter.messages, (std::vector<std::string>{"Cannot edit metadata while a model is running"}));
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(s.db->GetVariable(mf::kSex)->GetLabel(), "Sex of student");
  EXPECT_FALSE(s.doc.IsModified());

  // A refused OK does not discard the edits: with the run over, the same button stores the
  // "Gender" typed before the refusal.
  s.activity.active = false;
  QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
  EXPECT_EQ(s.db->GetVariable(mf::kSex)->GetLabel(), "Gender");
}

TEST(VariablePropertySheet, ATypedOverPrintFormatComesBackWhenTheEditLosesTheFocus) {
  Surroundings s;
  auto sheet = s.Show(mf::kWeight);
  QLineEdit& edit = *sheet->PropertiesPage()->PrintFormatEdit();
  TypeOver(edit, QStringLiteral("%5.1f"));
  // The event is sent straight to the edit, so the test does not depend on how the window system
  // hands out the focus, and the handler has finished when sendEvent returns.
  QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(&edit, &leave);
  EXPECT_EQ(s.prompter.messages,
            (std::vector<std::string>{"You can't really change the display format.  In the future this option will "
                                      "allow you to change the output format"}));
  // The typed format is replaced by the variable's own, so the OK that follows has nothing new to
  // store.
  EXPECT_EQ(edit.text(), QStringLiteral("%8.3f"));
  QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
  EXPECT_EQ(s.db->GetVariable(mf::kWeight)->GetPrintFormat(), "%8.3f");
}

TEST(VariablePropertySheet, EditLabelsSaysItIsNotAvailableWithoutTheLabelDialog) {
  Surroundings s;
  auto sheet = s.Show(mf::kSex);
  // No label editor has been set on this sheet, so the button answers with a message that names
  // the command.
  QTest::mouseClick(sheet->PropertiesPage()->EditLabelsButton(), Qt::LeftButton);
  EXPECT_EQ(s.prompter.messages, (std::vector<std::string>{"\"Edit Labels\" is not available in this version of QV."}));
}

TEST(VariablePropertySheet, TheLabelDialogOpensOnTheCombosPositionAndItsChoiceIsTaken) {
  Surroundings s;
  auto sheet = s.Show(mf::kSex);
  std::vector<int> presets;
  // Stands in for the label dialog. It is given the database and the combo's current position and
  // returns the position to choose, here 2 for CODESF. These are combo positions, not format
  // indexes, so the empty entry counts.
  sheet->SetLabelEditor([&](CEADDatabase& database, int position, QWidget*) -> std::optional<int> {
    EXPECT_EQ(&database, s.db.get());
    presets.push_back(position);
    return 2;
  });
  VariablePropertiesPage& page = *sheet->PropertiesPage();
  QTest::mouseClick(page.EditLabelsButton(), Qt::LeftButton);
  EXPECT_EQ(page.FormatCombo()->currentText(), QStringLiteral("CODESF"));
  EXPECT_EQ(page.LabelList()->count(), 3);

  // A double click in the list opens it as well.
  ValueLabelListBox& list = *page.LabelList();
  const QRect row = list.visualItemRect(list.item(0));
  // The single click comes first, as it does with a real mouse, and the double-click follows on
  // the same row.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, row.center());
  // The first call was given SEXF's position 1. Its answer moved the combo to 2, and the second
  // call was given that.
  EXPECT_EQ(presets, (std::vector<int>{1, 2}));

  QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
  // Combo position 2 is stored as format index 1, since the empty entry has no format.
  EXPECT_EQ(s.db->GetVariable(mf::kSex)->GetFormatIndex(), 1);
  EXPECT_TRUE(s.prompter.messages.empty());
}

// --- The Item Properties page --------------------------------------------------------------

TEST(ItemPropertiesPage, AnItemVariableHasASecondPageWithItsModelsParameters) {
  struct Case {
    int index;
    bool ipc, scale, steps;
  };
  // The a and b parameters show for all five models; the flags say whether the c parameter, the
  // scale and the step values show as well.
  const Case cases[] = {
      {mf::kI3pl, true, true, false},  {mf::kI3pn, true, false, false}, {mf::kIpcl, false, true, true},
      {mf::kIgrn, false, false, true}, {mf::kIgrl, false, false, true},
  };
  for (const Case& c : cases) {
    Surroundings s;
    auto sheet = s.Show(c.index);
    ASSERT_EQ(sheet->Tabs()->count(), 2);
    EXPECT_EQ(sheet->Tabs()->tabText(1), QStringLiteral("Item Properties"));
    // Widgets on a tab that is not current count as invisible, so without this switch the
    // visibility checks below would fail for every field that is expected to show.
    sheet->Tabs()->setCurrentIndex(1);
    ItemPropertiesPage& page = *sheet->ItemPage();
    EXPECT_TRUE(page.ParameterEdit(Field::kIpa)->isVisible()) << c.index;
    EXPECT_TRUE(page.ParameterEdit(Field::kIpb)->isVisible()) << c.index;
    EXPECT_EQ(page.ParameterEdit(Field::kIpc)->isVisible(), c.ipc) << c.index;
    EXPECT_EQ(page.ParameterLabel(Field::kIpc)->isVisible(), c.ipc) << c.index;
    EXPECT_EQ(page.ParameterEdit(Field::kScale)->isVisible(), c.scale) << c.index;
    // The steps are numbered from 1, and all ten show or hide together, whatever number of them
    // the item uses.
    for (int k = 1; k <= 10; ++k) {
      EXPECT_EQ(page.StepEdit(k)->isVisible(), c.steps) << c.index << " IPD" << k;
      EXPECT_EQ(page.StepLabel(k)->isVisible(), c.steps) << c.index << " IPD" << k;
    }
  }
}

TEST(ItemPropertiesPage, ShowsTheItemsTestSubtestAndParameters) {
  Surroundings s;
  auto sheet = s.Show(mf::kIpcl);
  // The tab is not switched here: texts and entries can be read from a hidden page, and visibility
  // is not checked.
  ItemPropertiesPage& page = *sheet->ItemPage();
  EXPECT_EQ(Items(*page.TestCombo()), (std::vector<std::string>{"Mathematics", "Reading", "Test 5"}));
  EXPECT_EQ(page.TestCombo()->currentText(), QStringLiteral("Reading"));
  EXPECT_EQ(Items(*page.SubtestCombo()), (std::vector<std::string>{"Informational", "Literacy"}));
  EXPECT_EQ(page.SubtestCombo()->currentText(), QStringLiteral("Literacy"));
  // Parameters are written with six decimals, whatever the precision of the stored number.
  EXPECT_EQ(page.ParameterEdit(Field::kIpa)->text(), QStringLiteral("1.100000"));
  EXPECT_EQ(page.ParameterEdit(Field::kIpb)->text(), QStringLiteral("0.200000"));
  EXPECT_EQ(page.ParameterEdit(Field::kScale)->text(), QStringLiteral("1.700000"));
  EXPECT_EQ(page.StepEdit(1)->text(), QStringLiteral("0.500000"));
  EXPECT_EQ(page.StepEdit(2)->text(), QStringLiteral("-0.500000"));
  // A step the item does not use is left empty instead of showing zero.
  EXPECT_EQ(page.StepEdit(3)->text(), QString());
}

TEST(ItemPropertiesPage, TypingElevenIntoAStepIsRefusedAsTheRulesSay) {
  Surroundings s;
  auto sheet = s.Show(mf::kIpcl);
  sheet->Tabs()->setCurrentIndex(1);
  ItemPropertiesPage& page = *sheet->ItemPage();
  // The last filled step: its 1 is taken, 11 is out of range and empties it.
  TypeOver(*page.StepEdit(2), QStringLiteral("11"));
  EXPECT_EQ(s.prompter.messages, (std::vector<std::string>{kOutOfRange}));
  EXPECT_EQ(page.StepEdit(2)->text(), QString());
  // A step that a filled one follows cannot be emptied: the 1 it took comes back.
  TypeOver(*page.StepEdit(2), QStringLiteral("-0.25"));
  // Step 2 is filled again by the line above, so the same keys now end differently. The "1" is
  // accepted, "11" is out of range, and emptying step 1 is refused because step 2 follows it. That
  // adds two messages to the one from before, and the accepted 1 comes back as 1.000000. Typing
  // "-0.25" key by key added none.
  TypeOver(*page.StepEdit(1), QStringLiteral("11"));
  EXPECT_EQ(s.prompter.messages, (std::vector<std::string>{kOutOfRange, kOutOfRange, kRemoveFollowing}));
  EXPECT_EQ(page.StepEdit(1)->text(), QStringLiteral("1.000000"));

  QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
  // Casting to a reference throws if the stored variable has another type, so the test also fails
  // should OK replace the item with a different model.
  const auto& stored = dynamic_cast<const itempcl&>(*s.db->GetVariable(mf::kIpcl));
  // The stored steps count from 0, so IPD1 on the page is element 0 here. Both values are exact in
  // a float, so they can be compared directly.
  EXPECT_EQ(stored.GetIpd()[0], 1.0f);
  EXPECT_EQ(stored.GetIpd()[1], -0.25f);
}

TEST(ItemPropertiesPage, ChoosingAnotherTestListsItsSubtestsAndOkMovesTheItem) {
  Surroundings s;
  auto sheet = s.Show(mf::kI3pl);
  sheet->Tabs()->setCurrentIndex(1);
  ItemPropertiesPage& page = *sheet->ItemPage();
  // One up from Reading to Mathematics. The change refills the subtest combo at once and leaves
  // Geometry selected, so OK stores that subtest although the test does not touch the combo.
  QTest::keyClick(page.TestCombo(), Qt::Key_Up);
  EXPECT_EQ(page.TestCombo()->currentText(), QStringLiteral("Mathematics"));
  EXPECT_EQ(Items(*page.SubtestCombo()), (std::vector<std::string>{"Algebra", "Geometry"}));
  EXPECT_EQ(page.SubtestCombo()->currentText(), QStringLiteral("Geometry"));
  TypeOver(*page.ParameterEdit(Field::kIpa), QStringLiteral("0.75"));

  QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
  const auto& stored = dynamic_cast<const item3pl&>(*s.db->GetVariable(mf::kI3pl));
  EXPECT_EQ(stored.GetOnTest(), mf::kMathematics);
  EXPECT_EQ(stored.GetOnSubtest(), mf::kGeometry);
  // 0.75 has an exact binary form, so the typed text and the stored parameter can be compared
  // without a tolerance.
  EXPECT_EQ(static_cast<float>(stored.GetA()), 0.75f);
  // Membership is kept on both sides, in the item's own test and subtest numbers and in the
  // subtests' item lists. Moving an item has to change the two together: it is now listed under
  // Geometry and absent from Literacy.
  EXPECT_EQ(s.db->FindSubtest(mf::kMathematics, mf::kGeometry)->GetItems(), (std::vector<int>{mf::kI3pl, mf::kIgrl}));
  EXPECT_EQ(s.db->FindSubtest(mf::kReading, mf::kLiteracy)->GetItems(), (std::vector<int>{mf::kIpcl, mf::kIgap}));
}

}  // namespace
}  // namespace qv
