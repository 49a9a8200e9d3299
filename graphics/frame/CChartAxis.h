#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "graphics/frame/AxisSpec.h"
#include "graphics/scene/AxisSet.h"
#include "graphics/scene/WorldRect.h"

namespace qv {

class GraphElementSet;

// The part names the axes draw with.
namespace axis_parts {
inline constexpr std::string_view kXAxis = "xAxis";
inline constexpr std::string_view kYAxis = "yAxis";
inline constexpr std::string_view kXAxisVariableLabel = "xAxisVariableLabel";
inline constexpr std::string_view kYAxisVariableLabel = "yAxisVariableLabel";
inline constexpr std::string_view kXAxisLabel = "xAxisLabel";
inline constexpr std::string_view kYAxisLabel = "yAxisLabel";
inline constexpr std::string_view kBoxplotBox = "axisBoxplotBox";
inline constexpr std::string_view kBoxplotMedian = "axisBoxplotMedian";
}  // namespace axis_parts

// One axis of a chart, on a copy of its scale: 0 is drawn as a horizontal axis below the
// plot, 1 as a vertical axis left of it, 2 (a depth axis) is kept but never drawn. The
// ticks run from tickMin to tickMax; the axis draws its line, its tick labels in one row
// (or column) per label level, the names of the levels when there are several, and its
// title, all sized from the chart's label size so that a chart keeps its proportions.
//
// This base is the plain axis; the charts build the three kinds below it.
class CChartAxis {
 public:
  static constexpr int kPlainAxis = 3;
  static constexpr double kDefaultLabelSizeFactor = 2.0;
  static constexpr double kTickLengthFraction = 0.02;
  // Grid modes.
  static constexpr int kNoGrid = 0;
  static constexpr int kBoxPlotGrid = 1;
  static constexpr int kTickGrid = 2;

  CChartAxis() = default;
  CChartAxis(int index, const AxisSpec& axisSpec, bool offsetFromPlot);
  CChartAxis(const CChartAxis&) = default;
  CChartAxis& operator=(const CChartAxis&) = default;
  virtual ~CChartAxis() = default;
  void Assign(const CChartAxis& other) { *this = other; }

  const IntKey& GetKey() const { return key_; }
  int GetIndex() const { return index_; }
  int GetAxisKind() const { return axisKind_; }
  void SetTickMax(double v) { tickMax_ = v; }
  void SetTickMin(double v) { tickMin_ = v; }
  double GetTickMax() const { return tickMax_; }
  double GetTickMin() const { return tickMin_; }
  double GetTickCount() const { return tickCount_; }
  AxisSpec GetSpecCopy() const { return axisSpec_; }
  const AxisSpec& GetSpec() const { return axisSpec_; }
  void SetLabelSizeFactor(double factor) { labelSizeFactor_ = factor; }
  double GetLabelSizeFactor() const { return labelSizeFactor_; }
  int GetDecimals() const { return decimals_; }
  bool IsOffsetFromPlot() const { return offsetFromPlot_; }

  // -1 chooses the decimals of the tick labels from the range.
  virtual void SetDecimals(int decimals) { decimals_ = decimals; }
  // The distance between two ticks in chart positions.
  virtual double GetTickSpacing() const;
  virtual int GetGridMode() const { return gridMode_; }
  virtual void SetGridMode(int mode) { gridMode_ = mode; }
  virtual double GetLabelGap(double size) const { return 0.2 * size; }
  // A fraction of the rectangle's mean side.
  virtual double GetTickLength(const WorldRect& rect) const;
  virtual double GetFirstTickPosition() const { return Map(tickMin_); }
  virtual void DrawAxisLine(GraphElementSet& elements, const WorldRect& rect, std::string_view part) const;
  virtual std::string GetLevelLabel(int level) const { return axisSpec_.GetLongLabel(level); }
  // The label of tick i: its value, printed with the tick format.
  virtual std::string GetTickLabel(int level, int i) const;
  virtual void DrawVertical(GraphElementSet& elements, const WorldRect& rect, double size, int charFactor) const;
  virtual void DrawHorizontal(GraphElementSet& elements, const WorldRect& rect, double size, int charFactor) const;
  virtual double GetMinPosition() const { return Map(tickMin_); }
  virtual double GetMaxPosition() const { return Map(tickMax_); }
  // The largest label size the axis allows: a fraction of its length, and for an axis
  // other than the vertical one at most two thirds of a tick spacing.
  virtual double GetLabelSizeLimit(double fraction) const;
  // Index 0 draws horizontally, index 1 vertically, any other index nothing.
  virtual void Draw(GraphElementSet& elements, const WorldRect& rect, double size, int charFactor) const;
  // Writes the tick-label format ("%3.1f") into the buffer; its length.
  virtual int WriteTickFormat(std::string& buffer) const;
  // The tick-label format with its width and number of decimals.
  virtual std::string NewTickFormat(int* width, int* decimals) const;

 protected:
  double Map(double value) const { return axisSpec_.Map(value); }
  AxisSpec& Spec() { return axisSpec_; }
  void SetKind(int kind) { axisKind_ = kind; }
  void SetTickRange(double minimum, double maximum, double count) {
    tickMin_ = minimum;
    tickMax_ = maximum;
    tickCount_ = count;
  }
  // The number of label rows (columns on a vertical axis): one per level when there
  // are two or more, else one.
  int RowCount() const { return axisSpec_.levelCount >= 2 ? axisSpec_.levelCount : 1; }
  // The number of labels along the axis.
  int LabelCount() const { return tickCount_ > 0.0 ? static_cast<int>(tickCount_) : 0; }

 private:
  AxisSpec axisSpec_;
  double labelSizeFactor_ = kDefaultLabelSizeFactor;
  int decimals_ = -1;
  int gridMode_ = kNoGrid;
  int axisKind_ = kPlainAxis;
  IntKey key_;
  int index_ = 0;
  double tickMax_ = 0.0;
  double tickMin_ = 0.0;
  double tickCount_ = 0.0;
  double tickLengthFraction_ = kTickLengthFraction;
  bool offsetFromPlot_ = false;
};

// An axis of numbers: ticks at equal steps from tickMin to tickMax, labelled with their
// values.
class ContinuousChartAxis : public CChartAxis {
 public:
  // The tick range [min, max] with `tickCount` ticks. An empty range is widened as an
  // axis scale's is (WidenRange), and fewer than two ticks count as two: one tick has no
  // spacing.
  ContinuousChartAxis(int index, const AxisSpec& axisSpec, bool offsetFromPlot, double min, double max,
                      double tickCount, int gridMode);
  void DrawAxisLine(GraphElementSet& elements, const WorldRect& rect, std::string_view part) const override;
};

// An axis of categories: one band per category, labelled from the scale's short labels,
// one row of labels per level.
class CategoryChartAxis : public CChartAxis {
 public:
  // The scale's world range and the tick range both become [0, categories]. A scale
  // without categories keeps one empty band.
  CategoryChartAxis(int index, const AxisSpec& axisSpec, bool offsetFromPlot);
  // The width of a band.
  double GetTickSpacing() const override;
  // The centre of the first band.
  double GetFirstTickPosition() const override;
  std::string GetTickLabel(int level, int i) const override;
  double GetLabelSizeLimit(double fraction) const override;
  void DrawAxisLine(GraphElementSet& elements, const WorldRect& rect, std::string_view part) const override;
};

// A continuous axis with a box plot of the data drawn along its line: the box between
// the scale's two box ends and a line at its median.
class BoxPlotChartAxis : public ContinuousChartAxis {
 public:
  BoxPlotChartAxis(int index, const AxisSpec& axisSpec, bool offsetFromPlot, double min, double max,
                   double tickCount, int gridMode);
  void DrawAxisLine(GraphElementSet& elements, const WorldRect& rect, std::string_view part) const override;
};

// The axes of one chart by index; the charts build the kind of each from its scale.
using AxisSet = TAxisSet<CChartAxis>;

// The axis of a scale's kind: continuous or box plot over [min, max] with the tick count
// and grid mode, or category (which takes its range from the scale).
std::unique_ptr<CChartAxis> MakeChartAxis(int index, const AxisSpec& axisSpec, bool offsetFromPlot, double min,
                                          double max, double tickCount, int gridMode);

}  // namespace qv
