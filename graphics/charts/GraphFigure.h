#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graphics/charts/PlotSeries.h"

namespace qv {

// One continuous axis of a chart: its title and the world range it spans.
struct ChartAxis {
  std::string title;
  double minimum = 0.0;
  double maximum = 1.0;
};

// One chart scene as the graph procedures leave it: the caption of the window that
// shows it, the panel count (read from the first figure of an array), the two axes and
// the curves drawn against them, one per series in series order. The drawing itself
// (elements, styles, renderers) is done from this by the window side.
class GraphFigure {
 public:
  static constexpr std::string_view kDefaultCaption = "Figure";

  GraphFigure() = default;
  virtual ~GraphFigure() = default;

  void SetCaption(std::string_view text) { caption_ = text; }
  std::string GetCaption() const { return caption_; }
  int GetPanelCount() const { return panelCount_; }
  void SetPanelCount(int n) { panelCount_ = n; }

  // Empties the chart: no curves, default axes, panel count 1. The caption stays.
  void Reset();

  ChartAxis& AbilityAxis() { return ability_; }
  const ChartAxis& AbilityAxis() const { return ability_; }
  ChartAxis& ValueAxis() { return value_; }
  const ChartAxis& ValueAxis() const { return value_; }
  void AddCurve(const PlotSeries& series) { curves_.push_back(series); }
  int GetCurveCount() const { return static_cast<int>(curves_.size()); }
  const PlotSeries& GetCurve(int i) const { return curves_[static_cast<std::size_t>(i)]; }

 private:
  std::string caption_{kDefaultCaption};
  int panelCount_ = 1;
  ChartAxis ability_;
  ChartAxis value_;
  std::vector<PlotSeries> curves_;
};

}  // namespace qv
