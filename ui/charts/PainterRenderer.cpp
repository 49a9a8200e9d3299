#include "ui/charts/PainterRenderer.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace qv {

namespace {

QColor Colour(ArgbColor c) { return QColor::fromRgba(static_cast<QRgb>(c)); }

// The pen of a style, or none when lines are off. Widths are device units.
QPen MakePen(const GraphStyle& style) {
  if (style.GetDrawLine() == 0) return QPen(Qt::NoPen);
  QPen pen(Colour(style.GetLineColor()));
  pen.setWidthF(style.GetLineWidth());
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

// Shapes dash as "dash three, gap one" (in pen widths), shifted by the dash length.
QPen ShapePen(const GraphStyle& style) {
  QPen pen = MakePen(style);
  if (pen.style() != Qt::NoPen && style.GetDashed() != 0) {
    pen.setDashPattern({3.0, 1.0});
    pen.setDashOffset(style.GetDashLength());
  }
  return pen;
}

// The cardinal spline through the points as Bezier segments: the tangent at a point is
// tension / 3 times the chord between its neighbours (the ends of an open curve use
// their one neighbour, a closed curve wraps around).
QPainterPath CardinalSpline(const QPolygon& points, double tension, bool closed) {
  QPainterPath path;
  const int n = points.size();
  if (n < 2) return path;
  const double k = tension / 3.0;
  const auto at = [&](int i) -> QPointF {
    if (closed) return QPointF(points[((i % n) + n) % n]);
    return QPointF(points[std::clamp(i, 0, n - 1)]);
  };
  path.moveTo(at(0));
  const int segments = closed ? n : n - 1;
  for (int i = 0; i < segments; ++i) {
    const QPointF p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    path.cubicTo(p1 + k * (p2 - p0), p2 - k * (p3 - p1), p2);
  }
  if (closed) path.closeSubpath();
  return path;
}

int CountWords(const QString& text, int* longest) {
  int words = 0;
  int run = 0;
  *longest = 0;
  for (const QChar c : text) {
    if (c == QLatin1Char(' ')) {
      run = 0;
      continue;
    }
    if (run == 0) ++words;
    ++run;
    *longest = std::max(*longest, run);
  }
  return words;
}

// One text laid out in a box as the renderer draws it: lines broken at word boundaries
// (a word too long for a line is broken anywhere), aligned in the box; only lines that
// end inside the box's height count as filled.
struct LaidOutText {
  QRectF bounds;       // of the filled lines, in the box's own frame
  int lines = 0;       // lines filled
  int characters = 0;  // characters on the filled lines
};

struct TextFrame {
  QRectF box;     // the box in the frame the lines are laid out in
  bool vertical;  // the frame is the device's turned a quarter clockwise
};

TextFrame FrameOf(const QRectF& box, int direction) {
  if (direction != 1) return {box, false};
  // Vertical text runs down the box: lay it out in a box of swapped sides.
  return {QRectF(0, 0, box.height(), box.width()), true};
}

LaidOutText Lay(QTextLayout& layout, const QRectF& box, int hAlign, int vAlign) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  LaidOutText out;
  layout.beginLayout();
  double y = 0.0;
  QRectF filled;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(box.width());
    if (y + line.height() > box.height() + 1e-9) {
      // The line does not fit: everything from here on is cut off.
      line.setPosition(QPointF(0, y));
      y += line.height();
      continue;
    }
    ++out.lines;
    out.characters += line.textLength();
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  double filledHeight = 0.0;
  for (int i = 0; i < out.lines; ++i) filledHeight += layout.lineAt(i).height();
  const double dy = (box.height() - filledHeight) * (vAlign == 0 ? 0.0 : vAlign == 2 ? 1.0 : 0.5);
  for (int i = 0; i < layout.lineCount(); ++i) {
    QTextLine line = layout.lineAt(i);
    const double dx = (box.width() - line.naturalTextWidth()) * (hAlign == 0 ? 0.0 : hAlign == 2 ? 1.0 : 0.5);
    line.setPosition(QPointF(box.left() + dx, box.top() + line.position().y() + dy));
    if (i < out.lines) {
      const QRectF r(line.position().x(), line.position().y(), line.naturalTextWidth(), line.height());
      filled = filled.isNull() ? r : filled.united(r);
    }
  }
  out.bounds = filled;
  return out;
}

}  // namespace

QFont PainterRenderer::CreateFont(const QString& family, int size, int fontStyle) {
  // Asking the font database is slow, and fitting a text asks once per size tried: the
  // answer for the last family asked is kept (fonts are not installed mid-drawing).
  static thread_local QString lastFamily;
  static thread_local bool lastInstalled = false;
  if (family != lastFamily || lastFamily.isNull()) {
    lastFamily = family;
    lastInstalled = QFontDatabase::hasFamily(family);
  }
  QFont font;
  if (lastInstalled) {
    font = QFont(family);
    font.setBold(fontStyle == 1 || fontStyle == 3);
    font.setItalic(fontStyle == 2 || fontStyle == 3);
  } else {
    font = QFont(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
  }
  font.setPixelSize(std::max(size, 1));
  // Pictures and pages must not depend on the screen's hinting.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

QPolygon PainterRenderer::DevicePoints(const GraphElement& element, float sx, float sy, float ox, float oy) const {
  QPolygon polygon(element.GetPointCount());
  for (int i = 0; i < element.GetPointCount(); ++i) {
    const GraphPoint& p = element.Points()[static_cast<std::size_t>(i)];
    polygon[i] = QPoint(static_cast<int>(MapX(p.GetX(), sx, ox)), static_cast<int>(MapY(p.GetY(), sy, oy)));
  }
  return polygon;
}

QRectF PainterRenderer::TextBox(const GraphElement& element, float sx, float sy, float ox, float oy) const {
  return QRectF(MapX(element.GetMinX(), sx, ox), MapY(element.GetMinY(), sy, oy), element.GetWidth() * sx,
                element.GetHeight() * sy);
}

void PainterRenderer::BeginRotation(const GraphElement& element, float sx, float sy, float ox, float oy) {
  painter_->save();
  if (element.GetRotation() == 0.0f) return;
  const double cx = MapX(element.GetCentreX(), sx, ox);
  const double cy = MapY(element.GetCentreY(), sy, oy);
  // About the centre: to the origin, turn, and back, ahead of what the painter already
  // maps (a page's units, for example).
  const QTransform turn =
      QTransform::fromTranslate(-cx, -cy) * QTransform().rotate(element.GetRotation()) * QTransform::fromTranslate(cx, cy);
  painter_->setWorldTransform(turn, true);
}

void PainterRenderer::EndRotation(const GraphElement&) { painter_->restore(); }

void PainterRenderer::DrawLine(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                               float oy) {
  if (painter_ == nullptr || style.GetDrawLine() == 0 || element.GetPointCount() < 2) return;
  QPen pen = MakePen(style);
  if (style.GetDashed() != 0 && style.GetDashLength() > 0.0) {
    pen.setDashPattern({style.GetDashLength(), style.GetDashLength()});
  }
  BeginRotation(element, sx, sy, ox, oy);
  painter_->setPen(pen);
  painter_->setBrush(Qt::NoBrush);
  painter_->drawPolyline(DevicePoints(element, sx, sy, ox, oy));
  EndRotation(element);
}

void PainterRenderer::DrawPolygon(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                                  float oy) {
  if (painter_ == nullptr || element.GetPointCount() == 0) return;
  const QPolygon points = DevicePoints(element, sx, sy, ox, oy);
  BeginRotation(element, sx, sy, ox, oy);
  if (style.GetDrawLine() != 0) {
    painter_->setPen(ShapePen(style));
    painter_->setBrush(Qt::NoBrush);
    painter_->drawPolygon(points, Qt::OddEvenFill);
  }
  if (style.GetFill() != 0) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(QPolygonF(points));
    path.closeSubpath();
    painter_->fillPath(path, Colour(style.GetFillColor()));
  }
  EndRotation(element);
}

void PainterRenderer::DrawEllipse(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                                  float oy) {
  if (painter_ == nullptr) return;
  const QRect box(static_cast<int>(MapX(element.GetCentreX() - element.GetWidth() / 2, sx, ox)),
                  static_cast<int>(MapY(element.GetCentreY() - element.GetHeight() / 2, sy, oy)),
                  static_cast<int>(element.GetWidth() * sx), static_cast<int>(element.GetHeight() * sy));
  BeginRotation(element, sx, sy, ox, oy);
  if (style.GetDrawLine() != 0) {
    painter_->setPen(ShapePen(style));
    painter_->setBrush(Qt::NoBrush);
    painter_->drawEllipse(box);
  }
  if (style.GetFill() != 0) {
    QPainterPath path;
    path.addEllipse(QRectF(box));
    painter_->fillPath(path, Colour(style.GetFillColor()));
  }
  EndRotation(element);
}

void PainterRenderer::DrawCurve(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                                float oy) {
  if (painter_ == nullptr || style.GetDrawLine() == 0) return;
  const QPainterPath path = CardinalSpline(DevicePoints(element, sx, sy, ox, oy), element.GetTension(), false);
  BeginRotation(element, sx, sy, ox, oy);
  painter_->strokePath(path, ShapePen(style));
  EndRotation(element);
}

void PainterRenderer::DrawClosedCurve(const GraphElement& element, const GraphStyle& style, float sx, float sy,
                                      float ox, float oy) {
  if (painter_ == nullptr) return;
  QPainterPath path = CardinalSpline(DevicePoints(element, sx, sy, ox, oy), element.GetTension(), true);
  path.setFillRule(Qt::OddEvenFill);
  BeginRotation(element, sx, sy, ox, oy);
  if (style.GetDrawLine() != 0) painter_->strokePath(path, ShapePen(style));
  if (style.GetFill() != 0) painter_->fillPath(path, Colour(style.GetFillColor()));
  EndRotation(element);
}

int PainterRenderer::FitTextSize(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                                 float oy) {
  const std::string* own = element.GetText();
  const QString text = own != nullptr ? QString::fromStdString(*own) : QString();
  int longest = 0;
  const int words = CountWords(text, &longest);
  const int n = static_cast<int>(text.size());
  // The measuring length lets a text of many short words be measured a little longer than
  // it is, as room for the breaks between them; what lies beyond the text is not measured.
  const int m = static_cast<int>((words * longest - n) * 0.3333333333333333 + n);
  if (m <= 0) return 998;
  const QString measured = text.left(std::min(m, n));
  const int wanted = static_cast<int>(measured.size());
  const TextFrame frame = FrameOf(TextBox(element, sx, sy, ox, oy), style.GetDirection());
  const QString family = QString::fromStdString(style.GetFontFamily());
  const auto fits = [&](int size, int* lines) {
    QTextLayout layout(measured, CreateFont(family, size, style.GetFontStyle()));
    const LaidOutText laid = Lay(layout, frame.box, style.GetHorizontalAlignment(), style.GetVerticalAlignment());
    *lines = laid.lines;
    return laid.characters == wanted && frame.box.width() > laid.bounds.width() &&
           frame.box.height() > laid.bounds.height() && frame.box.left() <= laid.bounds.left() + 1e-9 &&
           frame.box.top() <= laid.bounds.top() + 1e-9;
  };
  int lines = 0;
  if (!fits(1, &lines) || lines > words) return 0;
  int size = 1;
  // The largest size is bounded by the box: no glyph line is shorter than its em size.
  const int ceiling = static_cast<int>(std::max(frame.box.height(), 1.0)) + 2;
  while (size < ceiling) {
    if (!fits(size + 1, &lines) || lines > words) break;
    ++size;
  }
  return size;
}

void PainterRenderer::DrawText(const GraphElement& element, const GraphStyle& style, float sx, float sy, float ox,
                               float oy) {
  const std::string* own = element.GetText();
  if (painter_ == nullptr || own == nullptr || own->empty() || style.GetFontSize() <= 0) return;
  const QRectF box = TextBox(element, sx, sy, ox, oy);
  const TextFrame frame = FrameOf(box, style.GetDirection());
  QTextLayout layout(QString::fromStdString(*own),
                     CreateFont(QString::fromStdString(style.GetFontFamily()), style.GetFontSize(), style.GetFontStyle()));
  const LaidOutText laid = Lay(layout, frame.box, style.GetHorizontalAlignment(), style.GetVerticalAlignment());
  painter_->save();
  if (frame.vertical) {
    painter_->translate(box.right(), box.top());
    painter_->rotate(90.0);
  }
  painter_->setPen(Colour(style.GetTextColor()));
  // Lines cut off at the foot of the box are not drawn, so a text never spills out of it.
  for (int i = 0; i < laid.lines; ++i) layout.lineAt(i).draw(painter_, QPointF(0, 0));
  painter_->restore();
}

}  // namespace qv
