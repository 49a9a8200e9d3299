// Specifications that come back into the parameter sheet through the running program: a
// completed run's specification saved to a file and opened again with "Modify and Run",
// and a completed run copied with "Copy model to modify and re-run". Either way the real
// sheet must open filled with what the specification holds, and no more, and its OK must
// give the run the engine gives for the same specification.
//
// They run on the scenario survey, whose design variables carry their design roles, so a
// new specification's sheet offers them: a specification that comes back without one of
// them must open without it.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/ProcedureCatalog.h"
#include "app/ProcedureFactory.h"
#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "data/database/EADDatabase.h"
#include "estimation/run/BaseModel.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/spec/ModelSpec.h"
#include "tests/support/FactoryRegistration.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SheetScenarios.h"
#include "ui/dialogs/SpecFileBrowserDialog.h"
#include "ui/dialogs/tests/SpecFileBrowserTestSupport.h"
#include "ui/shell/RunListPane.h"
#include "ui/sheets/ModelSpecPage.h"
#include "ui/sheets/QtParamSheetHost.h"
#include "ui/sheets/tests/SheetTestSupport.h"

namespace qv {
namespace {

namespace ctl = model_spec_control;
namespace fs = std::filesystem;

constexpr int kRegressionCommand = 32820;
constexpr int kSaveSpecification = 720;
constexpr int kCopyAndRerun = 718;
constexpr int kBrowseSpecificationFile = 32916;

// The windowed program on the survey, with the program's procedure factory, which copies
// and saved specifications are built by.
struct SurveyProgram {
  test::ScratchFolder data{"qv-saved-spec"};
  test::ExampleProgram p{std::optional(test::WriteScenarioDataset(test::ScenarioDataset::kSurvey, data.path()))};
  test::FactoryRegistration factory{&BuildProcedureForSpec, CatalogTypeCodes()};

  CQvDoc& Doc() { return p.app->Document(); }
  CEADDatabase& Db() { return *p.app->Document().GetDatabase(); }

  // The sheet the last command opened.
  CPropSheetParamInput& OpenSheet() {
    CPropSheetParamInput* sheet = p.frame->ParamSheets().LastSheet();
    EXPECT_NE(sheet, nullptr);
    if (sheet == nullptr) throw std::runtime_error("no sheet opened");
    EXPECT_TRUE(sheet->isVisible());
    return *sheet;
  }

  // Drags the variable from the browser onto the list, as its record says it.
  void Drop(VariableDropList& list, const char* name) {
    const int index = Db().FindVariable(name);
    ASSERT_GE(index, 0) << name;
    EXPECT_TRUE(test::Drop(list, {test::Variable(name, index)})) << name;
  }

  // Waits until the completed list holds `count` runs and nothing runs; the last of them.
  qvBaseModel* WaitForCompleted(std::size_t count) {
    const bool done = test::SpinUntil([&] {
      return Doc().GetCompletedCount() == count && !p.app->Scheduler().IsRunActive();
    });
    EXPECT_TRUE(done) << "completed " << Doc().GetCompletedCount();
    if (!done) return nullptr;
    test::RunDeferredDeletes();
    qvBaseModel* run = Doc().GetCompletedAt(count - 1);
    EXPECT_FALSE(run->IsFailed());
    return run;
  }

  // Carries out a command of the completed run's popup, after finding it there under its
  // text.
  void RunCompletedCommand(int row, int id, const char* text) {
    RunListView& list = *p.frame->QueuePane()->CompletedForm()->List();
    const std::unique_ptr<QMenu> menu = list.ContextMenuFor(row);
    ASSERT_NE(menu, nullptr);
    QAction* found = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->data().isValid() && action->data().toInt() == id) found = action;
    }
    ASSERT_NE(found, nullptr) << id;
    EXPECT_EQ(found->text().toStdString(), text);
    EXPECT_TRUE(found->isEnabled());
    list.RunCommand(row, id);
  }
};

// What the page's lists show, by list.
using ListLines = std::map<std::string, std::vector<std::string>>;

ListLines Shown(const ModelSpecPage& page) {
  return {{"dependent", test::Lines(*page.List(ctl::kDependentList))},
          {"independent", test::Lines(*page.List(ctl::kIndependentList))},
          {"strata", test::Lines(*page.List(ctl::kStrataList))},
          {"cluster", test::Lines(*page.List(ctl::kClusterList))},
          {"weight", test::Lines(*page.List(ctl::kWeightList))}};
}

// Clicks the list's entry and presses Delete, as a user takes an entry off a list.
void DeleteEntry(VariableDropList& list, int row) {
  ASSERT_LT(row, list.count());
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(list.item(row)).center());
  ASSERT_EQ(list.currentRow(), row);
  QTest::keyClick(&list, Qt::Key_Delete);
}

// Opens the regression's sheet from the menu command and specifies SES on sex and region
// there by drops, with the design the survey offers less the list named, and the title.
CPropSheetParamInput& SpecifyRegression(SurveyProgram& s, int designListLeftOut, const char* title) {
  s.p.frame->FindAction(kRegressionCommand)->trigger();
  CPropSheetParamInput& sheet = s.OpenSheet();
  ModelSpecPage& page = sheet.SpecPage();
  // A new specification: the survey's design roles fill the design lists.
  EXPECT_EQ(Shown(page), (ListLines{{"dependent", {}},
                                    {"independent", {}},
                                    {"strata", {"STRATUM"}},
                                    {"cluster", {"SCHOOL"}},
                                    {"weight", {"WT"}}}));
  s.Drop(*page.List(ctl::kDependentList), "SES");
  s.Drop(*page.List(ctl::kIndependentList), "SEX");
  s.Drop(*page.List(ctl::kIndependentList), "REGION");
  DeleteEntry(*page.List(designListLeftOut), 0);
  EXPECT_EQ(page.List(designListLeftOut)->count(), 0);
  QTest::keyClicks(page.TitleEdit(), QString::fromUtf8(title));
  return sheet;
}

// The regression of SES on the variables over the design variables named (none: ""),
// with the title and with or without a constant, specified by hand and run through the engine as the program registers
// it.
std::unique_ptr<qvBaseModel> RunDirectly(CEADDatabase& db, const std::vector<const char*>& independents,
                                         const char* strata, const char* cluster, const char* weight,
                                         const char* title, bool constant = true) {
  auto spec = std::make_unique<ModelSpec>(&db);
  spec->TypeCode = 12;
  spec->ModelVariables.Add(db.FindVariable("SES"));
  for (const char* name : independents) spec->ModelVariables.Add(db.FindVariable(name));
  spec->DependentCount = 1;
  spec->DesignFlags = 0;
  if (*strata != '\0') {
    spec->StrataVariable = db.FindVariable(strata);
    spec->DesignFlags |= ModelSpec::kDesignStrata;
  }
  if (*cluster != '\0') {
    spec->ClusterVariable = db.FindVariable(cluster);
    spec->DesignFlags |= ModelSpec::kDesignCluster;
  }
  if (*weight != '\0') {
    spec->WeightVariable = db.FindVariable(weight);
    spec->DesignFlags |= ModelSpec::kDesignWeight;
  }
  spec->RunTitle = title;
  spec->NoConstant = constant ? 0 : 1;
  spec->Ready = 1;
  std::unique_ptr<qvBaseModel> direct = ModelFactory().CreateModelForSpec(std::move(spec), nullptr);
  EXPECT_NE(direct, nullptr);
  if (direct != nullptr) {
    EXPECT_EQ(direct->Run(), 0);
  }
  return direct;
}

// A regression run, its specification saved with "Save specification to disk" and opened
// again from "Browse Model Specification File" with "Modify and Run": the sheet shows the
// saved variables and design (and not the cluster the survey would offer a new
// specification, since the saved one has none), the user adds BOOKS and types a new
// title, and the run equals the engine's for the changed specification.
TEST(SavedSpecificationSheet, ASavedRegressionModifiedInItsSheetGivesTheEnginesTableForTheChangedSpecification) {
  SurveyProgram s;
  CPropSheetParamInput& first = SpecifyRegression(s, ctl::kClusterList, "SES by sex and region");
  first.OkButton()->click();
  ASSERT_NE(s.WaitForCompleted(1), nullptr);

  const fs::path file = s.data / "regression.sQV";
  s.p.chooser.answers = {file};
  s.RunCompletedCommand(0, kSaveSpecification, "&Save specification to disk");
  ASSERT_TRUE(fs::exists(file));

  s.p.chooser.answers = {file};
  std::vector<std::pair<std::string, std::string>> rows;
  test::WhenModalOpens<SpecFileBrowserDialog>([&rows](SpecFileBrowserDialog& browser) {
    QAbstractItemModel& model = *browser.List()->model();
    for (int row = 0; row < model.rowCount(); ++row) {
      rows.emplace_back(model.index(row, 0).data().toString().toStdString(),
                        model.index(row, 1).data().toString().toStdString());
    }
    test::ClickRowCheckBox(*browser.List(), 0);
    browser.ModifyAndRunButton()->click();
  });
  s.p.frame->FindAction(kBrowseSpecificationFile)->trigger();
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"REG", "SES by sex and region"}}));

  // Queued again, waiting for its sheet.
  ASSERT_EQ(s.Doc().GetPendingCount(), 1u);
  CPropSheetParamInput& sheet = s.OpenSheet();
  EXPECT_EQ(sheet.windowTitle().toStdString(), "Regression Inputs");
  ModelSpecPage& page = sheet.SpecPage();
  EXPECT_EQ(Shown(page), (ListLines{{"dependent", {"SES"}},
                                    {"independent", {"SEX", "REGION"}},
                                    {"strata", {"STRATUM"}},
                                    {"cluster", {}},
                                    {"weight", {"WT"}}}));
  // The title edit starts empty whatever the specification holds: the user types one.
  EXPECT_TRUE(page.TitleEdit()->text().isEmpty());

  s.Drop(*page.List(ctl::kIndependentList), "BOOKS");
  EXPECT_EQ(test::Lines(*page.List(ctl::kIndependentList)), (std::vector<std::string>{"SEX", "REGION", "BOOKS"}));
  QTest::keyClicks(page.TitleEdit(), QStringLiteral("SES by sex, region and books at home"));
  sheet.OkButton()->click();
  EXPECT_TRUE(s.p.prompter.messages.empty()) << s.p.prompter.messages.front();
  qvBaseModel* changed = s.WaitForCompleted(2);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(s.Doc().GetPendingCount(), 0u);

  const std::unique_ptr<qvBaseModel> direct =
      RunDirectly(s.Db(), {"SEX", "REGION", "BOOKS"}, "STRATUM", "", "WT", "SES by sex, region and books at home");
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(changed->GetTitle(), "Regression: SES by sex, region and books at home");
  EXPECT_NE(test::TableText(changed->GetResultTable()).find("Books at home"), std::string::npos);
  test::ExpectSameResultTables(changed->GetResultTable(), direct->GetResultTable());
  EXPECT_TRUE(s.p.prompter.messages.empty());
}

// "Copy model to modify and re-run" on a completed regression without a constant: the
// sheet shows the run's own variables, design and constant, without the strata the survey
// would offer a new specification; OK unchanged runs the same regression again.
TEST(SavedSpecificationSheet, ACopiedRunConfirmedUnchangedGivesTheFirstRunsTable) {
  SurveyProgram s;
  // Without a title: the page never shows a stored title, so a copy confirmed unchanged
  // has none.
  CPropSheetParamInput& first = SpecifyRegression(s, ctl::kStrataList, "");
  ASSERT_TRUE(first.SpecPage().UseConstantBox()->isChecked());
  first.SpecPage().UseConstantBox()->click();
  first.OkButton()->click();
  qvBaseModel* original = s.WaitForCompleted(1);
  ASSERT_NE(original, nullptr);

  s.RunCompletedCommand(0, kCopyAndRerun, "Copy &model to modify and re-run");
  ASSERT_EQ(s.Doc().GetPendingCount(), 1u);
  auto* copy = dynamic_cast<ModelSpec*>(s.Doc().GetPendingAt(0)->GetSpec());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsCopied());
  EXPECT_NE(copy, original->GetSpec());
  CPropSheetParamInput& sheet = s.OpenSheet();
  EXPECT_EQ(Shown(sheet.SpecPage()), (ListLines{{"dependent", {"SES"}},
                                                {"independent", {"SEX", "REGION"}},
                                                {"strata", {}},
                                                {"cluster", {"SCHOOL"}},
                                                {"weight", {"WT"}}}));
  EXPECT_FALSE(sheet.SpecPage().UseConstantBox()->isChecked());

  sheet.OkButton()->click();
  EXPECT_TRUE(s.p.prompter.messages.empty()) << s.p.prompter.messages.front();
  qvBaseModel* again = s.WaitForCompleted(2);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetTitle(), original->GetTitle());
  test::ExpectSameResultTables(again->GetResultTable(), original->GetResultTable());
  // And the first run is the engine's regression on that specification.
  const std::unique_ptr<qvBaseModel> direct = RunDirectly(s.Db(), {"SEX", "REGION"}, "", "SCHOOL", "WT", "", false);
  ASSERT_NE(direct, nullptr);
  test::ExpectSameResultTables(original->GetResultTable(), direct->GetResultTable());
}

}  // namespace
}  // namespace qv
