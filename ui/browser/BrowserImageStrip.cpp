/*
 * Paints the pictures from vector shapes in code. The first call of Image runs DrawStrip, which
 * hands each painter function its own transparent canvas; the result stays in a function-local
 * static and is given out by reference. Icons fetches the pictures through Image and turns them
 * into pixmaps, so unlike Image it needs a running QGuiApplication. The painters' coordinates are
 * pixels of the 16 by 16 canvas.
 */
#include "ui/browser/BrowserImageStrip.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <cmath>

namespace qv {

namespace {

QImage Blank() {
  QImage image(BrowserImageStrip::kSize, BrowserImageStrip::kSize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, so without the fill, noise would show around the
  // shapes.
  image.fill(Qt::transparent);
  return image;
}

// A person's head and shoulders in blue: a variable the user made or read.
void DrawUser(QPainter& p) {
  p.setPen(QPen(QColor(20, 60, 140), 1));
  p.setBrush(QColor(60, 120, 220));
  p.drawEllipse(QRectF(5, 1.5, 6, 6));
  // The shoulders' curve peaks at about y = 10.1, leaving a gap under the head, which ends at 7.5.
  QPainterPath body;
  body.moveTo(2, 15);
  body.cubicTo(2, 8.5, 14, 8.5, 14, 15);
  body.closeSubpath();
  p.drawPath(body);
}

// A grey cog: a column the program made for itself.
void DrawSystem(QPainter& p) {
  p.setPen(QPen(QColor(70, 70, 70), 1));
  p.setBrush(QColor(150, 150, 150));
  const QPointF centre(8, 8);
  QPolygonF cog;
  // Sixteen points, 22.5 degrees apart, alternate between radius 7 and 5 and so give eight teeth:
  // k = 0 lies at (15, 8), k = 1 at about (12.6, 9.9).
  for (int k = 0; k < 16; ++k) {
    const double angle = k * 3.14159265358979 / 8;
    const double radius = (k % 2 == 0) ? 7.0 : 5.0;
    cog << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
  }
  p.drawPolygon(cog);
  p.setBrush(Qt::white);
  p.drawEllipse(centre, 2.2, 2.2);
}

// A green diamond: a variable with a role in the sample design.
void DrawDesign(QPainter& p) {
  p.setPen(QPen(QColor(20, 100, 40), 1));
  p.setBrush(QColor(60, 170, 80));
  p.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15, 8), QPointF(8, 15), QPointF(1, 8)}));
  p.setPen(QPen(Qt::white, 1.5));
  p.drawLine(QPointF(5, 8), QPointF(11, 8));
}

// An orange box with a tick: a test item.
void DrawItem(QPainter& p) {
  p.setPen(QPen(QColor(150, 80, 0), 1));
  p.setBrush(QColor(240, 150, 40));
  p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2.5, 2.5);
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 11), QPointF(11.5, 4.5)}));
}

// A purple book: a test.
void DrawTest(QPainter& p) {
  p.setPen(QPen(QColor(70, 30, 110), 1));
  p.setBrush(QColor(130, 70, 190));
  p.drawRect(QRectF(2.5, 1.5, 11, 13));
  p.setBrush(QColor(90, 40, 140));
  p.drawRect(QRectF(2.5, 1.5, 2.5, 13));
  p.setPen(QPen(Qt::white, 1));
  p.drawLine(QPointF(7, 5), QPointF(12, 5));
  p.drawLine(QPointF(7, 8), QPointF(12, 8));
}

// A purple-edged page: a subtest.
void DrawSubtest(QPainter& p) {
  p.setPen(QPen(QColor(90, 40, 140), 1));
  p.setBrush(QColor(235, 225, 250));
  p.drawRect(QRectF(3.5, 1.5, 9, 13));
  p.setPen(QPen(QColor(130, 70, 190), 1));
  for (double y : {5.0, 8.0, 11.0}) p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
}

std::array<QImage, browser_image::kCount> DrawStrip() {
  std::array<QImage, browser_image::kCount> strip;
  using Draw = void (*)(QPainter&);
  // A picture's position here is its index in Image, so the order must follow browser_image. A
  // missing entry would be a null function pointer, called in the loop below.
  const std::array<Draw, browser_image::kCount> painters = {DrawUser, DrawSystem, DrawDesign,
                                                            DrawItem, DrawTest,   DrawSubtest};
  for (std::size_t i = 0; i < strip.size(); ++i) {
    strip[i] = Blank();
    // The painter ends with each pass, before its image is used elsewhere.
    QPainter painter(&strip[i]);
    painter.setRenderHint(QPainter::Antialiasing);
    painters[i](painter);
  }
  return strip;
}

}  // namespace

const QImage& BrowserImageStrip::Image(int index) {
  static const std::array<QImage, browser_image::kCount> strip = DrawStrip();
  static const QImage none;
  // The empty image is static because a reference to it is returned; -1 and kCount both give it.
  return index >= 0 && index < browser_image::kCount ? strip[static_cast<std::size_t>(index)] : none;
}

std::array<QIcon, browser_image::kCount> BrowserImageStrip::Icons() {
  std::array<QIcon, browser_image::kCount> icons;
  for (int i = 0; i < browser_image::kCount; ++i) icons[static_cast<std::size_t>(i)] = QIcon(QPixmap::fromImage(Image(i)));
  return icons;
}

}  // namespace qv
