#include "ui/rules/browser/TestTreeRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <utility>

#include "app/FrameMessages.h"
#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "data/database/EADDatabase.h"
#include "data/items/Item.h"
#include "data/items/Subtest.h"
#include "data/items/Test.h"
#include "data/store/Variable.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"
#include "estimation/run/BaseModel.h"
#include "graphics/charts/CIrtPlotGraph.h"
#include "graphics/charts/GraphFigure.h"
#include "graphics/charts/GraphModelSpec.h"
#include "graphics/charts/PlotData.h"
#include "graphics/charts/PlotSeries.h"
#include "numerics/Table.h"
#include "platform/TextModeStream.h"
#include "ui/rules/browser/TestTreeTexts.h"

namespace qv {

namespace texts = test_tree_texts;
namespace cmd = test_tree_command;
using Record = BrowserItemRecord;

namespace {

// The tolerance on the expected score to which the conversion table's thetas are found.
constexpr double kConversionTolerance = 0.00001;
// The subtest information table: 100 thetas from -5 over a range of 10.
constexpr int kInfoPoints = 100;
constexpr double kInfoMinimum = -5.0;
constexpr double kInfoRange = 10.0;
constexpr double kInfoStep = 0.10101010101010102;  // 10 / 99
constexpr int kInfoFirstRow = 3;
// The smallest point count that spaces the curves' abscissae.
constexpr int kMinimumCurvePoints = 2;

std::string CutName(std::string name) {
  if (name.size() > Record::kMaxNameLength) name.resize(Record::kMaxNameLength);
  return name;
}

std::string WithoutAmpersands(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '&') out += c;
  }
  return out;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}


void SetTextRow(Table& table, int row, std::initializer_list<std::string_view> texts, int kind) {
  TableRow& line = table.GetRow(row);
  int column = 0;
  for (const std::string_view text : texts) line.GetCell(column++)->SetText(text);
  line.SetKind(kind);
}

}  // namespace

std::int32_t PackedTreeId(int testId, int subtestId) {
  // Unsigned arithmetic: the key keeps the low 32 bits whatever the test id.
  const std::uint32_t key = (static_cast<std::uint32_t>(testId) & 0xFFFFFFu) * 32768u + static_cast<std::uint32_t>(subtestId);
  return static_cast<std::int32_t>(key);
}

std::vector<TestTreeNode> BuildTestTree(CEADDatabase& database) {
  std::vector<TestTreeNode> tests;
  CTestMap& map = database.Tests();
  std::uint32_t key = 0;
  CTest* test = nullptr;
  for (auto at = map.GetStartPosition(); at;) {
    map.GetNextAssoc(at, key, test);
    TestTreeNode testNode;
    testNode.testId = test->GetId();
    testNode.image = kTreeTestImage;
    testNode.record = Record{Record::kTest, PackedTreeId(test->GetId(), 0), 0, CutName(test->GetName())};
    test->Subtests().ForEach([&](std::uint32_t, const CSubtest& subtest) {
      TestTreeNode subtestNode;
      subtestNode.testId = test->GetId();
      subtestNode.subtestId = subtest.GetId();
      subtestNode.image = kTreeSubtestImage;
      subtestNode.record = Record{Record::kSubtest, PackedTreeId(test->GetId(), subtest.GetId()), subtest.GetId(),
                                  CutName(subtest.GetName())};
      for (const int index : subtest.GetItems()) {
        if (database.GetVariable(index) == nullptr) continue;
        TestTreeNode itemNode;
        itemNode.testId = test->GetId();
        itemNode.subtestId = subtest.GetId();
        itemNode.variableIndex = index;
        itemNode.image = kTreeItemImage;
        itemNode.record = Record{Record::kItemVariable, index, 0,
                                 CutName(database.GetVariableName(index) + "   " + database.GetVariableDisplayName(index))};
        subtestNode.children.push_back(std::move(itemNode));
      }
      testNode.children.push_back(std::move(subtestNode));
    });
    tests.push_back(std::move(testNode));
  }
  return tests;
}

TreeSelection SelectionOf(const TestTreeNode& node) {
  return TreeSelection{node.record.kind, node.testId, node.subtestId, node.variableIndex};
}

std::vector<TreeMenuEntry> TestTreeMenu(std::uint16_t kind) {
  if (kind != Record::kTest && kind != Record::kSubtest) return {};
  const bool subtest = kind == Record::kSubtest;
  return {
      {cmd::kAddMleScores, texts::kAddMleScores, false, subtest},
      {cmd::kAddRawScores, texts::kAddRawScores, false, subtest},
      {cmd::kConversionTable, texts::kConversionTable, false, subtest},
      {0, {}, true, true},
      {cmd::kGraphInformation, texts::kGraphInformation, false, true},
      {cmd::kGraphSe, texts::kGraphSe, false, true},
      {cmd::kGraphTcc, texts::kGraphTcc, false, true},
      {0, {}, true, true},
      {cmd::kExportDefinition, texts::kExportDefinition, false, !subtest},
      {cmd::kWriteSubtestInfo, texts::kWriteSubtestInfo, false, subtest},
  };
}

std::unique_ptr<PlotData> BuildCurveData(CEADDatabase& database, const CTest& test, const CSubtest* subtest,
                                         CurveKind kind, CurveOptions options) {
  // One point, or none, would space the abscissae by range / 0.
  const int n = std::max(options.points, kMinimumCurvePoints);
  std::vector<const CSubtest*> drawn;
  if (subtest != nullptr) {
    drawn.push_back(subtest);
  } else {
    test.Subtests().ForEach([&](std::uint32_t, const CSubtest& each) { drawn.push_back(&each); });
  }
  auto data = std::make_unique<PlotData>();
  data->SetSeriesCapacity(static_cast<int>(drawn.size()));
  std::vector<double> values(static_cast<std::size_t>(n));
  const auto abscissa = [&](int k) { return options.minimum + k * options.range / (n - 1); };
  for (const CSubtest* each : drawn) {
    std::vector<std::pair<double, double>> points;
    if (kind == CurveKind::kTcc) {
      each->GetTccCurve(database, n, options.minimum, options.range, values);
      for (int k = 0; k < n; ++k) points.emplace_back(abscissa(k), values[static_cast<std::size_t>(k)]);
    } else {
      each->GetInformationCurve(database, n, options.minimum, options.range, values);
      for (int k = 0; k < n; ++k) {
        const double information = values[static_cast<std::size_t>(k)];
        if (!std::isfinite(information)) continue;
        double y = information;
        if (kind == CurveKind::kStandardError) y = information == 0.0 ? 0.0 : 1.0 / std::sqrt(information);
        points.emplace_back(abscissa(k), y);
      }
    }
    PlotSeries series;
    series.Allocate(static_cast<int>(points.size()), true, false, false);
    for (std::size_t k = 0; k < points.size(); ++k) {
      series.SetX(static_cast<int>(k), points[k].first);
      series.SetCurveValue(static_cast<int>(k), points[k].second);
    }
    series.SetXLabel(texts::kThetaLabel);
    switch (kind) {
      case CurveKind::kInformation:
        series.SetYLabel(texts::kInformationLabel);
        break;
      case CurveKind::kStandardError:
        series.SetYLabel(texts::kSemLabel);
        break;
      case CurveKind::kTcc:
        series.SetYLabel(texts::kExpectedScoreLabel);
        break;
    }
    data->AddSeries(std::move(series));
  }
  return data;
}

std::string CurveCaption(CurveKind kind, std::string_view testName, const std::string* subtestName) {
  if (subtestName != nullptr) {
    const std::string_view format = kind == CurveKind::kInformation     ? texts::kInformationCaption
                                    : kind == CurveKind::kStandardError ? texts::kSemCaption
                                                                        : texts::kTccCaption;
    return FormatOutputMessage(format, {testName, *subtestName});
  }
  const std::string_view format = kind == CurveKind::kInformation     ? texts::kTestInformationCaption
                                  : kind == CurveKind::kStandardError ? texts::kTestSemCaption
                                                                      : texts::kTestTccCaption;
  return FormatOutputMessage(format, {testName});
}

Table ConversionTable(std::string_view subtestName, std::span<const double> scores) {
  Table table(100, 5);
  table.SetKind(kBodyRow);
  SetTextRow(table, 0, {texts::kConversionTitle}, kHeadingRow);
  SetTextRow(table, 1, {subtestName}, kHeadingRow);
  SetTextRow(table, 2, {texts::kRawScoreHeading, texts::kScaleScoreHeading}, kLabelRow);
  for (std::size_t k = 0; k < scores.size(); ++k) {
    TableRow& row = table.GetRow(static_cast<int>(k) + 3);
    row.GetCell(0)->SetInt(static_cast<std::int32_t>(k + 1));
    row.GetCell(1)->SetDouble(scores[k]);
  }
  return table;
}

Table SubtestInfoTable(CEADDatabase& database, const CSubtest& subtest) {
  std::vector<double> information(kInfoPoints);
  std::vector<double> expected(kInfoPoints);
  subtest.GetInformationCurve(database, kInfoPoints, kInfoMinimum, kInfoRange, information);
  subtest.GetTccCurve(database, kInfoPoints, kInfoMinimum, kInfoRange, expected);
  Table table(150, 4);
  table.SetKind(kBodyRow);
  SetTextRow(table, 0, {texts::kSubtestInfoTitle}, kHeadingRow);
  SetTextRow(table, 1, {subtest.GetName()}, kHeadingRow);
  SetTextRow(table, 2, {texts::kThetaHeading, texts::kProportionHeading, texts::kInformationHeading, texts::kSemHeading},
             kLabelRow);
  for (int i = 0; i < kInfoPoints; ++i) {
    TableRow& row = table.GetRow(kInfoFirstRow + i);
    const double info = information[static_cast<std::size_t>(i)];
    row.GetCell(0)->SetDouble(kInfoMinimum + i * kInfoStep);
    row.GetCell(1)->SetDouble(expected[static_cast<std::size_t>(i)]);
    row.GetCell(2)->SetDouble(info);
    row.GetCell(3)->SetDouble(1.0 / std::sqrt(info));
  }
  return table;
}

std::string TestDefinitionText(CEADDatabase& database, CTest& test) {
  std::string text = test.GetDescription();
  text += texts::kVariablesHeading;
  test.Subtests().ForEach([&](std::uint32_t, const CSubtest& subtest) {
    for (const int index : subtest.GetItems()) {
      const auto* it = dynamic_cast<const item*>(database.GetVariable(index));
      if (it == nullptr) continue;
      text += '\n';
      text += it->Describe();
    }
  });
  return text;
}

TestTreeRules::TestTreeRules(Services services, Dialogs dialogs)
    : s_(std::move(services)), dialogs_(std::move(dialogs)) {}

TestTreeRules::~TestTreeRules() = default;

std::vector<TestTreeNode> TestTreeRules::Nodes() const {
  if (database_ == nullptr) return {};
  return BuildTestTree(*database_);
}

void TestTreeRules::OnCommand(int id, const TreeSelection& selection) {
  switch (id) {
    case cmd::kAddMleScores:
      AddMleScores(selection);
      break;
    case cmd::kAddRawScores:
      AddRawScores(selection);
      break;
    case cmd::kConversionTable:
      ConversionTableScores(selection);
      break;
    case cmd::kGraphInformation:
      GraphCurves(CurveKind::kInformation, selection);
      break;
    case cmd::kGraphSe:
      GraphCurves(CurveKind::kStandardError, selection);
      break;
    case cmd::kGraphTcc:
      GraphCurves(CurveKind::kTcc, selection);
      break;
    case cmd::kExportDefinition:
      ExportTestDefinition(selection);
      break;
    case cmd::kWriteSubtestInfo:
      WriteSubtestInfo(selection);
      break;
    default:
      break;
  }
}

void TestTreeRules::AddMleScores(const TreeSelection& selection) {
  if (selection.kind == 0) {
    s_.prompter.ShowMessage(texts::kNoSubtestSelected);
    return;
  }
  CSubtest* subtest = SelectedSubtest(selection);
  if (subtest == nullptr) {
    s_.prompter.ShowMessage(texts::kMustBeSubtest);
    return;
  }
  if (RefuseWhileRunning()) return;
  if (!dialogs_.mleScores) {
    SayNotBuilt(texts::kAddMleScores);
    return;
  }
  const std::optional<MleScoresChoice> choice = dialogs_.mleScores();
  // The scheduler keeps starting runs while the dialog is open.
  if (!choice || RefuseWhileRunning()) return;

  CEADDatabase& db = *database_;
  const std::string names = SelectedTest(selection)->GetName() + ", " + subtest->GetName();
  // The standard error's name is made once the score's is taken, so that the same name
  // typed twice gives two variables.
  const int score = db.AddVariable(db.MakeUniqueVariableName(choice->scoreName),
                                   std::string(texts::kMleScoreLabel) + names, 'D', kKindUser);
  const int se = score < 0 ? -1
                           : db.AddVariable(db.MakeUniqueVariableName(choice->seName),
                                            std::string(texts::kMleSeLabel) + names, 'D', kKindUser);
  if (score < 0 || se < 0) {
    // A score variable without its standard error would be left empty: it goes again.
    if (score >= 0) db.DropVariableAt(score);
    db.ClearLastError();
    s_.prompter.ShowMessage(texts::kNoRoomForVariables);
    return;
  }
  CEADDatabase::MleScoreSettings settings;
  settings.criterion = choice->criterion;
  settings.maxIterations = choice->maxIterations;
  settings.minItems = choice->minResponses;
  settings.seMode = choice->robustSe ? 1 : 0;
  int result = 0;
  {
    BusyCursor busy(s_.prompter);
    result = db.AddMleScores(selection.testId, selection.subtestId, score, se, settings);
  }
  if (result < 0) ShowDatabaseError();
  if (s_.databaseChanged) s_.databaseChanged();
}

void TestTreeRules::AddRawScores(const TreeSelection& selection) {
  if (SelectedSubtest(selection) == nullptr) {
    s_.prompter.ShowMessage(texts::kMustSelectSubtest);
    return;
  }
  if (RefuseWhileRunning()) return;
  if (!dialogs_.variableName) {
    SayNotBuilt(texts::kAddRawScores);
    return;
  }
  for (;;) {
    const std::optional<VariableNameChoice> choice = dialogs_.variableName();
    if (!choice || RefuseWhileRunning()) return;
    if (database_->FindVariable(choice->name) >= 0) {
      s_.prompter.ShowMessage(texts::kRawVariableExists);
      continue;
    }
    int result = 0;
    {
      BusyCursor busy(s_.prompter);
      result = database_->AddRawScores(selection.testId, selection.subtestId, choice->name, choice->label, 0);
    }
    if (result < 0) ShowDatabaseError();
    if (s_.databaseChanged) s_.databaseChanged();
    return;
  }
}

void TestTreeRules::ConversionTableScores(const TreeSelection& selection) {
  CSubtest* subtest = SelectedSubtest(selection);
  if (subtest == nullptr) {
    s_.prompter.ShowMessage(texts::kMustSelectSubtest);
    return;
  }
  if (RefuseWhileRunning()) return;
  if (!dialogs_.conversion) {
    SayNotBuilt(texts::kConversionTable);
    return;
  }
  std::optional<ConversionChoice> choice;
  for (;;) {
    choice = dialogs_.conversion();
    if (!choice) return;
    // The variable is added under its name in capitals, so that is the name to look for.
    if (choice->addScores && database_->FindVariable(UpperCase(choice->name)) >= 0) {
      s_.prompter.ShowMessage(texts::kConversionVariableExists);
      continue;
    }
    break;
  }
  if (RefuseWhileRunning()) return;

  int count = 0;
  std::vector<double> scores;
  {
    BusyCursor busy(s_.prompter);
    scores = subtest->GetScoreToThetaTable(*database_, count, kConversionTolerance, choice->minimumScore,
                                           choice->maximumScore);
  }
  const std::span<const double> table(scores.data(), static_cast<std::size_t>(std::max(count, 0)));
  if (choice->addScores) {
    int result = 0;
    {
      BusyCursor busy(s_.prompter);
      result = database_->AddConversionTableScores(selection.testId, selection.subtestId, UpperCase(choice->name),
                                                   choice->label, table, choice->minimumScore, choice->maximumScore,
                                                   choice->minimumResponses);
    }
    if (result < 0) ShowDatabaseError();
    if (s_.databaseChanged) s_.databaseChanged();
  }
  Table output = ConversionTable(subtest->GetName(), table);
  s_.scheduler.WriteTableToChannel(output, choice->channel);
}

void TestTreeRules::GraphCurves(CurveKind kind, const TreeSelection& selection) {
  CTest* test = SelectedTest(selection);
  if (test == nullptr || (selection.kind != Record::kTest && selection.kind != Record::kSubtest)) {
    s_.prompter.ShowMessage(texts::kMustSelectTestOrSubtest);
    return;
  }
  const CSubtest* subtest = selection.kind == Record::kSubtest ? SelectedSubtest(selection) : nullptr;
  if (selection.kind == Record::kSubtest && subtest == nullptr) {
    s_.prompter.ShowMessage(texts::kMustSelectTestOrSubtest);
    return;
  }
  if (!dialogs_.curveOptions || !dialogs_.showFigure) {
    SayNotBuilt(kind == CurveKind::kInformation     ? texts::kGraphInformation
                : kind == CurveKind::kStandardError ? texts::kGraphSe
                                                    : texts::kGraphTcc);
    return;
  }
  const std::optional<CurveOptions> options = dialogs_.curveOptions(CurveOptions{});
  if (!options) return;

  std::unique_ptr<GraphFigure[]> figure;
  {
    BusyCursor busy(s_.prompter);
    CIrtPlotGraph graph(std::make_unique<GraphModelSpec>(database_));
    graph.SetPlotData(BuildCurveData(*database_, *test, subtest, kind, *options));
    if (graph.Run() != 0) return;
    figure = graph.TakeFigure();
  }
  if (!figure) return;
  const std::string subtestName = subtest != nullptr ? subtest->GetName() : std::string();
  figure[0].SetCaption(CurveCaption(kind, test->GetName(), subtest != nullptr ? &subtestName : nullptr));
  dialogs_.showFigure(std::move(figure), texts::kCurveFigureHelpId);
}

void TestTreeRules::ExportTestDefinition(const TreeSelection& selection) {
  CTest* test = selection.kind == Record::kTest ? SelectedTest(selection) : nullptr;
  if (test == nullptr) {
    s_.prompter.ShowMessage(texts::kMustSelectTest);
    return;
  }
  for (;;) {
    const std::optional<std::filesystem::path> path =
        s_.chooser.ChooseSaveFile(texts::kExportTitle, texts::kExportExtension, texts::kExportInitialName);
    if (!path) return;
    std::ofstream file(*path, std::ios::binary | std::ios::trunc);
    if (!file) {
      s_.prompter.ShowMessage(FormatOutputMessage(texts::kUnableToOpenFile, {path->string()}));
      continue;
    }
    BusyCursor busy(s_.prompter);
    // A text file of the system: its lines end with CR LF.
    CrLfOStream out(file);
    out << TestDefinitionText(*database_, *test);
    out.flush();
    return;
  }
}

void TestTreeRules::WriteSubtestInfo(const TreeSelection& selection) {
  CSubtest* subtest = SelectedSubtest(selection);
  if (subtest == nullptr) {
    s_.prompter.ShowMessage(texts::kMustSelectSubtest);
    return;
  }
  if (!dialogs_.selectOutput) {
    SayNotBuilt(texts::kWriteSubtestInfo);
    return;
  }
  const std::optional<int> channel = dialogs_.selectOutput();
  if (!channel) {
    s_.prompter.ShowMessage(procedure_messages::kCanceledByUser);
    return;
  }
  std::optional<Table> table;
  {
    BusyCursor busy(s_.prompter);
    table.emplace(SubtestInfoTable(*database_, *subtest));
  }
  s_.scheduler.WriteTableToChannel(*table, *channel);
}

void TestTreeRules::SayNotBuilt(std::string_view menuText) {
  s_.prompter.ShowMessage(FormatOutputMessage(frame_messages::kWindowNotBuilt, {WithoutAmpersands(menuText)}));
}

bool TestTreeRules::RefuseWhileRunning() {
  if (!s_.document.IsRunActive()) return false;
  s_.prompter.ShowMessage(texts::kCannotScoreWhileRunning);
  return true;
}

CTest* TestTreeRules::SelectedTest(const TreeSelection& selection) const {
  if (database_ == nullptr || selection.kind == 0) return nullptr;
  return database_->Tests().Find(selection.testId);
}

CSubtest* TestTreeRules::SelectedSubtest(const TreeSelection& selection) const {
  if (selection.kind != Record::kSubtest) return nullptr;
  CTest* test = SelectedTest(selection);
  return test != nullptr ? test->FindSubtest(selection.subtestId) : nullptr;
}

void TestTreeRules::ShowDatabaseError() {
  s_.prompter.ShowMessage(database_->GetLastError());
  database_->ClearLastError();
}

}  // namespace qv
