#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The scale of one chart axis: the linear mapping between data values and chart
// positions (logical units 0 to 100; a vertical scale puts its minimum at 100 and its
// maximum at 0), the box-plot statistics of a box-plot axis, and the texts the axis
// shows. Short labels are the tick labels of a category axis, level by level; long
// labels are the title of a continuous axis (label 0) or the names of a category axis's
// label levels.
class AxisSpec {
 public:
  // The kinds of axis built on a scale.
  static constexpr int kContinuous = 0;
  static constexpr int kCategory = 1;
  static constexpr int kBoxPlot = 2;
  // An unset world value.
  static constexpr double kUnset = -999999.0;
  // Short labels hold at most 99 characters, long labels at most 399.
  static constexpr int kShortLabelLength = 99;
  static constexpr int kLongLabelLength = 399;

  AxisSpec() = default;
  AxisSpec(const AxisSpec&) = default;
  AxisSpec& operator=(const AxisSpec&) = default;
  virtual ~AxisSpec() = default;
  void Assign(const AxisSpec& other) { *this = other; }

  // The chart position of a value, and the value at a position. Both divide by the
  // world range and the position range: SetWorldRange keeps the world range open.
  double Map(double value) const;
  double Unmap(double position) const;

  // Sets the world range. An empty range (both ends equal) cannot be mapped, so it is
  // widened about its value (see WidenRange).
  void SetWorldRange(double minimum, double maximum);
  void SetPositions(double atMin, double atMax) {
    positionAtMin = atMin;
    positionAtMax = atMax;
  }

  // Sets the texts per level; with levels <= 0 there are no long labels and the result
  // is 0. Otherwise the short labels become categories x levels empty texts, the long
  // labels `levels` empty texts, and the result is 1.
  int SetShortLabelGrid(int categories, int levels);
  // Sets the number of long labels; with levels <= 0 the count is 0 and the result 0,
  // else the long labels become `levels` empty texts and the result is 1.
  int SetLongLabelCount(int levels);
  // Copies a text, cut to its length limit; an index outside the labels is ignored.
  void SetShortLabel(int i, std::string_view text);
  void SetLongLabel(int i, std::string_view text);
  // The text, or "" outside the labels.
  std::string GetShortLabel(int i) const;
  std::string GetLongLabel(int i) const;

  int kind = kContinuous;
  int categoryCount = 1;
  int levelCount = 0;
  double worldMax = kUnset;
  double worldMin = kUnset;
  double boxEndA = kUnset;
  double boxEndB = kUnset;
  double boxMedian = kUnset;
  double positionAtMin = kUnset;
  double positionAtMax = kUnset;

 private:
  std::vector<std::string> shortLabels_;
  std::vector<std::string> longLabels_;
};

// An axis range that can be mapped: a range whose ends are equal (all values equal, one
// record, a single point) is widened about its value by a tenth of the value's size on
// each side, or by 1 on each side around 0. Other ranges come back as they are.
struct AxisRange {
  double minimum = 0.0;
  double maximum = 1.0;
};
AxisRange WidenRange(double minimum, double maximum);

}  // namespace qv
