// A new user's first regression, on a virtual X display: the program opened on the
// example dataset with the output viewer beside it, the regression chosen from the
// Statistics menu, its variables dropped on the sheet's lists as the browser drops them,
// OK, and the run's table in the real qv-viewer, as the engine computes it.

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/ProcedureCatalog.h"
#include "app/ProcedureFactory.h"
#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "data/database/EADDatabase.h"
#include "estimation/run/BaseModel.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/TableWriter.h"
#include "tests/support/FactoryRegistration.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/SheetScenarios.h"
#include "ui/sheets/ModelSpecPage.h"
#include "ui/sheets/OutputChannelCombo.h"
#include "ui/sheets/PropSheetParamInput.h"
#include "ui/sheets/QtParamSheetHost.h"
#include "ui/sheets/tests/SheetTestSupport.h"
#include "viewer/tests/ProgramWithViewer.h"

namespace qv {
namespace {

namespace ctl = model_spec_control;
namespace fs = std::filesystem;

// The entry of the menu whose text is given, or null.
QAction* EntryOf(const QMenu& menu, const char* text) {
  for (QAction* action : menu.actions()) {
    if (action->text() == QString::fromLatin1(text)) return action;
  }
  return nullptr;
}

// The rows of the first table of a page as the HTML writer wrote them (a page of the
// output channel goes on with the program's banner), read with the channel's CR LF line
// ends as plain ones and without the time in the line that says when the run completed:
// two runs of one specification differ only there.
std::vector<std::string> RowsOfFirstTable(std::string html) {
  html = html.substr(0, html.find("</TABLE>"));
  for (std::size_t at = html.find("\r\n"); at != std::string::npos; at = html.find("\r\n", at)) html.erase(at, 1);
  const std::string completed = "Run completed on ";
  if (const std::size_t at = html.find(completed); at != std::string::npos) {
    html.erase(at + completed.size(), html.find('\n', at) - at - completed.size());
  }
  static const std::string begin = "\n<TR>\n";
  static const std::string end = "\n</TR>";
  std::vector<std::string> rows;
  for (std::size_t at = html.find(begin); at != std::string::npos; at = html.find(begin, at)) {
    const std::size_t stop = html.find(end, at);
    if (stop == std::string::npos) break;
    rows.push_back(html.substr(at, stop - at));
    at = stop;
  }
  return rows;
}

std::string HtmlOf(Table& table) {
  HtmlTableWriter writer;
  writer.SetTable(&table);
  std::ostringstream out;
  writer.WriteAll(out);
  writer.SetTable(nullptr);
  return out.str();
}

// The page the viewer's log says it showed first.
fs::path ShownPage(const std::string& log) {
  const std::string showing = "showing ";
  const std::size_t at = log.find(showing);
  if (at == std::string::npos) return {};
  const std::size_t start = at + showing.size();
  return log.substr(start, log.find('\n', start) - start);
}

TEST(FirstRegressionOnScreen, ANewUsersRegressionFromTheMenuShowsTheEnginesTableInTheOutputViewer) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display: ctest runs it under xvfb-run";
  test::RealViewers viewers;
  test::ProgramWithViewer p(viewers.Starter());
  EXPECT_TRUE(p.prompter.messages.empty());
  CQvDoc& doc = p.app->Document();
  CEADDatabase& db = *doc.GetDatabase();
  p.frame->move(0, 0);
  test::WaitUntilDrawn(*p.frame);

  // Statistics, Basic Statistics, Regression.
  QMenu* statistics = p.frame->FindMenu(QStringLiteral("&Statistics"));
  ASSERT_NE(statistics, nullptr);
  QAction* basic = EntryOf(*statistics, "&Basic Statistics");
  ASSERT_NE(basic, nullptr);
  ASSERT_NE(basic->menu(), nullptr);
  QAction* regression = EntryOf(*basic->menu(), "&Regression");
  ASSERT_NE(regression, nullptr);
  ASSERT_TRUE(regression->isEnabled());
  regression->trigger();
  CPropSheetParamInput* sheet = p.frame->ParamSheets().LastSheet();
  ASSERT_NE(sheet, nullptr);
  test::WaitUntilDrawn(*sheet);
  EXPECT_EQ(sheet->windowTitle().toStdString(), "Regression Inputs");

  // The variables, dragged from the browser one by one.
  ModelSpecPage& page = sheet->SpecPage();
  const auto drop = [&](int list, const char* name) {
    EXPECT_TRUE(test::Drop(*page.List(list), {test::Variable(name, db.FindVariable(name))})) << name;
  };
  drop(ctl::kDependentList, "SES");
  drop(ctl::kIndependentList, "SEX");
  drop(ctl::kIndependentList, "REGION");
  EXPECT_EQ(test::Lines(*page.List(ctl::kDependentList)), std::vector<std::string>{"SES"});
  EXPECT_EQ(test::Lines(*page.List(ctl::kIndependentList)), (std::vector<std::string>{"SEX", "REGION"}));
  // The design lists keep what the dataset offered: the example's strata, schools and
  // student weight, which its dictionary gives their design roles.
  EXPECT_EQ(test::Lines(*page.List(ctl::kStrataList)), std::vector<std::string>{"STRATUM"});
  EXPECT_EQ(test::Lines(*page.List(ctl::kClusterList)), std::vector<std::string>{"SCHOOL"});
  EXPECT_EQ(test::Lines(*page.List(ctl::kWeightList)), std::vector<std::string>{"WT"});
  // The output goes where the combo first points: the output viewer's channel.
  ASSERT_EQ(page.OutputCombo()->GetSelectedId(), p.app->GetWebChannel());
  sheet->raise();
  test::WaitUntilDrawn(*sheet);
  test::SaveScreen(p.frame->frameGeometry().united(sheet->frameGeometry()), "new-user-sheet");

  sheet->OkButton()->click();
  EXPECT_TRUE(p.prompter.messages.empty()) << p.prompter.messages.front();
  ASSERT_TRUE(test::SpinUntil([&] { return doc.GetCompletedCount() == 1 && !p.app->Scheduler().IsRunActive(); }));
  qvBaseModel& run = *doc.GetCompletedAt(0);
  ASSERT_FALSE(run.IsFailed());
  ASSERT_EQ(viewers.Count(), 1u);
  ASSERT_TRUE(test::SpinUntil([&] { return viewers.Log().find("showing ") != std::string::npos; }, 20000))
      << viewers.Log();
  EXPECT_EQ(viewers.Log().find("refused"), std::string::npos) << viewers.Log();

  // The same specification, written by hand and run through the engine's factory.
  const test::FactoryRegistration factory(&BuildProcedureForSpec, CatalogTypeCodes());
  auto spec = std::make_unique<ModelSpec>(&db);
  spec->TypeCode = 12;
  for (const char* name : {"SES", "SEX", "REGION"}) spec->ModelVariables.Add(db.FindVariable(name));
  spec->DependentCount = 1;
  spec->StrataVariable = db.FindVariable("STRATUM");
  spec->ClusterVariable = db.FindVariable("SCHOOL");
  spec->WeightVariable = db.FindVariable("WT");
  spec->DesignFlags = ModelSpec::kDesignWeight | ModelSpec::kDesignStrata | ModelSpec::kDesignCluster;
  spec->OutputChannelNumber = static_cast<std::int16_t>(p.app->GetWebChannel());
  spec->Ready = 1;
  std::unique_ptr<qvBaseModel> direct = ModelFactory().CreateModelForSpec(std::move(spec), nullptr);
  ASSERT_NE(direct, nullptr);
  ASSERT_EQ(direct->Run(), 0);
  test::ExpectSameResultTables(run.GetResultTable(), direct->GetResultTable());
  // The page the viewer showed holds the engine's table, cell for cell as written.
  const fs::path shown = ShownPage(viewers.Log());
  ASSERT_TRUE(fs::exists(shown)) << viewers.Log();
  const std::vector<std::string> expected = RowsOfFirstTable(HtmlOf(direct->GetResultTable()));
  ASSERT_GT(expected.size(), 5u);
  EXPECT_NE(expected[0].find("<B>Regression</B>"), std::string::npos);
  EXPECT_NE(expected[1].find("Observations:      \t3000"), std::string::npos);
  EXPECT_NE(expected[1].find("Cluster Variable:  \tSchool (primary sampling unit)"), std::string::npos);
  EXPECT_EQ(RowsOfFirstTable(test::ReadAll(shown)), expected);
  EXPECT_TRUE(p.prompter.messages.empty());

  // Only the viewer stays on the screen for its picture.
  p.frame->hide();
  QElapsedTimer settle;
  settle.start();
  test::SpinUntil([&] { return settle.elapsed() > 1500; });
  test::SaveScreen(QRect(0, 0, 960, 720), "new-user-first-regression");
}

}  // namespace
}  // namespace qv
