#pragma once

namespace qv {

// One point of a drawing element. Renderers use x and y; z and w ride along with
// extents of their own for the builders that need a third or fourth value per point.
class GraphPoint {
 public:
  GraphPoint() = default;
  GraphPoint(double x, double y, double z = 0.0, double w = 0.0) : w_(w), z_(z), y_(y), x_(x) {}

  double GetX() const { return x_; }
  double GetY() const { return y_; }
  double GetZ() const { return z_; }
  double GetW() const { return w_; }
  void SetX(double v) { x_ = v; }
  void SetY(double v) { y_ = v; }
  void SetZ(double v) { z_ = v; }
  void SetW(double v) { w_ = v; }
  void Assign(const GraphPoint& other) { *this = other; }

 private:
  double w_ = 0.0;
  double z_ = 0.0;
  double y_ = 0.0;
  double x_ = 0.0;
};

}  // namespace qv
