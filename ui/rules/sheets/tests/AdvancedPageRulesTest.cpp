#include "ui/rules/sheets/AdvancedPageRules.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/items/Subtest.h"
#include "data/items/Test.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "tests/support/DatabaseTestSupport.h"
#include "ui/rules/sheets/tests/PageFixtures.h"
#include "tests/support/OutputTestSupport.h"

namespace qv {
namespace {

namespace ctl = advanced_control;
using Rules = AdvancedPageRules;

CSubtestSettings Settings(int test, int subtest, int points, double minimum, double range,
                          double weight, double location, double scale) {
  CSubtestSettings s;
  s.testId = test;
  s.subtestId = subtest;
  s.points = points;
  s.minimum = minimum;
  s.range = range;
  s.weight = weight;
  s.location = location;
  s.scale = scale;
  return s;
}

// Test 1 "Reading" with subtests 1 "Literary" and 2 "Informational"; the specification
// holds a settings record for each, with values unlike the page's construction values.
struct Page {
  std::unique_ptr<CEADDatabase> db;
  std::unique_ptr<ModelSpec> spec;
  ParamInputSpec launch;
  test::ScriptedPrompter prompter;
  std::unique_ptr<Rules> rules;

  Page() {
    db = test::MakeValueDatabase({"AGE", "WT"}, {{30, 1}});
    test::AddReadingTest(*db);
    spec = std::make_unique<ModelSpec>(db.get());
    spec->SetLongName("MML Means");
    spec->SubtestSettings = {Settings(1, 1, 33, -5.0, 10.0, 2.0, 250.0, 50.0),
                             Settings(1, 2, 15, -3.5, 7.0, 0.5, 500.0, 100.0)};
    spec->Convergence = 0.001;
    spec->MaxIterations = 200;
    spec->MethodCode = 3;
    spec->TooFewCasesAction = 1;
    launch.DependentList = 0x15;
    launch.OptimizationSettings = 0x1;
    launch.TooFewCasesChoice = 1;
  }
  Rules& Open() {
    rules = std::make_unique<Rules>(*spec, launch, *db, prompter);
    rules->Init();
    return *rules;
  }
};


const std::vector<int> kQuadratureControls = {
    ctl::kSubtestCombo, ctl::kSubtestCaption, ctl::kPointsEdit, ctl::kPointsCaption,
    ctl::kMinimumEdit, ctl::kMinimumCaption, ctl::kRangeEdit, ctl::kRangeCaption,
    ctl::kWeightEdit, ctl::kWeightCaption, ctl::kLocationEdit, ctl::kLocationCaption,
    ctl::kScaleEdit, ctl::kScaleCaption};
const std::vector<int> kOptimizationControls = {ctl::kConvergenceEdit, ctl::kConvergenceCaption,
                                                ctl::kMethodCombo, ctl::kMethodCaption,
                                                ctl::kIterationsEdit};
const std::vector<int> kTooFewControls = {ctl::kTooFewCombo, ctl::kTooFewCaption,
                                          ctl::kErrorHandlingGroup};
const std::vector<int> kLogControls = {ctl::kIterationHistoryCheck, ctl::kEstimateHistoryCheck,
                                       ctl::kDerivativeHistoryCheck, ctl::kStepHistoryCheck,
                                       ctl::kLogPathEdit, ctl::kLogFileButton, ctl::kLogModeText};

TEST(AdvancedPageRules, TheLaunchRecordDecidesWhichGroupsAreShown) {
  struct Case {
    const char* what;
    std::uint32_t dependent, optimization, tooFew;
    bool quadrature, optimizationShown, tooFewShown;
  };
  const std::vector<Case> cases = {
      {"everything", 0x15, 0x1, 1, true, true, true},
      {"subtests only list", 0x25, 0x1, 0, true, true, false},
      {"variables list", 0x05, 0x1, 1, false, true, true},
      {"no optimisation controls", 0x15, 0x2, 1, true, false, true},
      {"nothing", 0x05, 0x0, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    page.launch.DependentList = c.dependent;
    page.launch.OptimizationSettings = c.optimization;
    page.launch.TooFewCasesChoice = c.tooFew;
    Rules& rules = page.Open();
    for (int id : kQuadratureControls) EXPECT_EQ(rules.Shown(id), c.quadrature) << id;
    for (int id : kOptimizationControls) EXPECT_EQ(rules.Shown(id), c.optimizationShown) << id;
    for (int id : kTooFewControls) EXPECT_EQ(rules.Shown(id), c.tooFewShown) << id;
    EXPECT_EQ(rules.Enabled(ctl::kDiagnosticLogCheck), c.optimizationShown);
    EXPECT_EQ(rules.TooFewCasesTexts(), (std::vector<std::string>{"Abort", "Warn"}));
    EXPECT_EQ(rules.Title(), "MML Means Advanced Inputs");
    EXPECT_TRUE(page.prompter.messages.empty());
  }
}

TEST(AdvancedPageRules, TheSubtestComboNamesEachRecordAndShowsTheFirst) {
  Page page;
  Rules& rules = page.Open();
  EXPECT_EQ(rules.SubtestEntries(), (std::vector<Rules::SubtestEntry>{
                                        {"Literary, Reading", 1, 1}, {"Informational, Reading", 1, 2}}));
  EXPECT_EQ(rules.SelectedSubtest(), 0);
  EXPECT_EQ(rules.Text(ctl::kPointsEdit), "33");
  EXPECT_EQ(rules.Text(ctl::kMinimumEdit), "-5");
  EXPECT_EQ(rules.Text(ctl::kRangeEdit), "10");
  EXPECT_EQ(rules.Text(ctl::kWeightEdit), "2");
  EXPECT_EQ(rules.Text(ctl::kLocationEdit), "250");
  EXPECT_EQ(rules.Text(ctl::kScaleEdit), "50");
  EXPECT_EQ(rules.Text(ctl::kConvergenceEdit), "0.001");
  EXPECT_EQ(rules.Text(ctl::kIterationsEdit), "200");
}

TEST(AdvancedPageRules, WithoutSubtestsTheEditsKeepTheirConstructionValues) {
  Page page;
  page.spec->SubtestSettings.clear();
  Rules& rules = page.Open();
  EXPECT_TRUE(rules.SubtestEntries().empty());
  EXPECT_EQ(rules.SelectedSubtest(), -1);
  EXPECT_EQ(rules.Text(ctl::kPointsEdit), "21");
  EXPECT_EQ(rules.Text(ctl::kMinimumEdit), "-4");
  EXPECT_EQ(rules.Text(ctl::kRangeEdit), "8");
  EXPECT_EQ(rules.Text(ctl::kWeightEdit), "1");
  EXPECT_EQ(rules.Text(ctl::kLocationEdit), "0");
  EXPECT_EQ(rules.Text(ctl::kScaleEdit), "0");
  EXPECT_TRUE(rules.Leave());
  EXPECT_TRUE(page.spec->SubtestSettings.empty());
}

TEST(AdvancedPageRules, SwitchingSubtestsStoresEachRecordsValues) {
  Page page;
  Rules& rules = page.Open();
  rules.SetText(ctl::kPointsEdit, "41");
  rules.SetText(ctl::kScaleEdit, "12.5");
  ASSERT_TRUE(rules.SelectSubtest(1));
  EXPECT_EQ(rules.Text(ctl::kPointsEdit), "15");
  EXPECT_EQ(rules.Text(ctl::kMinimumEdit), "-3.5");
  rules.SetText(ctl::kPointsEdit, "9");
  rules.SetText(ctl::kWeightEdit, "0.25");
  ASSERT_TRUE(rules.Leave());
  const auto& s = page.spec->SubtestSettings;
  EXPECT_EQ(s[0].points, 41);
  EXPECT_EQ(s[0].scale, 12.5);
  EXPECT_EQ(s[0].minimum, -5.0);
  EXPECT_EQ(s[1].points, 9);
  EXPECT_EQ(s[1].weight, 0.25);
  EXPECT_EQ(s[1].location, 500.0);
  EXPECT_TRUE(page.prompter.messages.empty());
}

TEST(AdvancedPageRules, ABadValueKeepsTheSubtestSelectionAndStoresNothing) {
  Page page;
  Rules& rules = page.Open();
  rules.SetText(ctl::kPointsEdit, "52");
  const test::AdvancedWritten before = test::SnapshotAdvanced(*page.spec);
  EXPECT_FALSE(rules.SelectSubtest(1));
  EXPECT_EQ(rules.SelectedSubtest(), 0);
  EXPECT_EQ(test::SnapshotAdvanced(*page.spec), before);
  EXPECT_EQ(page.prompter.messages, std::vector<std::string>{"Please enter an integer between 5 and 51."});
}

TEST(AdvancedPageRules, ARecordRemovedSinceTheComboWasBuiltIsSkipped) {
  Page page;
  Rules& rules = page.Open();
  page.spec->RemoveSubtestSettings(1, 1);
  rules.SetText(ctl::kPointsEdit, "41");
  ASSERT_TRUE(rules.Leave());
  ASSERT_EQ(page.spec->SubtestSettings.size(), 1u);
  EXPECT_EQ(page.spec->SubtestSettings[0].subtestId, 2);
  EXPECT_EQ(page.spec->SubtestSettings[0].points, 15);
}

TEST(AdvancedPageRules, AnOutOfRangeValueKeepsThePageAndTheSpecification) {
  struct Case {
    int edit;
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {ctl::kPointsEdit, "4", "Please enter an integer between 5 and 51."},
      {ctl::kPointsEdit, "52", "Please enter an integer between 5 and 51."},
      {ctl::kPointsEdit, "20.5", "Please enter an integer between 5 and 51."},
      {ctl::kRangeEdit, "0", "Please enter a number between 1e-07 and 1000000."},
      {ctl::kWeightEdit, "1000000.5", "Please enter a number between 1e-07 and 1000000."},
      {ctl::kMinimumEdit, "-1000001", "Please enter a number between -1000000 and 1000000."},
      {ctl::kMinimumEdit, "low", "Please enter a number between -1000000 and 1000000."},
      {ctl::kLocationEdit, "", "Please enter a number."},
      {ctl::kScaleEdit, "1.5x", "Please enter a number."},
      {ctl::kConvergenceEdit, "2e6", "Please enter a number between -1000000 and 1000000."},
      {ctl::kIterationsEdit, "0", "Please enter an integer between 1 and 1000."},
      {ctl::kIterationsEdit, "1001", "Please enter an integer between 1 and 1000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Page page;
    Rules& rules = page.Open();
    // A valid change elsewhere must not reach the specification either.
    rules.SetHistory(ctl::kStepHistoryCheck, true);
    rules.SelectTooFewCases(0);
    rules.SetText(c.edit, c.text);
    const test::AdvancedWritten before = test::SnapshotAdvanced(*page.spec);
    EXPECT_FALSE(rules.Leave());
    EXPECT_EQ(test::SnapshotAdvanced(*page.spec), before);
    EXPECT_EQ(page.prompter.messages, std::vector<std::string>{c.message});
  }
}

TEST(AdvancedPageRules, BoundaryValuesAndBlanksAreAccepted) {
  Page page;
  Rules& rules = page.Open();
  rules.SetText(ctl::kPointsEdit, " 51 ");
  rules.SetText(ctl::kRangeEdit, "0.0000001");
  rules.SetText(ctl::kWeightEdit, "1000000");
  rules.SetText(ctl::kMinimumEdit, "-1000000");
  rules.SetText(ctl::kLocationEdit, "-2e9");
  rules.SetText(ctl::kConvergenceEdit, "1e-8");
  rules.SetText(ctl::kIterationsEdit, "1");
  ASSERT_TRUE(rules.Leave());
  const CSubtestSettings& s = page.spec->SubtestSettings[0];
  EXPECT_EQ(s.points, 51);
  EXPECT_EQ(s.range, 1e-7);
  EXPECT_EQ(s.weight, 1e6);
  EXPECT_EQ(s.minimum, -1e6);
  EXPECT_EQ(s.location, -2e9);
  EXPECT_EQ(page.spec->Convergence, 1e-8);
  EXPECT_EQ(page.spec->MaxIterations, 1);
  EXPECT_TRUE(page.prompter.messages.empty());
}

TEST(AdvancedPageRules, TheMethodStartsAtTheFirstEntryAndStoresItsCode) {
  struct Case {
    std::optional<int> chosen;
    int code;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}) {
    Page page;  // stores method code 3
    Rules& rules = page.Open();
    EXPECT_EQ(rules.MethodTexts(), (std::vector<std::string>{"Newton w/Reset", "Steepest Ascent w/Reset",
                                                             "Newton", "Steepest Ascent", "Slog Through"}));
    EXPECT_EQ(rules.SelectedMethod(), 0);
    if (c.chosen) rules.SelectMethod(*c.chosen);
    ASSERT_TRUE(rules.Leave());
    EXPECT_EQ(page.spec->MethodCode, c.code);
  }
}

TEST(AdvancedPageRules, WithoutOptimisationControlsTheirSettingsAreLeftAlone) {
  Page page;
  page.launch.OptimizationSettings = 0;
  Rules& rules = page.Open();
  EXPECT_TRUE(rules.MethodTexts().empty());
  rules.SetText(ctl::kConvergenceEdit, "0.5");
  rules.SetText(ctl::kIterationsEdit, "7");
  ASSERT_TRUE(rules.Leave());
  EXPECT_EQ(page.spec->Convergence, 0.001);
  EXPECT_EQ(page.spec->MaxIterations, 200);
  EXPECT_EQ(page.spec->MethodCode, 3);
}

TEST(AdvancedPageRules, TooFewCasesHandlingIsShownAndStoredBack) {
  struct Case {
    std::uint32_t word;
    std::int16_t stored;
    int selected;
    std::int16_t after;
  };
  const std::vector<Case> cases = {
      {1, 0, 0, 0},
      {1, 1, 1, 1},
      {1, 5, -1, 0},  // a value the combo cannot show is written back as abort
      {0, 1, -1, 1},  // the choice is not offered: the stored value stays
      {0, 7, -1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Page page;
    page.launch.TooFewCasesChoice = c.word;
    page.spec->TooFewCasesAction = c.stored;
    Rules& rules = page.Open();
    EXPECT_EQ(rules.SelectedTooFewCases(), c.selected);
    ASSERT_TRUE(rules.Leave());
    EXPECT_EQ(page.spec->TooFewCasesAction, c.after);
  }
}

TEST(AdvancedPageRules, LogSettingsAreLoadedAndStored) {
  Page page;
  page.spec->IterationTrace = 1;
  page.spec->DerivativeTrace = 1;
  page.spec->DiagnosticLog = 1;
  page.spec->TraceMode = 2;
  page.spec->SetTracePath("/tmp/run.log");
  Rules& rules = page.Open();
  EXPECT_TRUE(rules.DiagnosticLog());
  EXPECT_EQ(rules.LogPath(), "/tmp/run.log");
  EXPECT_TRUE(rules.History(ctl::kIterationHistoryCheck));
  EXPECT_FALSE(rules.History(ctl::kEstimateHistoryCheck));
  EXPECT_TRUE(rules.History(ctl::kDerivativeHistoryCheck));
  EXPECT_FALSE(rules.History(ctl::kStepHistoryCheck));
  for (int id : kLogControls) EXPECT_TRUE(rules.Shown(id)) << id;
  EXPECT_EQ(rules.LogModeText(), "Not Logging");

  rules.SetHistory(ctl::kIterationHistoryCheck, false);
  rules.SetHistory(ctl::kStepHistoryCheck, true);
  ASSERT_TRUE(rules.Leave());
  EXPECT_EQ(page.spec->IterationTrace, 0);
  EXPECT_EQ(page.spec->EstimateTrace, 0);
  EXPECT_EQ(page.spec->DerivativeTrace, 1);
  EXPECT_EQ(page.spec->StepTrace, 1);
  // The page's log mode is only set by choosing a file; until then it writes none.
  EXPECT_EQ(page.spec->TraceMode, 0);
  EXPECT_EQ(page.spec->GetTracePath(), "/tmp/run.log");
  EXPECT_EQ(page.spec->DiagnosticLog, 1);
}

TEST(AdvancedPageRules, CheckingDiagnosticLogAsksForAFile) {
  struct Case {
    const char* what;
    std::optional<Rules::LogChoice> answer;
    bool checked;
    std::string path;
    int mode;
    std::string modeText;
  };
  const std::vector<Case> cases = {
      {"cancelled", std::nullopt, false, "", 0, "Not Logging"},
      {"no mode", Rules::LogChoice{"/tmp/a.log", 0}, false, "", 0, "Not Logging"},
      {"new file", Rules::LogChoice{"/tmp/a.log", 1}, true, "/tmp/a.log", 1, "Overwrite"},
      {"append", Rules::LogChoice{"/tmp/b.log", 2}, true, "/tmp/b.log", 2, "Append"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    Rules& rules = page.Open();
    for (int id : kLogControls) EXPECT_FALSE(rules.Shown(id)) << id;
    int asked = 0;
    rules.ClickDiagnosticLog(true, [&] {
      ++asked;
      return c.answer;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rules.DiagnosticLog(), c.checked);
    EXPECT_EQ(rules.LogPath(), c.path);
    EXPECT_EQ(rules.LogMode(), c.mode);
    EXPECT_EQ(rules.LogModeText(), c.modeText);
    for (int id : kLogControls) EXPECT_EQ(rules.Shown(id), c.checked) << id;
    ASSERT_TRUE(rules.Leave());
    EXPECT_EQ(page.spec->DiagnosticLog, c.checked ? 1 : 0);
    EXPECT_EQ(page.spec->TraceMode, c.mode);
    EXPECT_EQ(page.spec->GetTracePath(), c.path);
  }
}

TEST(AdvancedPageRules, CheckingWithAPathAlreadySetAsksNothingAndUncheckingHides) {
  Page page;
  page.spec->SetTracePath("/tmp/old.log");
  Rules& rules = page.Open();
  int asked = 0;
  const Rules::LogFileDialog dialog = [&] {
    ++asked;
    return std::optional<Rules::LogChoice>();
  };
  rules.ClickDiagnosticLog(true, dialog);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(rules.DiagnosticLog());
  for (int id : kLogControls) EXPECT_TRUE(rules.Shown(id)) << id;
  rules.ClickDiagnosticLog(false, dialog);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(rules.DiagnosticLog());
  for (int id : kLogControls) EXPECT_FALSE(rules.Shown(id)) << id;
  EXPECT_EQ(rules.LogPath(), "/tmp/old.log");
}

TEST(AdvancedPageRules, CancellingTheFileButtonKeepsTheEarlierChoice) {
  Page page;
  Rules& rules = page.Open();
  rules.ChooseLogFile([] { return std::optional<Rules::LogChoice>(Rules::LogChoice{"/tmp/x.log", 2}); });
  rules.ChooseLogFile([] { return std::optional<Rules::LogChoice>(); });
  rules.ChooseLogFile([] { return std::optional<Rules::LogChoice>(Rules::LogChoice{"/tmp/y.log", 3}); });
  EXPECT_EQ(rules.LogPath(), "/tmp/x.log");
  EXPECT_EQ(rules.LogMode(), 2);
  EXPECT_EQ(rules.LogModeText(), "Append");
}

TEST(AdvancedPageRules, ActivatingAgainReloadsTheLogSettings) {
  Page page;
  Rules& rules = page.Open();
  page.spec->StepTrace = 1;
  page.spec->DiagnosticLog = 1;
  page.spec->SetTracePath("/tmp/later.log");
  rules.Activate();
  EXPECT_TRUE(rules.History(ctl::kStepHistoryCheck));
  EXPECT_TRUE(rules.DiagnosticLog());
  EXPECT_EQ(rules.LogPath(), "/tmp/later.log");
}

}  // namespace
}  // namespace qv
