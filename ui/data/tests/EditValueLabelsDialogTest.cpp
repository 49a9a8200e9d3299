// "Edit Value Labels" and its entry dialog driven through their own controls: alone, from
// the main window's "&Data/&Edit Value Labels", and from "&Edit Labels" of the variable
// property sheet.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/QvDoc.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/store/ValueLabelFormat.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/MetadataFixture.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/browser/ValueLabelListBox.h"
#include "ui/browser/VariableBrowserView.h"
#include "ui/browser/VariablePropertiesPage.h"
#include "ui/browser/VariablePropertySheet.h"
#include "ui/data/EditValueLabelsDialog.h"
#include "ui/data/ValueLabelEntryDialog.h"
#include "ui/rules/browser/VariableListRules.h"

namespace qv {
namespace {

using Pairs = test::LabelPairs;

std::vector<std::string> Shown(const ValueLabelListBox& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.count(); ++i) lines.push_back(list.item(i)->text().toStdString());
  return lines;
}

std::vector<std::string> ComboTexts(const QComboBox& combo) {
  std::vector<std::string> texts;
  for (int i = 0; i < combo.count(); ++i) texts.push_back(combo.itemText(i).toStdString());
  return texts;
}

void ShowActive(QDialog& dialog) {
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

void DoubleClickRow(ValueLabelListBox& list, int row) {
  // A double click follows a first click, as it does under the mouse.
  const QPoint centre = list.visualItemRect(list.item(row)).center();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centre);
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, centre);
}

// The entry dialog, once it opens: its edits are checked against what it should open with,
// then set to the value and label given and OK pressed.
void WhenEntryOpens(std::string expectValue, std::string expectLabel, QString value, QString label,
                    bool* opened = nullptr) {
  test::WhenModalOpens<ValueLabelEntryDialog>([=](ValueLabelEntryDialog& e) {
    if (opened != nullptr) *opened = true;
    EXPECT_EQ(e.windowTitle().toStdString(), "Enter value and associated label");
    EXPECT_EQ(e.ValueEdit()->text().toStdString(), expectValue);
    EXPECT_EQ(e.LabelEdit()->text().toStdString(), expectLabel);
    e.ValueEdit()->setText(value);
    e.LabelEdit()->setText(label);
    e.OkButton()->click();
  });
}

TEST(EditValueLabelsDialog, OpensOnThePresetFormat) {
  auto db = test::MakeLabelDatabase();
  test::ShellPrompter prompter;
  EditValueLabelsDialog dialog(*db, prompter);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Edit Value Labels");
  EXPECT_EQ(ComboTexts(*dialog.FormatCombo()), (std::vector<std::string>{"", "SEXFMT", "scale"}));
  EXPECT_EQ(dialog.FormatCombo()->currentIndex(), -1);
  EXPECT_EQ(dialog.LabelList()->count(), 0);
  dialog.SetFormatPosition(2);
  EXPECT_EQ(dialog.FormatCombo()->currentIndex(), 2);
  EXPECT_EQ(Shown(*dialog.LabelList()), (std::vector<std::string>{"     1.000  One", "     1.500  Half",
                                                                   "    -9.000  Not asked", "    10.000  Ten"}));
  // Choosing another format in the combo shows its pairs; the empty entry none.
  dialog.FormatCombo()->setCurrentIndex(1);
  EXPECT_EQ(Shown(*dialog.LabelList()), (std::vector<std::string>{"     1.000  Male", "     2.000  Female"}));
  dialog.FormatCombo()->setCurrentIndex(0);
  EXPECT_EQ(dialog.LabelList()->count(), 0);
  EXPECT_TRUE(prompter.messages.empty());
}

// "Add a value" adds; a double click edits the very pair of its line (-9, 1.5), and a
// changed value adds a pair beside the old one. Each change is in the database at once.
TEST(EditValueLabelsDialog, AddAndEditPairsThroughTheEntryDialog) {
  auto db = test::MakeLabelDatabase();
  test::ShellPrompter prompter;
  EditValueLabelsDialog dialog(*db, prompter);
  dialog.SetFormatPosition(2);
  ShowActive(dialog);

  bool opened = false;
  WhenEntryOpens("0", "", QStringLiteral("0.25"), QStringLiteral("Quarter"), &opened);
  dialog.AddButton()->click();
  EXPECT_TRUE(opened);
  EXPECT_EQ(test::FormatPairs(*db, 1), (Pairs{{-9, "Not asked"}, {0.25, "Quarter"}, {1, "One"}, {1.5, "Half"}, {10, "Ten"}}));
  EXPECT_EQ(dialog.LabelList()->currentItem()->text().toStdString(), "     0.250  Quarter");

  // Rows now: 0.25, 1, 1.5, -9, 10.
  WhenEntryOpens("-9", "Not asked", QStringLiteral("-9"), QStringLiteral("Refused"));
  DoubleClickRow(*dialog.LabelList(), 3);
  WhenEntryOpens("1.5", "Half", QStringLiteral("2.5"), QStringLiteral("Half"));
  DoubleClickRow(*dialog.LabelList(), 2);
  EXPECT_EQ(test::FormatPairs(*db, 1), (Pairs{{-9, "Refused"}, {0.25, "Quarter"}, {1, "One"}, {1.5, "Half"}, {2.5, "Half"},
                                    {10, "Ten"}}));
  EXPECT_EQ(Shown(*dialog.LabelList()),
            (std::vector<std::string>{"     0.250  Quarter", "     1.000  One", "     1.500  Half", "     2.500  Half",
                                      "    -9.000  Refused", "    10.000  Ten"}));
  EXPECT_TRUE(dialog.IsChanged());
  EXPECT_TRUE(prompter.messages.empty());
  // Cancel keeps every change.
  dialog.CancelButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(test::FormatPairs(*db, 1).size(), 6u);
}

// A value the entry dialog cannot take keeps it open with the message; Cancel there
// changes nothing.
TEST(EditValueLabelsDialog, TheEntryDialogRefusesAValueOutOfRange) {
  auto db = test::MakeLabelDatabase();
  const std::vector<std::uint8_t> before = test::SavedBytes(*db);
  test::ShellPrompter prompter;
  EditValueLabelsDialog dialog(*db, prompter);
  dialog.SetFormatPosition(1);
  ShowActive(dialog);
  bool checked = false;
  test::WhenModalOpens<ValueLabelEntryDialog>([&](ValueLabelEntryDialog& e) {
    e.ValueEdit()->setText(QStringLiteral("10000000"));
    e.LabelEdit()->setText(QStringLiteral("Too big"));
    e.OkButton()->click();
    EXPECT_TRUE(e.isVisible());
    e.ValueEdit()->setText(QStringLiteral("many"));
    QTest::keyClick(e.ValueEdit(), Qt::Key_Return);
    EXPECT_TRUE(e.isVisible());
    checked = true;
    e.CancelButton()->click();
  });
  dialog.AddButton()->click();
  EXPECT_TRUE(checked);
  EXPECT_EQ(prompter.messages,
            (std::vector<std::string>{"Please enter a number between -9999999.99999 and 9999999.999999.",
                                      "Please enter a number."}));
  EXPECT_FALSE(dialog.IsChanged());
  EXPECT_EQ(test::SavedBytes(*db), before);
}

TEST(EditValueLabelsDialog, APairNeedsAFormatFirst) {
  auto db = test::MakeLabelDatabase();
  test::ShellPrompter prompter;
  EditValueLabelsDialog dialog(*db, prompter);
  ShowActive(dialog);
  dialog.AddButton()->click();
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"Select a format to begin"});
  EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
}

// Delete asks, removes the line's pair and selects the line now in its place.
TEST(EditValueLabelsDialog, DeleteKeyRemovesTheSelectedPair) {
  auto db = test::MakeLabelDatabase();
  test::ShellPrompter prompter;
  prompter.answers = {false, true, true};
  EditValueLabelsDialog dialog(*db, prompter);
  dialog.SetFormatPosition(2);
  ShowActive(dialog);
  ValueLabelListBox& list = *dialog.LabelList();
  list.setFocus();
  list.setCurrentRow(1);  // 1.5
  QTest::keyClick(&list, Qt::Key_Delete);
  EXPECT_EQ(test::FormatPairs(*db, 1).size(), 4u);
  QTest::keyClick(&list, Qt::Key_Delete);
  EXPECT_EQ(test::FormatPairs(*db, 1), (Pairs{{-9, "Not asked"}, {1, "One"}, {10, "Ten"}}));
  EXPECT_EQ(list.currentRow(), 1);
  EXPECT_EQ(list.currentItem()->text().toStdString(), "    -9.000  Not asked");
  EXPECT_TRUE(list.hasFocus());
  list.setCurrentRow(2);  // the last line
  QTest::keyClick(&list, Qt::Key_Delete);
  EXPECT_EQ(test::FormatPairs(*db, 1), (Pairs{{-9, "Not asked"}, {1, "One"}}));
  EXPECT_EQ(list.currentRow(), 1);
  EXPECT_EQ(prompter.questions, std::vector<std::string>(3, "Do you really want to delete this label?"));
}

// The name typed in the edit is committed when the edit is left (Tab) or with Enter:
// blanks and case aside it chooses a format there, else it offers to create one. Enter
// itself never closes the dialog.
TEST(EditValueLabelsDialog, TheFormatNameEditChoosesOrCreates) {
  auto db = test::MakeLabelDatabase();
  test::ShellPrompter prompter;
  prompter.answers = {false, true};
  EditValueLabelsDialog dialog(*db, prompter);
  ShowActive(dialog);
  QLineEdit& name = *dialog.FormatNameEdit();
  name.setFocus();
  QTest::keyClicks(&name, QStringLiteral("  sexfmt "));
  QTest::keyClick(&name, Qt::Key_Tab);
  EXPECT_EQ(dialog.FormatCombo()->currentIndex(), 1);
  EXPECT_EQ(name.text().toStdString(), "");
  EXPECT_EQ(dialog.LabelList()->count(), 2);
  EXPECT_TRUE(dialog.FormatCombo()->hasFocus());

  name.setFocus();
  QTest::keyClicks(&name, QStringLiteral(" agefmt "));
  QTest::keyClick(&name, Qt::Key_Return);  // No: nothing changes, the text stays
  EXPECT_EQ(ComboTexts(*dialog.FormatCombo()), (std::vector<std::string>{"", "SEXFMT", "scale"}));
  EXPECT_EQ(dialog.FormatCombo()->currentIndex(), 1);
  EXPECT_EQ(db->GetFormatCount(), 2);
  EXPECT_TRUE(name.hasFocus());
  QTest::keyClick(&name, Qt::Key_Return);  // Yes
  EXPECT_EQ(ComboTexts(*dialog.FormatCombo()), (std::vector<std::string>{"", "SEXFMT", "scale", "AGEFMT"}));
  EXPECT_EQ(dialog.FormatCombo()->currentIndex(), 3);
  EXPECT_EQ(db->GetFormatCount(), 3);
  EXPECT_EQ(prompter.questions, std::vector<std::string>(2, "Do you want to create a new format named AGEFMT?"));
  EXPECT_TRUE(dialog.isVisible());
  // Enter on the combo moves on rather than closing.
  dialog.FormatCombo()->setFocus();
  QTest::keyClick(dialog.FormatCombo(), Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  dialog.OkButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetChosenPosition(), 3);
}

// The menu command: OK marks the document changed. Cancel with no change leaves the
// document and its file as they were; Cancel after a change keeps the change and marks
// the document changed, so that it is not lost when the program closes.
TEST(EditValueLabelsDialog, EditValueLabelsFromTheMainWindow) {
  struct Case {
    const char* name;
    bool addPair;
    bool ok;
    bool modified;
  } cases[] = {
      {"OK without change", false, true, true},
      {"Cancel without change", false, false, false},
      {"Cancel after adding a pair", true, false, true},
      {"OK after adding a pair", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ExampleProgram p;
    CQvDoc& doc = p.app->Document();
    CEADDatabase& db = *doc.GetDatabase();
    const int sexf = db.FindFormat("SEXF");
    ASSERT_GE(sexf, 0);
    const Pairs original = test::FormatPairs(db, sexf);
    const std::vector<std::uint8_t> before = test::SavedBytes(db);
    test::WhenModalOpens<EditValueLabelsDialog>([&](EditValueLabelsDialog& d) {
      EXPECT_EQ(d.FormatCombo()->currentIndex(), -1);
      d.FormatCombo()->setCurrentIndex(sexf + 1);
      if (c.addPair) {
        WhenEntryOpens("0", "", QStringLiteral("9"), QStringLiteral("Not answered"));
        d.AddButton()->click();
      }
      (c.ok ? d.OkButton() : d.CancelButton())->click();
    });
    p.frame->UpdateCommandUi();
    p.frame->OnCommand(document_command::kEditValueLabels);
    EXPECT_EQ(doc.IsModified(), c.modified);
    Pairs expected = original;
    if (c.addPair) expected.emplace_back(9, "Not answered");
    EXPECT_EQ(test::FormatPairs(db, sexf), expected);
    if (!c.addPair) {
      EXPECT_EQ(test::SavedBytes(db), before);
    }
    EXPECT_TRUE(p.prompter.messages.empty());
  }
}

// "&Edit Labels" of the property sheet opens the dialog on the page's format; after OK
// the page shows the format chosen last with its new pair. The change stays when the
// sheet is cancelled, and the document is marked changed.
TEST(EditValueLabelsDialog, EditLabelsFromThePropertySheet) {
  test::ExampleProgram p;
  CQvDoc& doc = p.app->Document();
  CEADDatabase& db = *doc.GetDatabase();
  const int region = db.FindVariable("REGION");
  const int regionf = db.FindFormat("REGIONF");
  ASSERT_GE(region, 0);
  ASSERT_GE(regionf, 0);
  bool edited = false;
  test::WhenModalOpens<CVariablePropertySheet>([&](CVariablePropertySheet& sheet) {
    VariablePropertiesPage& page = *sheet.PropertiesPage();
    page.LabelsButton()->click();
    ASSERT_EQ(page.FormatCombo()->currentIndex(), regionf + 1);
    test::WhenModalOpens<EditValueLabelsDialog>([&](EditValueLabelsDialog& d) {
      EXPECT_EQ(d.FormatCombo()->currentIndex(), regionf + 1);
      EXPECT_EQ(d.LabelList()->count(), 4);
      WhenEntryOpens("0", "", QStringLiteral("5"), QStringLiteral("Abroad"));
      d.AddButton()->click();
      edited = true;
      d.OkButton()->click();
    });
    page.EditLabelsButton()->click();
    EXPECT_EQ(page.FormatCombo()->currentIndex(), regionf + 1);
    EXPECT_EQ(page.LabelList()->count(), 5);
    sheet.CancelButton()->click();
  });
  p.frame->BrowserView()->Dialogs().editMetadata(db, region);
  EXPECT_TRUE(edited);
  EXPECT_TRUE(p.prompter.messages.empty());
  ASSERT_NE(db.GetFormat(regionf)->Lookup(5), nullptr);
  EXPECT_EQ(*db.GetFormat(regionf)->Lookup(5), "Abroad");
  EXPECT_TRUE(doc.IsModified());
}

// Waits for the window manager's frame around a window and for its first painting.
void ShowFramed(QDialog& dialog) {
  dialog.show();
  test::WaitUntilDrawn(dialog);
}

TEST(EditValueLabelsDialogOnScreen, EditValueLabels) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  CEADDatabase& db = *p.app->Document().GetDatabase();
  EditValueLabelsDialog dialog(db, p.prompter, {}, p.frame);
  dialog.SetFormatPosition(db.FindFormat("BOOKSF") + 1);
  dialog.LabelList()->setCurrentRow(1);
  ShowFramed(dialog);
  test::SaveScreen(dialog.frameGeometry(), "dialog-edit-value-labels");
  dialog.done(QDialog::Rejected);
}

TEST(EditValueLabelsDialogOnScreen, ValueLabelEntry) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  ValueLabelEntryDialog entry(p.prompter, p.frame);
  entry.SetEntry(ValueLabelEntry{5, "More than 200"});
  ShowFramed(entry);
  test::SaveScreen(entry.frameGeometry(), "dialog-value-label-entry");
  entry.done(QDialog::Rejected);
}

}  // namespace
}  // namespace qv
