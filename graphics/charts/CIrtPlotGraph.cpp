#include "graphics/charts/CIrtPlotGraph.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qv {

namespace {
constexpr double kValueScanMin = 1e15;
constexpr double kValueScanMax = -9999999999.9;
bool Present(double v) { return v != PlotSeries::kMissing; }
}  // namespace

CIrtPlotGraph::CIrtPlotGraph(std::unique_ptr<GraphModelSpec> spec, RunStatusBlock* status)
    : GphModel(std::move(spec), status) {}

CIrtPlotGraph::~CIrtPlotGraph() = default;

std::int16_t CIrtPlotGraph::Run() {
  MarkRunStarted();
  const std::int16_t rc = BuildChart();
  if (rc != 0) return Fail(rc, irtplot_texts::kNoSeries);
  return Finish(0);
}

std::int16_t CIrtPlotGraph::BuildChart() {
  GraphFigure* figure = GetFigure();
  if (plotData_ == nullptr || plotData_->GetSeriesCount() < 1 || figure == nullptr) return kNoSeriesCode;
  const int seriesCount = plotData_->GetSeriesCount();

  // The value range: curve values, and points widened by their standard errors where
  // those are small enough to be drawn. A point whose value is missing is skipped.
  double low = kValueScanMin, high = kValueScanMax;
  for (int i = 0; i < seriesCount; ++i) {
    const PlotSeries& s = plotData_->SeriesAt(i);
    for (int j = 0; j < s.GetCount(); ++j) {
      if (s.HasCurve()) {
        const double c = s.GetCurveValue(j);
        if (!Present(c)) continue;
        low = std::min(low, c);
        high = std::max(high, c);
      }
      if (s.HasPoints()) {
        const double p = s.GetPointValue(j);
        if (!Present(p)) continue;
        double lo = p, hi = p;
        const double se = s.HasStandardErrors() ? s.GetPointSE(j) : PlotSeries::kMissing;
        if (Present(se) && se <= kMaximumPlottedSe) {
          lo = p - se;
          hi = p + se;
        }
        low = std::min(low, lo);
        high = std::max(high, hi);
      }
    }
  }
  valueMin_ = low;
  valueMax_ = high == low ? low + 1.0 : high;

  // The ability range: x values ascend within a series.
  const PlotSeries& first = plotData_->SeriesAt(0);
  xMin_ = first.GetCount() > 0 ? first.GetX(0) : 0.0;
  xMax_ = first.GetCount() > 0 ? first.GetX(first.GetCount() - 1) : 0.0;
  for (int i = 1; i < seriesCount; ++i) {
    const PlotSeries& s = plotData_->SeriesAt(i);
    if (s.GetCount() < 1) continue;
    if (Present(s.GetX(0))) xMin_ = std::min(xMin_, s.GetX(0));
    if (Present(s.GetX(s.GetCount() - 1))) xMax_ = std::max(xMax_, s.GetX(s.GetCount() - 1));
  }

  const double margin = std::fabs((valueMax_ - valueMin_) * 0.1);
  figure->Reset();
  figure->ValueAxis() = ChartAxis{first.GetYLabel(), valueMin_ - margin, valueMax_ + margin};
  figure->AbilityAxis() = ChartAxis{first.GetXLabel(), xMin_, xMax_};
  for (int i = 0; i < seriesCount; ++i) {
    const PlotSeries& s = plotData_->SeriesAt(i);
    if (s.HasCurve()) figure->AddCurve(s);
  }
  return 0;
}

}  // namespace qv
