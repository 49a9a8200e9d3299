#include "app/ProcedureCommands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/ProcedureFactory.h"
#include "estimation/run/ModelFactory.h"
#include "procedures/design/RobustDescriptivesModel.h"
#include "tests/support/FrameTestSupport.h"

namespace qv {
namespace {

using test::FrameDoc;
using test::RecordingSheets;

TEST(ProcedureCommands, TableHoldsEveryCommandOnceUnderItsMenu) {
  std::set<int> ids;
  int statistics = 0;
  int graphics = 0;
  for (const ProcedureCommand& c : ProcedureCommandTable()) {
    EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    EXPECT_EQ(FindProcedureCommand(c.id), &c);
    const std::string path(c.menuPath);
    if (c.menu == CommandMenu::kStatistics) {
      ++statistics;
      EXPECT_EQ(path.rfind("&Statistics/", 0), 0u) << path;
    } else if (c.menu == CommandMenu::kGraphics) {
      ++graphics;
      EXPECT_EQ(path.rfind("&Graphics/", 0), 0u) << path;
    } else {
      EXPECT_EQ(path.find('/'), std::string::npos) << path;
    }
    // Every command is one the document enables with a database only (two are never
    // offered: the correlations that belong to the composite procedures).
    EXPECT_TRUE(CQvDoc::IsDatabaseCommand(c.id) || c.id == 32815 || c.id == 32910) << c.id;
  }
  EXPECT_EQ(statistics, 33);
  EXPECT_EQ(graphics, 12);
  EXPECT_EQ(FindProcedureCommand(32938), nullptr);
  EXPECT_EQ(MenuItemText(*FindProcedureCommand(32914)), "&Multinomial Logit (generalized)");
  EXPECT_EQ(MenuItemText(*FindProcedureCommand(32885)), "Test");
}

// Each command builds its procedure on a fresh specification over the database, and the
// specification carries the type code the factory and the batch files read.
TEST(ProcedureCommands, CommandsBuildTheirProceduresWithTheirTypeCodes) {
  FrameDoc f;
  struct Case {
    int id;
    int typeCode;  // 0: no procedure in this version
    const char* shortName;
  };
  const std::vector<Case> cases = {
      {32901, 20, nullptr}, {32780, 7, "Descr"}, {32906, 22, nullptr}, {32905, 7, "Descr"},
      {32820, 12, "REG"},   {32821, 9, nullptr}, {32822, 52, nullptr}, {32902, 21, nullptr},
      {32914, 27, nullptr}, {32934, 43, nullptr}, {32873, 13, nullptr}, {32909, 23, nullptr},
      {32794, 1, nullptr},  {32887, 18, nullptr}, {32888, 19, nullptr}, {32880, 51, "RE Reg"},
      {32875, 7, nullptr},
      {32802, 2, nullptr},  {32803, 3, nullptr},  {32874, 14, nullptr}, {32911, 25, nullptr},
      {32816, 5, nullptr},  {32898, 16, nullptr}, {32913, 26, nullptr}, {32897, 15, nullptr},
      {32899, 17, nullptr}, {32936, 44, nullptr}, {32937, 45, nullptr}, {32952, 46, nullptr}, {32953, 47, nullptr},
      {32955, 48, nullptr}, {32885, 50, nullptr},
      {32817, 6, "VESK TAB"}, {32866, 10, "TIRN TAB"}, {32956, 49, "TIRN TABSUM"},
      // Not in this version: parts of other procedures, and the charts.
      {32815, 0, nullptr},  {32910, 0, nullptr},  {32917, 0, nullptr},  {32920, 0, nullptr},
      {32922, 0, nullptr},  {32929, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::unique_ptr<qvBaseModel> procedure = BuildProcedureForCommand(c.id, f.doc.GetDatabase());
    if (c.typeCode == 0) {
      EXPECT_EQ(procedure, nullptr);
      continue;
    }
    ASSERT_NE(procedure, nullptr);
    auto* spec = dynamic_cast<ModelSpec*>(procedure->GetSpec());
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->TypeCode, c.typeCode);
    EXPECT_EQ(spec->GetDatabase(), f.doc.GetDatabase());
    EXPECT_EQ(spec->GetReady(), 0);
    if (c.shortName != nullptr) {
      EXPECT_EQ(procedure->GetShortName(), c.shortName);
    }
  }
  // Correlations are the descriptive procedure in its correlations mode.
  auto correlations = BuildProcedureForCommand(32905, f.doc.GetDatabase());
  auto descriptive = BuildProcedureForCommand(32780, f.doc.GetDatabase());
  EXPECT_TRUE(dynamic_cast<RobustDescriptivesModel&>(*correlations).IsCorrelationsMode());
  EXPECT_FALSE(dynamic_cast<RobustDescriptivesModel&>(*descriptive).IsCorrelationsMode());
}

// A command queues its procedure, not ready, and opens the sheet on it with the launch
// record the procedure filled; choosing it twice gives two independent procedures.
TEST(ProcedureCommands, CommandQueuesTheProcedureAndOpensItsSheet) {
  FrameDoc f;
  RecordingSheets sheets;
  ProcedureCommands commands(f.doc, f.prompter, &sheets);
  ASSERT_TRUE(commands.OnCommand(32820));
  ASSERT_TRUE(commands.OnCommand(32820));
  ASSERT_EQ(f.doc.GetPendingCount(), 2u);
  ASSERT_EQ(sheets.opened.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& o = sheets.opened[i];
    EXPECT_EQ(o.sheet, ParamSheetHost::Sheet::kParameterSheet);
    EXPECT_EQ(o.procedure, f.doc.GetPendingAt(i));
    EXPECT_EQ(o.spec, f.doc.GetPendingAt(i)->GetSpec());
    EXPECT_FALSE(f.doc.GetPendingAt(i)->GetReady());
    ASSERT_NE(o.launch, nullptr);
    // The regression asks for one dependent and several independent variables.
    EXPECT_NE(o.launch->DependentList & ParamInputSpec::kListShown, 0u);
    EXPECT_NE(o.launch->IndependentList & ParamInputSpec::kListSeveral, 0u);
  }
  EXPECT_NE(sheets.opened[0].spec, sheets.opened[1].spec);
  EXPECT_TRUE(f.prompter.messages.empty());

  // The descriptive statistics by group open the stand-alone Model Specification page.
  ASSERT_TRUE(commands.OnCommand(32875));
  EXPECT_EQ(sheets.opened.back().sheet, ParamSheetHost::Sheet::kModelSpecificationPage);

  // The sheet's Cancel removes its procedure through the document.
  f.doc.ModelRemoved(sheets.opened[0].spec);
  EXPECT_EQ(f.doc.GetPendingCount(), 2u);
  EXPECT_EQ(f.doc.GetPendingAt(0)->GetSpec(), sheets.opened[1].spec);
}

TEST(ProcedureCommands, MissingProcedureOrDatabaseQueuesNothing) {
  {
    FrameDoc f;
    RecordingSheets sheets;
    ProcedureCommands commands(f.doc, f.prompter, &sheets);
    for (int id : {32917, 32918, 32922, 32926, 32929}) {
      EXPECT_TRUE(commands.OnCommand(id));
    }
    EXPECT_EQ(f.prompter.messages, std::vector<std::string>(5, "Not yet implemented for this model"));
    // Never offered, so not carried out either.
    EXPECT_FALSE(commands.OnCommand(32815));
    EXPECT_FALSE(commands.OnCommand(32938));
    EXPECT_EQ(f.doc.GetPendingCount(), 0u);
    EXPECT_TRUE(sheets.opened.empty());
  }
  {
    FrameDoc f(false);
    RecordingSheets sheets;
    ProcedureCommands commands(f.doc, f.prompter, &sheets);
    EXPECT_FALSE(commands.OnCommand(32820));
    EXPECT_EQ(f.doc.GetPendingCount(), 0u);
    EXPECT_TRUE(f.prompter.messages.empty());
  }
}

// Copy and re-run: the procedure is rebuilt by the factory from a copy of the run's
// specification, marked copied and left for its sheet; a run whose specification no
// factory builds (graphics runs, the scripted run here) is not implemented.
TEST(ProcedureCommands, CopyAndRerunRebuildsFromACopyOfTheSpecification) {
  RegisterProcedureFactory();
  FrameDoc f;
  RecordingSheets sheets;
  ProcedureCommands commands(f.doc, f.prompter, &sheets);
  auto original = BuildProcedureForCommand(32820, f.doc.GetDatabase());
  auto* originalSpec = dynamic_cast<ModelSpec*>(original->GetSpec());
  test::SpecifyRegression(*originalSpec);
  originalSpec->Ready = 1;

  ASSERT_TRUE(commands.CopyAndRerun(*original));
  ASSERT_EQ(f.doc.GetPendingCount(), 1u);
  auto* copy = dynamic_cast<ModelSpec*>(f.doc.GetPendingAt(0)->GetSpec());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, originalSpec);
  EXPECT_TRUE(copy->IsCopied());
  EXPECT_FALSE(originalSpec->IsCopied());
  EXPECT_EQ(copy->TypeCode, 12);
  EXPECT_EQ(copy->GetReady(), 0);
  EXPECT_EQ(copy->ModelVariables.GetCount(), 4);
  EXPECT_EQ(f.doc.GetPendingAt(0)->GetShortName(), "REG");
  ASSERT_EQ(sheets.opened.size(), 1u);

  test::ScriptedProcedure scripted({});
  EXPECT_FALSE(commands.CopyAndRerun(scripted));
  EXPECT_EQ(f.prompter.messages, std::vector<std::string>{"Not yet implemented for this model"});
  EXPECT_EQ(f.doc.GetPendingCount(), 1u);
}

}  // namespace
}  // namespace qv
