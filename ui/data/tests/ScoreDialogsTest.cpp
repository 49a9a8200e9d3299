#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <optional>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "estimation/output/OutputManager.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/browser/TestTreeCtrl.h"
#include "ui/data/AddMleScoresDialog.h"
#include "ui/data/NewVariableNameDialog.h"
#include "ui/data/NewVariableReserveDialog.h"
#include "ui/data/ScoreConversionDialog.h"
#include "ui/sheets/OutputChannelCombo.h"

namespace qv {
namespace {

void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

TEST(ScoreConversionDialog, TheCheckBoxOpensTheNameAndOkChecksTheBounds) {
  test::ShellPrompter prompter;
  ScoreConversionDialog dialog(nullptr, prompter);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Approximate Score Conversion Table");
  EXPECT_FALSE(dialog.NameEdit()->isEnabled());
  EXPECT_FALSE(dialog.LabelEdit()->isEnabled());
  EXPECT_EQ(dialog.MinimumEdit()->text().toStdString(), "-4");
  EXPECT_EQ(dialog.MaximumEdit()->text().toStdString(), "4");
  EXPECT_EQ(dialog.ResponsesEdit()->text().toStdString(), "0");
  dialog.show();
  QTest::keyClick(dialog.AddScoresCheck(), Qt::Key_Space);
  EXPECT_TRUE(dialog.NameEdit()->isEnabled());
  EXPECT_TRUE(dialog.LabelEdit()->isEnabled());
  // The name field holds nine characters.
  QTest::keyClicks(dialog.NameEdit(), "scaledscore");
  EXPECT_EQ(dialog.NameEdit()->text().toStdString(), "scaledsco");
  QTest::keyClicks(dialog.LabelEdit(), "Scale score");

  Type(dialog.MinimumEdit(), "4");
  dialog.OkButton()->click();
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"Maximum score must be more than minimum score."});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.Choice().has_value());

  Type(dialog.MinimumEdit(), "-3");
  Type(dialog.ResponsesEdit(), "4");
  dialog.OkButton()->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_TRUE(dialog.Choice().has_value());
  EXPECT_TRUE(dialog.Choice()->addScores);
  EXPECT_EQ(dialog.Choice()->name, "scaledsco");
  EXPECT_EQ(dialog.Choice()->label, "Scale score");
  EXPECT_EQ(dialog.Choice()->minimumScore, -3.0);
  EXPECT_EQ(dialog.Choice()->maximumScore, 4.0);
  EXPECT_EQ(dialog.Choice()->minimumResponses, 4);
  // No channels to choose from: the table goes to channel 1.
  EXPECT_EQ(dialog.Choice()->channel, 1);
}

TEST(ScoreConversionDialog, TheTableGoesToTheChannelChosen) {
  test::ExampleProgram p;
  OutputManager* output = p.app->GetOutputManager();
  ASSERT_NE(output, nullptr);
  ScoreConversionDialog dialog(output, p.prompter);
  ASSERT_GE(dialog.Combo()->count(), 2);
  dialog.Combo()->setCurrentIndex(dialog.Combo()->count() - 1);
  const int chosen = dialog.Combo()->GetSelectedId();
  EXPECT_GE(chosen, 0);
  dialog.OkButton()->click();
  ASSERT_TRUE(dialog.Choice().has_value());
  EXPECT_EQ(dialog.Choice()->channel, chosen);
  EXPECT_FALSE(dialog.Choice()->addScores);
}

TEST(AddMleScoresDialog, NamesLoseTheirBlanksAndEmptyNamesAreRefused) {
  test::ShellPrompter prompter;
  AddMleScoresDialog dialog(prompter);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Add MLE Scores to Database");
  EXPECT_FALSE(dialog.InfoLabel()->isVisibleTo(&dialog));
  dialog.SetInfoText("Reading, Literacy");
  EXPECT_TRUE(dialog.InfoLabel()->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.InfoLabel()->text().toStdString(), "Reading, Literacy");
  EXPECT_TRUE(dialog.RobustCheck()->isChecked());
  dialog.show();

  Type(dialog.SeNameEdit(), "  ");
  dialog.OkButton()->click();
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"Please supply a name for the score and standard error."});
  EXPECT_TRUE(dialog.isVisible());

  prompter.messages.clear();
  Type(dialog.ScoreNameEdit(), "MLE Scor");
  Type(dialog.SeNameEdit(), "MLE SE");
  Type(dialog.IterationsEdit(), "2");
  dialog.OkButton()->click();
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"Please enter an integer between 3 and 2000."});
  EXPECT_TRUE(dialog.isVisible());

  Type(dialog.IterationsEdit(), "50");
  QTest::keyClick(dialog.RobustCheck(), Qt::Key_Space);
  dialog.OkButton()->click();
  EXPECT_FALSE(dialog.isVisible());
  ASSERT_TRUE(dialog.Choice().has_value());
  EXPECT_EQ(dialog.Choice()->scoreName, "MLEScor");
  EXPECT_EQ(dialog.Choice()->seName, "MLESE");
  EXPECT_EQ(dialog.Choice()->maxIterations, 50);
  EXPECT_FALSE(dialog.Choice()->robustSe);
}

TEST(NewVariableNameDialog, EachFormCleansTheNameItsOwnWay) {
  struct Case {
    NewVariableNameDialog::Form form;
    const char* caption;
    QString typed;
    std::string shown;  // what the name edit shows once typed
    std::optional<std::string> name;
    std::string message;
  };
  const std::vector<Case> cases = {
      {NewVariableNameDialog::Form::kNameAndLabel, "Name and Label for Variable", "  raw1 ", "  raw1 ", "RAW1", ""},
      {NewVariableNameDialog::Form::kNameAndLabel, "Name and Label for Variable", "   ", "   ", std::nullopt,
       "You must supply a variable name"},
      {NewVariableNameDialog::Form::kEnterNewName, "Enter New Variable Name", "a.b-c (x)", "A.B-C (X)", "ABCX", ""},
      {NewVariableNameDialog::Form::kEnterNewName, "Enter New Variable Name", "(-)", "(-)", std::nullopt,
       "You must specify a variable name (avoid special characters like spaces and quotes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    test::ShellPrompter prompter;
    NewVariableNameDialog dialog(c.form, prompter);
    EXPECT_EQ(dialog.windowTitle().toStdString(), c.caption);
    dialog.show();
    QTest::keyClicks(dialog.NameEdit(), c.typed);
    EXPECT_EQ(dialog.NameEdit()->text().toStdString(), c.shown);
    QTest::keyClicks(dialog.LabelEdit(), "The label");
    dialog.OkButton()->click();
    if (!c.name) {
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message});
      EXPECT_EQ(dialog.GetName(), "");
      continue;
    }
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(dialog.GetName(), *c.name);
    EXPECT_EQ(dialog.GetLabel(), "The label");
  }
}

TEST(NewVariableReserveDialog, RefusesOutOfRangeAndStepsWithinIt) {
  struct Case {
    QString typed;
    bool accepted;
  };
  const std::vector<Case> cases = {{"99", false}, {"10001", false}, {"100", true}, {"10000", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    test::ShellPrompter prompter;
    NewVariableReserveDialog dialog(1000, prompter);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "New Variable Reserve");
    EXPECT_EQ(dialog.ReserveEdit()->text().toStdString(), "1000");
    dialog.show();
    Type(dialog.ReserveEdit(), c.typed);
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.isVisible(), !c.accepted);
    EXPECT_EQ(dialog.GetReserve(), c.accepted ? c.typed.toInt() : 1000);
    EXPECT_EQ(prompter.messages, c.accepted ? std::vector<std::string>{}
                                            : std::vector<std::string>{"Please enter an integer between 100 and 10000."});
  }
  test::ShellPrompter prompter;
  NewVariableReserveDialog dialog(10000, prompter);
  dialog.show();
  // Letters do not go in; the arrows and the arrow keys stay within the range.
  QTest::keyClicks(dialog.ReserveEdit(), "x");
  EXPECT_EQ(dialog.ReserveEdit()->text().toStdString(), "10000");
  dialog.UpButton()->click();
  EXPECT_EQ(dialog.ReserveEdit()->text().toStdString(), "10000");
  QTest::keyClick(dialog.ReserveEdit(), Qt::Key_Down);
  dialog.DownButton()->click();
  EXPECT_EQ(dialog.ReserveEdit()->text().toStdString(), "9998");
  Type(dialog.ReserveEdit(), "100");
  dialog.DownButton()->click();
  EXPECT_EQ(dialog.ReserveEdit()->text().toStdString(), "100");
}

// "New Variable Reserve" of the Data menu (with no dataset open) sets the reserve the
// document gives to the next dataset; Cancel keeps it.
TEST(NewVariableReserveDialog, TheMenuCommandSetsTheDocumentsReserve) {
  test::ExampleProgram p;
  CQvDoc& doc = p.app->Document();
  doc.CloseDatabase();
  ASSERT_EQ(doc.GetDatabase(), nullptr);
  const int before = doc.GetNewVariableReserve();
  test::WhenModalOpens<NewVariableReserveDialog>([](NewVariableReserveDialog& d) { d.reject(); });
  p.frame->OnCommand(document_command::kNewVariableReserve);
  EXPECT_EQ(doc.GetNewVariableReserve(), before);
  test::WhenModalOpens<NewVariableReserveDialog>([](NewVariableReserveDialog& d) {
    Type(d.ReserveEdit(), "2400");
    d.OkButton()->click();
  });
  p.frame->OnCommand(document_command::kNewVariableReserve);
  EXPECT_EQ(doc.GetNewVariableReserve(), 2400);
  EXPECT_TRUE(p.prompter.messages.empty());
}

// "Add Raw Scores" of the test tree asks for the name in its dialog, again while the name
// is taken, and adds the subtest's raw score; Cancel leaves the dataset as it was.
TEST(NewVariableNameDialog, RawScoresFromTheTestTree) {
  test::ExampleProgram p;
  CQvDoc& doc = p.app->Document();
  CEADDatabase& db = *doc.GetDatabase();
  TestTreeCtrl tree(TestTreeCtrl::Services{doc, p.app->Scheduler(), p.prompter, p.chooser,
                                           p.app->GetOutputManager(), {}});
  tree.Fill(&db);
  tree.topLevelItem(0)->setExpanded(true);
  tree.setCurrentItem(tree.topLevelItem(0)->child(0));
  std::vector<std::uint8_t> before;
  SaveDataset(db, before);
  const std::string taken = db.GetVariable(0)->GetName();

  test::WhenModalOpens<NewVariableNameDialog>([](NewVariableNameDialog& d) { d.reject(); });
  tree.RunCommand(test_tree_command::kAddRawScores);
  std::vector<std::uint8_t> after;
  SaveDataset(db, after);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(p.prompter.messages.empty());

  test::WhenModalOpens<NewVariableNameDialog>([&](NewVariableNameDialog& d) {
    QTest::keyClicks(d.NameEdit(), QString::fromStdString(taken));
    d.OkButton()->click();
    test::WhenModalOpens<NewVariableNameDialog>([](NewVariableNameDialog& again) {
      QTest::keyClicks(again.NameEdit(), "rawlit");
      QTest::keyClicks(again.LabelEdit(), "Raw score, Literacy");
      again.OkButton()->click();
    });
  });
  tree.RunCommand(test_tree_command::kAddRawScores);
  EXPECT_EQ(p.prompter.messages, std::vector<std::string>{"Variable already exits. Please try again."});
  const int raw = db.FindVariable("RAWLIT");
  ASSERT_GE(raw, 0);
  EXPECT_EQ(db.GetVariable(raw)->GetLabel(), "Raw score, Literacy");
  EXPECT_EQ(db.GetVariable(raw)->GetType(), 'D');
}

}  // namespace
}  // namespace qv
