#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "graphics/charts/CIrtPlotGraph.h"
#include "graphics/charts/GraphModelSpec.h"
#include "graphics/charts/PlotData.h"
#include "graphics/charts/PlotSeries.h"

namespace qv {
namespace {

PlotSeries Curve(double x0, double x1, int n, double slope, const char* y = "f(theta)") {
  PlotSeries s;
  s.Allocate(n, true, false, false);
  for (int i = 0; i < n; ++i) {
    const double x = x0 + i * (x1 - x0) / (n - 1);
    s.SetX(i, x);
    s.SetCurveValue(i, slope * x);
  }
  s.SetXLabel("Theta");
  s.SetYLabel(y);
  return s;
}

TEST(PlotSeries, AllocateCopyAndClearKeepOnlyTheChosenArrays) {
  PlotSeries s;
  s.Allocate(3, true, false, true);
  s.SetX(2, 1.5);
  s.SetCurveValue(2, 0.25);
  s.SetPointSE(1, 0.1);
  s.SetPointValue(1, 9.0);  // no point array: nothing stored
  s.SetX(3, 7.0);           // past the end: nothing stored
  s.SetXLabel("Theta");
  const PlotSeries copy(s);
  EXPECT_EQ(copy.GetCount(), 3);
  EXPECT_TRUE(copy.HasCurve());
  EXPECT_FALSE(copy.HasPoints());
  EXPECT_TRUE(copy.HasStandardErrors());
  EXPECT_EQ(copy.GetX(2), 1.5);
  EXPECT_EQ(copy.GetCurveValue(2), 0.25);
  EXPECT_EQ(copy.GetPointSE(1), 0.1);
  EXPECT_EQ(copy.GetPointValue(1), 0.0);
  EXPECT_EQ(copy.GetX(3), 0.0);
  EXPECT_EQ(copy.GetXLabel(), "Theta");
  s.Clear();
  EXPECT_EQ(s.GetCount(), 0);
  EXPECT_FALSE(s.HasCurve());
  EXPECT_EQ(s.GetX(0), 0.0);
  EXPECT_EQ(copy.GetX(2), 1.5);  // the copy owns its own arrays
}

TEST(PlotData, AddsIntoTheSlotsItWasGivenAndNoFurther) {
  PlotData data;
  ASSERT_TRUE(data.SetSeriesCapacity(2));
  PlotSeries s = Curve(0.0, 1.0, 2, 1.0);
  EXPECT_TRUE(data.AddSeries(s));
  s.Clear();
  EXPECT_TRUE(data.AddSeries(Curve(-1.0, 1.0, 3, 2.0)));
  EXPECT_FALSE(data.AddSeries(Curve(0.0, 1.0, 2, 1.0)));
  EXPECT_EQ(data.GetSeriesCount(), 2);
  EXPECT_EQ(data.GetSeries(0).GetCount(), 2);
  EXPECT_EQ(data.GetSeries(1).GetCurveValue(2), 2.0);
  EXPECT_EQ(data.GetSeries(5).GetCount(), 0);
}

TEST(IrtPlotGraph, BuildsOneCurvePerSeriesOnAxesSpanningEverySeries) {
  auto data = std::make_unique<PlotData>();
  data->SetSeriesCapacity(3);
  data->AddSeries(Curve(-2.0, 1.0, 4, 1.0));   // values -2 .. 1
  data->AddSeries(Curve(-1.0, 3.0, 5, 0.5));   // values -0.5 .. 1.5
  PlotSeries points;                           // points with errors, no curve
  points.Allocate(2, false, true, true);
  points.SetX(0, 0.0);
  points.SetX(1, 0.5);
  points.SetPointValue(0, 2.0);
  points.SetPointSE(0, 0.5);                   // drawn: widens to 2.5
  points.SetPointValue(1, -3.0);
  points.SetPointSE(1, 1.0);                   // at the limit: not drawn, still widens to -4
  data->AddSeries(points);
  CIrtPlotGraph graph(std::make_unique<GraphModelSpec>(nullptr));
  graph.SetPlotData(std::move(data));
  ASSERT_EQ(graph.Run(), 0);
  EXPECT_EQ(graph.GetRunState(), 1);
  EXPECT_DOUBLE_EQ(graph.GetValueMin(), -4.0);
  EXPECT_DOUBLE_EQ(graph.GetValueMax(), 2.5);
  EXPECT_DOUBLE_EQ(graph.GetXMin(), -2.0);
  EXPECT_DOUBLE_EQ(graph.GetXMax(), 3.0);
  std::unique_ptr<GraphFigure[]> figure = graph.TakeFigure();
  ASSERT_NE(figure, nullptr);
  EXPECT_EQ(graph.TakeFigure(), nullptr);
  EXPECT_EQ(figure[0].GetCaption(), "Figure");
  ASSERT_EQ(figure[0].GetCurveCount(), 2);
  EXPECT_EQ(figure[0].GetCurve(1).GetCount(), 5);
  EXPECT_EQ(figure[0].AbilityAxis().title, "Theta");
  EXPECT_EQ(figure[0].ValueAxis().title, "f(theta)");
  EXPECT_DOUBLE_EQ(figure[0].ValueAxis().minimum, -4.0 - 0.65);
  EXPECT_DOUBLE_EQ(figure[0].ValueAxis().maximum, 2.5 + 0.65);
  figure[0].SetCaption("Dependent Variable: T, S");
  EXPECT_EQ(figure[0].GetCaption(), "Dependent Variable: T, S");
  // Redrawn from the same data: a new figure, handed out.
  std::unique_ptr<GraphFigure[]> again = graph.RebuildFigure();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[0].GetCurveCount(), 2);
  EXPECT_EQ(again[0].GetCaption(), "Figure");
}

TEST(IrtPlotGraph, FlatCurvesGetAUnitValueRangeAndNoDataFailsTheRun) {
  auto data = std::make_unique<PlotData>();
  data->SetSeriesCapacity(1);
  data->AddSeries(Curve(0.0, 1.0, 3, 0.0));
  CIrtPlotGraph graph(std::make_unique<GraphModelSpec>(nullptr));
  graph.SetPlotData(std::move(data));
  ASSERT_EQ(graph.Run(), 0);
  EXPECT_DOUBLE_EQ(graph.GetValueMin(), 0.0);
  EXPECT_DOUBLE_EQ(graph.GetValueMax(), 1.0);

  CIrtPlotGraph empty(std::make_unique<GraphModelSpec>(nullptr));
  EXPECT_NE(empty.Run(), 0);
  EXPECT_TRUE(empty.IsFailed());
  EXPECT_EQ(empty.GetRunState(), 1);
}

}  // namespace
}  // namespace qv
