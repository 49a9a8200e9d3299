#include "graphics/charts/PlotData.h"

#include <utility>

namespace qv {

bool PlotData::SetSeriesCapacity(int n) {
  series_.assign(static_cast<std::size_t>(n < 0 ? 0 : n), PlotSeries());
  return true;
}

bool PlotData::AddSeries(PlotSeries s) {
  if (count_ < 0 || count_ >= GetCapacity()) return false;
  series_[static_cast<std::size_t>(count_)] = std::move(s);
  ++count_;
  return true;
}

PlotSeries PlotData::GetSeries(int i) const {
  if (i < 0 || i >= count_ || i >= GetCapacity()) return PlotSeries();
  return series_[static_cast<std::size_t>(i)];
}

}  // namespace qv
