#include "ui/rules/browser/TestTreeRules.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "data/database/EADDatabase.h"
#include "data/items/Test.h"
#include "graphics/charts/GraphFigure.h"
#include "graphics/charts/PlotData.h"
#include "numerics/Table.h"
#include "tests/support/FrameTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/Tolerance.h"
#include "ui/rules/browser/tests/TestTreeFixture.h"

namespace qv {
namespace {

namespace cmd = test_tree_command;
namespace var = test::tree_variable;
using Record = BrowserItemRecord;

// The thetas the scoring finds: the expected score is matched to 0.00001, which on these
// items' slope (about 1.1 per unit of theta) leaves a theta within 1e-5 of the root.
constexpr test::Tolerance kScoreTheta{0.0, 1e-4};
// Curves evaluated by the items at a float theta.
constexpr test::Tolerance kCurve = test::tol::kSinglePrecisionEstimate;

// A dialog whose answers the test scripts; Cancel once they run out is a failure.
template <class T>
struct Scripted {
  std::deque<std::optional<T>> answers;
  int calls = 0;
  // Runs before each answer is given (a run that starts while the dialog is open).
  std::function<void()> whileOpen;

  std::function<std::optional<T>()> Fn() {
    return [this]() -> std::optional<T> {
      ++calls;
      if (whileOpen) whileOpen();
      if (answers.empty()) {
        ADD_FAILURE() << "an unexpected dialog";
        return std::nullopt;
      }
      std::optional<T> answer = answers.front();
      answers.pop_front();
      return answer;
    };
  }
};

// The tree's commands over the fixture database, with scripted windows and dialogs.
struct TreeBench {
  test::ScriptedUi ui;
  test::ShellChooser chooser;
  test::ScriptedViews views;
  CQvDoc doc{ui.prompter, chooser, views};
  RunScheduler scheduler{doc, ui};
  test::FakeActivity activity;
  int changes = 0;
  std::unique_ptr<CEADDatabase> db;
  Scripted<MleScoresChoice> mle;
  Scripted<VariableNameChoice> names;
  Scripted<ConversionChoice> conversion;
  Scripted<int> output;
  Scripted<CurveOptions> curveOptions;
  std::vector<std::unique_ptr<GraphFigure[]>> figures;
  std::vector<int> figureHelpIds;
  std::unique_ptr<TestTreeRules> rules;

  explicit TreeBench(int reserve = 64, bool withDialogs = true) : db(test::MakeTreeDatabase(reserve)) {
    doc.SetRunActivity(&activity);
    TestTreeRules::Dialogs dialogs;
    if (withDialogs) {
      dialogs.mleScores = mle.Fn();
      dialogs.variableName = names.Fn();
      dialogs.conversion = conversion.Fn();
      dialogs.selectOutput = output.Fn();
      dialogs.curveOptions = [this](const CurveOptions& start) {
        // The sheet starts from 30 points from -4 over 8.
        EXPECT_EQ(start.points, 30);
        EXPECT_EQ(start.minimum, -4.0);
        EXPECT_EQ(start.range, 8.0);
        return curveOptions.Fn()();
      };
      dialogs.showFigure = [this](std::unique_ptr<GraphFigure[]> figure, int helpId) {
        figures.push_back(std::move(figure));
        figureHelpIds.push_back(helpId);
      };
    }
    rules = std::make_unique<TestTreeRules>(
        TestTreeRules::Services{doc, scheduler, ui.prompter, chooser, [this] { ++changes; }}, std::move(dialogs));
    rules->SetDatabase(db.get());
  }

  std::vector<std::string>& Messages() { return ui.prompter.messages; }
  double Value(std::int64_t record, const std::string& name) { return db->GetValue(record, db->FindVariable(name)); }
};

TreeSelection Nothing() { return {}; }
TreeSelection TestOf(int testId) { return {Record::kTest, testId, 0, -1}; }
TreeSelection SubtestOf(int testId, int subtestId) { return {Record::kSubtest, testId, subtestId, -1}; }
TreeSelection ItemOf(int index) { return {Record::kItemVariable, 1, 1, index}; }

// --- The tree's items -------------------------------------------------------------------

TEST(TestTreeRules, PackedIdKeepsTheLowTwentyFourBitsOfTheTestIdAboveTheSubtestId) {
  struct Case {
    int test, subtest;
    std::int32_t packed;
  };
  for (const Case& c : std::vector<Case>{{1, 0, 32768}, {3, 2, 3 * 32768 + 2}, {40, 0, 1310720},
                                         {0x1000001, 1, 32768 + 1}, {0, 7, 7}}) {
    SCOPED_TRACE(c.test);
    EXPECT_EQ(PackedTreeId(c.test, c.subtest), c.packed);
  }
}

// Tests come in the order of the test map, whose chains list the entry added last first:
// tests 1 and 2 share a chain (2 first), test 40 has one further on. Subtests likewise.
TEST(TestTreeRules, TreeHoldsTestsSubtestsAndItemsWithTheirRecordsInMapOrder) {
  auto db = test::MakeTreeDatabase();
  const std::vector<TestTreeNode> tree = BuildTestTree(*db);
  ASSERT_EQ(tree.size(), 3u);

  const TestTreeNode& unnamed = tree[0];
  EXPECT_EQ(unnamed.record, (Record{Record::kTest, 2 * 32768, 0, "Test 2"}));
  EXPECT_EQ(unnamed.image, 4);
  ASSERT_EQ(unnamed.children.size(), 1u);
  EXPECT_EQ(unnamed.children[0].record, (Record{Record::kSubtest, 2 * 32768 + 1, 1, "No Name"}));
  // The list's index 99 names no variable and is passed over.
  ASSERT_EQ(unnamed.children[0].children.size(), 1u);
  EXPECT_EQ(unnamed.children[0].children[0].record,
            (Record{Record::kItemVariable, var::kG1, 0, "G1   Guessing below zero"}));
  // A name given by showing the test stays the test's.
  EXPECT_EQ(db->Tests().Find(2)->GetName(), "Test 2");

  const TestTreeNode& reading = tree[1];
  EXPECT_EQ(reading.record, (Record{Record::kTest, 32768, 0, "Reading"}));
  ASSERT_EQ(reading.children.size(), 2u);
  const TestTreeNode& informational = reading.children[0];
  const TestTreeNode& literary = reading.children[1];
  EXPECT_EQ(informational.record, (Record{Record::kSubtest, 32768 + 2, 2, "Informational"}));
  EXPECT_EQ(literary.record, (Record{Record::kSubtest, 32768 + 1, 1, "Literary"}));
  EXPECT_EQ(literary.image, 5);
  std::vector<Record> items;
  for (const TestTreeNode& node : literary.children) {
    items.push_back(node.record);
    EXPECT_EQ(node.image, 3);
    EXPECT_TRUE(node.children.empty());
  }
  // Name, three blanks, display name (the name again where there is no label).
  EXPECT_EQ(items, (std::vector<Record>{{Record::kItemVariable, var::kI1, 0, "I1   Item one"},
                                        {Record::kItemVariable, var::kI2, 0, "I2   Item two"},
                                        {Record::kItemVariable, var::kI3, 0, "I3   I3"}}));

  const TestTreeNode& longName = tree[2];
  EXPECT_EQ(longName.record.name, test::LongTestName().substr(0, 63));
  EXPECT_EQ(longName.record.id, 40 * 32768);
  EXPECT_TRUE(longName.children.empty());
}

TEST(TestTreeRules, SelectionOfEachLevelNamesItsTestSubtestAndVariable) {
  auto db = test::MakeTreeDatabase();
  const std::vector<TestTreeNode> tree = BuildTestTree(*db);
  const TestTreeNode& reading = tree[1];
  const TestTreeNode& literary = reading.children[1];
  struct Case {
    const TestTreeNode* node;
    TreeSelection expected;
  };
  for (const Case& c : std::vector<Case>{{&reading, TestOf(1)},
                                         {&literary, SubtestOf(1, 1)},
                                         {&literary.children[1], {Record::kItemVariable, 1, 1, var::kI2}}}) {
    const TreeSelection s = SelectionOf(*c.node);
    EXPECT_EQ(s.kind, c.expected.kind);
    EXPECT_EQ(s.testId, c.expected.testId);
    EXPECT_EQ(s.subtestId, c.expected.subtestId);
    EXPECT_EQ(s.variableIndex, c.expected.variableIndex);
  }
}

TEST(TestTreeRules, NoDatabaseShowsNoTree) {
  TreeBench bench;
  bench.rules->SetDatabase(nullptr);
  EXPECT_TRUE(bench.rules->Nodes().empty());
  bench.rules->SetDatabase(bench.db.get());
  EXPECT_EQ(bench.rules->Nodes().size(), 3u);
}

// --- The context menu ---------------------------------------------------------------------

TEST(TestTreeRules, MenuGreysTheSubtestCommandsOnATestAndTheExportOnASubtest) {
  const std::vector<int> order = {cmd::kAddMleScores, cmd::kAddRawScores, cmd::kConversionTable, 0,
                                  cmd::kGraphInformation, cmd::kGraphSe, cmd::kGraphTcc, 0,
                                  cmd::kExportDefinition, cmd::kWriteSubtestInfo};
  const std::vector<std::string> words = {"Add &MLE Scores", "Add &Raw Scores", "Approx Scores/Conversion Table", "",
                                          "Graph &Information Function", "Graph &SE Curve", "Graph &TCC", "",
                                          "&Export test definition", "&Write Subtest Info to table"};
  struct Case {
    std::uint16_t kind;
    std::vector<bool> enabled;  // the commands, separators left out
  };
  const std::vector<Case> cases = {
      {Record::kTest, {false, false, false, true, true, true, true, false}},
      {Record::kSubtest, {true, true, true, true, true, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::vector<TreeMenuEntry> menu = TestTreeMenu(c.kind);
    ASSERT_EQ(menu.size(), order.size());
    std::vector<bool> enabled;
    for (std::size_t i = 0; i < menu.size(); ++i) {
      EXPECT_EQ(menu[i].separator, order[i] == 0);
      EXPECT_EQ(menu[i].id, order[i]);
      EXPECT_EQ(menu[i].text, words[i]);
      if (!menu[i].separator) enabled.push_back(menu[i].enabled);
    }
    EXPECT_EQ(enabled, c.enabled);
  }
  EXPECT_TRUE(TestTreeMenu(Record::kItemVariable).empty());
  EXPECT_TRUE(TestTreeMenu(0).empty());
}

// --- Selections the commands refuse ---------------------------------------------------------

// Every command checks what is selected before anything else; on the right selection the
// test's dialogs cancel, so nothing else is said (but the Select Output dialog's Cancel).
TEST(TestTreeRules, EachCommandSaysWhatItNeedsSelected) {
  const std::string subtest = "Must select a subtest.";
  const std::string testOrSubtest = "Must select a test or subtest.";
  const std::string test = "Must select a test.";
  struct Case {
    int command;
    TreeSelection selection;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {cmd::kAddMleScores, Nothing(), {"No subtest selected"}},
      {cmd::kAddMleScores, TestOf(1), {"Selected item must be a subtest."}},
      {cmd::kAddMleScores, ItemOf(var::kI1), {"Selected item must be a subtest."}},
      {cmd::kAddMleScores, SubtestOf(1, 1), {}},
      {cmd::kAddRawScores, Nothing(), {subtest}},
      {cmd::kAddRawScores, TestOf(1), {subtest}},
      {cmd::kAddRawScores, SubtestOf(1, 1), {}},
      {cmd::kConversionTable, ItemOf(var::kI1), {subtest}},
      {cmd::kConversionTable, TestOf(1), {subtest}},
      {cmd::kConversionTable, SubtestOf(1, 2), {}},
      {cmd::kWriteSubtestInfo, TestOf(2), {subtest}},
      {cmd::kWriteSubtestInfo, SubtestOf(1, 1), {"Canceled by user"}},
      {cmd::kGraphInformation, Nothing(), {testOrSubtest}},
      {cmd::kGraphSe, ItemOf(var::kI1), {testOrSubtest}},
      {cmd::kGraphTcc, ItemOf(var::kI2), {testOrSubtest}},
      {cmd::kGraphTcc, TestOf(1), {}},
      {cmd::kGraphSe, SubtestOf(1, 1), {}},
      {cmd::kExportDefinition, SubtestOf(1, 1), {test}},
      {cmd::kExportDefinition, Nothing(), {test}},
      {cmd::kExportDefinition, TestOf(1), {}},
      // A subtest that is no longer in the database is no subtest.
      {cmd::kAddRawScores, SubtestOf(1, 9), {subtest}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " on kind " << c.selection.kind);
    TreeBench bench;
    bench.mle.answers.push_back(std::nullopt);
    bench.names.answers.push_back(std::nullopt);
    bench.conversion.answers.push_back(std::nullopt);
    bench.output.answers.push_back(std::nullopt);
    bench.curveOptions.answers.push_back(std::nullopt);
    const int variables = bench.db->GetVariableCount();
    bench.rules->OnCommand(c.command, c.selection);
    EXPECT_EQ(bench.Messages(), c.messages);
    const int dialogs = bench.mle.calls + bench.names.calls + bench.conversion.calls + bench.output.calls +
                        bench.curveOptions.calls + bench.chooser.asked;
    EXPECT_EQ(dialogs, c.messages.empty() || c.messages[0] == "Canceled by user" ? 1 : 0);
    EXPECT_EQ(bench.db->GetVariableCount(), variables);
    EXPECT_EQ(bench.changes, 0);
    EXPECT_TRUE(bench.figures.empty());
    EXPECT_TRUE(bench.ui.tables.empty());
  }
}

// Until their windows come, the commands whose dialog or figure window is not there say
// so, once the selection is right.
TEST(TestTreeRules, CommandsWithoutTheirWindowSayTheyAreNotAvailable) {
  struct Case {
    int command;
    TreeSelection selection;
    std::string message;
  };
  const std::vector<Case> cases = {
      {cmd::kAddMleScores, SubtestOf(1, 1), "\"Add MLE Scores\" is not available in this version of QV."},
      {cmd::kAddRawScores, SubtestOf(1, 1), "\"Add Raw Scores\" is not available in this version of QV."},
      {cmd::kConversionTable, SubtestOf(1, 1),
       "\"Approx Scores/Conversion Table\" is not available in this version of QV."},
      {cmd::kGraphInformation, TestOf(1), "\"Graph Information Function\" is not available in this version of QV."},
      {cmd::kGraphSe, SubtestOf(1, 2), "\"Graph SE Curve\" is not available in this version of QV."},
      {cmd::kGraphTcc, SubtestOf(1, 2), "\"Graph TCC\" is not available in this version of QV."},
      {cmd::kWriteSubtestInfo, SubtestOf(1, 1),
       "\"Write Subtest Info to table\" is not available in this version of QV."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TreeBench bench(64, false);
    const int variables = bench.db->GetVariableCount();
    bench.rules->OnCommand(c.command, c.selection);
    EXPECT_EQ(bench.Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(bench.db->GetVariableCount(), variables);
    EXPECT_TRUE(bench.ui.log.empty());
  }
}

// --- A current run ----------------------------------------------------------------------------

// The worker of a run reads the records: no scoring command adds to them meanwhile,
// whether the run is current when the command is chosen or starts while its dialog is open.
TEST(TestTreeRules, ScoringCommandsAreRefusedWhileARunIsCurrent) {
  const std::string refusal = "Cannot add scores to the database while a model is running";
  for (const int command : {cmd::kAddMleScores, cmd::kAddRawScores, cmd::kConversionTable}) {
    for (const bool startsWhileOpen : {false, true}) {
      SCOPED_TRACE(testing::Message() << command << (startsWhileOpen ? " starts while open" : " current"));
      TreeBench bench;
      bench.mle.answers.push_back(MleScoresChoice{});
      bench.names.answers.push_back(VariableNameChoice{"RAW", "Raw score"});
      bench.conversion.answers.push_back(ConversionChoice{3, true, "approx", "Approximate", -4, 4, 0});
      const auto start = [&bench] { bench.activity.active = true; };
      if (startsWhileOpen) {
        bench.mle.whileOpen = start;
        bench.names.whileOpen = start;
        bench.conversion.whileOpen = start;
      } else {
        start();
      }
      const int variables = bench.db->GetVariableCount();
      bench.rules->OnCommand(command, SubtestOf(1, 1));
      EXPECT_EQ(bench.Messages(), std::vector<std::string>{refusal});
      EXPECT_EQ(bench.mle.calls + bench.names.calls + bench.conversion.calls, startsWhileOpen ? 1 : 0);
      EXPECT_EQ(bench.db->GetVariableCount(), variables);
      EXPECT_EQ(bench.changes, 0);
      EXPECT_TRUE(bench.ui.tables.empty());
    }
  }
}

// The tables and the curves read only the tests' parameters, which a run does not change.
TEST(TestTreeRules, TablesAndCurvesAreWrittenWhileARunIsCurrent) {
  TreeBench bench;
  bench.activity.active = true;
  bench.output.answers.push_back(4);
  bench.rules->OnCommand(cmd::kWriteSubtestInfo, SubtestOf(1, 1));
  bench.curveOptions.answers.push_back(CurveOptions{});
  bench.rules->OnCommand(cmd::kGraphTcc, SubtestOf(1, 1));
  EXPECT_TRUE(bench.Messages().empty());
  EXPECT_EQ(bench.ui.tableChannels, (std::vector<int>{4, 4}));
  EXPECT_EQ(bench.figures.size(), 1u);
}

// --- Add MLE Scores ----------------------------------------------------------------------------

// The three items of "Literary" share a = 1, b = 0, c = 0, so a pattern's maximum-likelihood
// theta solves 3 P(theta) = raw score: P = 1/3 for one right, 2/3 for two, theta = -/+ ln 2 / D.
// At either, sum P (1 - P) = 2/3, so the model's standard error is 1 / (D sqrt(2/3)); the
// sandwich form, sqrt(3/2 * sum s_i^2 / H^2) with the item scores s_i = D (u_i - P), is
// 1.5 / D for both patterns. All three right has no estimate.
TEST(TestTreeRules, AddMleScoresAddsTheScoreAndItsStandardErrorForEveryRecord) {
  const double D = test::kTreeItemScale;
  const double theta = std::log(2.0) / D;
  struct Case {
    bool robust;
    double se;
  };
  for (const Case& c : {Case{true, 1.5 / D}, Case{false, 1.0 / (D * std::sqrt(2.0 / 3.0))}}) {
    SCOPED_TRACE(c.robust);
    TreeBench bench;
    MleScoresChoice choice;
    choice.robustSe = c.robust;
    choice.criterion = 1e-8;
    bench.mle.answers.push_back(choice);
    bench.rules->OnCommand(cmd::kAddMleScores, SubtestOf(1, 1));
    EXPECT_TRUE(bench.Messages().empty());
    EXPECT_EQ(bench.changes, 1);
    const int score = bench.db->FindVariable("MLESCOR");
    const int se = bench.db->FindVariable("MLESCRSE");
    ASSERT_GE(score, 0);
    ASSERT_GE(se, 0);
    for (const int v : {score, se}) {
      EXPECT_EQ(bench.db->GetVariable(v)->GetType(), 'D');
      EXPECT_EQ(bench.db->GetVariableKind(v), kKindUser);
    }
    EXPECT_EQ(bench.db->GetVariable(score)->GetLabel(), "MLE Score for Reading, Literary");
    EXPECT_EQ(bench.db->GetVariable(se)->GetLabel(), "SE of MLE Score for Reading, Literary");
    QV_EXPECT_NEAR(bench.db->GetValue(0, score), -theta, kScoreTheta);
    QV_EXPECT_NEAR(bench.db->GetValue(1, score), theta, kScoreTheta);
    QV_EXPECT_NEAR(bench.db->GetValue(0, se), c.se, kScoreTheta);
    QV_EXPECT_NEAR(bench.db->GetValue(1, se), c.se, kScoreTheta);
    EXPECT_EQ(bench.db->GetValue(2, score), DBL_MAX);
    EXPECT_EQ(bench.db->GetValue(2, se), DBL_MAX);
  }
}

TEST(TestTreeRules, AddMleScoresTakesFreeNamesAndTheSameNameTwiceGivesTwoVariables) {
  TreeBench bench;
  bench.db->AddVariable("SCORE", "", 'D', kKindUser);
  MleScoresChoice choice;
  choice.scoreName = "Score";
  choice.seName = "Score";
  bench.mle.answers.push_back(choice);
  bench.rules->OnCommand(cmd::kAddMleScores, SubtestOf(1, 2));
  EXPECT_TRUE(bench.Messages().empty());
  const int score = bench.db->FindVariable("SCORE0");
  const int se = bench.db->FindVariable("SCORE1");
  ASSERT_GE(score, 0);
  ASSERT_GE(se, 0);
  EXPECT_EQ(bench.db->GetVariable(score)->GetLabel(), "MLE Score for Reading, Informational");
  EXPECT_EQ(bench.db->GetVariable(se)->GetLabel(), "SE of MLE Score for Reading, Informational");
}

// Without room for both variables neither stays.
TEST(TestTreeRules, AddMleScoresWithoutRoomForBothVariablesAddsNone) {
  for (const int reserve : {0, 8}) {
    SCOPED_TRACE(reserve);
    TreeBench bench(reserve);
    bench.mle.answers.push_back(MleScoresChoice{});
    bench.rules->OnCommand(cmd::kAddMleScores, SubtestOf(1, 1));
    EXPECT_EQ(bench.Messages(), std::vector<std::string>{
                                    "No room to add more variables. Please close and re-open the database and try again."});
    EXPECT_LT(bench.db->FindVariable("MLESCOR"), 0);
    EXPECT_LT(bench.db->FindVariable("MLESCRSE"), 0);
    EXPECT_FALSE(bench.db->HasError());
    EXPECT_EQ(bench.changes, 0);
  }
}

// --- Add Raw Scores -----------------------------------------------------------------------------

TEST(TestTreeRules, AddRawScoresAsksAgainUntilTheNameIsNew) {
  TreeBench bench;
  bench.names.answers = {VariableNameChoice{"SEX", ""}, VariableNameChoice{"I1", ""},
                         VariableNameChoice{"RAWLIT", "Raw score, Literary"}};
  bench.rules->OnCommand(cmd::kAddRawScores, SubtestOf(1, 1));
  EXPECT_EQ(bench.Messages(), (std::vector<std::string>{"Variable already exits. Please try again.",
                                                        "Variable already exits. Please try again."}));
  EXPECT_EQ(bench.names.calls, 3);
  const int raw = bench.db->FindVariable("RAWLIT");
  ASSERT_GE(raw, 0);
  EXPECT_EQ(bench.db->GetVariable(raw)->GetLabel(), "Raw score, Literary");
  EXPECT_EQ(bench.db->GetVariable(raw)->GetType(), 'D');
  // The answers 1 0 0, 1 1 0 and 1 1 1.
  EXPECT_EQ(bench.db->GetValue(0, raw), 1.0);
  EXPECT_EQ(bench.db->GetValue(1, raw), 2.0);
  EXPECT_EQ(bench.db->GetValue(2, raw), 3.0);
  EXPECT_EQ(bench.changes, 1);
}

TEST(TestTreeRules, AddRawScoresCancelledAfterARefusedNameAddsNothing) {
  TreeBench bench;
  bench.names.answers = {VariableNameChoice{"I2", ""}, std::nullopt};
  const int variables = bench.db->GetVariableCount();
  bench.rules->OnCommand(cmd::kAddRawScores, SubtestOf(1, 1));
  EXPECT_EQ(bench.Messages(), std::vector<std::string>{"Variable already exits. Please try again."});
  EXPECT_EQ(bench.db->GetVariableCount(), variables);
  EXPECT_EQ(bench.changes, 0);
}

// The database's own refusal is passed on and cleared; the browser is refreshed anyway.
TEST(TestTreeRules, AddRawScoresWithoutRoomShowsTheDatabasesError) {
  TreeBench bench(0);
  bench.names.answers = {VariableNameChoice{"RAW", ""}};
  bench.rules->OnCommand(cmd::kAddRawScores, SubtestOf(1, 1));
  ASSERT_EQ(bench.Messages().size(), 1u);
  EXPECT_FALSE(bench.Messages()[0].empty());
  EXPECT_FALSE(bench.db->HasError());
  EXPECT_LT(bench.db->FindVariable("RAW"), 0);
  EXPECT_EQ(bench.changes, 1);
}

// --- Approximate scores and the conversion table --------------------------------------------------

// "Literary" has the highest raw score 3; for raw scores 1 and 2 the expected score
// 3 P(theta) is matched at theta = -ln 2 / D and +ln 2 / D.
TEST(TestTreeRules, ConversionTableListsTheApproximateScaleScoreOfEachRawScore) {
  const double theta = std::log(2.0) / test::kTreeItemScale;
  TreeBench bench;
  bench.conversion.answers.push_back(ConversionChoice{5, false, "", "", -4.0, 4.0, 0});
  const int variables = bench.db->GetVariableCount();
  bench.rules->OnCommand(cmd::kConversionTable, SubtestOf(1, 1));
  EXPECT_TRUE(bench.Messages().empty());
  EXPECT_EQ(bench.db->GetVariableCount(), variables);
  EXPECT_EQ(bench.changes, 0);
  // The table, then the banner, to the chosen channel, which is then shown.
  EXPECT_EQ(bench.ui.log, (std::vector<std::string>{"write 5", "write 5", "display 5"}));
  std::istringstream lines(bench.ui.tables.at(0));
  std::vector<std::string> text;
  for (std::string line; std::getline(lines, line);) text.push_back(line);
  ASSERT_GE(text.size(), 5u);
  EXPECT_EQ(text[0].substr(0, 38), "Approximate raw score conversion table");
  EXPECT_EQ(text[1].substr(0, 8), "Literary");
  EXPECT_EQ(text[2].substr(0, 29), "Raw Score\tApprox. Scale Score");
  EXPECT_TRUE(bench.ui.tables.at(1).starts_with("QV Statistical Software"));

  auto db = test::MakeTreeDatabase();
  int count = 0;
  const std::vector<double> scores = db->Tests().Find(1)->FindSubtest(1)->GetScoreToThetaTable(*db, count, 0.00001, -4, 4);
  ASSERT_EQ(count, 2);
  QV_EXPECT_NEAR(scores[0], -theta, kScoreTheta);
  QV_EXPECT_NEAR(scores[1], theta, kScoreTheta);
  Table table = ConversionTable("Literary", scores);
  EXPECT_EQ(table.GetColumnCount(), 5);
  EXPECT_EQ(table.GetRow(0).GetCell(0)->GetText(), "Approximate raw score conversion table");
  EXPECT_EQ(table.GetRow(0).GetCell(0)->GetStyle(), table_style::kHeading);
  EXPECT_EQ(table.GetRow(1).GetCell(0)->GetText(), "Literary");
  EXPECT_EQ(table.GetRow(2).GetCell(1)->GetText(), "Approx. Scale Score");
  EXPECT_EQ(table.GetRow(2).GetCell(0)->GetStyle(), table_style::kLabel);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(table.GetRow(2 + k).GetCell(0)->GetKind(), CellKind::kInt);
    EXPECT_EQ(table.GetRow(2 + k).GetCell(0)->GetValue(), k);
    QV_EXPECT_NEAR(table.GetRow(2 + k).GetCell(1)->GetValue(), k == 1 ? -theta : theta, kScoreTheta);
  }
  EXPECT_TRUE(table.GetRow(5).GetCellIfExists(0) == nullptr || table.GetRow(5).GetCell(0)->IsEmpty());
}

// Raw score 0 takes the lower bound and the highest raw score the upper one; a record
// with fewer valid answers than asked for has no score.
TEST(TestTreeRules, ConversionScoresMapEveryRecordsRawScoreThroughTheTable) {
  const double theta = std::log(2.0) / test::kTreeItemScale;
  struct Case {
    int minimumResponses;
    std::vector<double> expected;
  };
  for (const Case& c : {Case{0, {-theta, theta, 3.5}}, Case{4, {DBL_MAX, DBL_MAX, DBL_MAX}}}) {
    SCOPED_TRACE(c.minimumResponses);
    TreeBench bench;
    bench.conversion.answers = {ConversionChoice{5, true, "sex", "", -3.5, 3.5, 0},
                                ConversionChoice{5, true, "approx", "Approximate", -3.5, 3.5, c.minimumResponses}};
    bench.rules->OnCommand(cmd::kConversionTable, SubtestOf(1, 1));
    // "sex" is the variable SEX.
    EXPECT_EQ(bench.Messages(), std::vector<std::string>{"Variable exists. Please try another name."});
    EXPECT_EQ(bench.changes, 1);
    const int v = bench.db->FindVariable("APPROX");
    ASSERT_GE(v, 0);
    EXPECT_EQ(bench.db->GetVariable(v)->GetLabel(), "Approximate");
    for (std::int64_t r = 0; r < 3; ++r) {
      if (c.expected[static_cast<std::size_t>(r)] == DBL_MAX || r == 2) {
        EXPECT_EQ(bench.db->GetValue(r, v), c.expected[static_cast<std::size_t>(r)]);
      } else {
        QV_EXPECT_NEAR(bench.db->GetValue(r, v), c.expected[static_cast<std::size_t>(r)], kScoreTheta);
      }
    }
    EXPECT_EQ(bench.ui.tableChannels, (std::vector<int>{5, 5}));
  }
}

TEST(TestTreeRules, ConversionCancelledAfterARefusedNameDoesNothing) {
  TreeBench bench;
  bench.conversion.answers = {ConversionChoice{5, true, "I1", "", -4, 4, 0}, std::nullopt};
  bench.rules->OnCommand(cmd::kConversionTable, SubtestOf(1, 1));
  EXPECT_EQ(bench.Messages(), std::vector<std::string>{"Variable exists. Please try another name."});
  EXPECT_TRUE(bench.ui.log.empty());
  EXPECT_EQ(bench.changes, 0);
}

// --- Write Subtest Info ---------------------------------------------------------------------------

// "Informational" holds one item, a = 1, b = 0.5, c = 0: the expected score is
// P = 1 / (1 + exp(-D (theta - 0.5))), at theta as a float (the items take it so), and
// the information D^2 P (1 - P).
TEST(TestTreeRules, SubtestInfoTableHoldsTheCurvesAtOneHundredThetas) {
  const double D = test::kTreeItemScale;
  auto db = test::MakeTreeDatabase();
  Table table = SubtestInfoTable(*db, *db->Tests().Find(1)->FindSubtest(2));
  EXPECT_EQ(table.GetColumnCount(), 4);
  EXPECT_EQ(table.GetRow(0).GetCell(0)->GetText(), "Information about a subtest");
  EXPECT_EQ(table.GetRow(0).GetCell(0)->GetStyle(), table_style::kHeading);
  EXPECT_EQ(table.GetRow(1).GetCell(0)->GetText(), "Informational");
  const std::vector<std::string> headings = {"Theta", "Expected Proportion Correct", "Information",
                                             "Standard Error of Measurement"};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(table.GetRow(2).GetCell(j)->GetText(), headings[static_cast<std::size_t>(j)]);
    EXPECT_EQ(table.GetRow(2).GetCell(j)->GetStyle(), table_style::kLabel);
  }
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    TableRow& row = table.GetRow(3 + i);
    const double theta = -5.0 + i * 10.0 / 99.0;
    const double p = 1.0 / (1.0 + std::exp(-D * (static_cast<double>(static_cast<float>(theta)) - 0.5)));
    const double q = 1.0 / (1.0 + std::exp(D * (theta - 0.5)));
    const double information = D * D * (1.0 - q) * q;
    QV_EXPECT_NEAR(row.GetCell(0)->GetValue(), theta, test::tol::kLinearAlgebra);
    QV_EXPECT_NEAR(row.GetCell(1)->GetValue(), p, kCurve);
    QV_EXPECT_NEAR(row.GetCell(2)->GetValue(), information, kCurve);
    QV_EXPECT_NEAR(row.GetCell(3)->GetValue(), 1.0 / std::sqrt(information), kCurve);
    EXPECT_EQ(row.GetCell(0)->GetStyle(), table_style::kBody);
  }
  EXPECT_EQ(table.GetRow(103).GetCellIfExists(0) == nullptr || table.GetRow(103).GetCell(0)->IsEmpty(), true);
}

TEST(TestTreeRules, WriteSubtestInfoWritesToTheChosenChannelWithTheOutputPrecision) {
  TreeBench bench;
  bench.scheduler.SetOutputPrecision(2);
  bench.output.answers.push_back(3);
  bench.rules->OnCommand(cmd::kWriteSubtestInfo, SubtestOf(1, 2));
  EXPECT_TRUE(bench.Messages().empty());
  EXPECT_EQ(bench.ui.log, (std::vector<std::string>{"write 3", "write 3", "display 3"}));
  // Row 3: theta -5, where P = 1 / (1 + exp(5.5 D)) = 8.696e-5, the information
  // D^2 P (1 - P) = 2.513e-4 and its standard error 1 / sqrt(2.513e-4) = 63.083.
  const std::string& text = bench.ui.tables.at(0);
  EXPECT_TRUE(text.starts_with("Information about a subtest")) << text;
  EXPECT_NE(text.find("\n-5.00\t0.00\t0.00\t63.08"), std::string::npos) << text;
  EXPECT_TRUE(bench.ui.tables.at(1).starts_with("QV Statistical Software"));
}

TEST(TestTreeRules, WriteSubtestInfoThatCannotBeWrittenSaysSo) {
  struct Case {
    int channel;
    int writeResult;
    int displayResult;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {-1, 0, 0, {"Unable to write to specified output file"}},
      {3, -1, 0, {"Unable to write to specified output file"}},
      // The desktop's failure code n + 1 is said in its words.
      {3, 0, 3, {"The specified file was not found. "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    TreeBench bench;
    bench.ui.writeResult = c.writeResult;
    bench.ui.displayResult = c.displayResult;
    bench.output.answers.push_back(c.channel);
    bench.rules->OnCommand(cmd::kWriteSubtestInfo, SubtestOf(1, 1));
    EXPECT_EQ(bench.Messages(), c.messages);
  }
}

// --- The curves ---------------------------------------------------------------------------------

// G1's guessing parameter of -0.5 makes its information not a number where
// D a (b - theta) = -1.7 theta is past 709: at -2000 and -1000 of the five points from
// -2000 to 2000, which leaves the last three, each at its own theta.
TEST(TestTreeRules, CurvesLeaveOutPointsWhereTheInformationIsNotANumber) {
  auto db = test::MakeTreeDatabase();
  const CTest& test = *db->Tests().Find(2);
  const CSubtest* subtest = test.FindSubtest(1);
  struct Case {
    CurveKind kind;
    std::vector<double> x;
    const char* yLabel;
  };
  const std::vector<Case> cases = {
      {CurveKind::kInformation, {0, 1000, 2000}, "Information"},
      {CurveKind::kStandardError, {0, 1000, 2000}, "Standard Error of Measurement"},
      {CurveKind::kTcc, {-2000, -1000, 0, 1000, 2000}, "Expected score"},
  };
  std::vector<double> information(5);
  subtest->GetInformationCurve(*db, 5, -2000, 4000, information);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yLabel);
    const std::unique_ptr<PlotData> data = BuildCurveData(*db, test, subtest, c.kind, CurveOptions{5, -2000, 4000});
    ASSERT_EQ(data->GetSeriesCount(), 1);
    const PlotSeries& s = data->SeriesAt(0);
    EXPECT_TRUE(s.HasCurve());
    EXPECT_FALSE(s.HasPoints());
    EXPECT_FALSE(s.HasStandardErrors());
    EXPECT_EQ(s.GetXLabel(), "Theta");
    EXPECT_EQ(s.GetYLabel(), c.yLabel);
    ASSERT_EQ(s.GetCount(), static_cast<int>(c.x.size()));
    for (int k = 0; k < s.GetCount(); ++k) {
      EXPECT_EQ(s.GetX(k), c.x[static_cast<std::size_t>(k)]);
      EXPECT_TRUE(std::isfinite(s.GetCurveValue(k)));
    }
    if (c.kind == CurveKind::kStandardError) {
      // The information at the kept points is finite: its standard error goes with it.
      for (int k = 0; k < 3; ++k) {
        const double info = information[static_cast<std::size_t>(k + 2)];
        EXPECT_EQ(s.GetCurveValue(k), info == 0.0 ? 0.0 : 1.0 / std::sqrt(info));
      }
    }
  }
}

// Fewer than two points would space the abscissae by range / 0 (or ask for a negative
// number of values): the curve is drawn on two, at the minimum and at its end.
TEST(TestTreeRules, CurvesOfFewerThanTwoPointsAreDrawnOnTwo) {
  const double D = test::kTreeItemScale;
  auto db = test::MakeTreeDatabase();
  const CTest& test = *db->Tests().Find(1);
  const CSubtest* informational = test.FindSubtest(2);
  for (const int points : {1, 0, -3}) {
    SCOPED_TRACE(points);
    for (const CurveKind kind : {CurveKind::kInformation, CurveKind::kStandardError, CurveKind::kTcc}) {
      const std::unique_ptr<PlotData> data = BuildCurveData(*db, test, informational, kind, CurveOptions{points, -1.5, 4.0});
      const PlotSeries& s = data->SeriesAt(0);
      ASSERT_EQ(s.GetCount(), 2);
      EXPECT_EQ(s.GetX(0), -1.5);
      EXPECT_EQ(s.GetX(1), 2.5);
      // At theta = 2.5, D (theta - b) = 2 D: P = 1 / (1 + exp(-2 D)).
      const double p = 1.0 / (1.0 + std::exp(-2.0 * D));
      const double expected = kind == CurveKind::kTcc            ? p
                              : kind == CurveKind::kInformation ? D * D * p * (1.0 - p)
                                                                : 1.0 / (D * std::sqrt(p * (1.0 - p)));
      QV_EXPECT_NEAR(s.GetCurveValue(1), expected, kCurve);
    }
  }
}

TEST(TestTreeRules, CurvesOfATestDrawEachSubtestInTheTestsOrder) {
  auto db = test::MakeTreeDatabase();
  const CTest& test = *db->Tests().Find(1);
  const std::unique_ptr<PlotData> data = BuildCurveData(*db, test, nullptr, CurveKind::kTcc, CurveOptions{3, -1, 2});
  ASSERT_EQ(data->GetSeriesCount(), 2);
  // "Informational" (one item) comes first in the map, then "Literary" (three): at
  // theta 0 their expected scores are P(-0.5 D) and 3 / 2.
  QV_EXPECT_NEAR(data->SeriesAt(0).GetCurveValue(1), 1.0 / (1.0 + std::exp(0.5 * test::kTreeItemScale)), kCurve);
  QV_EXPECT_NEAR(data->SeriesAt(1).GetCurveValue(1), 1.5, kCurve);
}

TEST(TestTreeRules, CurveCaptionsNameTheTestAndTheSubtest) {
  const std::string subtest = "Literary 50%";
  struct Case {
    CurveKind kind;
    bool withSubtest;
    std::string caption;
  };
  const std::vector<Case> cases = {
      {CurveKind::kInformation, true, "Information Function: Reading, Literary 50%"},
      {CurveKind::kStandardError, true, "SEM: Reading, Literary 50%"},
      {CurveKind::kTcc, true, "TCC: Reading, Literary 50%"},
      {CurveKind::kInformation, false, "Information Function: Reading"},
      {CurveKind::kStandardError, false, "SEM: Reading"},
      {CurveKind::kTcc, false, "TCC: Reading"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CurveCaption(c.kind, "Reading", c.withSubtest ? &subtest : nullptr), c.caption);
  }
}

TEST(TestTreeRules, GraphCommandsOpenTheCaptionedFigureOrNothingWhenTheOptionsAreCancelled) {
  struct Case {
    int command;
    TreeSelection selection;
    std::optional<CurveOptions> options;
    const char* caption;  // none: no figure
    int curves;
  };
  const std::vector<Case> cases = {
      {cmd::kGraphInformation, SubtestOf(1, 1), CurveOptions{}, "Information Function: Reading, Literary", 1},
      {cmd::kGraphSe, TestOf(1), CurveOptions{12, -3, 6}, "SEM: Reading", 2},
      {cmd::kGraphTcc, SubtestOf(2, 1), CurveOptions{1, 0, 1}, "TCC: Test 2, No Name", 1},
      {cmd::kGraphTcc, SubtestOf(1, 1), std::nullopt, nullptr, 0},
      {cmd::kGraphInformation, TestOf(1), std::nullopt, nullptr, 0},
      // A test without subtests has no curve to draw.
      {cmd::kGraphInformation, TestOf(40), CurveOptions{}, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TreeBench bench;
    bench.curveOptions.answers.push_back(c.options);
    bench.rules->OnCommand(c.command, c.selection);
    EXPECT_TRUE(bench.Messages().empty());
    EXPECT_EQ(bench.curveOptions.calls, 1);
    if (c.caption == nullptr) {
      EXPECT_TRUE(bench.figures.empty());
      continue;
    }
    ASSERT_EQ(bench.figures.size(), 1u);
    EXPECT_EQ(bench.figures[0][0].GetCaption(), c.caption);
    EXPECT_EQ(bench.figures[0][0].GetCurveCount(), c.curves);
    EXPECT_EQ(bench.figureHelpIds, std::vector<int>{7013});
  }
}

// --- Export test definition ---------------------------------------------------------------------

TEST(TestTreeRules, ExportWritesTheTestsDescriptionAndEveryItemUnchanged) {
  test::ScratchFolder folder("qv-test-tree");
  TreeBench bench;
  // A '%' in the name is written as it is.
  bench.db->Tests().Find(1)->SetName("Reading 100%");
  const std::filesystem::path path = folder / "reading.dct";
  bench.chooser.answers.push_back(path);
  bench.rules->OnCommand(cmd::kExportDefinition, TestOf(1));
  EXPECT_TRUE(bench.Messages().empty());
  EXPECT_EQ(bench.chooser.asked, 1);
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string item = " IRM=3pl ipa=1.000000 ipb=%s ipc=0.000000  scale=1.700000 ontest = 1 onsubtest = %d omitted=8";
  const auto describe = [&](const char* name, const char* b, int subtest) {
    std::string line = name + item;
    line.replace(line.find("%s"), 2, b);
    line.replace(line.find("%d"), 2, std::to_string(subtest));
    return line;
  };
  // Subtests in the test's order: "Informational" (2) before "Literary" (1).
  const std::string expected =
      "test = \"Reading 100%\" id = 1 scale=1.000000 location=0.000000\r\n"
      "\tsubtest= \"Informational\" id = 2 scale=1.000000 location=0.000000 weight=1.000000\r\n"
      "\tsubtest= \"Literary\" id = 1 scale=1.000000 location=0.000000 weight=1.000000\r\n"
      "\r\n"
      "Variables\r\n"
      "\r\n" +
      describe("I4", "0.500000", 2) + "\r\n" + describe("I1", "0.000000", 1) + "\r\n" +
      describe("I2", "0.000000", 1) + "\r\n" + describe("I3", "0.000000", 1);
  EXPECT_EQ(text, expected);
}

TEST(TestTreeRules, ExportToAFileThatCannotBeOpenedAsksForAnotherOrStops) {
  test::ScratchFolder folder("qv-test-tree");
  const std::filesystem::path missing = folder / "no-such-folder" / "t.dct";
  const std::filesystem::path good = folder / "t.dct";
  struct Case {
    std::deque<std::optional<std::filesystem::path>> answers;
    int asked;
    bool written;
  };
  const std::vector<Case> cases = {
      {{missing, good}, 2, true},
      {{missing, std::nullopt}, 2, false},
      {{std::nullopt}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    std::filesystem::remove(good);
    TreeBench bench;
    bench.chooser.answers = c.answers;
    bench.rules->OnCommand(cmd::kExportDefinition, TestOf(2));
    std::vector<std::string> expected;
    if (c.answers.front() == missing) expected.push_back("Unable to open file " + missing.string());
    EXPECT_EQ(bench.Messages(), expected);
    EXPECT_EQ(bench.chooser.asked, c.asked);
    EXPECT_EQ(std::filesystem::exists(good), c.written);
  }
}

}  // namespace
}  // namespace qv
