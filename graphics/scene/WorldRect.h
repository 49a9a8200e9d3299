#pragma once

#include <cmath>

namespace qv {

// A rectangle of world coordinates. No corner order is enforced: every user takes
// (x1, y1) as the minimum corner. An unset rectangle holds kUnset in all four fields.
class WorldRect {
 public:
  static constexpr double kUnset = -99999.0;

  WorldRect() = default;
  WorldRect(double left, double top, double right, double bottom) : x1(left), x2(right), y1(top), y2(bottom) {}
  virtual ~WorldRect() = default;
  WorldRect(const WorldRect&) = default;
  WorldRect& operator=(const WorldRect&) = default;

  double GetWidth() const { return std::fabs(x2 - x1); }
  double GetHeight() const { return std::fabs(y2 - y1); }
  double GetAspect() const { return GetWidth() / GetHeight(); }
  double GetInverseAspect() const { return GetHeight() / GetWidth(); }

  // The rectangle a device can be fitted to. A scene of one point, or of points that all
  // share an x or a y (one data value, all values equal), has no width or no height, and
  // scaling a device to it would divide by zero. Such a side is widened about its middle
  // to the other side's extent, or to one world unit when both are empty.
  WorldRect Widened() const {
    const double w = GetWidth();
    const double h = GetHeight();
    WorldRect r = *this;
    const double unit = 1.0;
    if (!(w > 0.0)) {
      const double half = (h > 0.0 ? h : unit) * 0.5;
      const double mid = x1 + (x2 - x1) * 0.5;
      r.x1 = mid - half;
      r.x2 = mid + half;
    }
    if (!(h > 0.0)) {
      const double half = (w > 0.0 ? w : unit) * 0.5;
      const double mid = y1 + (y2 - y1) * 0.5;
      r.y1 = mid - half;
      r.y2 = mid + half;
    }
    return r;
  }

  double x1 = kUnset;
  double x2 = kUnset;
  double y1 = kUnset;
  double y2 = kUnset;
};

}  // namespace qv
