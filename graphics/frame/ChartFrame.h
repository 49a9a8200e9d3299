#pragma once

#include <string>
#include <string_view>

#include "graphics/frame/CChartAxis.h"
#include "graphics/scene/WorldRect.h"

namespace qv {

class GraphElementSet;
class GraphPartSet;
class GraphicAttributeSet;
class Legend;

// The part names the frame defines and draws with, besides the axes' and the legend's.
namespace frame_parts {
inline constexpr std::string_view kAxisAndBackground = "axisAndBackground";
inline constexpr std::string_view kGridLine = "gridLine";
inline constexpr std::string_view kZAxis = "zAxis";
inline constexpr std::string_view kZAxisLabel = "zAxisLabel";
inline constexpr std::string_view kBackground = "background";
inline constexpr std::string_view kTitle = "title";
inline constexpr std::string_view kFootnote = "footnote";
}  // namespace frame_parts

// Completes a chart whose data elements are in place on the plot square of its axes: it
// defines the parts that style the axes, the background, the title and the footnote from
// the chart's graphic attributes (a part already in the figure keeps its style), lays out
// the plot rectangle (the axes grow to cover data that reaches beyond them), draws the
// grid behind everything, the axes with their labels and titles, the legend to the
// right, the footnote below and the title above everything. Every text box and gap
// derives from one label size per chart, so a chart keeps its proportions whatever its
// data.
class ChartFrame {
 public:
  static constexpr int kCharFactor = 15;
  static constexpr double kLabelFraction = 0.3;

  // Nothing is owned: the figure's sets, the chart's axes and legend (the legend may be
  // null) and the specification's attributes (null: the parts take the plain styles).
  ChartFrame(GraphElementSet* elements, GraphPartSet* parts, AxisSet* axes, GraphicAttributeSet* attributes,
             Legend* legend);
  ChartFrame(const ChartFrame&) = delete;
  ChartFrame& operator=(const ChartFrame&) = delete;
  virtual ~ChartFrame() = default;

  // An empty title or footnote is not drawn.
  void SetTitle(std::string_view text) { title_ = text; }
  void SetFootnote(std::string_view text) { footnote_ = text; }

  // The whole frame, once.
  virtual void Draw();
  // The grid lines of axes 0 and 1 by their grid modes, behind every other element.
  virtual void DrawGridLines();

  // After Draw: the plot rectangle the axes were drawn around, and the label size.
  const WorldRect& GetPlotRect() const { return plotRect_; }
  double GetLabelSize() const { return labelSize_; }

 private:
  void DefineParts();
  void LayOut();
  CChartAxis* Axis(int index) const;

  int charFactor_ = kCharFactor;
  std::string title_;
  std::string footnote_;
  double labelFraction_ = kLabelFraction;
  WorldRect plotRect_;
  double baseUnit_ = 0.0;
  double labelSize_ = -1.0;
  AxisSet* axes_;
  GraphPartSet* parts_;
  GraphElementSet* elements_;
  GraphicAttributeSet* attributes_;
  Legend* legend_;
};

}  // namespace qv
