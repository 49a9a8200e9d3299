#pragma once

#include <memory>

#include "graphics/scene/GraphElement.h"
#include "graphics/scene/GraphElementSet.h"
#include "graphics/scene/GraphPartSet.h"
#include "graphics/scene/GraphStyle.h"
#include "graphics/scene/WorldRect.h"

namespace qv {

// Draws one scene onto a device, whatever the device is: it holds the scene and its world
// rectangle, maps world coordinates to the device, draws the background, gives the texts
// of each part one fitted font size and hands every element, by kind, to a drawing
// operation that a device's renderer implements.
//
// Device mapping of a world point (x, y): X = (x + offset x) * sx + ox and
// Y = (y + offset y) * sy + oy; larger y draws lower. Binding a scene sets the offsets to
// minus the world's minimum corner, so (sx, sy) = (device size / world size) fits the
// scene to a device.
class GraphRenderer {
 public:
  GraphRenderer() = default;
  GraphRenderer(GraphElementSet* elements, GraphPartSet* parts, bool owns) { SetScene(elements, parts, owns); }
  GraphRenderer(const GraphRenderer&) = delete;
  GraphRenderer& operator=(const GraphRenderer&) = delete;
  virtual ~GraphRenderer();

  // Binds a scene (a scene bound before is let go, not deleted) and fits the world to its
  // bounds with margin. A scene without width or height (one point, or values that are
  // all equal) gets a world widened about its middle, so no scale divides by zero.
  void SetScene(GraphElementSet* elements, GraphPartSet* parts, bool owns);
  // Adds whole world units to the offsets; ResetPan sets them to 0.
  void Pan(int dx, int dy) {
    offsetX_ += dx;
    offsetY_ += dy;
  }
  void ResetPan() { offsetX_ = offsetY_ = 0.0; }
  const WorldRect& GetWorld() const { return world_; }
  double GetOffsetX() const { return offsetX_; }
  double GetOffsetY() const { return offsetY_; }
  GraphElementSet* GetElements() const { return elements_; }
  GraphPartSet* GetParts() const { return parts_; }

  double MapX(double x, double sx, double ox) const { return (x + offsetX_) * sx + ox; }
  double MapY(double y, double sy, double oy) const { return (y + offsetY_) * sy + oy; }

  virtual void DrawBackground(float sx, float sy, float ox, float oy);
  // The background, the fitted text sizes, then every element in drawing order.
  virtual void Draw(float sx, float sy, float ox, float oy);
  // Gives all text elements of one part the largest size at which every one of them
  // fits (a size 0 of one element is replaced by the next one's).
  virtual void FitTextSizes(float sx, float sy);
  // The largest whole em size in pixels at which the text fits its box; 0 when it does
  // not fit even at size 1, 998 for an empty text.
  virtual int FitTextSize(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                          float oy) = 0;
  virtual void DrawCurve(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                         float oy) = 0;
  virtual void DrawClosedCurve(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                               float oy) = 0;
  virtual void DrawText(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                        float oy) = 0;
  virtual void DrawEllipse(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                           float oy) = 0;
  virtual void DrawPolygon(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                           float oy) = 0;
  virtual void DrawLine(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                        float oy) = 0;

  // The style that draws an element: its part's, else the "default" part's, else a plain
  // new style (the scene named neither; its texts still show).
  GraphStyle& StyleOf(const GraphElement& element);
  // The style of a named part, or null.
  GraphStyle* PartStyle(std::string_view name);

 private:
  void DropOwnedScene();

  WorldRect world_;
  bool owns_ = false;
  double offsetX_ = 0.0;
  double offsetY_ = 0.0;
  GraphPartSet* parts_ = nullptr;
  GraphElementSet* elements_ = nullptr;
  GraphStyle plainStyle_;
};

}  // namespace qv
