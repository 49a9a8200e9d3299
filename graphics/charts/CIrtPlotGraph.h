#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "graphics/charts/GphModel.h"
#include "graphics/charts/PlotData.h"

namespace qv {

namespace irtplot_texts {
inline constexpr std::string_view kNoSeries = "There is nothing to plot";
}  // namespace irtplot_texts

// The graph of ability curves: the caller computes the numbers and hands them over as a
// PlotData; Run lays out the chart from it. The value axis spans every curve value and
// every point with its standard error (a tenth of the span added on both sides), the
// ability axis the x values of all series; the axes take their titles from the first
// series' labels, and every series with a curve becomes one curve of the figure.
class CIrtPlotGraph : public GphModel {
 public:
  static constexpr std::int16_t kNoSeriesCode = 1;
  // Standard errors at or above this are not drawn (they still widen the value range).
  static constexpr double kMaximumPlottedSe = 1.0;

  CIrtPlotGraph(std::unique_ptr<GraphModelSpec> spec, RunStatusBlock* status = nullptr);
  ~CIrtPlotGraph() override;

  // The graph owns the data from then on; earlier data is released.
  void SetPlotData(std::unique_ptr<PlotData> data) { plotData_ = std::move(data); }
  void DeletePlotData() { plotData_.reset(); }
  const PlotData* GetPlotData() const { return plotData_.get(); }

  // Builds the chart into the figure; 0, or kNoSeriesCode without a series to draw.
  std::int16_t Run() override;
  std::int16_t DrawFigure() override { return BuildChart(); }

  double GetValueMin() const { return valueMin_; }
  double GetValueMax() const { return valueMax_; }
  double GetXMin() const { return xMin_; }
  double GetXMax() const { return xMax_; }

 private:
  std::int16_t BuildChart();

  std::unique_ptr<PlotData> plotData_;
  double valueMax_ = PlotSeries::kMissing;
  double valueMin_ = PlotSeries::kMissing;
  double xMax_ = 0.0;
  double xMin_ = 0.0;
};

}  // namespace qv
