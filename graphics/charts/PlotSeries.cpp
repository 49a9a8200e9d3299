#include "graphics/charts/PlotSeries.h"

#include <cstddef>

namespace qv {

void PlotSeries::Allocate(int n, bool curve, bool points, bool standardErrors) {
  Clear();
  if (n < 0) n = 0;
  const auto size = static_cast<std::size_t>(n);
  count_ = n;
  hasCurve_ = curve;
  hasPoints_ = points;
  hasStandardErrors_ = standardErrors;
  x_.assign(size, 0.0);
  if (curve) curve_.assign(size, 0.0);
  if (points) points_.assign(size, 0.0);
  if (standardErrors) standardErrors_.assign(size, 0.0);
}

void PlotSeries::Clear() {
  count_ = 0;
  hasCurve_ = hasPoints_ = hasStandardErrors_ = false;
  std::vector<double>().swap(x_);
  std::vector<double>().swap(curve_);
  std::vector<double>().swap(points_);
  std::vector<double>().swap(standardErrors_);
}

void PlotSeries::Put(std::vector<double>& array, int i, double v) {
  if (i >= 0 && static_cast<std::size_t>(i) < array.size()) array[static_cast<std::size_t>(i)] = v;
}

double PlotSeries::Get(const std::vector<double>& array, int i) {
  return i >= 0 && static_cast<std::size_t>(i) < array.size() ? array[static_cast<std::size_t>(i)] : 0.0;
}

void PlotSeries::SetX(int i, double v) { Put(x_, i, v); }
void PlotSeries::SetCurveValue(int i, double v) { Put(curve_, i, v); }
void PlotSeries::SetPointValue(int i, double v) { Put(points_, i, v); }
void PlotSeries::SetPointSE(int i, double v) { Put(standardErrors_, i, v); }
double PlotSeries::GetX(int i) const { return Get(x_, i); }
double PlotSeries::GetCurveValue(int i) const { return Get(curve_, i); }
double PlotSeries::GetPointValue(int i) const { return Get(points_, i); }
double PlotSeries::GetPointSE(int i) const { return Get(standardErrors_, i); }

}  // namespace qv
