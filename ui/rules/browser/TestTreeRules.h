#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/rules/shell/BrowserItemRecord.h"

namespace qv {

class CEADDatabase;
class CQvDoc;
class CSubtest;
class CTest;
class FileChooser;
class GraphFigure;
class PlotData;
class Prompter;
class RunScheduler;
class Table;

// Command ids of the test tree's context menu, in menu order.
namespace test_tree_command {
inline constexpr int kAddMleScores = 32939;
inline constexpr int kAddRawScores = 32949;
inline constexpr int kConversionTable = 32950;
inline constexpr int kGraphInformation = 32943;
inline constexpr int kGraphSe = 32944;
inline constexpr int kGraphTcc = 32945;
inline constexpr int kExportDefinition = 32948;
inline constexpr int kWriteSubtestInfo = 32959;
}  // namespace test_tree_command

// The images of the tree's levels, as places in the browser's image strip.
inline constexpr int kTreeItemImage = 3;
inline constexpr int kTreeTestImage = 4;
inline constexpr int kTreeSubtestImage = 5;

// The tree's key of a test (subtest 0) or subtest: (test id AND 0xFFFFFF) * 32768 +
// subtest id, in 32 bits.
std::int32_t PackedTreeId(int testId, int subtestId);

// One item of the test tree: a test, a subtest of its test, or an item variable of its
// subtest. The record is what the item stands for when it is dragged; its name is the
// item's text, at most 63 characters.
struct TestTreeNode {
  BrowserItemRecord record;
  int image = kTreeTestImage;
  int testId = 0;
  int subtestId = 0;          // 0 for a test
  int variableIndex = -1;     // the item variable's index; -1 for a test or subtest
  std::vector<TestTreeNode> children;
};

// The tests of the database in the order of its test map, each with its subtests in the
// order of the test's subtest map, each with its items in the order of its item list
// (entries that name no variable are passed over). An unnamed test is named "Test <id>"
// here, as it is everywhere once shown.
std::vector<TestTreeNode> BuildTestTree(CEADDatabase& database);

// What the commands act on: the selected tree item, or nothing.
struct TreeSelection {
  std::uint16_t kind = 0;  // 0: nothing selected; else the record's kind
  int testId = 0;
  int subtestId = 0;
  int variableIndex = -1;
};
TreeSelection SelectionOf(const TestTreeNode& node);

// One entry of the context menu as the tree draws it; a separator has no id.
struct TreeMenuEntry {
  int id = 0;
  std::string_view text;
  bool separator = false;
  bool enabled = true;
};
// The context menu of a test or a subtest, its commands enabled for that kind (on a test
// the three scoring commands and "Write Subtest Info" are greyed, on a subtest "Export
// test definition"). Empty for anything else: an item opens its metadata sheet instead.
std::vector<TreeMenuEntry> TestTreeMenu(std::uint16_t kind);

// What the "Add MLE Scores to Database" dialog gives back on OK: the names (blanks
// already taken out), and the scoring settings.
struct MleScoresChoice {
  std::string scoreName = "MLEScor";
  std::string seName = "MLEScrSE";
  double criterion = 0.0001;
  int maxIterations = 20;
  int minResponses = 3;
  bool robustSe = true;
};

// What the "Name and Label for Variable" dialog gives back on OK (the name upper-cased
// and trimmed).
struct VariableNameChoice {
  std::string name;
  std::string label;
};

// What the "Approximate Score Conversion Table" dialog gives back on OK.
struct ConversionChoice {
  int channel = 1;
  bool addScores = false;
  std::string name;
  std::string label;
  double minimumScore = -4.0;
  double maximumScore = 4.0;
  int minimumResponses = 0;
};

// The abscissae of a curve: n points from the minimum over the range.
struct CurveOptions {
  int points = 30;
  double minimum = -4.0;
  double range = 8.0;
};

enum class CurveKind { kInformation, kStandardError, kTcc };

// The series of a curve figure: one per subtest drawn (the subtest, or every subtest of
// the test in the test's subtest order), on the points of the options. A point count
// below 2 counts as 2: the abscissae are spaced by range / (points - 1).
//   information: the points where the information is finite, each at its own theta;
//   standard error: the same points with 1 / sqrt(information), 0 where it is 0;
//   TCC: the expected score at every point.
std::unique_ptr<PlotData> BuildCurveData(CEADDatabase& database, const CTest& test, const CSubtest* subtest,
                                         CurveKind kind, CurveOptions options);
// The caption of the figure: with the subtest's name for a subtest, without for a test.
std::string CurveCaption(CurveKind kind, std::string_view testName, const std::string* subtestName);

// The table of approximate scale scores for the raw scores 1, 2, ...: a title, the
// subtest's name and the column headings, then one row per raw score.
Table ConversionTable(std::string_view subtestName, std::span<const double> scores);
// The subtest's information table: for 100 thetas from -5 to 5 the expected score, the
// information and the standard error of measurement.
Table SubtestInfoTable(CEADDatabase& database, const CSubtest& subtest);
// The test's definition as the export writes it: the test's description, then every
// item's one-line description, subtest by subtest.
std::string TestDefinitionText(CEADDatabase& database, CTest& test);

// The rules of the browser's test tree: its items and the commands of its context menu.
// The dialogs the commands run are given as functions that return the dialog's result
// (nothing: Cancel); a command whose dialog is not given says that it is not available.
// User-interface thread only.
class TestTreeRules {
 public:
  struct Services {
    CQvDoc& document;         // whether a run is current
    RunScheduler& scheduler;  // writes the tables, with the output precision and banner
    Prompter& prompter;
    FileChooser& chooser;
    // Variables were added: the document is changed and the browser is refreshed.
    std::function<void()> databaseChanged;
  };

  struct Dialogs {
    std::function<std::optional<MleScoresChoice>()> mleScores;
    std::function<std::optional<VariableNameChoice>()> variableName;
    std::function<std::optional<ConversionChoice>()> conversion;
    // The "Select Output" dialog: the chosen channel.
    std::function<std::optional<int>()> selectOutput;
    // The curve options sheet, started from the defaults.
    std::function<std::optional<CurveOptions>(const CurveOptions&)> curveOptions;
    // Opens a figure window on the figure, with its context help id.
    std::function<void(std::unique_ptr<GraphFigure[]>, int helpId)> showFigure;
  };

  TestTreeRules(Services services, Dialogs dialogs);
  ~TestTreeRules();
  TestTreeRules(const TestTreeRules&) = delete;
  TestTreeRules& operator=(const TestTreeRules&) = delete;

  // The database the tree shows and the commands work on; none: empty.
  void SetDatabase(CEADDatabase* database) { database_ = database; }
  CEADDatabase* GetDatabase() const { return database_; }
  // The tree of the database; empty without one.
  std::vector<TestTreeNode> Nodes() const;

  // Carries out a command of the context menu on the selection.
  void OnCommand(int id, const TreeSelection& selection);

  void AddMleScores(const TreeSelection& selection);
  void AddRawScores(const TreeSelection& selection);
  void ConversionTableScores(const TreeSelection& selection);
  void GraphCurves(CurveKind kind, const TreeSelection& selection);
  void ExportTestDefinition(const TreeSelection& selection);
  void WriteSubtestInfo(const TreeSelection& selection);

  // Says that a command's window comes in a later version; the text is its menu text.
  void SayNotBuilt(std::string_view menuText);

 private:
  // True, after saying so, while a run is current.
  bool RefuseWhileRunning();
  // The selected test and subtest, when they are still in the database.
  CTest* SelectedTest(const TreeSelection& selection) const;
  CSubtest* SelectedSubtest(const TreeSelection& selection) const;
  // Shows and clears the database's last error.
  void ShowDatabaseError();

  Services s_;
  Dialogs dialogs_;
  CEADDatabase* database_ = nullptr;
};

}  // namespace qv
