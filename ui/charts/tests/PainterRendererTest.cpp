// The renderer drawing into an image: colours sampled at places the scene fixes. Every
// scene here spans the world 0..100 square (-2.5..102.5 with its margin), drawn into a
// 210 by 210 image, so a world coordinate v lands on pixel (v + 2.5) * 2.

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "graphics/scene/GraphScene.h"
#include "ui/charts/PainterRenderer.h"
#include "ui/charts/tests/ChartTestScenes.h"

namespace qv {
namespace {

using namespace test;

constexpr int kSide = 210;

int Px(double world) { return static_cast<int>((world + 2.5) * 2.0); }

QImage Render(GraphScene& scene, PainterRenderer* keep = nullptr) {
  QImage image(kSide, kSide, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  PainterRenderer own;
  PainterRenderer& r = keep != nullptr ? *keep : own;
  r.SetScene(scene.GetElements(), scene.GetParts(), false);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  r.SetGraphics(&painter);
  const float sx = static_cast<float>(kSide / r.GetWorld().GetWidth());
  const float sy = static_cast<float>(kSide / r.GetWorld().GetHeight());
  r.Draw(sx, sy, 0, 0);
  return image;
}

QRgb At(const QImage& image, double x, double y) { return image.pixel(Px(x), Px(y)); }

TEST(PainterRenderer, TheWorldFillsTheImageAndTheBackgroundCoversIt) {
  GraphScene scene;
  SquareWorld(scene);
  const QImage image = Render(scene);
  EXPECT_EQ(image.pixel(0, 0), kWhite);
  EXPECT_EQ(image.pixel(kSide - 1, kSide - 1), kWhite);
  EXPECT_EQ(image.pixel(kSide / 2, kSide / 2), kWhite);
}

TEST(PainterRenderer, FillsAPolygonInsideAndLeavesItsOutside) {
  GraphScene scene;
  SquareWorld(scene);
  AddPart(scene, "box", Filled(kRed));
  scene.GetElements()->Add(Rectangle(20, 30, 60, 80, "box"));
  const QImage image = Render(scene);
  EXPECT_EQ(At(image, 40, 55), kRed);
  EXPECT_EQ(At(image, 21, 31), kRed);
  EXPECT_EQ(At(image, 10, 55), kWhite);
  EXPECT_EQ(At(image, 40, 85), kWhite);
  EXPECT_EQ(At(image, 65, 25), kWhite);
}

TEST(PainterRenderer, SelfCrossingPolygonsFillOddEven) {
  // A five-pointed star about (50, 50) of radius 40 drawn as one polygon through every
  // second vertex: its middle pentagon is crossed twice and stays empty, its tips are
  // filled. The inner pentagon reaches up to y = 50 - 40 cos 72 / cos 36 * sin 54 = 37.6.
  GraphScene scene;
  SquareWorld(scene);
  AddPart(scene, "star", Filled(kBlue));
  auto star = std::make_unique<PolygonElement>(5, "star");
  for (int k = 0; k < 5; ++k) {
    const double a = (-90.0 + 144.0 * k) * M_PI / 180.0;
    star->AddPoint(50 + 40 * std::cos(a), 50 + 40 * std::sin(a));
  }
  scene.GetElements()->Add(std::move(star));
  const QImage image = Render(scene);
  EXPECT_EQ(At(image, 50, 50), kWhite);
  EXPECT_EQ(At(image, 50, 25), kBlue);
  EXPECT_EQ(At(image, 50, 5), kWhite);
}

TEST(PainterRenderer, DrawsALinesPixelsInItsColourAndWidth) {
  GraphScene scene;
  SquareWorld(scene);
  AddPart(scene, "rule", Stroked(kBlue, 5.0));
  scene.GetElements()->Add(Segment(10, 50, 90, 50, "rule"));
  const QImage image = Render(scene);
  // y = 50 lands on the pixel edge 105; a 5 pixel pen spans 102.5 to 107.5, covering
  // rows 103 to 106 whole (and half of rows 102 and 107).
  for (int row = 103; row <= 106; ++row) EXPECT_EQ(image.pixel(Px(50), row), kBlue) << row;
  EXPECT_NE(image.pixel(Px(50), 107), kBlue);
  EXPECT_NE(image.pixel(Px(50), 107), kWhite);
  EXPECT_EQ(image.pixel(Px(50), 110), kWhite);
  EXPECT_EQ(image.pixel(Px(50), 100), kWhite);
  // Flat ends: nothing beyond the end points.
  EXPECT_EQ(image.pixel(Px(90) + 3, 105), kWhite);
  EXPECT_EQ(image.pixel(Px(10) - 3, 105), kWhite);
}

TEST(PainterRenderer, StylesWithoutLinesOrFillDrawNothingOfThem) {
  GraphScene scene;
  SquareWorld(scene);
  AddPart(scene, "noLine", GraphStyle());  // draw line off
  GraphStyle fillOnly = Filled(kGreen);
  fillOnly.SetLineColor(kRed);  // a line colour that must not show
  fillOnly.SetLineWidth(8.0);
  AddPart(scene, "fillOnly", fillOnly);
  scene.GetElements()->Add(Segment(10, 20, 90, 20, "noLine"));
  scene.GetElements()->Add(Rectangle(20, 40, 80, 90, "fillOnly"));
  const QImage image = Render(scene);
  EXPECT_EQ(At(image, 50, 20), kWhite);
  EXPECT_EQ(At(image, 50, 65), kGreen);
  // No outline: just outside the edge is background, just inside is fill.
  EXPECT_EQ(image.pixel(Px(20) - 2, Px(65)), kWhite);
  EXPECT_EQ(image.pixel(Px(20) + 1, Px(65)), kGreen);
}

TEST(PainterRenderer, AnOutlineShowsOnlyItsOuterHalfUnderTheFill) {
  GraphScene scene;
  SquareWorld(scene);
  GraphStyle both = Stroked(kRed, 8.0);
  both.SetFill(1);
  both.SetFillColor(kGreen);
  AddPart(scene, "both", both);
  AddPart(scene, "ring", both);
  scene.GetElements()->Add(Rectangle(20, 20, 80, 80, "both"));
  // A closed curve through the corners of a square gets the same treatment.
  auto ring = std::make_unique<ClosedCurveElement>(4, "ring");
  ring->AddPoint(50, 85);
  ring->AddPoint(65, 92);
  ring->AddPoint(50, 99);
  ring->AddPoint(35, 92);
  scene.GetElements()->Add(std::move(ring));
  const QImage image = Render(scene);
  // The edge x = 20 is pixel column 45; the 8 pixel pen spans 41 to 49.
  EXPECT_EQ(image.pixel(42, Px(50)), kRed);
  EXPECT_EQ(image.pixel(47, Px(50)), kGreen);
  EXPECT_EQ(image.pixel(38, Px(50)), kWhite);
  // The curve: its left point (35, 92) is column 75; outside red, inside green.
  EXPECT_EQ(image.pixel(72, Px(92)), kRed);
  EXPECT_EQ(image.pixel(80, Px(92)), kGreen);
}

TEST(PainterRenderer, RotatedShapesTurnAboutTheirCentre) {
  GraphScene scene;
  SquareWorld(scene);
  AddPart(scene, "bar", Filled(kRed));
  auto bar = Rectangle(20, 45, 80, 55, "bar");
  bar->SetRotation(90.0f);
  scene.GetElements()->Add(std::move(bar));
  AddPart(scene, "oval", Filled(kBlue));
  auto oval = std::make_unique<EllipseElement>("oval");
  oval->SetPoint(0, 15, 15);
  oval->SetWidth(20);
  oval->SetHeight(6);
  oval->SetRotation(90.0f);
  scene.GetElements()->Add(std::move(oval));
  const QImage image = Render(scene);
  EXPECT_EQ(At(image, 50, 25), kRed);
  EXPECT_EQ(At(image, 50, 75), kRed);
  EXPECT_EQ(At(image, 25, 50), kWhite);
  EXPECT_EQ(At(image, 75, 50), kWhite);
  EXPECT_EQ(At(image, 15, 22), kBlue);
  EXPECT_EQ(At(image, 22, 15), kWhite);
}

TEST(PainterRenderer, AnElementOfAMissingPartDrawsWithTheDefaultPart) {
  GraphScene scene;
  SquareWorld(scene);
  scene.GetParts()->FindPart("default")->SetStyle(Filled(kGrey));
  scene.GetElements()->Add(Rectangle(40, 40, 60, 60, "noSuchPart"));
  const QImage image = Render(scene);
  EXPECT_EQ(At(image, 50, 50), kGrey);
}

struct TextCase {
  const char* what;
  int direction;
  int hAlign;
  int vAlign;
  double x1, y1, x2, y2;  // the box in world units
};

class TextInItsBox : public ::testing::TestWithParam<TextCase> {};

// The ink of a fitted text lies inside its box, and hugs the side its alignment names.
TEST_P(TextInItsBox, InkStaysInsideAndFollowsTheAlignment) {
  const TextCase& c = GetParam();
  GraphScene scene;
  SquareWorld(scene);
  GraphStyle style;
  style.SetDirection(c.direction);
  style.SetHorizontalAlignment(c.hAlign);
  style.SetVerticalAlignment(c.vAlign);
  AddPart(scene, "caption", style);
  scene.GetElements()->Add(Label(c.x1, c.y1, c.x2, c.y2, "Students at or above proficient", "caption"));
  const QImage image = Render(scene);
  EXPECT_GT(scene.GetParts()->FindPart("caption")->GetStyle()->GetFontSize(), 3);
  const QRect box(QPoint(Px(c.x1), Px(c.y1)), QPoint(Px(c.x2), Px(c.y2)));
  QRect ink;
  int outside = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == kWhite) continue;
      if (!box.contains(x, y)) ++outside;
      ink = ink.united(QRect(x, y, 1, 1));
    }
  }
  EXPECT_EQ(outside, 0);
  ASSERT_FALSE(ink.isEmpty());
  // Along the text's run, near alignment starts the ink at the box's start, far ends it
  // at the box's end, centre leaves equal room on both sides (to a few pixels of side
  // bearing). The run is across for horizontal text and down for vertical text.
  const int start = c.direction == 1 ? ink.top() - box.top() : ink.left() - box.left();
  const int end = c.direction == 1 ? box.bottom() - ink.bottom() : box.right() - ink.right();
  if (c.hAlign == 0) {
    EXPECT_LE(start, 4);
  } else if (c.hAlign == 2) {
    EXPECT_LE(end, 4);
  } else {
    EXPECT_NEAR(start, end, 4);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextInItsBox,
    ::testing::Values(TextCase{"centred", 0, 1, 1, 10, 30, 60, 50}, TextCase{"near", 0, 0, 0, 10, 30, 90, 40},
                      TextCase{"far", 0, 2, 2, 10, 30, 90, 40}, TextCase{"wrapped", 0, 1, 1, 30, 10, 50, 90},
                      TextCase{"verticalNear", 1, 0, 1, 40, 5, 55, 95},
                      TextCase{"verticalCentred", 1, 1, 1, 40, 5, 55, 95}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.what); });

TEST(PainterRenderer, OneWordFitsUpToTheSizeItsAdvanceAllows) {
  // One word in a box 100 pixels wide and 200 high: the height allows far more than the
  // width, so the fitted size is the largest at which the word's advance is narrower
  // than the box, by Qt's own font metrics.
  GraphScene scene;
  SquareWorld(scene);
  AddPart(scene, "word", GraphStyle());
  auto word = Label(0, 0, 50, 100, "Proficiency", "word");
  PainterRenderer renderer;
  renderer.SetScene(scene.GetElements(), scene.GetParts(), false);
  const GraphStyle style;
  const int size = renderer.FitTextSize(*word, style, 2, 2, 0, 0);
  ASSERT_GT(size, 1);
  const QString family = QString::fromStdString(style.GetFontFamily());
  const auto advance = [&](int s) {
    return QFontMetricsF(PainterRenderer::CreateFont(family, s, 0)).horizontalAdvance(QStringLiteral("Proficiency"));
  };
  EXPECT_LT(advance(size), 100.0);
  EXPECT_GE(advance(size + 1), 100.0 - 1.0);
}

TEST(PainterRenderer, FittingTreatsEmptyAndImpossibleTexts) {
  GraphScene scene;
  SquareWorld(scene);
  PainterRenderer renderer;
  renderer.SetScene(scene.GetElements(), scene.GetParts(), false);
  const GraphStyle style;
  EXPECT_EQ(renderer.FitTextSize(*Label(0, 0, 50, 10, "", "x"), style, 2, 2, 0, 0), 998);
  // A box less than a pixel high holds no text at any size.
  EXPECT_EQ(renderer.FitTextSize(*Label(0, 0, 50, 0.2, "Theta", "x"), style, 2, 2, 0, 0), 0);
}

TEST(PainterRenderer, TwoTextsOfOnePartShareTheSmallerSize) {
  GraphScene scene;
  SquareWorld(scene);
  AddPart(scene, "tick", GraphStyle());
  scene.GetElements()->Add(Label(0, 0, 40, 10, "1", "tick"));
  scene.GetElements()->Add(Label(0, 20, 40, 30, "1000000000", "tick"));
  PainterRenderer renderer;
  renderer.SetScene(scene.GetElements(), scene.GetParts(), false);
  const GraphStyle plain;
  const int shortSize = renderer.FitTextSize(scene.GetElements()->At(1), plain, 2, 2, 0, 0);
  const int longSize = renderer.FitTextSize(scene.GetElements()->At(2), plain, 2, 2, 0, 0);
  ASSERT_LT(longSize, shortSize);
  renderer.FitTextSizes(2, 2);
  EXPECT_EQ(scene.GetParts()->FindPart("tick")->GetStyle()->GetFontSize(), longSize);
}

TEST(PainterRenderer, AMissingFamilyFallsBackToSerifInTheRegularStyle) {
  const QFont missing = PainterRenderer::CreateFont(QStringLiteral("No Such Family QV"), 14, 3);
  EXPECT_EQ(missing.styleHint(), QFont::Serif);
  EXPECT_FALSE(missing.bold());
  EXPECT_FALSE(missing.italic());
  EXPECT_EQ(missing.pixelSize(), 14);
  const QStringList installed = QFontDatabase::families();
  ASSERT_FALSE(installed.isEmpty());
  const QFont present = PainterRenderer::CreateFont(installed.front(), 9, 3);
  EXPECT_EQ(present.family(), installed.front());
  EXPECT_TRUE(present.bold());
  EXPECT_TRUE(present.italic());
}

TEST(PainterRenderer, DashedLinesLeaveGaps) {
  GraphScene scene;
  SquareWorld(scene);
  GraphStyle dashed = Stroked(kBlue, 2.0);
  dashed.SetDashed(1);
  dashed.SetDashLength(4.0);  // 4 pen widths on, 4 off: 8 pixels on, 8 off
  AddPart(scene, "dash", dashed);
  scene.GetElements()->Add(Segment(10, 50, 90, 50, "dash"));
  const QImage image = Render(scene);
  int ink = 0;
  int gaps = 0;
  for (int x = Px(10); x < Px(90); ++x) ++(image.pixel(x, 105) == kWhite ? gaps : ink);
  EXPECT_NEAR(ink, gaps, 20);
  EXPECT_EQ(image.pixel(Px(10) + 4, 105), kBlue);
  EXPECT_EQ(image.pixel(Px(10) + 12, 105), kWhite);
}

}  // namespace
}  // namespace qv
