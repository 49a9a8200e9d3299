#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graphics/charts/PlotSeries.h"
#include "graphics/scene/GraphScene.h"

namespace qv {

// One continuous axis of a chart: its title and the world range it spans.
struct ChartAxis {
  std::string title;
  double minimum = 0.0;
  double maximum = 1.0;
};

// One chart as the graph procedures leave it: the scene a window draws (caption, panel
// count, parts and elements) and, beside it, the two axes and the curves drawn against
// them, one per series in series order, which the chart builders turn into elements.
class GraphFigure : public GraphScene {
 public:
  GraphFigure() = default;

  // Empties the chart: an empty scene, no curves, default axes, panel count 1. The
  // caption stays.
  void Reset() override;

  ChartAxis& AbilityAxis() { return ability_; }
  const ChartAxis& AbilityAxis() const { return ability_; }
  ChartAxis& ValueAxis() { return value_; }
  const ChartAxis& ValueAxis() const { return value_; }
  void AddCurve(const PlotSeries& series) { curves_.push_back(series); }
  int GetCurveCount() const { return static_cast<int>(curves_.size()); }
  const PlotSeries& GetCurve(int i) const { return curves_[static_cast<std::size_t>(i)]; }

 private:
  ChartAxis ability_;
  ChartAxis value_;
  std::vector<PlotSeries> curves_;
};

}  // namespace qv
