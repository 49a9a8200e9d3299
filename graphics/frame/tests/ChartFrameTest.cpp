// The frame and the legend: the parts they define (the first style of a name wins), the
// layout around the plot square, the grid, the title above and the footnote below
// everything, axes that grow to cover data beyond them, and legend columns.

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "graphics/frame/AxisSpec.h"
#include "graphics/frame/CChartAxis.h"
#include "graphics/frame/ChartFrame.h"
#include "graphics/frame/Legend.h"
#include "graphics/scene/GraphElement.h"
#include "graphics/scene/GraphElementSet.h"
#include "graphics/scene/GraphPartSet.h"
#include "graphics/scene/GraphicAttributeSet.h"

namespace qv {
namespace {

AxisSpec Scale(double min, double max, bool vertical, const char* title) {
  AxisSpec spec;
  spec.SetWorldRange(min, max);
  if (vertical) {
    spec.SetPositions(100.0, 0.0);
  } else {
    spec.SetPositions(0.0, 100.0);
  }
  spec.SetLongLabelCount(1);
  spec.SetLongLabel(0, title);
  return spec;
}

// A chart of one square of data on two continuous axes, 0..10 by 0..10 with 5 ticks.
struct Chart {
  GraphElementSet elements;
  GraphPartSet parts;
  GraphicAttributeSet attributes;
  AxisSet axes;
  Legend legend;

  explicit Chart(int xGrid = CChartAxis::kNoGrid) {
    axes.Insert(std::make_unique<ContinuousChartAxis>(0, Scale(0.0, 10.0, false, "Theta"), false, 0.0, 10.0, 5,
                                                      xGrid));
    axes.Insert(
        std::make_unique<ContinuousChartAxis>(1, Scale(0.0, 10.0, true, "Density"), false, 0.0, 10.0, 5, 0));
    auto square = std::make_unique<PolygonElement>(4, "data");
    square->SetPoint(0, 10.0, 10.0);
    square->SetPoint(1, 90.0, 10.0);
    square->SetPoint(2, 90.0, 90.0);
    square->SetPoint(3, 10.0, 90.0);
    elements.Add(std::move(square));
  }
  ChartFrame Frame() { return ChartFrame(&elements, &parts, &axes, &attributes, &legend); }
};

int CountPart(const GraphElementSet& set, std::string_view part) {
  int n = 0;
  for (int i = 0; i < set.GetCount(); ++i) n += set.At(i).GetPartName() == part ? 1 : 0;
  return n;
}

const GraphElement* FindPart(const GraphElementSet& set, std::string_view part) {
  for (int i = 0; i < set.GetCount(); ++i) {
    if (set.At(i).GetPartName() == part) return &set.At(i);
  }
  return nullptr;
}

TEST(ChartFrame, DefinesTheFramePartsFromTheAxisAttribute) {
  Chart chart;
  GraphicAttribute axis;
  axis.SetName("axisAndBackground");
  GraphStyle a;
  a.SetLineColor(0xFF112233u);
  a.SetTextColor(0xFF445566u);
  a.SetFillColor(0xFFFFEEDDu);
  a.SetLineWidth(2.7);
  a.SetDashLength(3.9);
  a.SetDashed(1);
  a.SetDrawLine(1);
  a.SetFontFamily("Courier");
  a.SetFontStyle(1);
  axis.SetStyle(a);
  chart.attributes.Insert(axis);
  GraphicAttribute grid;
  grid.SetName("gridLine");
  GraphStyle g;
  g.SetLineColor(0xFF969696u);
  g.SetLineWidth(1.0);
  g.SetDrawLine(1);
  grid.SetStyle(g);
  chart.attributes.Insert(grid);
  chart.Frame().Draw();

  const GraphStyle* x = chart.parts.FindPart("xAxis")->GetStyle();
  EXPECT_EQ(x->GetLineColor(), 0xFF112233u);
  EXPECT_EQ(x->GetTextColor(), 0xFF445566u);
  EXPECT_EQ(x->GetLineWidth(), 2.0);  // truncated
  EXPECT_EQ(x->GetDashLength(), 3.0);
  EXPECT_EQ(x->GetFontFamily(), "Courier");
  EXPECT_EQ(x->GetFillColor(), 0xFFFFFFFFu);
  EXPECT_EQ(x->GetHorizontalAlignment(), 1);
  EXPECT_EQ(chart.parts.FindPart("yAxis")->GetStyle()->GetHorizontalAlignment(), 2);
  const GraphStyle* legendText = chart.parts.FindPart("legendText")->GetStyle();
  EXPECT_EQ(legendText->GetHorizontalAlignment(), 0);
  EXPECT_EQ(legendText->GetVerticalAlignment(), 0);
  const GraphStyle* gridLine = chart.parts.FindPart("gridLine")->GetStyle();
  EXPECT_EQ(gridLine->GetLineColor(), 0xFF969696u);
  EXPECT_EQ(gridLine->GetLineWidth(), 1.0);
  EXPECT_EQ(gridLine->GetDashed(), 0);
  EXPECT_EQ(gridLine->GetFontFamily(), "Courier");  // on top of the axis style
  const GraphStyle* background = chart.parts.FindPart("background")->GetStyle();
  EXPECT_EQ(background->GetFillColor(), 0xFFFFEEDDu);
  EXPECT_EQ(background->GetFill(), 1);
  EXPECT_EQ(background->GetDrawLine(), 0);
  const GraphStyle* title = chart.parts.FindPart("title")->GetStyle();
  EXPECT_EQ(title->GetTextColor(), 0xFF445566u);
  EXPECT_EQ(title->GetFontStyle(), 1);
  EXPECT_EQ(chart.parts.FindPart("footnote")->GetStyle()->GetHorizontalAlignment(), 0);
  const GraphStyle* box = chart.parts.FindPart("axisBoxplotBox")->GetStyle();
  EXPECT_EQ(box->GetFillColor(), 0xFF969696u);
  EXPECT_EQ(box->GetFill(), 1);
  EXPECT_EQ(box->GetDrawLine(), 0);
  EXPECT_EQ(chart.parts.FindPart("axisBoxplotMedian")->GetStyle()->GetLineWidth(), 2.0);
}

TEST(ChartFrame, TheFirstStyleOfANameWins) {
  Chart chart;
  GraphStyle red;
  red.SetLineColor(0xFFFF0000u);
  chart.parts.Insert(GraphPart("xAxis", red));
  chart.Frame().Draw();
  EXPECT_EQ(chart.parts.FindPart("xAxis")->GetStyle()->GetLineColor(), 0xFFFF0000u);
  // A second chart drawn into the same figure keeps the first one's parts.
  const int parts = chart.parts.GetCount();
  chart.Frame().Draw();
  EXPECT_EQ(chart.parts.GetCount(), parts);
}

TEST(ChartFrame, WithoutTitleOrFootnoteDrawsNeither) {
  Chart chart;
  chart.Frame().Draw();
  EXPECT_EQ(FindPart(chart.elements, "title"), nullptr);
  EXPECT_EQ(FindPart(chart.elements, "footnote"), nullptr);
}

TEST(ChartFrame, TitleAboveEverythingFootnoteBelow) {
  Chart chart;
  ChartFrame frame = chart.Frame();
  frame.SetTitle("Means of reading by region");
  frame.SetFootnote("Standard errors by Taylor series");
  frame.Draw();
  const GraphElement* title = FindPart(chart.elements, "title");
  const GraphElement* footnote = FindPart(chart.elements, "footnote");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(footnote, nullptr);
  EXPECT_EQ(*title->GetText(), "Means of reading by region");
  for (int i = 0; i < chart.elements.GetCount(); ++i) {
    const GraphElement& e = chart.elements.At(i);
    if (&e != title) EXPECT_GT(e.GetMinY(), title->GetMaxY()) << e.GetPartName();
    if (&e != footnote && &e != title) EXPECT_LT(e.GetMaxY(), footnote->GetMinY()) << e.GetPartName();
  }
}

TEST(ChartFrame, LaysThePlotOutAroundTheAxesWithABaseUnitOfRoom) {
  Chart chart;
  ChartFrame frame = chart.Frame();
  frame.Draw();
  // The data spans 10..90: base unit 0.025 x 80 = 2; the top and the right get one.
  const WorldRect& plot = frame.GetPlotRect();
  EXPECT_DOUBLE_EQ(plot.x1, 0.0);
  EXPECT_DOUBLE_EQ(plot.x2, 102.0);
  EXPECT_DOUBLE_EQ(plot.y1, -2.0);
  EXPECT_DOUBLE_EQ(plot.y2, 100.0);
  // The label size: the smaller of 0.3 x 100 (vertical) and 2/3 of 25 (horizontal).
  EXPECT_DOUBLE_EQ(frame.GetLabelSize(), 25.0 * 2.0 / 3.0);
}

TEST(ChartFrame, DataBeyondTheAxesMakesThemGrow) {
  Chart chart;
  auto bar = std::make_unique<LineElement>(2, "data");
  bar->SetPoint(0, 50.0, -20.0);  // above the top of the vertical axis: value 12
  bar->SetPoint(1, 120.0, 50.0);  // right of the horizontal one: value 12
  chart.elements.Add(std::move(bar));
  chart.Frame().Draw();
  const CChartAxis* x = chart.axes.FindElement(IntKey(0));
  const CChartAxis* y = chart.axes.FindElement(IntKey(1));
  EXPECT_DOUBLE_EQ(x->GetTickMax(), 12.0);
  EXPECT_DOUBLE_EQ(y->GetTickMax(), 12.0);
  EXPECT_DOUBLE_EQ(x->GetTickMin(), 0.0);
  // The labels follow the range: the last tick reads 12.
  EXPECT_EQ(x->GetTickLabel(0, 4), "12.0");
  bool found = false;
  for (int i = 0; i < chart.elements.GetCount(); ++i) {
    const GraphElement& e = chart.elements.At(i);
    if (e.GetPartName() == "xAxis" && e.GetText() != nullptr && *e.GetText() == "12.0") {
      found = true;
      EXPECT_NEAR(e.GetCentreX(), 120.0, 1e-9);
    }
  }
  EXPECT_TRUE(found);
}

TEST(ChartFrame, TickGridLinesGoBehindEverythingFromTheSecondTickOn) {
  Chart chart(CChartAxis::kTickGrid);
  ChartFrame frame = chart.Frame();
  frame.Draw();
  ASSERT_EQ(CountPart(chart.elements, "gridLine"), 4);
  // Drawn first: the first four places of the drawing order.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(chart.elements.At(i).GetPartName(), "gridLine");
  const WorldRect& plot = frame.GetPlotRect();
  double last = -1.0;
  for (int i = 0; i < 4; ++i) {
    const GraphElement& line = chart.elements.At(i);
    EXPECT_GT(line.GetMinX(), 0.0);  // none at the first tick
    EXPECT_DOUBLE_EQ(line.GetMinY(), plot.y1);
    last = std::max(last, line.GetMaxX());
  }
  EXPECT_DOUBLE_EQ(last, 100.0);  // the last at the far edge of the axis
}

TEST(ChartFrame, BoxPlotGridLinesStandAtTheBoxStatistics) {
  Chart chart;
  AxisSpec spec = Scale(0.0, 10.0, false, "Score");
  spec.kind = AxisSpec::kBoxPlot;
  spec.boxEndA = 2.0;
  spec.boxEndB = 8.0;
  spec.boxMedian = 4.0;
  AxisSet axes;
  axes.Insert(MakeChartAxis(0, spec, false, 0.0, 10.0, 5, CChartAxis::kBoxPlotGrid));
  ChartFrame frame(&chart.elements, &chart.parts, &axes, nullptr, nullptr);
  frame.Draw();
  ASSERT_EQ(CountPart(chart.elements, "gridLine"), 3);
  EXPECT_DOUBLE_EQ(chart.elements.At(0).GetMinX(), 40.0);  // the median, added last, drawn first
  EXPECT_EQ(CountPart(chart.elements, "axisBoxplotBox"), 1);
}

std::unique_ptr<GraphElement> Swatch(int k) {
  auto square = std::make_unique<PolygonElement>(4, "barPlotBox" + std::to_string(k));
  square->SetPoint(0, 0.0, 0.0);
  square->SetPoint(1, 0.0, 1.0);
  square->SetPoint(2, 1.0, 1.0);
  square->SetPoint(3, 1.0, 0.0);
  return square;
}

TEST(Legend, HeadingEntriesJoinWithASeparatorLine) {
  Legend legend;
  EXPECT_FALSE(legend.IsVisible());
  legend.AddEntry("Sex");
  legend.AddEntry("Region");
  EXPECT_EQ(legend.GetHeading(), "Sex\n-------\nRegion");
  EXPECT_EQ(legend.GetEntryCount(), 2);
  legend.AllocateLabels(2);
  legend.SetLabel(1, std::string(120, 'z'));
  EXPECT_EQ(legend.GetLabel(1).size(), 99u);
  EXPECT_EQ(legend.GetLabel(2), "");
  legend.AddSymbol(1, Swatch(1));
  EXPECT_EQ(legend.GetSymbol(1)->GetId(), 1);
  EXPECT_EQ(legend.GetSymbol(0), nullptr);
}

TEST(Legend, StandsRightOfTheChartWithASymbolBesideEachLabel) {
  Chart chart;
  chart.legend.AddEntry("Sex");
  chart.legend.AllocateLabels(2);
  chart.legend.SetLabel(0, "Girls");
  chart.legend.SetLabel(1, "Boys");
  chart.legend.AddSymbol(0, Swatch(0));
  chart.legend.AddSymbol(1, Swatch(1));
  chart.legend.SetVisible(true);
  ChartFrame frame = chart.Frame();
  frame.Draw();
  const double size = frame.GetLabelSize();
  const double g = 0.334 * size;
  const GraphElement* heading = FindPart(chart.elements, "legendLabel");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(*heading->GetText(), "Sex");
  EXPECT_GT(heading->GetMinX(), frame.GetPlotRect().x2);
  const GraphElement* box0 = FindPart(chart.elements, "barPlotBox0");
  const GraphElement* box1 = FindPart(chart.elements, "barPlotBox1");
  ASSERT_NE(box0, nullptr);
  ASSERT_NE(box1, nullptr);
  // Scaled to the side g and stacked below the heading.
  EXPECT_NEAR(box0->GetWidth(), g, 1e-9);
  EXPECT_NEAR(box0->GetHeight(), g, 1e-9);
  EXPECT_NEAR(box0->GetMinX(), heading->GetMinX(), 1e-9);
  EXPECT_GT(box0->GetMinY(), heading->GetMaxY());
  EXPECT_GT(box1->GetMinY(), box0->GetMaxY());
  EXPECT_EQ(CountPart(chart.elements, "legendText"), 2);
  // The legend's own symbols stay with it.
  EXPECT_EQ(chart.legend.GetSymbolCount(), 2);
}

TEST(Legend, ManyLabelsContinueInFurtherColumns) {
  Chart chart;
  const int n = 40;
  chart.legend.AllocateLabels(n);
  for (int i = 0; i < n; ++i) {
    chart.legend.SetLabel(i, "Group " + std::to_string(i));
    chart.legend.AddSymbol(i, Swatch(i));
  }
  chart.legend.SetVisible(true);
  const WorldRect before = chart.elements.GetBounds(false);
  chart.Frame().Draw();
  double firstLeft = 1e9;
  double lastLeft = -1e9;
  for (int i = 0; i < chart.elements.GetCount(); ++i) {
    const GraphElement& e = chart.elements.At(i);
    if (e.GetPartName().rfind("barPlotBox", 0) == 0) {
      firstLeft = std::min(firstLeft, e.GetMinX());
      lastLeft = std::max(lastLeft, e.GetMinX());
    }
  }
  EXPECT_GT(lastLeft, firstLeft);  // more than one column
  (void)before;
}

TEST(Legend, AnInvisibleLegendIsNotDrawn) {
  Chart chart;
  chart.legend.AllocateLabels(1);
  chart.legend.SetLabel(0, "Only");
  chart.Frame().Draw();
  EXPECT_EQ(CountPart(chart.elements, "legendText"), 0);
}

}  // namespace
}  // namespace qv
