// The parameter sheet in the running program: a procedure chosen from the main window's
// menu, specified through its sheet's widgets, run by the scheduler, and compared with
// the same specification run through the engine directly.

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/ProcedureCatalog.h"
#include "app/ProcedureFactory.h"
#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "app/ShellMessages.h"
#include "estimation/run/BaseModel.h"
#include "estimation/run/ModelFactory.h"
#include "tests/support/FactoryRegistration.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "ui/shell/HelpWindows.h"
#include "ui/shell/RunListPane.h"
#include "ui/sheets/ModelSpecPage.h"
#include "ui/sheets/OutputChannelCombo.h"
#include "ui/sheets/QtParamSheetHost.h"
#include "ui/sheets/VariablePickerDialog.h"
#include "ui/sheets/tests/SheetTestSupport.h"

namespace qv {
namespace {

namespace ctl = model_spec_control;

// A result table's text without the line that says when the run completed: the two runs
// compared may finish in different seconds.
std::string WithoutCompletionTime(std::string text) {
  const std::size_t at = text.find("Run completed on ");
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return text;
  const std::size_t end = text.find('\n', at);
  text.erase(at, end == std::string::npos ? std::string::npos : end - at);
  return text;
}

TEST(ParamSheetFromMainWindow, ARegressionSpecifiedInItsSheetGivesTheEnginesTableForTheSameSpecification) {
  test::ExampleProgram p;
  CQvDoc& doc = p.app->Document();
  p.frame->FindAction(32820)->trigger();
  CPropSheetParamInput* sheet = p.frame->ParamSheets().LastSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->parentWidget(), p.frame);
  EXPECT_EQ(GetContextHelpId(sheet), 3323);
  EXPECT_EQ(doc.GetOpenDialogCount(), 1u);

  // Waiting for its sheet, the run is pending and cannot be deleted from the queue.
  ASSERT_EQ(doc.GetPendingCount(), 1u);
  EXPECT_EQ(doc.GetPendingAt(0)->GetSpec()->GetReady(), 0);
  const std::unique_ptr<QMenu> pending = p.frame->QueuePane()->QueueForm()->List()->ContextMenuFor(0);
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->actions()[0]->text().toStdString(), "&Delete");
  EXPECT_FALSE(pending->actions()[0]->isEnabled());
  // Nor can the dataset be closed under the sheet.
  p.frame->OnCommand(document_command::kCloseDatabase);
  EXPECT_EQ(p.prompter.messages, std::vector<std::string>{std::string(shell_messages::kCannotCloseWhileDialogsOpen)});
  ASSERT_NE(doc.GetDatabase(), nullptr);
  EXPECT_EQ(doc.GetPendingCount(), 1u);
  p.prompter.messages.clear();

  // SES on sex and region over the example's design, into the plain-text channel.
  ModelSpecPage& page = sheet->SpecPage();
  test::TypeName(*page.Edit(ctl::kDependentEdit), QStringLiteral("SES"));
  test::TypeName(*page.Edit(ctl::kIndependentEdit), QStringLiteral("sex"));
  test::TypeName(*page.Edit(ctl::kIndependentEdit), QStringLiteral("REGION"));
  EXPECT_TRUE(test::Drop(*page.List(ctl::kWeightList), {test::Variable("WT")}));
  EXPECT_TRUE(test::Drop(*page.List(ctl::kClusterList), {test::Variable("SCHOOL")}));
  test::WhenModalOpens<VariablePickerDialog>([](VariablePickerDialog& picker) {
    QTest::keyClicks(picker.FilterEdit(), QStringLiteral("strat"));
    for (int row = 0; row < picker.Choices()->count(); ++row) {
      QListWidgetItem* line = picker.Choices()->item(row);
      if (!line->isHidden()) line->setSelected(true);
    }
    picker.accept();
  });
  QTest::keyClick(page.List(ctl::kStrataList), Qt::Key_Insert);
  EXPECT_EQ(test::Lines(*page.List(ctl::kStrataList)), std::vector<std::string>{"STRATUM"});
  QTest::keyClicks(page.TitleEdit(), QStringLiteral("SES by sex and region"));
  OutputChannelCombo& output = *page.OutputCombo();
  output.setCurrentIndex(output.findData(p.PlainText()));
  ASSERT_EQ(output.GetSelectedId(), p.PlainText());
  sheet->OkButton()->click();
  EXPECT_TRUE(p.prompter.messages.empty());

  ASSERT_TRUE(test::SpinUntil([&] { return doc.GetCompletedCount() == 1 && !p.app->Scheduler().IsRunActive(); }));
  test::RunDeferredDeletes();
  EXPECT_EQ(p.frame->ParamSheets().LastSheet(), nullptr);
  EXPECT_EQ(doc.GetOpenDialogCount(), 0u);
  qvBaseModel& run = *doc.GetCompletedAt(0);
  ASSERT_FALSE(run.IsFailed());

  // The same specification, written by hand and run through the engine's factory as the
  // program registers it.
  const test::FactoryRegistration factory(&BuildProcedureForSpec, CatalogTypeCodes());
  CEADDatabase* db = doc.GetDatabase();
  auto spec = std::make_unique<ModelSpec>(db);
  spec->TypeCode = 12;
  for (const char* name : {"SES", "SEX", "REGION"}) spec->ModelVariables.Add(db->FindVariable(name));
  spec->DependentCount = 1;
  spec->WeightVariable = db->FindVariable("WT");
  spec->StrataVariable = db->FindVariable("STRATUM");
  spec->ClusterVariable = db->FindVariable("SCHOOL");
  spec->DesignFlags = ModelSpec::kDesignWeight | ModelSpec::kDesignStrata | ModelSpec::kDesignCluster;
  spec->RunTitle = "SES by sex and region";
  spec->OutputChannelNumber = static_cast<std::int16_t>(p.PlainText());
  spec->Ready = 1;
  std::unique_ptr<qvBaseModel> direct = ModelFactory().CreateModelForSpec(std::move(spec), nullptr);
  ASSERT_NE(direct, nullptr);
  ASSERT_EQ(direct->Run(), 0);
  const std::string expected = WithoutCompletionTime(test::TableText(direct->GetResultTable()));
  EXPECT_NE(expected.find("Sex of student"), std::string::npos);
  EXPECT_EQ(WithoutCompletionTime(test::TableText(run.GetResultTable())), expected);
}

}  // namespace
}  // namespace qv
