#include "graphics/scene/GraphElement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/Exceptions.h"

namespace qv {

namespace {

constexpr std::string_view kPointOutOfRange = "graph element: point index beyond the point count";

// The extremes of one coordinate over the points; 0 for an element without points.
template <class Get>
double Extreme(const std::vector<GraphPoint>& points, Get get, bool largest) {
  if (points.empty()) return 0.0;
  double v = get(points.front());
  for (const GraphPoint& p : points) v = largest ? std::max(v, get(p)) : std::min(v, get(p));
  return v;
}

double X(const GraphPoint& p) { return p.GetX(); }
double Y(const GraphPoint& p) { return p.GetY(); }
double Z(const GraphPoint& p) { return p.GetZ(); }
double W(const GraphPoint& p) { return p.GetW(); }

}  // namespace

GraphElement::GraphElement(int kind, int points, int minPoints, int maxPoints, std::string_view part)
    : kind_(kind),
      maxPoints_(maxPoints),
      minPoints_(minPoints),
      partName_(part),
      points_(static_cast<std::size_t>(std::max(points, 0))) {}

double GraphElement::PointMinX() const { return Extreme(points_, X, false); }
double GraphElement::PointMaxX() const { return Extreme(points_, X, true); }
double GraphElement::PointMinY() const { return Extreme(points_, Y, false); }
double GraphElement::PointMaxY() const { return Extreme(points_, Y, true); }

double GraphElement::GetCentreX() const { return PointMinX() + (PointMaxX() - PointMinX()) * 0.5; }
double GraphElement::GetCentreY() const { return PointMinY() + (PointMaxY() - PointMinY()) * 0.5; }
double GraphElement::GetCentreZ() const {
  const double lo = Extreme(points_, Z, false);
  return lo + (Extreme(points_, Z, true) - lo) * 0.5;
}

double GraphElement::GetMaxW() const { return Extreme(points_, W, true); }
double GraphElement::GetMinW() const { return Extreme(points_, W, false); }
double GraphElement::GetMaxZ() const { return Extreme(points_, Z, true); }
double GraphElement::GetMinZ() const { return Extreme(points_, Z, false); }
double GraphElement::GetMaxX() const { return rotation_ != 0.0f ? GetRotatedBounds().x2 : PointMaxX(); }
double GraphElement::GetMinX() const { return rotation_ != 0.0f ? GetRotatedBounds().x1 : PointMinX(); }
double GraphElement::GetMaxY() const { return rotation_ != 0.0f ? GetRotatedBounds().y2 : PointMaxY(); }
double GraphElement::GetMinY() const { return rotation_ != 0.0f ? GetRotatedBounds().y1 : PointMinY(); }

void GraphElement::Assign(const GraphElement& other) {
  if (&other == this) return;
  kind_ = other.kind_;
  key_ = other.key_;
  rotation_ = other.rotation_;
  maxPoints_ = other.maxPoints_;
  minPoints_ = other.minPoints_;
  fillIndex_ = other.fillIndex_;
  partName_ = other.partName_;
  points_ = other.points_;
}

WorldRect GraphElement::RotateCorners(const std::vector<GraphPoint>& corners, double cx, double cy) const {
  // The angle in radians as the charts have always computed it.
  const double a = static_cast<double>(rotation_) * (1.0 / 360.0) * 6.2831854;
  const double c = std::cos(a);
  const double s = std::sin(a);
  WorldRect r(std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
              std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest());
  if (corners.empty()) return WorldRect(0.0, 0.0, 0.0, 0.0);
  for (const GraphPoint& p : corners) {
    const double dx = p.GetX() - cx;
    const double dy = p.GetY() - cy;
    const double x = dx * c - dy * s + cx;
    const double y = cy + dy * c + dx * s;
    r.x1 = std::min(r.x1, x);
    r.x2 = std::max(r.x2, x);
    r.y1 = std::min(r.y1, y);
    r.y2 = std::max(r.y2, y);
  }
  return r;
}

WorldRect GraphElement::GetRotatedBounds() const { return RotateCorners(points_, GetCentreX(), GetCentreY()); }

void GraphElement::SetPointCount(int n) { points_.assign(static_cast<std::size_t>(std::max(n, 0)), GraphPoint()); }

void GraphElement::SetPoint(int i, double x, double y, double z, double w) {
  if (i < 0 || i >= GetPointCount()) throw QvException(kPointOutOfRange);
  points_[static_cast<std::size_t>(i)] = GraphPoint(x, y, z, w);
}

void GraphElement::AddPoint(double x, double y, double z, double w) {
  SetPoint(fillIndex_, x, y, z, w);
  ++fillIndex_;
}

GraphPoint GraphElement::GetPoint(int i) const {
  if (i < 0 || i >= GetPointCount()) throw QvException(kPointOutOfRange);
  return points_[static_cast<std::size_t>(i)];
}

double EllipseElement::GetMaxX() const { return GetRotation() != 0.0f ? GetRotatedBounds().x2 : GetCentreX() + width_ * 0.5; }
double EllipseElement::GetMinX() const { return GetRotation() != 0.0f ? GetRotatedBounds().x1 : GetCentreX() - width_ * 0.5; }
double EllipseElement::GetMaxY() const { return GetRotation() != 0.0f ? GetRotatedBounds().y2 : GetCentreY() + height_ * 0.5; }
double EllipseElement::GetMinY() const { return GetRotation() != 0.0f ? GetRotatedBounds().y1 : GetCentreY() - height_ * 0.5; }

WorldRect EllipseElement::GetRotatedBounds() const {
  const double cx = GetCentreX();
  const double cy = GetCentreY();
  const double hw = width_ * 0.5;
  const double hh = height_ * 0.5;
  return RotateCorners({GraphPoint(cx - hw, cy - hh), GraphPoint(cx + hw, cy - hh), GraphPoint(cx + hw, cy + hh),
                        GraphPoint(cx - hw, cy + hh)},
                       cx, cy);
}

void TextElement::SetBox(double left, double top, double right, double bottom) {
  SetPoint(0, left, top);
  SetPoint(1, right, top);
  SetPoint(2, right, bottom);
  SetPoint(3, left, bottom);
}

}  // namespace qv
