#include "graphics/frame/AxisSpec.h"

#include <cmath>

#include "graphics/frame/ChartText.h"

namespace qv {

AxisRange WidenRange(double minimum, double maximum) {
  if (minimum != maximum) return AxisRange{minimum, maximum};
  const double half = minimum != 0.0 ? std::fabs(minimum) * 0.1 : 1.0;
  return AxisRange{minimum - half, maximum + half};
}

double AxisSpec::Map(double value) const {
  return positionAtMin + (value - worldMin) * (positionAtMax - positionAtMin) / (worldMax - worldMin);
}

double AxisSpec::Unmap(double position) const {
  return worldMin + (position - positionAtMin) * (worldMax - worldMin) / (positionAtMax - positionAtMin);
}

void AxisSpec::SetWorldRange(double minimum, double maximum) {
  const AxisRange r = WidenRange(minimum, maximum);
  worldMin = r.minimum;
  worldMax = r.maximum;
}

int AxisSpec::SetShortLabelGrid(int categories, int levels) {
  categoryCount = categories;
  if (levels <= 0) {
    levelCount = 0;
    return 0;
  }
  shortLabels_.assign(static_cast<std::size_t>(categories > 0 ? categories : 0) * static_cast<std::size_t>(levels),
                      std::string());
  return SetLongLabelCount(levels);
}

int AxisSpec::SetLongLabelCount(int levels) {
  if (levels <= 0) {
    levelCount = 0;
    return 0;
  }
  levelCount = levels;
  longLabels_.assign(static_cast<std::size_t>(levels), std::string());
  return 1;
}

void AxisSpec::SetShortLabel(int i, std::string_view text) {
  if (i < 0 || static_cast<std::size_t>(i) >= shortLabels_.size()) return;
  shortLabels_[static_cast<std::size_t>(i)] = chart_text::Cut(text, kShortLabelLength);
}

void AxisSpec::SetLongLabel(int i, std::string_view text) {
  if (i < 0 || static_cast<std::size_t>(i) >= longLabels_.size()) return;
  longLabels_[static_cast<std::size_t>(i)] = chart_text::Cut(text, kLongLabelLength);
}

std::string AxisSpec::GetShortLabel(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= shortLabels_.size()) return std::string();
  return shortLabels_[static_cast<std::size_t>(i)];
}

std::string AxisSpec::GetLongLabel(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= longLabels_.size()) return std::string();
  return longLabels_[static_cast<std::size_t>(i)];
}

}  // namespace qv
