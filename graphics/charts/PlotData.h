#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graphics/charts/PlotSeries.h"

namespace qv {

// The series an ability plot draws, with the chart's title and footnote. The caller
// makes room first (SetSeriesCapacity) and then adds the series one by one.
class PlotData {
 public:
  PlotData() = default;
  virtual ~PlotData() = default;

  // Replaces the slots by n empty series; the count of added series is kept.
  bool SetSeriesCapacity(int n);
  // Copies the series into the next slot. False (nothing added) when every slot is
  // taken, so that a caller who forgot the capacity loses no memory safety.
  bool AddSeries(PlotSeries s);
  // A copy of series i (an empty series outside the added ones).
  PlotSeries GetSeries(int i) const;
  // The added series, without copying.
  const PlotSeries& SeriesAt(int i) const { return series_[static_cast<std::size_t>(i)]; }
  int GetSeriesCount() const { return count_; }
  int GetCapacity() const { return static_cast<int>(series_.size()); }

  void SetTitle(std::string_view text) { title_ = text; }
  std::string GetTitle() const { return title_; }
  void SetFootnote(std::string_view text) { footnote_ = text; }
  std::string GetFootnote() const { return footnote_; }

 private:
  std::string footnote_;
  std::string title_;
  int count_ = 0;
  std::vector<PlotSeries> series_;
};

}  // namespace qv
