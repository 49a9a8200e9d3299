#pragma once

#include <QFont>
#include <QPolygon>
#include <QRectF>
#include <QString>

#include "graphics/scene/GraphRenderer.h"

class QPainter;

namespace qv {

// The one renderer of the charts, on QPainter: the same code draws a figure on a
// window, into an image, an SVG file, a PDF file and on a printer's pages, so a chart
// looks alike on all of them. Lines, polygons, curves and ellipses go through integer
// device coordinates (each mapped value truncated toward zero); text is laid out in its
// float box. Polygons and closed curves fill odd-even; outlines are drawn before fills;
// cardinal splines are drawn as the equivalent Bezier segments.
class PainterRenderer : public GraphRenderer {
 public:
  PainterRenderer() = default;
  PainterRenderer(GraphElementSet* elements, GraphPartSet* parts, bool owns) : GraphRenderer(elements, parts, owns) {}

  // The painter of the next drawing (not owned).
  void SetGraphics(QPainter* painter) { painter_ = painter; }
  QPainter* GetGraphics() const { return painter_; }

  int FitTextSize(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                  float oy) override;
  void DrawCurve(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                 float oy) override;
  void DrawClosedCurve(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                       float oy) override;
  void DrawText(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                float oy) override;
  void DrawEllipse(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                   float oy) override;
  void DrawPolygon(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                   float oy) override;
  void DrawLine(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                float oy) override;

  // The font of a style at an em size in pixels: the style's family when it is
  // installed, else the generic serif family in the regular style.
  static QFont CreateFont(const QString& family, int size, int fontStyle);

 private:
  QPolygon DevicePoints(const GraphElement& element, float sx, float sy, float ox, float oy) const;
  QRectF TextBox(const GraphElement& element, float sx, float sy, float ox, float oy) const;
  // Turns the painter about the element's mapped centre while it draws a rotated element.
  void BeginRotation(const GraphElement& element, float sx, float sy, float ox, float oy);
  void EndRotation(const GraphElement& element);

  QPainter* painter_ = nullptr;
};

}  // namespace qv
