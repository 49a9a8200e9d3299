#include "ui/sheets/ModelSpecPage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "data/store/PackedIds.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "tests/support/ScratchFolder.h"
#include "ui/sheets/OutputChannelCombo.h"
#include "ui/sheets/tests/SheetTestSupport.h"

namespace qv {
namespace {

namespace ctl = model_spec_control;
using Rules = ModelSpecPageRules;
using test::SheetVariable;

std::vector<int> Items(const IndexList& list) {
  std::vector<int> items;
  for (int i = 0; i < list.GetCount(); ++i) items.push_back(list[i]);
  return items;
}

int Packed(int test, int subtest) { return static_cast<int>(PackId(test, subtest)); }

// The page's lists show what a name typed into the edit under them and confirmed with
// Enter resolves to: a variable by its upper-case name, a test as its subtests; a refused
// name stays in the edit as typed, a taken one leaves it empty.
TEST(ModelSpecPage, TypedNamesFillTheListsUnderWhichTheyAreTyped) {
  struct Case {
    const char* what;
    std::uint32_t dependentWord;
    int edit;
    std::vector<const char*> typed;
    int list;
    std::vector<std::string> lines;
    const char* left;
  };
  const std::vector<Case> cases = {
      {"a variable in lower case with blanks", 0x05, ctl::kDependentEdit, {" income "}, ctl::kDependentList,
       {"INCOME"}, ""},
      {"independents keep their order", 0x05, ctl::kIndependentEdit, {"sex", "AGE", "income", "SEX"},
       ctl::kIndependentList, {"SEX", "AGE", "INCOME"}, ""},
      {"By variables are sorted", 0x05, ctl::kByEdit, {"SEX", "AGE", "INCOME"}, ctl::kByList,
       {"AGE", "INCOME", "SEX"}, ""},
      {"a test adds its subtests", 0x15, ctl::kDependentEdit, {"reading"}, ctl::kDependentList,
       {"Informational", "Literary"}, ""},
      {"an unknown name stays typed", 0x05, ctl::kDependentEdit, {"HEIGHT"}, ctl::kDependentList, {}, "HEIGHT"},
      {"a blank name does nothing", 0x05, ctl::kDependentEdit, {"  "}, ctl::kDependentList, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SheetBench bench;
    ParamInputSpec launch;
    launch.DependentList = c.dependentWord;
    launch.IndependentList = 0x05;
    launch.ByList = 0x05;
    CPropSheetParamInput* sheet = bench.Open(launch);
    ModelSpecPage& page = sheet->SpecPage();
    for (const char* name : c.typed) test::TypeName(*page.Edit(c.edit), QString::fromLatin1(name));
    EXPECT_EQ(test::Lines(*page.List(c.list)), c.lines);
    EXPECT_EQ(page.Edit(c.edit)->text().toStdString(), c.left);
  }
}

// Dropped browser items reach the list they were dropped on: several names one after the
// other, a one-entry list ending with the last, a name already listed added once.
TEST(ModelSpecPage, DroppedItemsFillTheListTheyAreDroppedOn) {
  struct Case {
    const char* what;
    int list;
    std::vector<BrowserItemRecord> records;
    std::vector<std::string> lines;
    std::vector<int> data;
  };
  const std::vector<Case> cases = {
      {"five variables on the one-entry weight list", ctl::kWeightList,
       {test::Variable("AGE"), test::Variable("SEX"), test::Variable("INCOME"), test::Variable("RW1"),
        test::Variable("WT")},
       {"WT"}, {SheetVariable("WT")}},
      {"replicates, sorted and each once", ctl::kReplicateList,
       {test::Variable("RW2"), test::Variable("RW1"), test::Variable("RW2")}, {"RW1", "RW2"},
       {SheetVariable("RW1"), SheetVariable("RW2")}},
      {"a test on a tests list", ctl::kDependentList, {test::TestItem("Reading")}, {"Informational", "Literary"},
       {Packed(1, 2), Packed(1, 1)}},
      {"the same subtest twice", ctl::kDependentList, {test::SubtestItem("Algebra"), test::SubtestItem("Algebra")},
       {"Algebra"}, {Packed(2, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SheetBench bench;
    ParamInputSpec launch;
    launch.DependentList = 0x15;
    launch.DesignLists = 0x01;
    launch.ReplicateList = 0x05;
    CPropSheetParamInput* sheet = bench.Open(launch);
    VariableDropList& list = *sheet->SpecPage().List(c.list);
    EXPECT_TRUE(test::Drop(list, c.records));
    EXPECT_EQ(test::Lines(list), c.lines);
    std::vector<int> data;
    for (int row = 0; row < list.count(); ++row) data.push_back(list.ItemData(row));
    EXPECT_EQ(data, c.data);
    EXPECT_TRUE(bench.prompter.messages.empty());
  }
}

TEST(ModelSpecPage, DeletingASubtestEntryDropsItsSettingsAndItsCutScores) {
  test::SheetBench bench;
  ParamInputSpec launch;
  launch.DependentList = 0x15;
  launch.CutScores = 0x1;
  CPropSheetParamInput* sheet = bench.Open(launch);
  ModelSpecPage& page = sheet->SpecPage();
  VariableDropList& list = *page.List(ctl::kDependentList);
  test::Drop(list, {test::SubtestItem("Informational")});
  EXPECT_EQ(bench.spec->SubtestSettings.size(), 1u);
  EXPECT_EQ(page.CutScoreList()->item(0)->text().toStdString(), "Cut 1     -0.500000");
  list.setCurrentRow(0);
  QTest::keyClick(&list, Qt::Key_Delete);
  EXPECT_EQ(list.count(), 0);
  EXPECT_TRUE(bench.spec->SubtestSettings.empty());
  EXPECT_EQ(page.CutScoreList()->item(0)->text().toStdString(), "Cut 1");
}

// Which controls show is the launch record's choice, and its captions replace the
// page's own.
TEST(ModelSpecPage, TheLaunchRecordChoosesTheControlsAndTheirCaptions) {
  test::SheetBench bench;
  ParamInputSpec launch;
  launch.DependentList = 0x81;
  launch.ReplicateList = 0x05;
  launch.ConstantOption = 0x1;
  launch.CutScores = 0x1;
  launch.DependentCaption = "Outcome";
  launch.CutScoresCaption = "Percentiles";
  CPropSheetParamInput* sheet = bench.Open(launch);
  ModelSpecPage& page = sheet->SpecPage();
  const auto shown = [&](QWidget* w) { return w->isVisibleTo(&page); };
  EXPECT_TRUE(shown(page.List(ctl::kDependentList)));
  EXPECT_TRUE(shown(page.Edit(ctl::kDependentEdit)));
  EXPECT_EQ(page.Caption(ctl::kDependentList)->text().toStdString(), "Outcome");
  EXPECT_FALSE(shown(page.List(ctl::kIndependentList)));
  EXPECT_FALSE(shown(page.Edit(ctl::kIndependentEdit)));
  EXPECT_FALSE(shown(page.List(ctl::kByList)));
  EXPECT_FALSE(shown(page.List(ctl::kStrataList)));
  EXPECT_FALSE(shown(page.List(ctl::kClusterList)));
  // The replicate weights bring the weight and the replication method with them.
  EXPECT_TRUE(shown(page.List(ctl::kWeightList)));
  EXPECT_TRUE(shown(page.List(ctl::kReplicateList)));
  EXPECT_EQ(page.Caption(ctl::kReplicateList)->text().toStdString(), "Replicate Weights");
  EXPECT_TRUE(shown(page.ReplicationCaption()));
  EXPECT_TRUE(page.ReplicationRadio(Rules::kJK2)->isChecked());
  EXPECT_FALSE(shown(page.FayFactorEdit()));
  page.ReplicationRadio(Rules::kFAY)->click();
  EXPECT_TRUE(shown(page.FayFactorEdit()));
  EXPECT_TRUE(shown(page.FayFactorCaption()));
  page.ReplicationRadio(Rules::kBRR)->click();
  EXPECT_FALSE(shown(page.FayFactorEdit()));
  EXPECT_TRUE(shown(page.UseConstantBox()));
  EXPECT_TRUE(page.UseConstantBox()->isChecked());
  EXPECT_FALSE(shown(page.ChangeStartingValuesBox()));
  EXPECT_TRUE(shown(page.CutScoreList()));
  EXPECT_EQ(page.Caption(ModelSpecPage::kCutScoreList)->text().toStdString(), "Percentiles");
  EXPECT_EQ(page.PageTitle().toStdString(), "Model Specification");

  // Another procedure: the variables and the design, with the page's own captions.
  ParamInputSpec other;
  other.IndependentList = 0x05;
  other.ByList = 0x15;
  other.DesignLists = 0x01;
  other.StartValuesButton = 0x1;
  ModelSpecPage& second = bench.Open(other)->SpecPage();
  for (const int id : {ctl::kIndependentList, ctl::kByList, ctl::kStrataList, ctl::kClusterList, ctl::kWeightList}) {
    EXPECT_TRUE(second.List(id)->isVisibleTo(&second)) << id;
  }
  EXPECT_FALSE(second.List(ctl::kDependentList)->isVisibleTo(&second));
  EXPECT_FALSE(second.List(ctl::kReplicateList)->isVisibleTo(&second));
  EXPECT_FALSE(second.ReplicationCaption()->isVisibleTo(&second));
  EXPECT_EQ(second.Caption(ctl::kIndependentList)->text().toStdString(), "Independent Variables");
  EXPECT_EQ(second.Caption(ctl::kByList)->text().toStdString(), "\"By\" Variables");
  EXPECT_EQ(second.Caption(ctl::kStrataList)->text().toStdString(), "Strata");
  EXPECT_FALSE(second.UseConstantBox()->isVisibleTo(&second));
  EXPECT_TRUE(second.ChangeStartingValuesBox()->isVisibleTo(&second));
  EXPECT_FALSE(second.CutScoreList()->isVisibleTo(&second));
  EXPECT_TRUE(second.List(ctl::kByList)->TakesTests());
  EXPECT_EQ(second.List(ctl::kByList)->AcceptMask(), 48);
}

// A specification copied from a run shows its own entries, and its replication method.
TEST(ModelSpecPage, ACopiedSpecificationShowsItsOwnEntries) {
  test::SheetBench bench;
  ModelSpec& spec = *bench.spec;
  spec.SetCopied(true);
  for (const char* v : {"INCOME", "SEX", "AGE"}) spec.ModelVariables.Add(SheetVariable(v));
  spec.DependentCount = 1;
  spec.StrataVariable = SheetVariable("STRAT");
  spec.WeightVariable = SheetVariable("WT");
  spec.ReplicateWeights.Add(SheetVariable("RW2"));
  spec.ReplicationMethod = 0x80;
  ParamInputSpec launch;
  launch.DependentList = 0x05;
  launch.IndependentList = 0x05;
  launch.DesignLists = 0x01;
  launch.ReplicateList = 0x05;
  ModelSpecPage& page = bench.Open(launch)->SpecPage();
  EXPECT_EQ(test::Lines(*page.List(ctl::kDependentList)), std::vector<std::string>{"INCOME"});
  EXPECT_EQ(test::Lines(*page.List(ctl::kIndependentList)), (std::vector<std::string>{"SEX", "AGE"}));
  EXPECT_EQ(test::Lines(*page.List(ctl::kStrataList)), std::vector<std::string>{"STRAT"});
  EXPECT_EQ(page.List(ctl::kClusterList)->count(), 0);
  EXPECT_EQ(test::Lines(*page.List(ctl::kWeightList)), std::vector<std::string>{"WT"});
  EXPECT_EQ(test::Lines(*page.List(ctl::kReplicateList)), std::vector<std::string>{"RW2"});
  EXPECT_TRUE(page.ReplicationRadio(Rules::kFAY)->isChecked());
  EXPECT_TRUE(page.FayFactorEdit()->isVisibleTo(&page));
  // The Fay factor field does not show the stored factor.
  EXPECT_EQ(page.FayFactorEdit()->text().toStdString(), "0");
}

// Every message of the page, brought about through its widgets, in the order the page
// checks at OK: the dependent count, the constant, the independent count, "By", the
// replicate weights, the Fay factor, the cut scores; then the messages of names that do
// not resolve, which come as they are entered. None closes the sheet or marks the run
// ready.
TEST(ModelSpecPage, EachMessageComesThroughTheWidgetsInThePagesOrder) {
  struct Case {
    const char* what;
    std::function<void(ParamInputSpec&)> launch;
    std::function<void(ModelSpecPage&)> act;
    std::vector<std::string> messages;
    bool pressOk = true;
  };
  const auto type = [](int edit, const char* name) {
    return [edit, name](ModelSpecPage& p) { test::TypeName(*p.Edit(edit), QString::fromLatin1(name)); };
  };
  const auto fay = [](const char* factor) {
    return [factor](ModelSpecPage& p) {
      p.ReplicationRadio(Rules::kFAY)->click();
      p.FayFactorEdit()->setText(QString::fromLatin1(factor));
    };
  };
  const std::string fayRange = "Please re-enter Fay constant. Must be between .00001 and .99999";
  const std::vector<Case> cases = {
      {"two dependents required, one subtest listed", [](ParamInputSpec& l) { l.DependentList = 0x115; },
       type(ctl::kDependentEdit, "Literary"), {"2 Dependent Variables are required"}},
      {"one dependent required", [](ParamInputSpec& l) { l.DependentList = 0x81; }, [](ModelSpecPage&) {},
       {"1 Dependent Variable is required"}},
      {"no parameters without a constant",
       [](ParamInputSpec& l) {
         l.ConstantOption = 0x1;
         l.IndependentList = 0x105;
       },
       [](ModelSpecPage& p) { p.UseConstantBox()->click(); },
       {"The model you requested has no parameters to estimate. At least include a constant."}},
      {"two independents required",
       [](ParamInputSpec& l) {
         l.ConstantOption = 0x1;
         l.IndependentList = 0x105;
       },
       type(ctl::kIndependentEdit, "AGE"), {"2 Independent Variables are required"}},
      {"one By required", [](ParamInputSpec& l) { l.ByList = 0x81; }, [](ModelSpecPage&) {},
       {"1 'By' Variable is required"}},
      {"two replicates required", [](ParamInputSpec& l) { l.ReplicateList = 0x105; },
       [](ModelSpecPage& p) { test::Drop(*p.List(ctl::kReplicateList), {test::Variable("RW1")}); },
       {"2 'Replicate Weights' Variables are required"}},
      {"a Fay factor of 1", [](ParamInputSpec& l) { l.ReplicateList = 0x05; }, fay("1"), {fayRange}},
      {"a Fay factor of 0", [](ParamInputSpec& l) { l.ReplicateList = 0x05; }, fay("0"), {fayRange}},
      {"a Fay factor that is no number", [](ParamInputSpec& l) { l.ReplicateList = 0x05; }, fay("half"),
       {"Please enter a number."}},
      {"no cut scores", [](ParamInputSpec& l) { l.CutScores = 0x1; }, [](ModelSpecPage&) {},
       {"No cut-scores enterd. Cut scores are required"}},
      {"the first of several faults",
       [](ParamInputSpec& l) {
         l.DependentList = 0x81;
         l.ReplicateList = 0x85;
         l.CutScores = 0x1;
       },
       fay("2"), {"1 Dependent Variable is required"}},
      {"an unknown variable", [](ParamInputSpec& l) { l.DependentList = 0x05; }, type(ctl::kDependentEdit, "HEIGHT"),
       {"Variable not found."}, false},
      {"an unknown test or subtest", [](ParamInputSpec& l) { l.DependentList = 0x15; },
       type(ctl::kDependentEdit, "Geometry"), {"Test/Subtest not found."}, false},
      {"a test where a subtest is required", [](ParamInputSpec& l) { l.DependentList = 0x25; },
       type(ctl::kDependentEdit, "Reading"), {"This procedure requires a subtest rather than a test."}, false},
      {"subtests of two tests",
       [](ParamInputSpec& l) {
         l.DependentList = 0x15;
         l.CutScores = 0x1;
       },
       [](ModelSpecPage& p) {
         for (const char* name : {"Literary", "Algebra", "Informational"}) {
           test::TypeName(*p.Edit(ctl::kDependentEdit), QString::fromLatin1(name));
         }
       },
       {"Warning: You have selected more than one test or subtests from more than one test.\r\n"
        "You will need to set cut scores manually.",
        "No cut-scores enterd. Cut scores are required"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SheetBench bench;
    ParamInputSpec launch;
    c.launch(launch);
    CPropSheetParamInput* sheet = bench.Open(launch);
    c.act(sheet->SpecPage());
    if (c.pressOk) sheet->OkButton()->click();
    EXPECT_EQ(bench.prompter.messages, c.messages);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(bench.spec->Ready, 0);
    EXPECT_TRUE(bench.sink.removed.empty());
  }
}

// OK writes what the page holds into the specification and marks it ready.
TEST(ModelSpecPage, OkWritesThePageIntoTheSpecification) {
  test::ScratchFolder folder{"qv-sheet-page"};
  test::SheetBench bench;
  OutputChannelSet channels(bench.prompter, DesktopServices{}, folder.path());
  ASSERT_EQ(channels.AddFileChannel(kHtmlOutput, "Web Browser Output"), 1);
  ASSERT_EQ(channels.AddFileChannel(kPlainTextOutput, "Plain Text Output"), 2);
  ParamInputSpec launch;
  launch.DependentList = 0x85;
  launch.IndependentList = 0x05;
  launch.DesignLists = 0x01;
  launch.ReplicateList = 0x05;
  launch.ConstantOption = 0x1;
  CPropSheetParamInput::Services services{bench.doc, bench.sink, bench.prompter, &channels, {}};
  auto* sheet = new CPropSheetParamInput(services, *bench.spec, std::make_unique<ParamInputSpec>(launch), false);
  bench.sheets.emplace_back(sheet);
  sheet->show();
  ModelSpecPage& page = sheet->SpecPage();
  test::TypeName(*page.Edit(ctl::kDependentEdit), QStringLiteral("income"));
  test::TypeName(*page.Edit(ctl::kIndependentEdit), QStringLiteral("sex"));
  test::TypeName(*page.Edit(ctl::kIndependentEdit), QStringLiteral("age"));
  test::Drop(*page.List(ctl::kStrataList), {test::Variable("STRAT")});
  test::Drop(*page.List(ctl::kClusterList), {test::Variable("PSU")});
  test::Drop(*page.List(ctl::kWeightList), {test::Variable("WT")});
  test::Drop(*page.List(ctl::kReplicateList), {test::Variable("RW2"), test::Variable("RW1")});
  page.ReplicationRadio(Rules::kFAY)->click();
  page.FayFactorEdit()->setText(QStringLiteral("0.5"));
  page.UseConstantBox()->click();
  QTest::keyClicks(page.TitleEdit(), QStringLiteral("Income by sex and age"));
  // Enter in the title is not the sheet's OK.
  QTest::keyClick(page.TitleEdit(), Qt::Key_Return);
  EXPECT_EQ(bench.spec->Ready, 0);
  page.OutputCombo()->setCurrentIndex(1);
  sheet->OkButton()->click();

  EXPECT_TRUE(bench.prompter.messages.empty());
  const ModelSpec& spec = *bench.spec;
  EXPECT_EQ(spec.Ready, 1);
  EXPECT_EQ(spec.RunTitle, "Income by sex and age");
  EXPECT_EQ(spec.DependentCount, 1);
  EXPECT_EQ(Items(spec.ModelVariables),
            (std::vector<int>{SheetVariable("INCOME"), SheetVariable("SEX"), SheetVariable("AGE")}));
  EXPECT_EQ(spec.StrataVariable, SheetVariable("STRAT"));
  EXPECT_EQ(spec.ClusterVariable, SheetVariable("PSU"));
  EXPECT_EQ(spec.WeightVariable, SheetVariable("WT"));
  EXPECT_EQ(spec.DesignFlags, 0x02 | 0x04 | 0x08);
  EXPECT_EQ(Items(spec.ReplicateWeights), (std::vector<int>{SheetVariable("RW1"), SheetVariable("RW2")}));
  EXPECT_EQ(spec.ReplicationMethod, 0x80);
  EXPECT_EQ(spec.FayFactor, 0.5);
  EXPECT_EQ(spec.NoConstant, 1);
  EXPECT_EQ(spec.OutputChannelNumber, 2);
  EXPECT_TRUE(bench.sink.removed.empty());
  EXPECT_FALSE(sheet->isVisible());
}

// A sheet taller than its Model Specification page needs (another page of it is taller)
// spends the spare height on the lists that take several entries and on the cut scores;
// one-entry lists keep their one line, and the controls under the lists follow them down
// instead of leaving an empty band. A column with no such list keeps the spare below its
// last control.
TEST(ModelSpecPage, ATallerSheetGivesItsSpareHeightToTheListsOfSeveralEntries) {
  using Pick = std::function<QWidget*(ModelSpecPage&)>;
  const auto list = [](int id) { return Pick([id](ModelSpecPage& page) { return page.List(id); }); };
  const auto edit = [](int id) { return Pick([id](ModelSpecPage& page) { return page.Edit(id); }); };
  const Pick cuts = [](ModelSpecPage& page) { return page.CutScoreList(); };
  const Pick cutCaption = [](ModelSpecPage& page) { return page.Caption(ModelSpecPage::kCutScoreList); };
  const Pick constant = [](ModelSpecPage& page) { return page.UseConstantBox(); };
  const Pick method = [](ModelSpecPage& page) { return page.ReplicationCaption(); };
  struct Case {
    const char* what;
    std::uint32_t dependent, independent, by, design, replicates, cutScores;
    std::vector<Pick> grow;
    std::vector<Pick> keep;
    // Each control and the one right under it in its column.
    std::vector<std::pair<Pick, Pick>> under;
  };
  const std::vector<Case> cases = {
      {"independent variables and cut scores", 0x01, 0x05, 0x00, 0x01, 0x00, 0x01,
       {list(ctl::kIndependentList), cuts},
       {list(ctl::kDependentList), list(ctl::kStrataList), list(ctl::kWeightList)},
       {{edit(ctl::kIndependentEdit), constant}, {list(ctl::kWeightList), cutCaption}}},
      {"By variables and replicate weights", 0x01, 0x01, 0x05, 0x00, 0x05, 0x00,
       {list(ctl::kByList), list(ctl::kReplicateList)},
       {list(ctl::kDependentList), list(ctl::kIndependentList), list(ctl::kWeightList)},
       {{edit(ctl::kByEdit), constant}, {list(ctl::kReplicateList), method}}},
      {"one-entry lists only", 0x01, 0x01, 0x00, 0x01, 0x00, 0x00,
       {},
       {list(ctl::kDependentList), list(ctl::kIndependentList), list(ctl::kWeightList)},
       {{edit(ctl::kIndependentEdit), constant}}},
  };
  constexpr int kSpare = 300;
  // The spacing of a column, with room for a style's margins; the empty band was the
  // whole spare height.
  constexpr int kClose = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SheetBench bench;
    ParamInputSpec launch;
    launch.DependentList = c.dependent;
    launch.IndependentList = c.independent;
    launch.ByList = c.by;
    launch.DesignLists = c.design;
    launch.ReplicateList = c.replicates;
    launch.CutScores = c.cutScores;
    launch.ConstantOption = 0x01;
    CPropSheetParamInput* sheet = bench.Open(launch);
    ModelSpecPage& page = sheet->SpecPage();
    QApplication::processEvents();
    std::vector<int> grownFrom, keptAt;
    for (const Pick& pick : c.grow) grownFrom.push_back(pick(page)->height());
    for (const Pick& pick : c.keep) keptAt.push_back(pick(page)->height());

    sheet->resize(sheet->width(), sheet->height() + kSpare);
    QApplication::processEvents();
    int grown = 0;
    for (std::size_t i = 0; i < c.grow.size(); ++i) {
      QWidget* w = c.grow[i](page);
      EXPECT_GE(w->height(), grownFrom[i] + kSpare / 3) << w->objectName().toStdString();
      grown += w->height() - grownFrom[i];
    }
    // Both columns are as tall as the page: each of its growing lists had its share.
    if (!c.grow.empty()) {
      EXPECT_GE(grown, kSpare);
    }
    for (std::size_t i = 0; i < c.keep.size(); ++i) {
      QWidget* w = c.keep[i](page);
      EXPECT_EQ(w->height(), keptAt[i]) << w->objectName().toStdString();
      EXPECT_EQ(w->height(), w->sizeHint().height()) << w->objectName().toStdString();
    }
    for (const auto& [abovePick, belowPick] : c.under) {
      QWidget* above = abovePick(page);
      QWidget* below = belowPick(page);
      ASSERT_TRUE(above->isVisible() && below->isVisible());
      const int gap = below->mapTo(&page, QPoint(0, 0)).y() - (above->mapTo(&page, QPoint(0, 0)).y() + above->height());
      EXPECT_GE(gap, 0) << above->objectName().toStdString() << " over " << below->objectName().toStdString();
      EXPECT_LE(gap, kClose) << above->objectName().toStdString() << " over " << below->objectName().toStdString();
    }
  }
}

// Tab goes down the left column (the variables and the check boxes under them), down the
// right one (the design, the replication and the cut scores), then to the title and the
// output.
TEST(ModelSpecPage, TabGoesDownEachColumnInTurn) {
  test::SheetBench bench;
  ParamInputSpec launch;
  launch.DependentList = 0x05;
  launch.IndependentList = 0x05;
  launch.ByList = 0x05;
  launch.DesignLists = 0x01;
  launch.ReplicateList = 0x05;
  launch.CutScores = 0x01;
  launch.ConstantOption = 0x01;
  launch.StartValuesButton = 0x01;
  CPropSheetParamInput* sheet = bench.Open(launch);
  ModelSpecPage& page = sheet->SpecPage();
  page.ReplicationRadio(Rules::kFAY)->click();
  const std::vector<std::pair<QWidget*, const char*>> controls = {
      {page.List(ctl::kDependentList), "dependent"},
      {page.Edit(ctl::kDependentEdit), "dependent edit"},
      {page.List(ctl::kIndependentList), "independent"},
      {page.Edit(ctl::kIndependentEdit), "independent edit"},
      {page.List(ctl::kByList), "By"},
      {page.Edit(ctl::kByEdit), "By edit"},
      {page.UseConstantBox(), "Use Constant"},
      {page.ChangeStartingValuesBox(), "Change Starting Values"},
      {page.List(ctl::kStrataList), "strata"},
      {page.List(ctl::kClusterList), "cluster"},
      {page.List(ctl::kWeightList), "weight"},
      {page.List(ctl::kReplicateList), "replicate weights"},
      {page.ReplicationRadio(Rules::kJK2), "JK2"},
      {page.ReplicationRadio(Rules::kJK1), "JK1"},
      {page.ReplicationRadio(Rules::kBRR), "BRR"},
      {page.ReplicationRadio(Rules::kFAY), "FAY"},
      {page.FayFactorEdit(), "Fay factor"},
      {page.CutScoreList(), "cut scores"},
      {page.TitleEdit(), "title"},
      {page.OutputCombo(), "output"},
  };
  std::vector<std::string> expected;
  for (const auto& [widget, name] : controls) {
    ASSERT_TRUE(widget->isVisible()) << name;
    expected.push_back(name);
  }
  std::vector<std::string> order;
  QWidget* first = controls.front().first;
  QWidget* w = first;
  do {
    for (const auto& [widget, name] : controls) {
      if (widget == w) order.push_back(name);
    }
    w = w->nextInFocusChain();
  } while (w != first && order.size() < 2 * controls.size());
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace qv
