#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/scene/ElementKey.h"
#include "graphics/scene/GraphPoint.h"
#include "graphics/scene/WorldRect.h"

namespace qv {

// The kind codes of the drawing elements: the renderer draws each kind its own way.
enum ElementKind : int {
  kBaseElement = 0,
  kLineElement = 1,
  kPolygonElement = 2,
  kEllipseElement = 3,
  kCurveElement = 4,
  kClosedCurveElement = 5,
  kTextElement = 6,
};

// The base of every drawing element of a scene: points in world coordinates, the name of
// the part whose style draws it, a rotation about its centre, and the id its element set
// gave it. The extremes over the points describe where it lies; a rotated element reports
// the extremes of its rotated shape in x and y (z and w never rotate).
class GraphElement {
 public:
  static constexpr std::string_view kDefaultPart = "default";
  static constexpr int kDefaultMaxPoints = 9999;

  GraphElement() : GraphElement(kBaseElement, 0, 1, kDefaultMaxPoints) {}
  virtual ~GraphElement() = default;

  // The text of a text element; null for every other kind.
  virtual const std::string* GetText() const { return nullptr; }
  // The tension of a curve; 0 for every other kind.
  virtual double GetTension() const { return 0.0; }
  virtual double GetCentreZ() const;
  virtual double GetCentreY() const;
  virtual double GetCentreX() const;
  virtual double GetHeight() const { return GetMaxY() - GetMinY(); }
  virtual double GetWidth() const { return GetMaxX() - GetMinX(); }
  virtual double GetMaxW() const;
  virtual double GetMaxZ() const;
  virtual double GetMaxY() const;
  virtual double GetMaxX() const;
  virtual double GetMinW() const;
  virtual double GetMinZ() const;
  virtual double GetMinY() const;
  virtual double GetMinX() const;
  // Copies the base part of another element: id, points, rotation, point range, fill
  // index, part name and kind.
  virtual void Assign(const GraphElement& other);
  // The rectangle of the shape rotated by the element's rotation about its centre.
  virtual WorldRect GetRotatedBounds() const;

  // Discards the points and makes n points at the origin; the fill index stays.
  void SetPointCount(int n);
  // Index checks: an element holds exactly its point count, and an index at or beyond
  // it is a builder's mistake, reported by a QvException rather than written past the
  // points.
  void SetPoint(int i, double x, double y, double z = 0.0, double w = 0.0);
  // Sets the point at the fill index and moves the fill index on.
  void AddPoint(double x, double y, double z = 0.0, double w = 0.0);
  GraphPoint GetPoint(int i) const;
  int GetPointCount() const { return static_cast<int>(points_.size()); }
  int GetFillIndex() const { return fillIndex_; }
  const std::vector<GraphPoint>& Points() const { return points_; }

  const std::string& GetPartName() const { return partName_; }
  void SetPartName(std::string_view name) { partName_ = name; }
  int GetKind() const { return kind_; }
  float GetRotation() const { return rotation_; }
  void SetRotation(float degrees) { rotation_ = degrees; }
  const ElementKey& GetKey() const { return key_; }
  int GetId() const { return key_.GetId(); }
  void SetId(int id) { key_.SetId(id); }
  int GetMinPointCount() const { return minPoints_; }
  int GetMaxPointCount() const { return maxPoints_; }

 protected:
  GraphElement(int kind, int points, int minPoints, int maxPoints, std::string_view part = kDefaultPart);
  GraphElement(const GraphElement&) = default;
  GraphElement& operator=(const GraphElement&) = default;

  // The extremes of the unrotated points in x or y.
  double PointMinX() const;
  double PointMaxX() const;
  double PointMinY() const;
  double PointMaxY() const;
  // Rotates the given corners about the unrotated centre (cx, cy) by the rotation.
  WorldRect RotateCorners(const std::vector<GraphPoint>& corners, double cx, double cy) const;

 private:
  int kind_;
  ElementKey key_;
  float rotation_ = 0.0f;
  int maxPoints_;
  int minPoints_;
  int fillIndex_ = 0;
  std::string partName_;
  std::vector<GraphPoint> points_;
};

// A polyline through the points in order.
class LineElement : public GraphElement {
 public:
  LineElement() : LineElement(2) {}
  explicit LineElement(int points, std::string_view part = kDefaultPart)
      : GraphElement(kLineElement, points, 2, kDefaultMaxPoints, part) {}
};

// A closed polygon, outlined and/or filled.
class PolygonElement : public GraphElement {
 public:
  PolygonElement() : PolygonElement(3) {}
  explicit PolygonElement(int points, std::string_view part = kDefaultPart)
      : GraphElement(kPolygonElement, points, 3, kDefaultMaxPoints, part) {}
};

// An ellipse of a full width and height centred on its one point.
class EllipseElement : public GraphElement {
 public:
  explicit EllipseElement(std::string_view part = kDefaultPart) : GraphElement(kEllipseElement, 1, 1, 1, part) {}
  EllipseElement(const EllipseElement&) = default;
  EllipseElement& operator=(const EllipseElement&) = default;

  double GetCentreX() const override { return GetPoint(0).GetX(); }
  double GetCentreY() const override { return GetPoint(0).GetY(); }
  double GetWidth() const override { return width_; }
  double GetHeight() const override { return height_; }
  double GetMaxX() const override;
  double GetMinX() const override;
  double GetMaxY() const override;
  double GetMinY() const override;
  WorldRect GetRotatedBounds() const override;
  void SetWidth(double w) { width_ = w; }
  void SetHeight(double h) { height_ = h; }

 private:
  double height_ = 1.0;
  double width_ = 1.0;
};

// An open cardinal spline through the points.
class CurveElement : public GraphElement {
 public:
  static constexpr double kDefaultTension = 0.3;

  CurveElement() : CurveElement(2) {}
  explicit CurveElement(int points, std::string_view part = kDefaultPart)
      : GraphElement(kCurveElement, points, 2, kDefaultMaxPoints, part) {}
  CurveElement(const CurveElement&) = default;
  CurveElement& operator=(const CurveElement&) = default;

  double GetTension() const override { return tension_; }
  void SetTension(double t) { tension_ = t; }

 protected:
  CurveElement(int kind, int points, int minPoints, std::string_view part, double tension)
      : GraphElement(kind, points, minPoints, kDefaultMaxPoints, part), tension_(tension) {}

 private:
  double tension_ = kDefaultTension;
};

// A closed cardinal spline, outlined and/or filled.
class ClosedCurveElement : public CurveElement {
 public:
  static constexpr double kDefaultClosedTension = 0.825;

  ClosedCurveElement() : ClosedCurveElement(3) {}
  explicit ClosedCurveElement(int points, std::string_view part = kDefaultPart)
      : CurveElement(kClosedCurveElement, points, 3, part, kDefaultClosedTension) {}
};

// A text laid out in the box its four points span. It is never drawn rotated.
class TextElement : public GraphElement {
 public:
  explicit TextElement(std::string_view part = kDefaultPart) : GraphElement(kTextElement, 4, 4, 4, part) {}
  TextElement(const TextElement&) = default;
  TextElement& operator=(const TextElement&) = default;

  const std::string* GetText() const override { return hasText_ ? &text_ : nullptr; }
  // The text, UTF-8.
  void SetText(std::string_view text) {
    text_ = text;
    hasText_ = true;
  }
  // Sets the four corners of the box (left, top) to (right, bottom).
  void SetBox(double left, double top, double right, double bottom);

 private:
  std::string text_;
  bool hasText_ = false;
};

}  // namespace qv
