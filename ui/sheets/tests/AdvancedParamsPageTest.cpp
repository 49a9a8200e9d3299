#include "ui/sheets/AdvancedParamsPage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "procedures/mml/MmlMeansModel.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/dialogs/LogFileDialog.h"
#include "ui/rules/sheets/tests/PageFixtures.h"

namespace qv {
namespace {

namespace ctl = advanced_control;

CSubtestSettings Settings(int subtest, int points, double minimum, double range, double weight, double location,
                          double scale) {
  CSubtestSettings s;
  s.testId = 1;
  s.subtestId = subtest;
  s.points = points;
  s.minimum = minimum;
  s.range = range;
  s.weight = weight;
  s.location = location;
  s.scale = scale;
  return s;
}

// An MML means run over the test "Reading" with a settings record for each of its two
// subtests, "Literary" and "Informational"; the page is made over the procedure's own
// specification and launch record.
struct MmlPage {
  std::unique_ptr<CEADDatabase> db = test::MakeValueDatabase({"AGE", "WT"}, {{30, 1}});
  std::unique_ptr<MmlMeansModel> model;
  ModelSpec* spec = nullptr;
  ParamInputSpec launch;
  test::ShellPrompter prompter;
  std::unique_ptr<CAdvancedParamsPage> page;

  MmlPage() {
    test::AddReadingTest(*db);
    model = std::make_unique<MmlMeansModel>(std::make_unique<ModelSpec>(db.get()));
    model->GetParamInputSpec(launch);
    spec = model->GetModelSpec();
    spec->SubtestSettings = {Settings(1, 33, -5.0, 10.0, 2.0, 250.0, 50.0),
                             Settings(2, 15, -3.5, 7.0, 0.5, 500.0, 100.0)};
    spec->Convergence = 0.001;
    spec->MaxIterations = 200;
    spec->MethodCode = 3;
    spec->TooFewCasesAction = 1;
  }
  // Makes the page and makes it the sheet's current page.
  CAdvancedParamsPage& Open() {
    page = std::make_unique<CAdvancedParamsPage>(*spec, launch, *db, prompter);
    page->OnSetActive();
    return *page;
  }
  QLineEdit& Edit(int id) const { return *Find<QLineEdit>(id); }
  QComboBox& Combo(int id) const { return *Find<QComboBox>(id); }
  QCheckBox& Check(int id) const { return *Find<QCheckBox>(id); }
  bool Hidden(int id) const { return page->Control(id)->isHidden(); }

  template <typename W>
  W* Find(int id) const {
    W* widget = qobject_cast<W*>(page->Control(id));
    EXPECT_NE(widget, nullptr) << "control " << id;
    return widget;
  }
};


const std::vector<int> kLogControls = {ctl::kIterationHistoryCheck, ctl::kEstimateHistoryCheck,
                                       ctl::kDerivativeHistoryCheck, ctl::kStepHistoryCheck,
                                       ctl::kLogPathEdit,            ctl::kLogFileButton,
                                       ctl::kLogModeText};

TEST(AdvancedParamsPage, ShowsTheProceduresCaptionAndEachSubtestsQuadrature) {
  MmlPage t;
  CAdvancedParamsPage& page = t.Open();
  EXPECT_EQ(page.PageTitle().toStdString(), "Advanced Parameters");
  EXPECT_EQ(page.Heading()->text().toStdString(), "MML Means Advanced Inputs");
  QComboBox& subtests = t.Combo(ctl::kSubtestCombo);
  ASSERT_EQ(subtests.count(), 2);
  EXPECT_EQ(subtests.itemText(0).toStdString(), "Literary, Reading");
  EXPECT_EQ(subtests.itemText(1).toStdString(), "Informational, Reading");
  EXPECT_EQ(subtests.currentIndex(), 0);
  const std::vector<std::pair<int, const char*>> shown = {
      {ctl::kPointsEdit, "33"},  {ctl::kMinimumEdit, "-5"},   {ctl::kRangeEdit, "10"},
      {ctl::kWeightEdit, "2"},   {ctl::kLocationEdit, "250"}, {ctl::kScaleEdit, "50"},
      {ctl::kConvergenceEdit, "0.001"}, {ctl::kIterationsEdit, "200"}};
  for (const auto& [id, text] : shown) EXPECT_EQ(t.Edit(id).text().toStdString(), text) << id;
}

TEST(AdvancedParamsPage, ChangingPointsThenSwitchingSubtestStoresBothRecords) {
  MmlPage t;
  t.Open();
  t.Edit(ctl::kPointsEdit).setText("41");
  t.Combo(ctl::kSubtestCombo).setCurrentIndex(1);
  EXPECT_EQ(t.Edit(ctl::kPointsEdit).text().toStdString(), "15");
  EXPECT_EQ(t.Edit(ctl::kMinimumEdit).text().toStdString(), "-3.5");
  t.Edit(ctl::kPointsEdit).setText("9");
  t.Edit(ctl::kScaleEdit).setText("12.5");
  ASSERT_TRUE(t.page->OnKillActive());
  const auto& s = t.spec->SubtestSettings;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].points, 41);
  EXPECT_EQ(s[0].scale, 50.0);
  EXPECT_EQ(s[1].points, 9);
  EXPECT_EQ(s[1].scale, 12.5);
  EXPECT_EQ(s[1].minimum, -3.5);
  EXPECT_TRUE(t.prompter.messages.empty());
}

TEST(AdvancedParamsPage, AnOutOfRangeEntryKeepsThePageAndTheSpecification) {
  struct Case {
    int edit;
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {ctl::kPointsEdit, "4", "Please enter an integer between 5 and 51."},
      {ctl::kPointsEdit, "52", "Please enter an integer between 5 and 51."},
      {ctl::kRangeEdit, "0", "Please enter a number between 1e-07 and 1000000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MmlPage t;
    t.Open();
    // Valid changes elsewhere on the page must not reach the specification either.
    t.Check(ctl::kStepHistoryCheck).setChecked(true);
    t.Combo(ctl::kMethodCombo).setCurrentIndex(4);
    t.Combo(ctl::kTooFewCombo).setCurrentIndex(0);
    t.Edit(ctl::kWeightEdit).setText("3");
    t.Edit(c.edit).setText(c.text);
    const test::AdvancedWritten before = test::SnapshotAdvanced(*t.spec);
    EXPECT_FALSE(t.page->OnKillActive());
    EXPECT_EQ(test::SnapshotAdvanced(*t.spec), before);
    EXPECT_EQ(t.prompter.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(t.Edit(c.edit).text().toStdString(), c.text);
  }
}

TEST(AdvancedParamsPage, ABadEntryTakesTheSubtestListBackToItsSubtest) {
  MmlPage t;
  t.Open();
  t.Edit(ctl::kPointsEdit).setText("52");
  const test::AdvancedWritten before = test::SnapshotAdvanced(*t.spec);
  t.Combo(ctl::kSubtestCombo).setCurrentIndex(1);
  EXPECT_EQ(t.Combo(ctl::kSubtestCombo).currentIndex(), 0);
  EXPECT_EQ(t.Edit(ctl::kPointsEdit).text().toStdString(), "52");
  EXPECT_EQ(t.Edit(ctl::kMinimumEdit).text().toStdString(), "-5");
  EXPECT_EQ(test::SnapshotAdvanced(*t.spec), before);
  EXPECT_EQ(t.prompter.messages, std::vector<std::string>{"Please enter an integer between 5 and 51."});
}

TEST(AdvancedParamsPage, TheSubtestListIsMadeWhenThePageIsFirstShown) {
  MmlPage t;
  t.spec->SubtestSettings.pop_back();
  t.page = std::make_unique<CAdvancedParamsPage>(*t.spec, t.launch, *t.db, t.prompter);
  // Chosen on the Model Specification page before this page was first visited.
  t.spec->SubtestSettings.push_back(Settings(2, 15, -3.5, 7.0, 0.5, 500.0, 100.0));
  t.page->OnSetActive();
  EXPECT_EQ(t.Combo(ctl::kSubtestCombo).count(), 2);
  // Later changes are not taken in.
  t.spec->SubtestSettings.pop_back();
  ASSERT_TRUE(t.page->OnKillActive());
  t.page->OnSetActive();
  EXPECT_EQ(t.Combo(ctl::kSubtestCombo).count(), 2);
}

TEST(AdvancedParamsPage, TheMethodListStartsAtNewtonWithResetWhateverIsStored) {
  struct Case {
    int chosen;  // -1: left as shown
    int code;
  };
  for (const Case& c : std::vector<Case>{{-1, 1}, {3, 4}}) {
    SCOPED_TRACE(c.chosen);
    MmlPage t;  // stores method code 3
    t.Open();
    QComboBox& methods = t.Combo(ctl::kMethodCombo);
    ASSERT_EQ(methods.count(), 5);
    EXPECT_EQ(methods.currentText().toStdString(), "Newton w/Reset");
    EXPECT_EQ(methods.itemText(3).toStdString(), "Steepest Ascent");
    if (c.chosen >= 0) methods.setCurrentIndex(c.chosen);
    ASSERT_TRUE(t.page->OnKillActive());
    EXPECT_EQ(t.spec->MethodCode, c.code);
  }
}

TEST(AdvancedParamsPage, TooFewCasesHandlingShowsTheStoredChoice) {
  struct Case {
    std::int16_t stored;
    const char* shown;
    int chosen;  // -1: left as shown
    std::int16_t after;
  };
  for (const Case& c : std::vector<Case>{{1, "Warn", -1, 1}, {0, "Abort", -1, 0}, {1, "Warn", 0, 0}}) {
    SCOPED_TRACE(c.stored);
    MmlPage t;
    t.spec->TooFewCasesAction = c.stored;
    t.Open();
    QComboBox& tooFew = t.Combo(ctl::kTooFewCombo);
    EXPECT_EQ(tooFew.currentText().toStdString(), c.shown);
    EXPECT_FALSE(t.Hidden(ctl::kErrorHandlingGroup));
    if (c.chosen >= 0) tooFew.setCurrentIndex(c.chosen);
    ASSERT_TRUE(t.page->OnKillActive());
    EXPECT_EQ(t.spec->TooFewCasesAction, c.after);
  }
}

TEST(AdvancedParamsPage, TheLaunchRecordDecidesWhatIsShown) {
  struct Case {
    const char* what;
    std::uint32_t dependent, optimization, tooFew;
    bool quadrature, estimation, errors;
  };
  const std::vector<Case> cases = {
      {"tests and subtests", 0x15, 0x1, 1, true, true, true},
      {"variables only", 0x05, 0x1, 0, false, true, false},
      {"no optimisation", 0x25, 0x0, 1, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MmlPage t;
    t.launch.DependentList = c.dependent;
    t.launch.OptimizationSettings = c.optimization;
    t.launch.TooFewCasesChoice = c.tooFew;
    t.Open();
    for (int id : {ctl::kSubtestCombo, ctl::kPointsEdit, ctl::kScaleCaption}) EXPECT_EQ(t.Hidden(id), !c.quadrature);
    for (int id : {ctl::kConvergenceEdit, ctl::kMethodCombo, ctl::kIterationsEdit}) {
      EXPECT_EQ(t.Hidden(id), !c.estimation);
    }
    EXPECT_EQ(t.Hidden(ctl::kErrorHandlingGroup), !c.errors);
    EXPECT_EQ(t.Hidden(ctl::kTooFewCombo), !c.errors);
    // The check is always there; it works only with optimisation.
    EXPECT_FALSE(t.Hidden(ctl::kDiagnosticLogCheck));
    EXPECT_EQ(t.Check(ctl::kDiagnosticLogCheck).isEnabled(), c.estimation);
    // A group whose controls are all hidden goes too: the page shows no empty frames.
    EXPECT_EQ(t.page->Control(ctl::kPointsEdit)->parentWidget()->isHidden(), !c.quadrature);
    EXPECT_EQ(t.page->Control(ctl::kConvergenceEdit)->parentWidget()->isHidden(), !c.estimation);
  }
}

TEST(AdvancedParamsPage, CheckingDiagnosticLogThenCancellingTheFileDialogLeavesItClear) {
  MmlPage t;
  t.Open();
  for (int id : kLogControls) EXPECT_TRUE(t.Hidden(id)) << id;
  bool asked = false;
  test::WhenModalOpens<LogFileDialog>([&asked](LogFileDialog& dialog) {
    asked = true;
    dialog.reject();
  });
  t.Check(ctl::kDiagnosticLogCheck).click();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(t.Check(ctl::kDiagnosticLogCheck).isChecked());
  for (int id : kLogControls) EXPECT_TRUE(t.Hidden(id)) << id;
  ASSERT_TRUE(t.page->OnKillActive());
  EXPECT_EQ(t.spec->DiagnosticLog, 0);
  EXPECT_EQ(t.spec->GetTracePath(), "");
}

TEST(AdvancedParamsPage, CheckingDiagnosticLogAndNamingANewFileLogsToIt) {
  MmlPage t;
  test::ScratchFolder folder{"qv-advanced-log"};
  const std::string path = (folder / "estimation.log").string();
  t.Open();
  test::WhenModalOpens<LogFileDialog>([&path](LogFileDialog& dialog) {
    dialog.selectFile(QString::fromStdString(path));
    dialog.accept();
  });
  t.Check(ctl::kDiagnosticLogCheck).click();
  EXPECT_TRUE(t.Check(ctl::kDiagnosticLogCheck).isChecked());
  for (int id : kLogControls) EXPECT_FALSE(t.Hidden(id)) << id;
  EXPECT_EQ(t.Edit(ctl::kLogPathEdit).text().toStdString(), path);
  EXPECT_TRUE(t.Edit(ctl::kLogPathEdit).isReadOnly());
  EXPECT_EQ(t.Find<QLabel>(ctl::kLogModeText)->text().toStdString(), "Overwrite");
  t.Check(ctl::kEstimateHistoryCheck).click();
  ASSERT_TRUE(t.page->OnKillActive());
  EXPECT_EQ(t.spec->DiagnosticLog, 1);
  EXPECT_EQ(t.spec->TraceMode, 1);
  EXPECT_EQ(t.spec->GetTracePath(), path);
  EXPECT_EQ(t.spec->EstimateTrace, 1);
  EXPECT_EQ(t.spec->IterationTrace, 0);
  EXPECT_FALSE(std::filesystem::exists(path)) << "choosing a file must not leave one behind";
}

TEST(AdvancedParamsPage, TheFileButtonKeepsThePathWhenCancelled) {
  MmlPage t;
  t.spec->DiagnosticLog = 1;
  t.spec->SetTracePath("/var/log/qv-earlier.log");
  t.Open();
  EXPECT_EQ(t.Edit(ctl::kLogPathEdit).text().toStdString(), "/var/log/qv-earlier.log");
  EXPECT_EQ(t.Find<QLabel>(ctl::kLogModeText)->text().toStdString(), "Not Logging");
  test::WhenModalOpens<LogFileDialog>([](LogFileDialog& dialog) { dialog.reject(); });
  t.Find<QPushButton>(ctl::kLogFileButton)->click();
  EXPECT_EQ(t.Edit(ctl::kLogPathEdit).text().toStdString(), "/var/log/qv-earlier.log");
  EXPECT_EQ(t.Find<QLabel>(ctl::kLogModeText)->text().toStdString(), "Not Logging");
  // Unchecking hides the log's controls and asks nothing.
  t.Check(ctl::kDiagnosticLogCheck).click();
  for (int id : kLogControls) EXPECT_TRUE(t.Hidden(id)) << id;
  ASSERT_TRUE(t.page->OnKillActive());
  EXPECT_EQ(t.spec->DiagnosticLog, 0);
  EXPECT_EQ(t.spec->GetTracePath(), "/var/log/qv-earlier.log");
}

TEST(AdvancedParamsPage, TabGoesThroughTheGroupsInReadingOrder) {
  MmlPage t;
  t.spec->DiagnosticLog = 1;
  t.spec->SetTracePath("/tmp/run.log");
  t.Open();
  const std::vector<int> expected = {
      ctl::kSubtestCombo,          ctl::kPointsEdit,        ctl::kMinimumEdit,           ctl::kRangeEdit,
      ctl::kWeightEdit,            ctl::kLocationEdit,      ctl::kScaleEdit,             ctl::kConvergenceEdit,
      ctl::kMethodCombo,           ctl::kIterationsEdit,    ctl::kTooFewCombo,           ctl::kDiagnosticLogCheck,
      ctl::kIterationHistoryCheck, ctl::kEstimateHistoryCheck, ctl::kDerivativeHistoryCheck, ctl::kStepHistoryCheck,
      ctl::kLogPathEdit,           ctl::kLogFileButton};
  std::vector<int> order;
  QWidget* first = t.page->Control(expected.front());
  QWidget* w = first;
  do {
    for (int id : expected) {
      if (t.page->Control(id) == w && (w->focusPolicy() & Qt::TabFocus) != 0) order.push_back(id);
    }
    w = w->nextInFocusChain();
  } while (w != first && order.size() < 2 * expected.size());
  EXPECT_EQ(order, expected);
}

// The page of an MML means run over two subtests, with its log on, as a user sees it.
TEST(AdvancedParamsPageOnScreen, SavesThePicture) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  MmlPage t;
  t.spec->DiagnosticLog = 1;
  t.spec->IterationTrace = 1;
  t.spec->StepTrace = 1;
  t.spec->SetTracePath("/home/analyst/reading/mml-means.log");
  // The window owns the page and goes before the specification the page works on.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* page = new CAdvancedParamsPage(*t.spec, t.launch, *t.db, t.prompter, &window);
  layout->addWidget(page);
  page->OnSetActive();
  window.setWindowTitle(page->PageTitle());
  window.show();
  test::WaitUntilDrawn(window);
  // Every control the rules show is on the screen, whole.
  for (int id : {ctl::kSubtestCombo, ctl::kScaleEdit, ctl::kIterationsEdit, ctl::kTooFewCombo, ctl::kLogModeText,
                 ctl::kLogFileButton, ctl::kStepHistoryCheck}) {
    QWidget* w = page->Control(id);
    EXPECT_TRUE(w->isVisible()) << id;
    EXPECT_TRUE(window.rect().contains(QRect(w->mapTo(&window, QPoint(0, 0)), w->size()))) << id;
    // A control the page sizes itself (the narrow "..." button) is left to the picture.
    if (w->minimumWidth() != w->maximumWidth()) {
      EXPECT_GE(w->width(), w->minimumSizeHint().width()) << id;
    }
  }
  test::SaveScreen(window.frameGeometry(), "sheet-advanced-parameters");
}

}  // namespace
}  // namespace qv
