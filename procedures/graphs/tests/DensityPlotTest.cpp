#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ParamInputSpec.h"
#include "graphics/frame/AxisSpec.h"
#include "graphics/scene/GraphElement.h"
#include "graphics/scene/GraphElementSet.h"
#include "graphics/scene/GraphPartSet.h"
#include "graphics/scene/GraphicAttributeSet.h"
#include "procedures/graphs/DescriptiveGraphicsModel.h"
#include "procedures/graphs/MmlDensityPlot.h"
#include "procedures/graphs/PvDensityPlot.h"
#include "procedures/graphs/tests/DensityPlotFixture.h"
#include "procedures/mml/MmlTableSepVarModel.h"

namespace qv {
namespace {

using namespace test;
namespace texts = density_plot_texts;

// --- What a plot starts with ------------------------------------------------------------

TEST(SectionDensityPlot, DefinesItsAttributesOptionsAndCommand) {
  auto db = MakePvDatabase();
  PvDensityPlot plot(MakePvGraphSpec(*db, {kPvFirst, kPvFirst + 1}, {kPvG}));
  GraphModelSpec& spec = *plot.GetGraphSpec();
  EXPECT_EQ(plot.GetOutputKind(), 1);
  EXPECT_EQ(plot.GetPointCount(), 100);

  struct Attribute {
    const char* name;
    const char* label;
    bool line, fill, text;
    ArgbColor fillColor, lineColor;
    int drawLine;
    double width;
  };
  GraphicAttributeSet& attributes = *spec.GetAttributes();
  EXPECT_EQ(attributes.GetCount(), 4);
  for (const Attribute& a : {Attribute{"axisAndBackground", "Axes and Background", true, true, true, 0xFF000000u,
                                       0xFFFFFFFFu, 1, 2.0},
                             Attribute{"startBox", "Bottom Section Box", false, true, false, 0xFF464646u, 0xFFFFFFFFu,
                                       0, 1.0},
                             Attribute{"endBox", "Top Section Box", false, true, false, 0xFFF5F5F5u, 0xFFFFFFFFu, 0,
                                       1.0},
                             Attribute{"gridLine", "Grid Lines", true, false, false, 0xFFF5F5F5u, 0xFF969696u, 1,
                                       1.0}}) {
    SCOPED_TRACE(a.name);
    const GraphicAttribute* found = attributes.FindElement(GraphKey(a.name));
    ASSERT_NE(found, nullptr);
    ASSERT_NE(found->GetStyle(), nullptr);
    EXPECT_EQ(found->GetLabel(), a.label);
    EXPECT_EQ(found->HasLine(), a.line);
    EXPECT_EQ(found->HasFill(), a.fill);
    EXPECT_EQ(found->HasText(), a.text);
    const GraphStyle& s = *found->GetStyle();
    EXPECT_EQ(s.GetFillColor(), a.fillColor);
    EXPECT_EQ(s.GetLineColor(), a.lineColor);
    EXPECT_EQ(s.GetDrawLine(), a.drawLine);
    EXPECT_EQ(s.GetLineWidth(), a.width);
    // Taken over from the first row.
    EXPECT_EQ(s.GetTextColor(), 0xFFFFFFFFu);
    EXPECT_EQ(s.GetFontFamily(), "Times New Roman");
    EXPECT_EQ(s.GetFill(), 1);
  }

  struct Option {
    int index;
    const char* description;
    const char* text;
  };
  ASSERT_EQ(spec.GetOptionCount(), 11);
  for (const Option& o : {Option{0, "Number of Sections", "10"}, Option{1, "Number of Quadrature Points", "100"},
                          Option{2, "Set Continuous Axis", "y-Axis"},
                          Option{3, "Number of Ticks on Continuous Axis", "5"},
                          Option{4, "Specify Axis Minimum and Maximum Values", "Automatic"},
                          Option{7, "Specify decimal precision on Continuous Axis", "Automatic"},
                          Option{8, "Decimal precision on Continuous Axis (Ignored if Automatic Chosen)", "0"},
                          Option{9, "Set Grid Lines", "Boxplot Lines"},
                          Option{10, "Set y-axis Label Size", "Medium"}}) {
    EXPECT_EQ(spec.GetOptionDescriptions()[static_cast<std::size_t>(o.index)], o.description);
    EXPECT_EQ(spec.GetOption(o.index).GetText(), o.text) << o.index;
  }
  EXPECT_EQ(spec.GetOption(5).GetReal(), 0.0);
  EXPECT_EQ(spec.GetOption(6).GetReal(), 100.0);
  // The ranges hold the values the user types.
  spec.GetOption(0).SetInt(1);
  EXPECT_EQ(spec.GetOption(0).GetInt(), 2);
  spec.GetOption(1).SetInt(500);
  EXPECT_EQ(spec.GetOption(1).GetInt(), 100);

  ASSERT_EQ(plot.FirstCommand(), 0);
  int id = 0;
  std::string text;
  ASSERT_EQ(plot.NextCommand(id, text), 0);
  EXPECT_EQ(id, 722);
  EXPECT_EQ(text, "Change graphic attributes and redisplay");
}

// The inner procedure fills the sheet's launch record, and the plot's names and type
// code replace the ones it wrote.
TEST(SectionDensityPlot, TheSheetMakesTheInnerProcedureUnderThePlotsNames) {
  auto db = MakePvDatabase();
  struct Case {
    bool plausibleValues;
    int typeCode;
    const char* longName;
    const char* shortName;
    std::uint32_t dependentWord;
  };
  for (const Case& c : {Case{true, 30, "Section Density Plot (PV)", "SectDens (PV)", 269},
                        Case{false, 29, "Section Density Plot", "SectDens", 139}}) {
    PvDensityPlot plot(MakePvGraphSpec(*db, {kPvFirst}, {}));
    plot.SetPlausibleValues(c.plausibleValues);
    ParamInputSpec launch;
    plot.GetParamInputSpec(launch);
    ASSERT_NE(plot.GetDescriptiveModel(), nullptr);
    EXPECT_EQ(plot.GetDescriptiveModel()->IsPlausibleValues(), c.plausibleValues);
    EXPECT_EQ(launch.DependentList, c.dependentWord);
    const GraphModelSpec& spec = *plot.GetGraphSpec();
    EXPECT_EQ(spec.TypeCode, c.typeCode);
    EXPECT_EQ(spec.GetLongName(), c.longName);
    EXPECT_EQ(spec.GetShortName(), c.shortName);
  }
  MmlDensityPlot mml(std::make_unique<GraphModelSpec>(db.get()));
  ParamInputSpec launch;
  mml.GetParamInputSpec(launch);
  EXPECT_NE(mml.GetMmlModel(), nullptr);
  EXPECT_EQ(mml.GetGraphSpec()->TypeCode, 31);
  EXPECT_EQ(mml.GetGraphSpec()->GetLongName(), "Section Density Plot (MML)");
  EXPECT_EQ(mml.GetGraphSpec()->GetShortName(), "SectDens (MML)");
}

// --- Plausible values and ordinary variables against R ---------------------------------

TEST(PvDensityPlot, BinsThePlausibleValuesOfEachGroupAsR) {
  auto db = MakePvDatabase();
  PvDensityPlot plot(MakePvGraphSpec(*db, {kPvFirst, kPvFirst + 1, kPvFirst + 2, kPvFirst + 3, kPvFirst + 4}, {kPvG}));
  SetPoints(plot, 20);
  ASSERT_EQ(plot.Run(), 0) << StatusOf(plot);
  EXPECT_FALSE(plot.IsFailed());
  EXPECT_EQ(plot.GetGraphSpec()->TypeCode, 30);
  EXPECT_EQ(plot.GetPlausibleValueCount(), 5);
  const DensityReference ref = LoadDensityReference("pv_by_g.txt");
  EXPECT_EQ(plot.GetGridMinimum(), ref.first[0]);
  QV_EXPECT_NEAR(plot.GetGridRange(), ref.first[1], tol::kExact);
  ExpectDensities(plot, ref.density, kDensity);
  for (int k = 0; k < 3; ++k) QV_EXPECT_NEAR(plot.GetQuantile(k), ref.quartiles[static_cast<std::size_t>(k)], kDensity);
}

TEST(PvDensityPlot, BinsAnOrdinaryVariableAsR) {
  auto db = MakePvDatabase();
  PvDensityPlot plot(MakePvGraphSpec(*db, {kPvX1}, {kPvH}));
  plot.SetPlausibleValues(false);
  SetPoints(plot, 20);
  ASSERT_EQ(plot.Run(), 0) << StatusOf(plot);
  EXPECT_EQ(plot.GetGraphSpec()->TypeCode, 29);
  EXPECT_EQ(plot.GetGraphSpec()->GetShortName(), "SectDens");
  const DensityReference ref = LoadDensityReference("x1_by_h.txt");
  ExpectDensities(plot, ref.density, kDensity);
  for (int k = 0; k < 3; ++k) QV_EXPECT_NEAR(plot.GetQuantile(k), ref.quartiles[static_cast<std::size_t>(k)], kDensity);
}

TEST(PvDensityPlot, BinsEveryValueAndHoldsTheLastOneInTheLastBin) {
  struct Case {
    double v;
    int bin;
  };
  // min 2, range 8, 5 bins of width 1.6.
  for (const Case& c : {Case{2.0, 0}, Case{3.59, 0}, Case{3.6, 1}, Case{9.99, 4}, Case{10.0, 4}, Case{1.0, 0},
                        Case{11.0, 4}}) {
    EXPECT_EQ(PvDensityPlot::BinOf(c.v, 2.0, 8.0, 5), c.bin) << c.v;
  }
}

// One record, or all values alike: the grid has no width, and is widened by a tenth of
// the value each way, so that the values bin and the axis has an extent.
TEST(PvDensityPlot, WidensAGridOfEqualValues) {
  for (const std::vector<std::vector<double>>& rows :
       {std::vector<std::vector<double>>{{7.5, 1.0}}, std::vector<std::vector<double>>{{7.5, 1.0}, {7.5, 2.0}}}) {
    auto db = MakeValueDatabase({"Y", "G"}, rows);
    auto spec = std::make_unique<GraphModelSpec>(db.get());
    spec->ModelVariables.Add(0);
    spec->DependentCount = 1;
    PvDensityPlot plot(std::move(spec));
    plot.SetPlausibleValues(false);
    SetPoints(plot, 5);
    ASSERT_EQ(plot.Run(), 0) << StatusOf(plot);
    EXPECT_EQ(plot.GetGridMinimum(), 6.75);
    EXPECT_EQ(plot.GetGridRange(), 1.5);
    EXPECT_LT(plot.GetPointValue(0), plot.GetPointValue(4));
    EXPECT_EQ(plot.GetDensity(0, 2), 1.0);
    EXPECT_EQ(plot.GetQuantile(1), plot.GetPointValue(2));
    EXPECT_GT(plot.GetFigure()->GetElements()->GetCount(), 0);
  }
}

// The sheet asks for at least one plotted variable; a specification without one has
// nothing to bin and fails rather than draw an empty grid.
TEST(PvDensityPlot, FailsWithoutAPlottedVariable) {
  auto db = MakePvDatabase();
  PvDensityPlot plot(MakePvGraphSpec(*db, {}, {kPvG}));
  EXPECT_EQ(plot.Run(), 2);
  EXPECT_TRUE(plot.IsFailed());
  EXPECT_EQ(StatusOf(plot), "There are no valid observations!");
  EXPECT_EQ(plot.GetFigure()->GetElements()->GetCount(), 0);
}

// --- The kernels ------------------------------------------------------------------------

TEST(SectionDensityPlot, NormalPosteriorsOnTheGridAsR) {
  const auto records = ReadReferenceTable(TestDataPath("procedures/density-plots/normal_records.txt"));
  const DensityReference ref = LoadDensityReference("normal_density.txt");
  const int n = 25;
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = ref.first[0] + i * ref.first[1] / (n - 1);
  std::vector<std::vector<double>> rows(3, std::vector<double>(n, 0.0));
  std::vector<double> weight(3, 0.0);
  for (const auto& r : records) {
    const auto g = static_cast<std::size_t>(r[0]);
    ASSERT_TRUE(CSectionDensityPlot::AddNormalOnGrid(x.data(), n, r[2], std::sqrt(r[3]), r[1], rows[g].data()));
    weight[g] += r[1];
  }
  for (std::size_t g = 0; g < 3; ++g) {
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(testing::Message() << "group " << g << ", point " << i);
      QV_EXPECT_NEAR(rows[g][static_cast<std::size_t>(i)] / weight[g], ref.density[g][static_cast<std::size_t>(i)],
                     kDensity);
    }
  }
}

TEST(SectionDensityPlot, ARecordWithoutMassOnTheGridAddsNothing) {
  const double x[3] = {-1.0, 0.0, 1.0};
  double row[3] = {0.0, 0.0, 0.0};
  EXPECT_FALSE(CSectionDensityPlot::AddNormalOnGrid(x, 3, 0.0, 0.0, 1.0, row));
  EXPECT_FALSE(CSectionDensityPlot::AddNormalOnGrid(x, 3, DBL_MAX, 1.0, 1.0, row));
  EXPECT_FALSE(CSectionDensityPlot::AddNormalOnGrid(x, 3, 0.0, NAN, 1.0, row));
  const double none[3] = {-INFINITY, -INFINITY, -INFINITY};
  EXPECT_FALSE(CSectionDensityPlot::AddLogDensityOnGrid(none, 3, 1.0, row));
  EXPECT_EQ(row[0] + row[1] + row[2], 0.0);
  // Far beyond the grid the mass goes to the nearest point rather than being lost.
  EXPECT_TRUE(CSectionDensityPlot::AddNormalOnGrid(x, 3, 60.0, 1.0, 2.0, row));
  EXPECT_EQ(row[2], 2.0);
}

// --- MML posteriors against R ----------------------------------------------------------

const Grid kLeftGrid{33, -4.0, 8.0, 1, 1.0, 10.0, 100.0};

TEST(MmlDensityPlot, PosteriorsFromGivenGroupPriorsAsR) {
  auto db = LoadSmallComposite();
  const DensityReference ref = LoadDensityReference("mml_left_by_grp.txt");
  MmlDensityPlot plot(MakeSubtestGraphSpec(*db, {kLeftGrid}, {"GRP"}));
  SetPoints(plot, 33);
  // The inner run marks the records and tallies the groups; its estimates are then
  // replaced by R's.
  ASSERT_EQ(plot.Run(), 0) << StatusOf(plot);
  Matrix means(2, 1), variances(2, 1);
  for (int g = 0; g < 2; ++g) {
    means.At(g, 0) = ref.first[static_cast<std::size_t>(g)];
    variances.At(g, 0) = ref.first[static_cast<std::size_t>(2 + g)] * ref.first[static_cast<std::size_t>(2 + g)];
  }
  ASSERT_EQ(plot.AccumulatePosteriors(means, variances), 0);
  ExpectDensities(plot, ref.density, kDensity);
}

TEST(MmlDensityPlot, RunEstimatesTheGroupsAndDrawsTheirPosteriorsAsR) {
  auto db = LoadSmallComposite();
  const DensityReference ref = LoadDensityReference("mml_left_by_grp.txt");
  MmlDensityPlot plot(MakeSubtestGraphSpec(*db, {kLeftGrid}, {"GRP"}));
  SetPoints(plot, 33);
  ASSERT_EQ(plot.Run(), 0) << StatusOf(plot);
  EXPECT_EQ(plot.GetGraphSpec()->TypeCode, 31);
  MmlTableSepVarModel* mml = plot.GetMmlModel();
  ASSERT_NE(mml, nullptr);
  // The estimates agree with R's optimum as far as both optimisations settle; the
  // densities follow them.
  constexpr Tolerance kSettled{1e-6, 1e-8};
  for (int g = 0; g < 2; ++g) {
    QV_EXPECT_NEAR(mml->GetCellMean(g), ref.first[static_cast<std::size_t>(g)], kSettled);
    QV_EXPECT_NEAR(mml->GetCellSigma(g), ref.first[static_cast<std::size_t>(2 + g)], kSettled);
  }
  ExpectDensities(plot, ref.density, kSettled);
  for (int k = 0; k < 3; ++k) QV_EXPECT_NEAR(plot.GetQuantile(k), ref.quartiles[static_cast<std::size_t>(k)], kSettled);
  // Reported on the subtest's scale: 10 x + 100.
  EXPECT_EQ(plot.GetPointValue(0), 60.0);
  EXPECT_EQ(plot.GetPointValue(32), 140.0);
}

// --- Levels, sections and boxes, worked by hand ------------------------------------------

// One group, no weight, five bins of width 2 over 0 .. 10: counts 4, 1, 4, 0, 3 of 12.
std::unique_ptr<PvDensityPlot> TwoModePlot(CEADDatabase& db, int sections, bool valuesOnY = true) {
  auto spec = std::make_unique<GraphModelSpec>(&db);
  spec->ModelVariables.Add(0);
  spec->DependentCount = 1;
  auto plot = std::make_unique<PvDensityPlot>(std::move(spec));
  plot->SetPlausibleValues(false);
  SetPoints(*plot, 5);
  plot->GetGraphSpec()->GetOption(texts::kSectionsOption).SetInt(sections);
  plot->GetGraphSpec()->GetOption(texts::kContinuousAxisOption).SetInt(valuesOnY ? 1 : 0);
  return plot;
}

std::unique_ptr<CEADDatabase> TwoModeData() {
  return MakeValueDatabase({"Y"}, {{0.0}, {0.5}, {1.0}, {1.5}, {2.5}, {4.1}, {4.2}, {5.0}, {5.5}, {8.5}, {9.0}, {10.0}});
}

std::vector<const GraphElement*> SectionBoxes(CSectionDensityPlot& plot, int k) {
  std::vector<const GraphElement*> boxes;
  const GraphElementSet& elements = *plot.GetFigure()->GetElements();
  const std::string part = "sectionDensityBox" + std::to_string(k);
  for (int i = 0; i < elements.GetCount(); ++i) {
    if (elements.At(i).GetPartName() == part) boxes.push_back(&elements.At(i));
  }
  return boxes;
}

TEST(SectionDensityPlot, CutsTheDensitiesAtEquallySpacedLevels) {
  auto db = TwoModeData();
  auto plot = TwoModePlot(*db, 2);
  ASSERT_EQ(plot->Run(), 0) << StatusOf(*plot);
  const std::vector<double> expected = {4.0 / 12, 1.0 / 12, 4.0 / 12, 0.0, 3.0 / 12};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(plot->GetDensity(0, i), expected[static_cast<std::size_t>(i)]);
  double lo = 1.0, hi = 0.0;
  plot->GetDensityRange(lo, hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 4.0 / 12);
  EXPECT_EQ(plot->GetLevelStep(2), (4.0 / 12) / 3);
  // Both levels (1/9 and 2/9) cut the two modes and the last point apart.
  for (int k = 0; k < 2; ++k) {
    const std::vector<std::pair<int, int>> runs = {{0, 0}, {2, 2}, {4, 4}};
    EXPECT_EQ(plot->SectionRuns(0, k, 2), runs) << k;
  }
  // With ten sections (levels k + 1 elevenths of 1/3) the lower levels hold more points
  // than the higher ones, and the highest is still below the largest density.
  auto wide = TwoModePlot(*db, 10);
  ASSERT_EQ(wide->Run(), 0);
  using Runs = std::vector<std::pair<int, int>>;
  EXPECT_EQ(wide->SectionRuns(0, 1, 10), (Runs{{0, 2}, {4, 4}}));
  EXPECT_EQ(wide->SectionRuns(0, 2, 10), (Runs{{0, 0}, {2, 2}, {4, 4}}));
  EXPECT_EQ(wide->SectionRuns(0, 8, 10), (Runs{{0, 0}, {2, 2}}));
  EXPECT_EQ(wide->SectionRuns(0, 9, 10), (Runs{{0, 0}, {2, 2}}));
}

TEST(SectionDensityPlot, DrawsEachRunOfASectionAsOneBoxShiftedAcrossTheGroup) {
  auto db = TwoModeData();
  auto plot = TwoModePlot(*db, 2);
  ASSERT_EQ(plot->Run(), 0) << StatusOf(*plot);
  // Values 0 .. 12.5 (one step beyond the last point) on positions 100 .. 0; the group
  // 0 .. 25 on 0 .. 25. Margin 1.25, step f = 7.5, boxes 15 wide.
  struct Box {
    double x1, x2, y1, y2;
  };
  const std::vector<Box> section0 = {{8.75, 23.75, 100.0, 100.0},  // a single inner point: no extent
                                     {8.75, 23.75, 60.0, 60.0},
                                     {8.75, 23.75, 20.0, 0.0}};    // reaches the last point: one step on
  const std::vector<Box> section1 = {{1.25, 16.25, 100.0, 100.0}, {1.25, 16.25, 60.0, 60.0}, {1.25, 16.25, 20.0, 0.0}};
  for (int k = 0; k < 2; ++k) {
    const std::vector<const GraphElement*> boxes = SectionBoxes(*plot, k);
    const std::vector<Box>& expected = k == 0 ? section0 : section1;
    ASSERT_EQ(boxes.size(), expected.size()) << k;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      SCOPED_TRACE(testing::Message() << "section " << k << ", box " << b);
      EXPECT_EQ(boxes[b]->GetKind(), kPolygonElement);
      ASSERT_EQ(boxes[b]->GetPointCount(), 4);
      EXPECT_NEAR(boxes[b]->GetMinX(), expected[b].x1, 1e-12);
      EXPECT_NEAR(boxes[b]->GetMaxX(), expected[b].x2, 1e-12);
      EXPECT_NEAR(boxes[b]->GetMaxY(), expected[b].y1, 1e-12);
      EXPECT_NEAR(boxes[b]->GetMinY(), expected[b].y2, 1e-12);
    }
  }
  // With the values along x the boxes turn: values 0 .. 100 left to right, the group
  // from 25 at the bottom to 0.
  auto across = TwoModePlot(*db, 2, false);
  ASSERT_EQ(across->Run(), 0);
  const std::vector<const GraphElement*> boxes = SectionBoxes(*across, 0);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NEAR(boxes[2]->GetMinX(), 80.0, 1e-12);
  EXPECT_NEAR(boxes[2]->GetMaxX(), 100.0, 1e-12);
  EXPECT_NEAR(boxes[2]->GetMinY(), 25.0 - (1.25 + 15.0), 1e-12);
  EXPECT_NEAR(boxes[2]->GetMaxY(), 25.0 - 1.25, 1e-12);
}

TEST(SectionDensityPlot, ColoursTheSectionsFromTheBottomToTheTopBox) {
  auto db = TwoModeData();
  auto plot = TwoModePlot(*db, 2);
  ASSERT_EQ(plot->Run(), 0);
  GraphPartSet& parts = *plot->GetFigure()->GetParts();
  ASSERT_NE(parts.FindPart("sectionDensityBox0"), nullptr);
  EXPECT_EQ(parts.FindPart("sectionDensityBox0")->GetStyle()->GetFillColor(), 0xFF464646u);
  EXPECT_EQ(parts.FindPart("sectionDensityBox1")->GetStyle()->GetFillColor(), 0xFFF5F5F5u);
  EXPECT_EQ(parts.FindPart("sectionDensityBox1")->GetStyle()->GetDrawLine(), 0);

  // Ten sections: 0x46 + k (0xF5 - 0x46) / 9, truncated; k = 4 gives 0x46 + 77.33.
  auto ten = TwoModePlot(*db, 10);
  GraphicAttribute* start = ten->GetGraphSpec()->GetAttributes()->FindElement(GraphKey("startBox"));
  start->GetStyle()->SetFillColor(0xFF0000FFu);
  ASSERT_EQ(ten->Run(), 0);
  const GraphStyle& s4 = *ten->GetFigure()->GetParts()->FindPart("sectionDensityBox4")->GetStyle();
  // red 0 -> 0xF5: 4 x 245 / 9 = 108.9; blue 0xFF -> 0xF5: 255 - 4 x 10 / 9 = 250.6.
  EXPECT_EQ(s4.GetFillColor(), 0xFF000000u | (108u << 16) | (108u << 8) | 250u);
  EXPECT_EQ(s4.GetFill(), 1);
}

// The group axis is 25 units a group, labelled level by level from the last
// classification variable outwards; the value axis carries the pooled quartiles.
TEST(SectionDensityPlot, LabelsItsAxesByTheClassificationAndTheQuartiles) {
  auto db = MakePvDatabase();
  PvDensityPlot plot(MakePvGraphSpec(*db, {kPvFirst, kPvFirst + 1}, {kPvG, kPvH}));
  SetPoints(plot, 20);
  ASSERT_EQ(plot.Run(), 0) << StatusOf(plot);
  const int groups = plot.GetGroupCount();
  const AxisSpec across = plot.MakeGroupAxisSpec(true);
  EXPECT_EQ(across.kind, AxisSpec::kCategory);
  EXPECT_EQ(across.worldMax, 25.0 * groups);
  EXPECT_EQ(across.positionAtMax, 25.0 * groups);
  EXPECT_EQ(across.categoryCount, groups);
  EXPECT_EQ(across.levelCount, 2);
  EXPECT_EQ(across.GetLongLabel(0), "H");
  EXPECT_EQ(across.GetLongLabel(1), "Grade");
  // The groups in ascending (G, H) order: the first is G = 1 ("low") with H = 0.
  EXPECT_EQ(across.GetShortLabel(0 * groups + 0), db->FormatValue(kPvH, 0.0));
  EXPECT_EQ(across.GetShortLabel(1 * groups + 0), "low");
  EXPECT_EQ(across.GetShortLabel(1 * groups + groups - 1), "high");

  const AxisSpec values = plot.MakeValueAxisSpec(true);
  EXPECT_EQ(values.kind, AxisSpec::kBoxPlot);
  EXPECT_EQ(values.worldMin, plot.GetPointValue(0));
  EXPECT_EQ(values.worldMax, plot.GetPointValue(20));
  EXPECT_EQ(values.positionAtMin, 100.0);
  EXPECT_EQ(values.boxEndB, plot.GetQuantile(0));
  EXPECT_EQ(values.boxMedian, plot.GetQuantile(1));
  EXPECT_EQ(values.boxEndA, plot.GetQuantile(2));
  EXPECT_EQ(values.GetLongLabel(0), "2 PVs. Sample Label: Reading score");

  // One group without classification: 25 units, no labels.
  auto ydb = TwoModeData();
  auto one = TwoModePlot(*ydb, 2);
  ASSERT_EQ(one->Run(), 0);
  const AxisSpec single = one->MakeGroupAxisSpec(true);
  EXPECT_EQ(single.worldMax, 25.0);
  EXPECT_EQ(single.levelCount, 0);
  EXPECT_EQ(one->MakeValueAxisSpec(true).GetLongLabel(0), "Y");
}

// A redraw reads the attributes and options again but estimates nothing.
TEST(SectionDensityPlot, RedrawsFromWhatTheRunKept) {
  auto db = TwoModeData();
  auto plot = TwoModePlot(*db, 2);
  ASSERT_EQ(plot->Run(), 0);
  const int drawn = plot->GetFigure()->GetElements()->GetCount();
  plot->GetGraphSpec()->GetAttributes()->FindElement(GraphKey("endBox"))->GetStyle()->SetFillColor(0xFF00FF00u);
  plot->GetGraphSpec()->GetOption(texts::kPointsOption).SetInt(50);
  std::unique_ptr<GraphFigure[]> figure = plot->RebuildFigure();
  ASSERT_NE(figure, nullptr);
  EXPECT_EQ(figure[0].GetElements()->GetCount(), drawn);
  EXPECT_EQ(figure[0].GetParts()->FindPart("sectionDensityBox1")->GetStyle()->GetFillColor(), 0xFF00FF00u);
  EXPECT_EQ(plot->GetPointCount(), 5);
}

}  // namespace
}  // namespace qv
