#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/StatModel.h"
#include "estimation/run/WeightedQuantiles.h"
#include "graphics/charts/GphModel.h"
#include "graphics/frame/AxisSpec.h"
#include "graphics/frame/CChartAxis.h"
#include "procedures/graphs/SharedSpecProcedure.h"

namespace qv {

class CEADDatabase;
class ParamInputSpec;
class Varcoder;

// Names, texts, attributes and options of the section density plots, kept byte for byte.
namespace density_plot_texts {
inline constexpr std::string_view kLongName = "Section Density Plot";
inline constexpr std::string_view kShortName = "SectDens";
inline constexpr std::string_view kCalculating = "Calculating data for graph";
inline constexpr std::string_view kOutOfMemory = "Out of memory";
inline constexpr int kChangeAttributesCommand = 722;
inline constexpr std::string_view kChangeAttributes = "Change graphic attributes and redisplay";

inline constexpr std::string_view kAxisAndBackground = "axisAndBackground";
inline constexpr std::string_view kAxisAndBackgroundLabel = "Axes and Background";
inline constexpr std::string_view kAxisAndBackgroundHelp =
    "To change the background color, adjust the fill color.  To change the axis line, adjust the line thickness, "
    "dash density, and line color.  To change the text, choose a font and text color.";
inline constexpr std::string_view kStartBox = "startBox";
inline constexpr std::string_view kStartBoxLabel = "Bottom Section Box";
inline constexpr std::string_view kStartBoxHelp =
    "This is the fill color of the lowest box in the section density graph.  The color of the middle sections will "
    "gradually change from this color to that specified in the Top Section Box tab.";
inline constexpr std::string_view kEndBox = "endBox";
inline constexpr std::string_view kEndBoxLabel = "Top Section Box";
inline constexpr std::string_view kEndBoxHelp =
    "This is the fill color of the highest box in the section density graph.  The color of the middle sections will "
    "gradually change from this color to that specified in the Bottom Section Box tab.";
inline constexpr std::string_view kGridLine = "gridLine";
inline constexpr std::string_view kGridLineLabel = "Grid Lines";
inline constexpr std::string_view kGridLineHelp =
    "This is the line color of the plot grid lines.  This attribute is only used if the grid line option is set to "
    "Boxplot Lines or Axis Label Lines.";
inline constexpr std::string_view kFontFamily = "Times New Roman";
inline constexpr char kSectionPart[] = "sectionDensityBox%d";  // int

inline constexpr int kOptionCount = 11;
inline constexpr int kSectionsOption = 0;
inline constexpr int kPointsOption = 1;
inline constexpr int kContinuousAxisOption = 2;
inline constexpr int kTicksOption = 3;
inline constexpr int kRangeChoiceOption = 4;
inline constexpr int kMinimumOption = 5;
inline constexpr int kMaximumOption = 6;
inline constexpr int kDecimalsChoiceOption = 7;
inline constexpr int kDecimalsOption = 8;
inline constexpr int kGridOption = 9;
inline constexpr int kLabelSizeOption = 10;
inline constexpr std::string_view kSectionsText = "Number of Sections";
inline constexpr std::string_view kPointsText = "Number of Quadrature Points";
inline constexpr std::string_view kContinuousAxisText = "Set Continuous Axis";
inline constexpr std::string_view kTicksText = "Number of Ticks on Continuous Axis";
inline constexpr std::string_view kRangeChoiceText = "Specify Axis Minimum and Maximum Values";
inline constexpr std::string_view kMinimumText = "Minimum Value on Continuous Axis (Ignored if Automatic Chosen)";
inline constexpr std::string_view kMaximumText = "Maximum Value on Continuous Axis (Ignored if Automatic Chosen)";
inline constexpr std::string_view kDecimalsChoiceText = "Specify decimal precision on Continuous Axis";
inline constexpr std::string_view kDecimalsText = "Decimal precision on Continuous Axis (Ignored if Automatic Chosen)";
inline constexpr std::string_view kGridText = "Set Grid Lines";
inline constexpr std::string_view kLabelSizeText = "Set y-axis Label Size";
inline constexpr std::string_view kXAxis = "x-Axis";
inline constexpr std::string_view kYAxis = "y-Axis";
inline constexpr std::string_view kManual = "Manual";
inline constexpr std::string_view kAutomatic = "Automatic";
inline constexpr std::string_view kNoGridLines = "No Grid Lines";
inline constexpr std::string_view kAxisLabelLines = "Axis Label Lines";
inline constexpr std::string_view kBoxplotLines = "Boxplot Lines";
inline constexpr std::string_view kTiny = "Tiny";
inline constexpr std::string_view kSmall = "Small";
inline constexpr std::string_view kLarge = "Large";
inline constexpr std::string_view kHuge = "Huge";
inline constexpr std::string_view kMedium = "Medium";

inline constexpr char kSubtestTitle[] = "%s, %s";                // test, subtest
inline constexpr std::string_view kCompositePrefix = "Composite: ";
inline constexpr std::string_view kCompositeSeparator = ", ";
inline constexpr char kPvTitle[] = "%d PVs. Sample Label: %s";  // int, text
}  // namespace density_plot_texts

// The section density plot: for every group of the sample (every combination of the
// classification variables' values) the distribution of a latent ability or of a
// continuous variable, estimated on an equally spaced grid of n points, cut at S equally
// spaced density levels; each level's stretches of the grid where the group's density
// exceeds it are drawn as boxes, side by side for the groups, the lowest level widest.
// The value axis carries a boxplot of the pooled distribution.
//
// The variants supply the distribution (MmlDensityPlot, CompositeMmlDensityPlot,
// PvDensityPlot); each runs an inner statistics procedure on the plot's own
// specification and status block, which marks the valid records, estimates what the plot
// needs and tallies the groups. The density table, the levels and the quantiles stay with
// the plot, so a redraw after the user changed the look (or an option other than the
// number of points) does not estimate again.
class CSectionDensityPlot : public GphModel {
 public:
  // The probabilities of the boxplot: lower quartile, median, upper quartile.
  static constexpr double kQuartiles[3] = {0.25, 0.5, 0.75};
  // A plot this many units of the group axis wide per group; the value axis spans 100.
  static constexpr double kGroupWidth = 25.0;

  CSectionDensityPlot(std::unique_ptr<GraphModelSpec> spec, RunStatusBlock* status = nullptr);
  ~CSectionDensityPlot() override;

  std::int16_t Run() override;
  std::int16_t DrawFigure() override { return DrawPlot(); }
  // Makes the inner procedure and lets it describe its pages of the parameter sheet; 0.
  int GetParamInputSpec(ParamInputSpec& launch);

  // --- What a run leaves ---------------------------------------------------------------
  int GetPointCount() const { return points_; }
  int GetGroupCount() const { return groups_; }
  // density(g, i), the share of group g's weight at grid point i; 0 outside the table.
  double GetDensity(int g, int i) const;
  const std::vector<double>& GetDensityTable() const { return density_; }
  double GetGridMinimum() const { return gridMinimum_; }
  double GetGridRange() const { return gridRange_; }
  // Grid point i: minimum + i x range / (n - 1) (i = n is one step beyond the last).
  double GetGridValue(int i) const;
  // Grid point i on the reporting scale of the variant.
  virtual double GetPointValue(int i) const = 0;
  // Quantile k (of kQuartiles) of the pooled distribution over the point values.
  double GetQuantile(int k) const;
  // The smaller of 0 and the smallest density, the larger of 0 and the largest.
  void GetDensityRange(double& lo, double& hi) const {
    lo = densityLo_;
    hi = densityHi_;
  }
  // (hi - lo) / (S + 1) for S sections.
  double GetLevelStep(int sections) const;
  // Per grid point: whether density(g, i) lies above level k of S sections.
  std::vector<bool> SectionMask(int g, int k, int sections) const;
  // The maximal runs of consecutive points of section k of group g, in grid order, as
  // (first point, last point).
  std::vector<std::pair<int, int>> SectionRuns(int g, int k, int sections) const;
  StatModel* GetInnerModel() { return inner_.get(); }
  // The value scale from the first point to one step beyond the last, with the pooled
  // quartiles as its box plot and the variant's title; the group scale, kGroupWidth
  // units a group, labelled by the classification variables' values.
  AxisSpec MakeValueAxisSpec(bool valuesOnY);
  AxisSpec MakeGroupAxisSpec(bool valuesOnY);
  // The title of the value axis.
  virtual std::string GetValueAxisTitle() = 0;

  // --- Densities, for the variants and for checking them ------------------------------
  // Adds a record of weight w whose distribution over the grid x(0..n-1) is normal with
  // mean m and standard deviation s, normalised to sum 1 over the grid, into `row`: row(i)
  // += w p(i) / sum p. False, adding nothing, when the record carries no mass on the
  // grid (s not positive, m or s missing, or every p(i) underflows).
  static bool AddNormalOnGrid(const double* x, int n, double m, double s, double w, double* row);
  // The same for a density known by its logarithm up to a constant: row(i) += w p(i) /
  // sum p with p(i) = exp(logP(i)). False when no point has a finite logarithm.
  static bool AddLogDensityOnGrid(const double* logP, int n, double w, double* row);

 protected:
  // The inner procedure; the variants make it in CreateInnerModel.
  SharedSpecProcedure<StatModel> inner_;
  // The group tally the densities are kept by (the inner procedure's, not owned).
  Varcoder* groupTally_ = nullptr;
  double gridMinimum_ = 0.0;
  double gridRange_ = 0.0;
  int points_ = 100;

  virtual void DefineAttributesAndOptions();
  // Reads the number of points (and the grid, where the specification gives it).
  virtual void PrepareGrid();
  virtual int GetClassificationCount() const = 0;
  // The dataset index of classification variable c.
  virtual int GetClassificationVariable(int c) const = 0;
  // The label of classification variable c's value in group g.
  virtual std::string GetCategoryLabel(int c, int g);
  // The display name of classification variable c.
  virtual std::string GetClassificationName(int c);
  // Fills the density table; 0, or the failure the run ends with.
  virtual std::int16_t ComputeDensities() = 0;
  void ComputeQuantiles(const double* probabilities, int count);
  virtual void CreateInnerModel() = 0;
  virtual void TakeGroupTally() = 0;
  // The whole figure: the section boxes, their styles, the axes and the frame around
  // them. Also the redraw after a change of the look.
  virtual std::int16_t DrawPlot();
  // Every run of points of every section of every group as one box.
  void DrawSectionBoxes(const AxisSpec& values, const AxisSpec& groups, bool valuesOnY, int sections);
  // The axes from the two scales and the options: the horizontal axis 0, the vertical 1.
  std::unique_ptr<AxisSet> BuildAxisSet(const AxisSpec& horizontal, const AxisSpec& vertical);

  // The variants' common start of a density table: groups x n zeros. False, with "Out of
  // memory" as the aborting status, when it cannot be had.
  bool AllocateDensityTable(int groups);
  double* DensityRow(int g) { return density_.data() + static_cast<std::size_t>(g) * static_cast<std::size_t>(points_); }
  // Divides each row by its group's total weight.
  void DivideByGroupWeights();
  // The group of a key of the classification values (0 without classification).
  int FindGroup(const double* key) const;
  // The database of the plot's specification (null without one).
  CEADDatabase* Database();

 private:
  void ComputeDensityRange();
  void DefineSectionStyles(int sections);

  std::vector<double> density_;
  int groups_ = 0;
  double densityLo_ = 0.0;
  double densityHi_ = 0.0;
  std::unique_ptr<Varcoder> pointTally_;
  CWeightedQuantiles quantiles_;
  double quantileValues_[3] = {0.0, 0.0, 0.0};
};

}  // namespace qv
