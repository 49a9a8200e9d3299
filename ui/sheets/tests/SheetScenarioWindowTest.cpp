// Every procedure command, chosen in the running program and specified through its
// parameter sheet's widgets the way a user fills them, gives the same result table as the
// same procedure run on the specification filled directly: the windows hand the engine
// what the user entered, and nothing else.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleHints>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/ProcedureCatalog.h"
#include "app/ProcedureCommands.h"
#include "app/ProcedureFactory.h"
#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "data/database/EADDatabase.h"
#include "data/store/Variable.h"
#include "estimation/run/BaseModel.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Table.h"
#include "tests/support/FactoryRegistration.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SheetScenarios.h"
#include "ui/rules/sheets/OptionsPageRules.h"
#include "ui/sheets/CutScoreDialog.h"
#include "ui/sheets/ModelSpecPage.h"
#include "ui/sheets/OptionDelegates.h"
#include "ui/sheets/OptionsPage.h"
#include "ui/sheets/OutputChannelCombo.h"
#include "ui/sheets/PropSheetParamInput.h"
#include "ui/sheets/QtParamSheetHost.h"
#include "ui/sheets/tests/SheetTestSupport.h"

namespace qv {

namespace test {
// Cases are named; a failing case says which command it was.
void PrintTo(const SheetScenario& scenario, std::ostream* out) {
  *out << ScenarioName(scenario) << " (command " << scenario.commandId << ")";
}
}  // namespace test

namespace {

namespace ctl = model_spec_control;
using test::SheetScenario;

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

bool IsEditId(int control) {
  return control == ctl::kDependentEdit || control == ctl::kIndependentEdit || control == ctl::kByEdit;
}

// What the browser drags for the name: a test, a subtest, or a variable of its kind with
// its index.
BrowserItemRecord DraggedRecord(CEADDatabase& db, const std::string& name) {
  if (db.FindTestByName(name) != nullptr) return test::TestItem(name.c_str());
  if (db.FindSubtestByName(name) != nullptr) return test::SubtestItem(name.c_str());
  const int index = db.FindVariable(name);
  EXPECT_GE(index, 0) << "no variable " << name;
  BrowserItemRecord record = test::Variable(name.c_str(), index);
  if (index >= 0 && db.GetVariable(index)->GetDesignFlags() != 0) record.kind = BrowserItemRecord::kDesignVariable;
  return record;
}

// The text a user types for a number: its shortest exact form.
std::string Typed(double x) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, x);
  EXPECT_EQ(error, std::errc{});
  return std::string(text, end);
}

// The command as a user chooses it: its menu entry, or, for the command that has none,
// the main window's command.
void ChooseCommand(test::ExampleProgram& p, int commandId) {
  const ProcedureCatalogRow* row = FindCatalogRowForCommand(commandId);
  ASSERT_NE(row, nullptr);
  if (row->menu == CommandMenu::kNone) {
    EXPECT_EQ(p.frame->FindAction(commandId), nullptr);
    p.frame->OnCommand(commandId);
    return;
  }
  p.frame->UpdateCommandUi();
  QAction* action = p.frame->FindAction(commandId);
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(action->isEnabled());
  action->trigger();
}

// A double-click on the line of the cut-score list, the value typed into the Cut Scores
// dialog and its OK.
void EditCutScore(ModelSpecPage& page, const test::ScenarioCutScore& cut) {
  QListWidget& list = *page.CutScoreList();
  ASSERT_LT(cut.line, list.count());
  bool answered = false;
  test::WhenModalOpens<CutScoreDialog>([&](CutScoreDialog& dialog) {
    answered = true;
    QLineEdit& value = *dialog.ValueField();
    value.selectAll();
    QTest::keyClicks(&value, ToQt(cut.text));
    dialog.OkButton()->click();
  });
  test::DoubleClickLine(list, cut.line);
  EXPECT_TRUE(answered) << "no Cut Scores dialog on line " << cut.line;
}

// The Other Model Options page made current by a click on its tab.
CDlgOptionsPage* ShowOptionsPage(CPropSheetParamInput& sheet) {
  for (int i = 0; i < sheet.PageCount(); ++i) {
    auto* options = dynamic_cast<CDlgOptionsPage*>(sheet.Page(i));
    if (options == nullptr) continue;
    QTabBar& tabs = *sheet.Tabs()->tabBar();
    EXPECT_EQ(tabs.tabText(i).toStdString(), OptionsPageRules::kPageTitle);
    QTest::mouseClick(&tabs, Qt::LeftButton, Qt::NoModifier, tabs.tabRect(i).center());
    EXPECT_EQ(sheet.Tabs()->currentIndex(), i);
    return options;
  }
  ADD_FAILURE() << "the sheet has no Other Model Options page";
  return nullptr;
}

bool Editing(const CDlgOptionsPage& page) {
  using Editor = OptionsPageRules::Editor;
  for (Editor kind :
       {Editor::kRealEdit, Editor::kIntegerEdit, Editor::kTextEdit, Editor::kChoiceCombo, Editor::kYesNoCombo}) {
    if (page.DelegateFor(kind)->OpenEditor() != nullptr) return true;
  }
  return false;
}

// A click on the option's Value cell, then the text typed and Enter, or the label picked
// from the drop-down list.
void EditOption(CDlgOptionsPage& page, const test::ScenarioOption& option) {
  QTreeView& list = *page.List();
  const QModelIndex value = list.model()->index(option.row, 0);
  ASSERT_TRUE(value.isValid()) << "no option " << option.row;
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualRect(value).center());
  QWidget* editor = list.indexWidget(value);
  ASSERT_NE(editor, nullptr) << "no editor opened on option " << option.row;
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    const int entry = combo->findText(ToQt(option.text));
    ASSERT_GE(entry, 0) << "no choice " << option.text << " in option " << option.row;
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* choices = combo->view();
    ASSERT_TRUE(test::SpinUntil([&] { return choices->isVisible(); }, 20000));
    // The list takes no pick in the first moments after it opened.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    const QPoint pick = choices->visualRect(choices->model()->index(entry, 0)).center();
    QTest::mouseClick(choices->viewport(), Qt::LeftButton, Qt::NoModifier, pick);
    // On a loaded machine the list can still be refusing picks when the click arrives: it
    // then stays open, and is clicked again.
    for (int tries = 0; tries < 10 && !test::SpinUntil([&] { return !choices->isVisible(); }, 2000); ++tries) {
      QTest::mouseClick(choices->viewport(), Qt::LeftButton, Qt::NoModifier, pick);
    }
  } else {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(edit, nullptr) << "option " << option.row << " opened neither an edit nor a drop-down";
    edit->selectAll();
    QTest::keyClicks(edit, ToQt(option.text));
    QTest::keyClick(edit, Qt::Key_Return);
  }
  ASSERT_TRUE(test::SpinUntil([&] { return !Editing(page); }, 20000)) << "the edit of option " << option.row
                                                                     << " did not end";
}

// Every step of the scenario on the sheet's widgets, in the scenario's order, then OK.
void FillTheSheet(const SheetScenario& scenario, CPropSheetParamInput& sheet, CEADDatabase& db,
                  int outputChannel) {
  ModelSpecPage& page = sheet.SpecPage();
  for (const test::ScenarioEntry& entry : scenario.entries) {
    if (IsEditId(entry.control)) {
      CEnterEdit* edit = page.Edit(entry.control);
      ASSERT_NE(edit, nullptr) << entry.control;
      ASSERT_TRUE(edit->isVisible()) << "the edit for " << entry.name << " is hidden";
      test::TypeName(*edit, ToQt(entry.name));
    } else {
      VariableDropList* list = page.List(entry.control);
      ASSERT_NE(list, nullptr) << entry.control;
      ASSERT_TRUE(list->isVisible()) << "the list for " << entry.name << " is hidden";
      EXPECT_TRUE(test::Drop(*list, {DraggedRecord(db, entry.name)})) << entry.name;
    }
  }
  for (const test::ScenarioCutScore& cut : scenario.cutScores) {
    ASSERT_NO_FATAL_FAILURE(EditCutScore(page, cut));
  }
  if (scenario.clickUseConstant) {
    ASSERT_TRUE(page.UseConstantBox()->isVisible());
    page.UseConstantBox()->click();
  }
  if (scenario.replication) {
    QRadioButton* radio = page.ReplicationRadio(*scenario.replication);
    ASSERT_TRUE(radio->isVisible());
    radio->click();
    if (*scenario.replication == ModelSpecPageRules::kFAY) {
      QLineEdit& fay = *page.FayFactorEdit();
      ASSERT_TRUE(fay.isVisible());
      fay.selectAll();
      QTest::keyClicks(&fay, ToQt(Typed(scenario.fayFactor)));
    }
  }
  page.TitleEdit()->selectAll();
  QTest::keyClicks(page.TitleEdit(), ToQt(scenario.title));
  OutputChannelCombo& output = *page.OutputCombo();
  output.setCurrentIndex(output.findData(outputChannel));
  ASSERT_EQ(output.GetSelectedId(), outputChannel);

  if (!scenario.options.empty()) {
    CDlgOptionsPage* options = ShowOptionsPage(sheet);
    ASSERT_NE(options, nullptr);
    for (const test::ScenarioOption& option : scenario.options) {
      ASSERT_NO_FATAL_FAILURE(EditOption(*options, option));
    }
  }
  sheet.OkButton()->click();
}

class SheetScenarioWindow : public ::testing::TestWithParam<SheetScenario> {};

TEST_P(SheetScenarioWindow, TheSheetGivesTheTableOfTheDirectSpecification) {
  const SheetScenario& scenario = GetParam();
  // The replicated and grouped procedures build their inner procedures through the
  // factory, which the program's main registers before any window opens.
  const test::FactoryRegistration factory(&BuildProcedureForSpec, CatalogTypeCodes());
  test::ScratchFolder data("qv-sheet-scenario");
  test::ExampleProgram p(test::WriteScenarioDataset(scenario.dataset, data.path()));
  CQvDoc& doc = p.app->Document();
  CEADDatabase* db = doc.GetDatabase();
  ASSERT_NE(db, nullptr);

  ASSERT_NO_FATAL_FAILURE(ChooseCommand(p, scenario.commandId));
  CPropSheetParamInput* sheet = p.frame->ParamSheets().LastSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(sheet->isVisible());
  ASSERT_NO_FATAL_FAILURE(FillTheSheet(scenario, *sheet, *db, p.PlainText()));
  EXPECT_EQ(p.prompter.messages, std::vector<std::string>{});

  test::RunDeferredDeletes();
  EXPECT_EQ(p.frame->ParamSheets().LastSheet(), nullptr) << "the sheet stayed open";
  ASSERT_TRUE(test::SpinUntil([&] { return doc.GetCompletedCount() == 1 && !p.app->Scheduler().IsRunActive(); }));
  EXPECT_EQ(doc.GetPendingCount(), 0u);
  qvBaseModel& run = *doc.GetCompletedAt(0);
  std::string status;
  run.TakeStatus(status);
  ASSERT_FALSE(run.IsFailed()) << status;
  EXPECT_EQ(run.GetAbortCode(), 0) << status;
  EXPECT_EQ(p.prompter.messages, std::vector<std::string>{});

  // The same procedure on the specification filled directly, run as the scheduler's
  // worker runs it.
  std::unique_ptr<qvBaseModel> direct = BuildProcedureForCommand(scenario.commandId, db);
  ASSERT_NE(direct, nullptr);
  auto* spec = dynamic_cast<ModelSpec*>(direct->GetSpec());
  ASSERT_NE(spec, nullptr);
  scenario.direct(*spec);
  const std::int16_t code = ExecuteProcedure(*direct);
  direct->TakeStatus(status);
  ASSERT_EQ(code, 0) << status;
  ASSERT_FALSE(direct->IsFailed()) << status;

  const Table& sheetTable = run.GetResultTable();
  EXPECT_GE(sheetTable.CountNonEmptyRows(), 5);
  test::ExpectSameResultTables(sheetTable, direct->GetResultTable());
}

INSTANTIATE_TEST_SUITE_P(Commands, SheetScenarioWindow,
                         ::testing::ValuesIn(test::SheetScenarios().begin(), test::SheetScenarios().end()),
                         [](const auto& info) { return test::ScenarioName(info.param); });

}  // namespace
}  // namespace qv
