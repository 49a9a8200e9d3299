// "Select Observations" driven through its own controls, alone and from the main window's
// "&Data/&Filter Observations".

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/data/SelectObservationsDialog.h"

namespace qv {
namespace {

std::unique_ptr<CEADDatabase> MakeAgeDatabase() {
  auto db = test::MakeFixtureDatabase("Ages", test::DoubleVariables({"AGE", "TMP", "SCORE"}),
                                      {{14, 1, 10}, {16, 2, 20}});
  db->DropVariable("TMP");
  return db;
}

std::vector<std::string> Entries(const QListWidget& list) {
  std::vector<std::string> entries;
  for (int i = 0; i < list.count(); ++i) entries.push_back(list.item(i)->text().toStdString());
  return entries;
}

void DoubleClick(QListWidget& list, int row) {
  const QRect cell = list.visualItemRect(list.item(row));
  // A double click follows a first click, as it does under the mouse.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cell.center());
}

TEST(SelectObservationsDialog, ShowsTheFilterTheVariablesAndTheOperators) {
  auto db = MakeAgeDatabase();
  db->SetFilter("SCORE > 0");
  test::ShellPrompter prompter;
  SelectObservationsDialog dialog(*db, prompter);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Select Observations");
  EXPECT_EQ(dialog.CriteriaEdit()->text().toStdString(), "SCORE > 0");
  EXPECT_EQ(Entries(*dialog.VariableList()), (std::vector<std::string>{"AGE", "SCORE"}));
  EXPECT_EQ(Entries(*dialog.OperatorList()),
            (std::vector<std::string>{"<", "<=", ">", ">=", "=", "<>", "+", "-", "*", "/", "%", "^", "log()",
                                      "log10()", "rand(0)"}));
  EXPECT_TRUE(dialog.OkButton()->isDefault());
  EXPECT_EQ(dialog.ClearButton()->text().toStdString(), "&Clear");
  std::vector<std::string> labels;
  for (const QLabel* label : dialog.findChildren<QLabel*>()) labels.push_back(label->text().toStdString());
  EXPECT_EQ(labels, (std::vector<std::string>{"Variables", "Operators/Functions", "Selection Criteria"}));
}

// Double clicks build the criteria; Enter in the edit presses OK, which stores them.
TEST(SelectObservationsDialog, DoubleClicksAndTypingMakeTheFilterThatOkStores) {
  auto db = MakeAgeDatabase();
  test::ShellPrompter prompter;
  SelectObservationsDialog dialog(*db, prompter);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  DoubleClick(*dialog.VariableList(), 0);
  DoubleClick(*dialog.OperatorList(), 2);
  EXPECT_EQ(dialog.CriteriaEdit()->text().toStdString(), " AGE >");
  QTest::keyClicks(dialog.CriteriaEdit(), QStringLiteral(" 15"));
  QTest::keyClick(dialog.CriteriaEdit(), Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(db->GetFilter(), " AGE > 15");
  EXPECT_TRUE(prompter.messages.empty());
}

TEST(SelectObservationsDialog, ANonConditionKeepsTheDialogOpenAndTheFilter) {
  auto db = MakeAgeDatabase();
  db->SetFilter("SCORE > 0");
  const std::vector<std::uint8_t> before = test::SavedBytes(*db);
  test::ShellPrompter prompter;
  SelectObservationsDialog dialog(*db, prompter);
  dialog.show();
  dialog.CriteriaEdit()->setText(QStringLiteral("AGE + 15"));
  dialog.OkButton()->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.CriteriaEdit()->text().toStdString(), "AGE + 15");
  EXPECT_EQ(prompter.messages,
            std::vector<std::string>{"Selection Criteria must evaluate\n to a conditional expression"});
  EXPECT_EQ(db->GetFilter(), "SCORE > 0");
  EXPECT_EQ(test::SavedBytes(*db), before);
  dialog.done(QDialog::Accepted);
}

// "&Clear", Escape and closing the window each remove the filter.
TEST(SelectObservationsDialog, EveryWayOfCancellingClearsTheFilter) {
  struct Case {
    const char* name;
    void (*act)(SelectObservationsDialog&);
  } cases[] = {
      {"Clear", [](SelectObservationsDialog& d) { d.ClearButton()->click(); }},
      {"Escape", [](SelectObservationsDialog& d) { QTest::keyClick(d.CriteriaEdit(), Qt::Key_Escape); }},
      {"closing the window", [](SelectObservationsDialog& d) { d.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = MakeAgeDatabase();
    db->SetFilter("SCORE > 0");
    const std::vector<std::uint8_t> before = test::SavedBytes(*db);
    test::ShellPrompter prompter;
    SelectObservationsDialog dialog(*db, prompter);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    c.act(dialog);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(db->GetFilter(), "");
    EXPECT_TRUE(prompter.messages.empty());
    // The filter is no part of the dataset file: the file is as it was.
    EXPECT_EQ(test::SavedBytes(*db), before);
  }
}

// The menu command runs the dialog on the document's database; the dialog stores the
// filter and the document is not marked changed.
TEST(SelectObservationsDialog, FilterObservationsFromTheMainWindow) {
  test::ExampleProgram p;
  CQvDoc& doc = p.app->Document();
  const std::vector<std::uint8_t> before = test::SavedBytes(*doc.GetDatabase());
  bool opened = false;
  test::WhenModalOpens<SelectObservationsDialog>([&](SelectObservationsDialog& d) {
    opened = true;
    EXPECT_EQ(d.CriteriaEdit()->text().toStdString(), "");
    d.CriteriaEdit()->setText(QStringLiteral("REGION = 2"));
    d.OkButton()->click();
  });
  p.frame->UpdateCommandUi();
  p.frame->OnCommand(document_command::kFilterObservations);
  EXPECT_TRUE(opened);
  EXPECT_EQ(doc.GetDatabase()->GetFilter(), "REGION = 2");
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(test::SavedBytes(*doc.GetDatabase()), before);
  EXPECT_TRUE(p.prompter.messages.empty());

  // Opened again it shows the filter; Escape removes it.
  test::WhenModalOpens<SelectObservationsDialog>([&](SelectObservationsDialog& d) {
    EXPECT_EQ(d.CriteriaEdit()->text().toStdString(), "REGION = 2");
    QTest::keyClick(d.CriteriaEdit(), Qt::Key_Escape);
  });
  p.frame->OnCommand(document_command::kFilterObservations);
  EXPECT_EQ(doc.GetDatabase()->GetFilter(), "");
}

TEST(SelectObservationsDialogOnScreen, Picture) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  test::ExampleProgram p;
  CEADDatabase& db = *p.app->Document().GetDatabase();
  db.SetFilter("SES > 0 ");
  SelectObservationsDialog dialog(db, p.prompter, {}, p.frame);
  dialog.VariableList()->setCurrentRow(4);
  dialog.show();
  test::WaitUntilDrawn(dialog);
  test::SaveScreen(dialog.frameGeometry(), "dialog-select-observations");
  dialog.done(QDialog::Accepted);
}

}  // namespace
}  // namespace qv
