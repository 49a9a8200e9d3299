// The axes against hand-worked values: the tick values, labels and positions of ranges
// negative, tiny, huge and empty; the scale's mapping and labels; the bands of a category
// axis; and what each axis draws.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/frame/AxisSpec.h"
#include "graphics/frame/CChartAxis.h"
#include "graphics/scene/GraphElement.h"
#include "graphics/scene/GraphElementSet.h"

namespace qv {
namespace {

constexpr double kPosition = 1e-9;

// A horizontal scale over [min, max] on the positions 0..100, with a title.
AxisSpec Scale(double min, double max) {
  AxisSpec spec;
  spec.SetWorldRange(min, max);
  spec.SetPositions(0.0, 100.0);
  spec.SetLongLabelCount(1);
  spec.SetLongLabel(0, "Score");
  return spec;
}

struct TickCase {
  const char* what;
  double min;
  double max;
  int ticks;
  int decimals;  // -1 automatic
  const char* format;
  std::vector<std::string> labels;
  std::vector<double> positions;
};

class ContinuousTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(ContinuousTicks, LabelsAndPositionsOfEveryTick) {
  const TickCase& c = GetParam();
  ContinuousChartAxis axis(0, Scale(c.min, c.max), false, c.min, c.max, c.ticks, CChartAxis::kNoGrid);
  axis.SetDecimals(c.decimals);
  EXPECT_EQ(axis.NewTickFormat(nullptr, nullptr), c.format);
  ASSERT_EQ(static_cast<int>(axis.GetTickCount()), static_cast<int>(c.labels.size()));
  for (int i = 0; i < static_cast<int>(c.labels.size()); ++i) {
    EXPECT_EQ(axis.GetTickLabel(0, i), c.labels[static_cast<std::size_t>(i)]) << "tick " << i;
    EXPECT_NEAR(axis.GetFirstTickPosition() + i * axis.GetTickSpacing(), c.positions[static_cast<std::size_t>(i)],
                kPosition)
        << "tick " << i;
  }
}

// Worked by hand from the rule: width from the end of larger magnitude, l the largest
// decimals the format values tickMin + k (max - min) / ticks ask for, m those of the range;
// decimals m when l < m, l + 1 when equal, l when larger.
INSTANTIATE_TEST_SUITE_P(
    Table, ContinuousTicks,
    ::testing::Values(
        // Values 0, 20, .. have no fraction: l = 1; m = DecimalsOf(100) = -1.
        TickCase{"percent", 0.0, 100.0, 5, -1, "%3.1f", {"0.0", "25.0", "50.0", "75.0", "100.0"},
                 {0.0, 25.0, 50.0, 75.0, 100.0}},
        // A negative end widens the format by one.
        TickCase{"symmetric", -1.0, 1.0, 5, -1, "%2.1f", {"-1.0", "-0.5", "0.0", "0.5", "1.0"},
                 {0.0, 25.0, 50.0, 75.0, 100.0}},
        TickCase{"forced whole", 0.0, 100.0, 5, 0, "%3.0f", {"0", "25", "50", "75", "100"},
                 {0.0, 25.0, 50.0, 75.0, 100.0}},
        TickCase{"all negative", -250.0, -50.0, 5, -1, "%4.1f", {"-250.0", "-200.0", "-150.0", "-100.0", "-50.0"},
                 {0.0, 25.0, 50.0, 75.0, 100.0}},
        // l = 1 from thirds, m = DecimalsOf(10) = 0.
        TickCase{"thirds", -3.0, 7.0, 3, -1, "%2.1f", {"-3.0", "2.0", "7.0"}, {0.0, 50.0, 100.0}},
        // Whole part 0: width 1, d = DecimalsOf(0.0007) = 4; l = 4 = m, so 5 decimals.
        TickCase{"tiny", 0.0003, 0.0007, 5, -1, "%1.5f", {"0.00030", "0.00040", "0.00050", "0.00060", "0.00070"},
                 {0.0, 25.0, 50.0, 75.0, 100.0}},
        // Width 7 from 2000000; m = -5, l = 1.
        TickCase{"huge", 0.0, 2e6, 5, -1, "%7.1f", {"0.0", "500000.0", "1000000.0", "1500000.0", "2000000.0"},
                 {0.0, 25.0, 50.0, 75.0, 100.0}},
        // Equal ends are widened by a tenth of the value on each side: 4.5 .. 5.5.
        TickCase{"equal", 5.0, 5.0, 5, -1, "%1.2f", {"4.50", "4.75", "5.00", "5.25", "5.50"},
                 {0.0, 25.0, 50.0, 75.0, 100.0}},
        // An empty range at 0 is widened to -1 .. 1.
        TickCase{"zero", 0.0, 0.0, 5, -1, "%2.1f", {"-1.0", "-0.5", "0.0", "0.5", "1.0"},
                 {0.0, 25.0, 50.0, 75.0, 100.0}},
        // One tick has no spacing: it counts as two, the ends.
        TickCase{"one tick", 0.0, 10.0, 1, -1, "%2.1f", {"0.0", "10.0"}, {0.0, 100.0}}),
    [](const ::testing::TestParamInfo<TickCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

TEST(AxisSpec, MapsAndUnmapsBetweenValuesAndPositions) {
  AxisSpec vertical;
  vertical.SetWorldRange(-2.0, 6.0);
  vertical.SetPositions(100.0, 0.0);  // minimum at the foot
  EXPECT_DOUBLE_EQ(vertical.Map(-2.0), 100.0);
  EXPECT_DOUBLE_EQ(vertical.Map(6.0), 0.0);
  EXPECT_DOUBLE_EQ(vertical.Map(0.0), 75.0);
  EXPECT_DOUBLE_EQ(vertical.Unmap(75.0), 0.0);
  EXPECT_DOUBLE_EQ(vertical.Unmap(-25.0), 8.0);  // beyond the plot
  // An empty world range would divide by zero; it is widened instead.
  AxisSpec flat;
  flat.SetWorldRange(3.0, 3.0);
  flat.SetPositions(0.0, 100.0);
  EXPECT_DOUBLE_EQ(flat.worldMin, 2.7);
  EXPECT_DOUBLE_EQ(flat.worldMax, 3.3);
  EXPECT_NEAR(flat.Map(3.0), 50.0, 1e-9);
}

TEST(AxisSpec, LabelGridsAndCutTexts) {
  AxisSpec spec;
  EXPECT_EQ(spec.categoryCount, 1);
  EXPECT_EQ(spec.levelCount, 0);
  EXPECT_EQ(spec.worldMin, AxisSpec::kUnset);
  EXPECT_EQ(spec.SetShortLabelGrid(3, 2), 1);
  EXPECT_EQ(spec.categoryCount, 3);
  EXPECT_EQ(spec.levelCount, 2);
  spec.SetShortLabel(4, "second level, second category");
  spec.SetShortLabel(6, "outside");  // 3 x 2 labels: ignored
  EXPECT_EQ(spec.GetShortLabel(4), "second level, second category");
  EXPECT_EQ(spec.GetShortLabel(6), "");
  spec.SetShortLabel(0, std::string(150, 'x'));
  EXPECT_EQ(spec.GetShortLabel(0).size(), 99u);
  spec.SetLongLabel(1, std::string(500, 'y'));
  EXPECT_EQ(spec.GetLongLabel(1).size(), 399u);
  // Characters, not bytes: a cut never splits one.
  spec.SetShortLabel(1, std::string(98, 'a') + "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(spec.GetShortLabel(1), std::string(98, 'a') + "\xC3\xA9");
  EXPECT_EQ(spec.SetShortLabelGrid(4, 0), 0);
  EXPECT_EQ(spec.categoryCount, 4);
  EXPECT_EQ(spec.levelCount, 0);
  const AxisSpec copy(spec);
  EXPECT_EQ(copy.GetLongLabel(1).size(), 399u);
}

AxisSpec Categories(int n) {
  AxisSpec spec;
  spec.kind = AxisSpec::kCategory;
  spec.SetWorldRange(0.0, 100.0);
  spec.SetPositions(0.0, 100.0);
  spec.SetShortLabelGrid(n, 1);
  for (int i = 0; i < n; ++i) spec.SetShortLabel(i, "C" + std::to_string(i));
  spec.SetLongLabel(0, "Region");
  return spec;
}

TEST(CategoryChartAxis, OneBandPerCategoryLabelledAtItsCentre) {
  CategoryChartAxis axis(0, Categories(4), false);
  EXPECT_EQ(axis.GetAxisKind(), AxisSpec::kCategory);
  EXPECT_EQ(axis.GetTickCount(), 4.0);
  EXPECT_EQ(axis.GetGridMode(), CChartAxis::kNoGrid);
  EXPECT_DOUBLE_EQ(axis.GetSpec().worldMax, 4.0);
  EXPECT_DOUBLE_EQ(axis.GetTickSpacing(), 25.0);
  const double centres[] = {12.5, 37.5, 62.5, 87.5};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(axis.GetFirstTickPosition() + i * axis.GetTickSpacing(), centres[i]);
    EXPECT_EQ(axis.GetTickLabel(0, i), "C" + std::to_string(i));
  }
  EXPECT_DOUBLE_EQ(axis.GetLabelSizeLimit(0.3), 22.5);
}

TEST(ChartAxis, LabelSizeLimitIsAShareOfTheLengthCappedByTheTickSpacing) {
  // Horizontal, 0..100 with 5 ticks: 30 from the length, capped at 2/3 of 25.
  ContinuousChartAxis x(0, Scale(0.0, 100.0), false, 0.0, 100.0, 5, 0);
  EXPECT_DOUBLE_EQ(x.GetLabelSizeLimit(0.3), 25.0 * 2.0 / 3.0);
  // The vertical axis is not capped.
  AxisSpec up = Scale(0.0, 100.0);
  up.SetPositions(100.0, 0.0);
  ContinuousChartAxis y(1, up, false, 0.0, 100.0, 5, 0);
  EXPECT_DOUBLE_EQ(y.GetLabelSizeLimit(0.3), 30.0);
  EXPECT_DOUBLE_EQ(y.GetTickSpacing(), -25.0);  // upwards
}

int CountPart(const GraphElementSet& set, std::string_view part) {
  int n = 0;
  for (int i = 0; i < set.GetCount(); ++i) n += set.At(i).GetPartName() == part ? 1 : 0;
  return n;
}

TEST(ChartAxis, HorizontalAxisDrawsItsLineTickLabelsUnderTheirTicksAndItsTitle) {
  ContinuousChartAxis axis(0, Scale(0.0, 100.0), false, 0.0, 100.0, 5, 0);
  GraphElementSet set;
  const WorldRect plot(0.0, 0.0, 100.0, 100.0);
  const double size = 10.0;
  axis.Draw(set, plot, size, 15);
  ASSERT_EQ(set.GetCount(), 1 + 5 + 1);
  // The line half a tick length (0.02 x 100 / 2) below the plot.
  const GraphElement& line = set.At(0);
  EXPECT_EQ(line.GetKind(), kLineElement);
  EXPECT_EQ(line.GetPartName(), "xAxis");
  EXPECT_DOUBLE_EQ(line.GetMinY(), 101.0);
  EXPECT_DOUBLE_EQ(line.GetMaxY(), 101.0);
  for (int i = 0; i < 5; ++i) {
    const GraphElement& label = set.At(1 + i);
    EXPECT_EQ(label.GetPartName(), "xAxis");
    EXPECT_DOUBLE_EQ(label.GetCentreX(), 25.0 * i);
    EXPECT_DOUBLE_EQ(label.GetWidth(), size);
    EXPECT_NEAR(label.GetMinY(), 101.0 + 2.0, 1e-12);  // one gap (0.2 x size) below the line
  }
  EXPECT_EQ(*set.At(1).GetText(), "0.0");
  const GraphElement& title = set.At(6);
  EXPECT_EQ(title.GetPartName(), "xAxisLabel");
  EXPECT_EQ(*title.GetText(), "Score");
  EXPECT_GT(title.GetMinY(), set.At(1).GetMaxY());  // below the labels
  EXPECT_DOUBLE_EQ(title.GetMinX(), 0.0);
  EXPECT_DOUBLE_EQ(title.GetMaxX(), 100.0);
}

TEST(ChartAxis, VerticalAxisPutsItsLabelsAndTitleLeftOfThePlot) {
  AxisSpec up = Scale(0.0, 100.0);
  up.SetPositions(100.0, 0.0);
  up.SetLongLabel(0, "Reading, Literacy");
  ContinuousChartAxis axis(1, up, false, 0.0, 100.0, 5, 0);
  GraphElementSet set;
  const WorldRect plot(0.0, 0.0, 100.0, 100.0);
  axis.Draw(set, plot, 10.0, 15);
  ASSERT_EQ(set.GetCount(), 7);
  EXPECT_EQ(set.At(0).GetPartName(), "yAxis");
  EXPECT_DOUBLE_EQ(set.At(0).GetMinX(), -1.0);
  double labelsLeft = 0.0;
  for (int i = 0; i < 5; ++i) {
    const GraphElement& label = set.At(1 + i);
    EXPECT_DOUBLE_EQ(label.GetCentreY(), 100.0 - 25.0 * i);
    EXPECT_LT(label.GetMaxX(), -1.0);
    labelsLeft = std::min(labelsLeft, label.GetMinX());
  }
  const GraphElement& title = set.At(6);
  EXPECT_EQ(title.GetPartName(), "yAxisLabel");
  EXPECT_LE(title.GetMaxX(), labelsLeft);
  // Wide enough for its longest word ("Literacy") at the label line height, on two lines.
  EXPECT_GE(title.GetWidth(), 8 * 0.55 * 3.34);
  EXPECT_NEAR(title.GetHeight(), 2 * 3.34, 1e-9);
  EXPECT_DOUBLE_EQ(title.GetCentreY(), 50.0);
}

TEST(ChartAxis, LevelsOfACategoryAxisTakeARowEachWithTheirNames) {
  AxisSpec spec;
  spec.kind = AxisSpec::kCategory;
  spec.SetWorldRange(0.0, 100.0);
  spec.SetPositions(0.0, 100.0);
  spec.SetShortLabelGrid(2, 2);
  for (int i = 0; i < 4; ++i) spec.SetShortLabel(i, "L" + std::to_string(i));
  spec.SetLongLabel(0, "Inner");
  spec.SetLongLabel(1, "Outer");
  CategoryChartAxis axis(0, spec, false);
  EXPECT_EQ(axis.GetTickLabel(1, 1), "L3");
  GraphElementSet set;
  axis.Draw(set, WorldRect(0.0, 0.0, 100.0, 100.0), 10.0, 15);
  EXPECT_EQ(CountPart(set, "xAxisVariableLabel"), 2);
  EXPECT_EQ(CountPart(set, "xAxis"), 1 + 4);
  // The second row starts one gap below the first.
  const GraphElement& first = set.At(2);   // level 0, category 0 (after its level name)
  const GraphElement& second = set.At(5);  // level 1, category 0
  EXPECT_EQ(*first.GetText(), "L0");
  EXPECT_EQ(*second.GetText(), "L2");
  EXPECT_NEAR(second.GetMinY() - first.GetMaxY(), 2.0, 1e-9);
}

TEST(ChartAxis, ADepthAxisDrawsNothing) {
  ContinuousChartAxis axis(2, Scale(0.0, 1.0), false, 0.0, 1.0, 5, 0);
  GraphElementSet set;
  axis.Draw(set, WorldRect(0.0, 0.0, 100.0, 100.0), 10.0, 15);
  EXPECT_EQ(set.GetCount(), 0);
  EXPECT_EQ(axis.GetKey().GetValue(), 2);
}

TEST(BoxPlotChartAxis, DrawsTheBoxAndMedianBetweenThePlotAndItsLine) {
  AxisSpec spec = Scale(0.0, 10.0);
  spec.kind = AxisSpec::kBoxPlot;
  spec.boxEndA = 6.0;
  spec.boxEndB = 2.0;
  spec.boxMedian = 5.0;
  const std::unique_ptr<CChartAxis> axis = MakeChartAxis(0, spec, false, 0.0, 10.0, 3, CChartAxis::kBoxPlotGrid);
  EXPECT_EQ(axis->GetAxisKind(), AxisSpec::kBoxPlot);
  GraphElementSet set;
  axis->DrawAxisLine(set, WorldRect(0.0, 0.0, 100.0, 100.0), "xAxis");
  ASSERT_EQ(set.GetCount(), 3);
  const GraphElement& box = set.At(1);
  EXPECT_EQ(box.GetPartName(), "axisBoxplotBox");
  EXPECT_EQ(box.GetKind(), kPolygonElement);
  EXPECT_DOUBLE_EQ(box.GetMinX(), 20.0);
  EXPECT_DOUBLE_EQ(box.GetMaxX(), 60.0);
  EXPECT_DOUBLE_EQ(box.GetMinY(), 100.0);
  EXPECT_DOUBLE_EQ(box.GetMaxY(), 101.0);
  EXPECT_EQ(set.At(2).GetPartName(), "axisBoxplotMedian");
  EXPECT_DOUBLE_EQ(set.At(2).GetMinX(), 50.0);
}

TEST(ChartAxis, CopiesKeepKindRangeAndSettings) {
  ContinuousChartAxis axis(1, Scale(0.0, 8.0), true, 0.0, 8.0, 5, CChartAxis::kTickGrid);
  axis.SetDecimals(2);
  axis.SetLabelSizeFactor(4.5);
  AxisSet set;
  ASSERT_EQ(set.Insert(std::make_unique<ContinuousChartAxis>(axis)), 1);
  EXPECT_EQ(set.Insert(std::make_unique<ContinuousChartAxis>(axis)), 0);  // index 1 is taken
  CChartAxis out;
  ASSERT_EQ(set.FindCopy(IntKey(1), out), 1);
  EXPECT_EQ(out.GetIndex(), 1);
  EXPECT_EQ(out.GetDecimals(), 2);
  EXPECT_EQ(out.GetLabelSizeFactor(), 4.5);
  EXPECT_EQ(out.GetGridMode(), CChartAxis::kTickGrid);
  EXPECT_TRUE(out.IsOffsetFromPlot());
  EXPECT_EQ(out.GetTickMax(), 8.0);
  EXPECT_EQ(out.GetSpecCopy().GetLongLabel(0), "Score");
  EXPECT_EQ(set.FindElement(IntKey(1))->GetTickLabel(0, 1), "2.00");
}

}  // namespace
}  // namespace qv
