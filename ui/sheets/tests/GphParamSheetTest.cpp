// The parameter sheet of a graphics procedure: its inner procedure's pages, then one page
// per graphic attribute of the graph.

#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/charts/GraphModelSpec.h"
#include "graphics/scene/GraphicAttributeSet.h"
#include "procedures/graphs/PvDensityPlot.h"
#include "ui/charts/GraphicAttributePage.h"
#include "ui/shell/HelpWindows.h"
#include "ui/sheets/PropSheetGphParamInput.h"
#include "tests/support/GuiTestSupport.h"
#include "ui/sheets/tests/SheetTestSupport.h"

namespace qv {
namespace {

using namespace test;

TEST(GphParamSheet, AddsTheAttributePagesAfterTheProceduresPages) {
  SheetBench bench;
  PvDensityPlot plot(std::make_unique<GraphModelSpec>(bench.db.get()));
  GraphModelSpec& spec = *plot.GetGraphSpec();
  auto launch = std::make_unique<ParamInputSpec>();
  plot.GetParamInputSpec(*launch);
  CPropSheetParamInput::Services services{bench.doc, bench.sink, bench.prompter, nullptr, bench.makers};
  auto* sheet = new CPropSheetGphParamInput(services, spec, std::move(launch));
  sheet->show();
  EXPECT_EQ(sheet->windowTitle().toStdString(), "Section Density Plot (PV) Inputs");
  ASSERT_EQ(sheet->AttributePageCount(), 4);
  ASSERT_EQ(sheet->PageCount(), 6);
  std::vector<std::string> titles;
  for (int i = 0; i < sheet->PageCount(); ++i) titles.push_back(sheet->Tabs()->tabText(i).toStdString());
  std::vector<std::string> attributes;
  spec.GetAttributes()->ForEach([&attributes](const GraphicAttribute& a) { attributes.push_back(a.GetLabel()); });
  EXPECT_EQ(titles[0], "Model Specification");
  EXPECT_EQ(titles[1], "Other Model Options");
  EXPECT_EQ(std::vector<std::string>(titles.begin() + 2, titles.end()), attributes);

  // On an attribute page the sheet's help is the attribute page's; back on the first
  // page it is the procedure's (the density plots' 3413).
  ASSERT_TRUE(sheet->SetActivePage(2));
  EXPECT_EQ(GetContextHelpId(sheet), 7010);
  // An edit on the page reaches the attribute as it is made; Cancel leaves it so.
  auto* page = dynamic_cast<GraphicAttributePage*>(sheet->Page(2));
  ASSERT_NE(page, nullptr);
  const int before = page->ThicknessSlider()->value();
  page->ThicknessSlider()->setValue(before == 30 ? 35 : 30);
  ASSERT_TRUE(sheet->SetActivePage(0));
  EXPECT_EQ(GetContextHelpId(sheet), 3413);
  const double width = page->ThicknessSlider()->value() / 5;
  sheet->CancelButton()->click();
  RunDeferredDeletes();
  bool found = false;
  spec.GetAttributes()->ForEach([&](const GraphicAttribute& a) {
    if (a.GetLabel() == titles[2]) {
      found = true;
      EXPECT_EQ(a.GetStyle()->GetLineWidth(), width);
    }
  });
  EXPECT_TRUE(found);
  EXPECT_EQ(bench.sink.removed.size(), 1u);
}

// The density plot's sheet as users see it, on its first attribute page.
TEST(GphParamSheetOnScreen, ShowsTheAttributePagesBesideTheProceduresPages) {
  if (!OnADisplay()) GTEST_SKIP() << "needs a display";
  SheetBench bench;
  PvDensityPlot plot(std::make_unique<GraphModelSpec>(bench.db.get()));
  auto launch = std::make_unique<ParamInputSpec>();
  plot.GetParamInputSpec(*launch);
  CPropSheetParamInput::Services services{bench.doc, bench.sink, bench.prompter, nullptr, bench.makers};
  // The sheet goes before the plot whose specification it shows.
  std::unique_ptr<CPropSheetGphParamInput> sheet(
      new CPropSheetGphParamInput(services, *plot.GetGraphSpec(), std::move(launch)));
  sheet->show();
  ASSERT_TRUE(sheet->SetActivePage(2));
  WaitUntilDrawn(*sheet);
  SaveScreen(sheet->frameGeometry(), "parameter-sheet-density-plot");
}

}  // namespace
}  // namespace qv
