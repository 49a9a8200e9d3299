// The scene's geometry against hand-worked values: ids and drawing order, bounds with and
// without margin, the extents of rotated shapes, and the widening of empty extents.

#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "graphics/scene/GraphElement.h"
#include "graphics/scene/GraphElementSet.h"
#include "graphics/scene/GraphScene.h"
#include "numerics/Exceptions.h"

namespace qv {
namespace {

// The rotation angle is carried in a float and turned to radians with a rounded 2 pi, so
// rotated extents are exact to a few parts in 10^7 of the shape's size.
constexpr double kAngle = 1e-5;

std::unique_ptr<LineElement> Line(double x1, double y1, double x2, double y2) {
  auto line = std::make_unique<LineElement>();
  line->AddPoint(x1, y1);
  line->AddPoint(x2, y2);
  return line;
}

void ExpectRect(const WorldRect& r, double x1, double y1, double x2, double y2, double tol) {
  EXPECT_NEAR(r.x1, x1, tol);
  EXPECT_NEAR(r.y1, y1, tol);
  EXPECT_NEAR(r.x2, x2, tol);
  EXPECT_NEAR(r.y2, y2, tol);
}

TEST(GraphElementSet, BoundsOfOneLineWithAndWithoutMargin) {
  GraphElementSet set;
  set.Add(Line(0, 0, 10, 5));
  // margin = max(10, 5) * 0.025 = 0.25 on every side
  ExpectRect(set.GetBounds(true), -0.25, -0.25, 10.25, 5.25, 1e-12);
  ExpectRect(set.GetBounds(false), 0, 0, 10, 5, 0.0);
  EXPECT_DOUBLE_EQ(set.GetBaseUnit(), 0.25);
}

TEST(GraphElementSet, BoundsSpanEveryElementWhateverItsPlace) {
  GraphElementSet set;
  set.Add(Line(2, 3, 4, 5));
  set.AddFirst(Line(-6, 1, 0, 1));
  set.Add(Line(1, -2, 1, 9));
  ExpectRect(set.GetBounds(false), -6, -2, 4, 9, 0.0);
}

TEST(GraphElementSet, AddAndAddFirstGiveIdsInDrawingOrder) {
  GraphElementSet set;
  auto a = Line(0, 0, 1, 1);
  auto b = Line(0, 0, 2, 2);
  auto c = Line(0, 0, 3, 3);
  GraphElement* pa = a.get();
  GraphElement* pb = b.get();
  GraphElement* pc = c.get();
  EXPECT_EQ(set.Add(std::move(a)), 1);
  EXPECT_EQ(set.Add(std::move(b)), 1);
  EXPECT_EQ(set.AddFirst(std::move(c)), 1);
  EXPECT_EQ(pa->GetId(), 10000);
  EXPECT_EQ(pb->GetId(), 10001);
  EXPECT_EQ(pc->GetId(), 9999);
  EXPECT_EQ(set.GetFirstId(), 9999);
  ASSERT_EQ(set.GetCount(), 3);
  EXPECT_EQ(&set.At(0), pc);
  EXPECT_EQ(&set.At(1), pa);
  EXPECT_EQ(&set.At(2), pb);
  EXPECT_EQ(set.FindElement(ElementKey(10001)), pb);
  EXPECT_EQ(set.FindElement(ElementKey(9999)), pc);
  EXPECT_EQ(set.FindElement(ElementKey(10002)), nullptr);
  EXPECT_EQ(set.FindElement(ElementKey(9998)), nullptr);
}

TEST(EllipseElement, ExtentsAreItsBoxAndTurnWithItsRotation) {
  EllipseElement e;
  e.SetPoint(0, 2, 3);
  e.SetWidth(4);
  e.SetHeight(2);
  EXPECT_DOUBLE_EQ(e.GetMinX(), 0.0);
  EXPECT_DOUBLE_EQ(e.GetMaxX(), 4.0);
  EXPECT_DOUBLE_EQ(e.GetMinY(), 2.0);
  EXPECT_DOUBLE_EQ(e.GetMaxY(), 4.0);
  e.SetRotation(90.0f);
  EXPECT_NEAR(e.GetMinX(), 1.0, kAngle);
  EXPECT_NEAR(e.GetMaxX(), 3.0, kAngle);
  EXPECT_NEAR(e.GetMinY(), 1.0, kAngle);
  EXPECT_NEAR(e.GetMaxY(), 5.0, kAngle);
  // The width and height stay those of the unrotated ellipse.
  EXPECT_DOUBLE_EQ(e.GetWidth(), 4.0);
  EXPECT_DOUBLE_EQ(e.GetHeight(), 2.0);
}

struct RotationCase {
  const char* what;
  double left, top, right, bottom;  // an axis-aligned box as a text element's four points
  float degrees;
  double x1, y1, x2, y2;  // hand-worked rotated extents
};

class RotatedText : public ::testing::TestWithParam<RotationCase> {};

TEST_P(RotatedText, ExtentsAreThoseOfTheTurnedBox) {
  const RotationCase& c = GetParam();
  TextElement t;
  t.SetBox(c.left, c.top, c.right, c.bottom);
  t.SetText("label");
  t.SetRotation(c.degrees);
  ExpectRect(t.GetRotatedBounds(), c.x1, c.y1, c.x2, c.y2, kAngle * 10);
  EXPECT_NEAR(t.GetMinX(), c.x1, kAngle * 10);
  EXPECT_NEAR(t.GetMaxY(), c.y2, kAngle * 10);
  // The centre is that of the unrotated box.
  EXPECT_DOUBLE_EQ(t.GetCentreX(), (c.left + c.right) / 2);
  EXPECT_DOUBLE_EQ(t.GetCentreY(), (c.top + c.bottom) / 2);
}

const double kRoot2 = std::sqrt(2.0);
INSTANTIATE_TEST_SUITE_P(
    Cases, RotatedText,
    ::testing::Values(
        // A 4 by 2 box about (2, 1): a quarter turn swaps its sides about the centre.
        RotationCase{"quarter", 0, 0, 4, 2, 90.0f, 1, -1, 3, 3},
        // A half turn brings every corner onto another corner.
        RotationCase{"half", 0, 0, 4, 2, 180.0f, 0, 0, 4, 2},
        // A 2 by 2 square about (1, 1) turned 45 degrees reaches sqrt(2) from its centre.
        RotationCase{"eighth", 0, 0, 2, 2, 45.0f, 1 - kRoot2, 1 - kRoot2, 1 + kRoot2, 1 + kRoot2},
        // A 6 by 2 box about (3, 1) turned by -90 degrees.
        RotationCase{"back", 0, 0, 6, 2, -90.0f, 2, -2, 4, 4}),
    [](const ::testing::TestParamInfo<RotationCase>& info) { return std::string(info.param.what); });

TEST(GraphElement, RotatedLineStandsAcrossItsCentre) {
  auto line = Line(0, 0, 4, 0);
  line->SetRotation(90.0f);
  // (0, 0) and (4, 0) turn about (2, 0) to (2, -2) and (2, 2).
  EXPECT_NEAR(line->GetMinX(), 2.0, kAngle);
  EXPECT_NEAR(line->GetMaxX(), 2.0, kAngle);
  EXPECT_NEAR(line->GetMinY(), -2.0, kAngle);
  EXPECT_NEAR(line->GetMaxY(), 2.0, kAngle);
}

TEST(GraphElement, KindsStartWithTheirPointCountsAndDefaults) {
  struct Row {
    std::unique_ptr<GraphElement> e;
    int kind, points, minimum, maximum;
    double tension;
  };
  Row rows[] = {
      {std::make_unique<LineElement>(), kLineElement, 2, 2, 9999, 0.0},
      {std::make_unique<PolygonElement>(), kPolygonElement, 3, 3, 9999, 0.0},
      {std::make_unique<EllipseElement>(), kEllipseElement, 1, 1, 1, 0.0},
      {std::make_unique<CurveElement>(), kCurveElement, 2, 2, 9999, 0.3},
      {std::make_unique<ClosedCurveElement>(), kClosedCurveElement, 3, 3, 9999, 0.825},
      {std::make_unique<TextElement>(), kTextElement, 4, 4, 4, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    EXPECT_EQ(r.e->GetKind(), r.kind);
    EXPECT_EQ(r.e->GetPointCount(), r.points);
    EXPECT_EQ(r.e->GetMinPointCount(), r.minimum);
    EXPECT_EQ(r.e->GetMaxPointCount(), r.maximum);
    EXPECT_EQ(r.e->GetTension(), r.tension);
    EXPECT_EQ(r.e->GetPartName(), "default");
    EXPECT_EQ(r.e->GetText(), nullptr);
  }
}

TEST(GraphElement, PointsBeyondTheCountAreRefused) {
  LineElement line;
  line.AddPoint(1, 2);
  line.AddPoint(3, 4);
  EXPECT_THROW(line.AddPoint(5, 6), QvException);
  EXPECT_THROW(line.SetPoint(2, 0, 0), QvException);
  EXPECT_THROW(line.GetPoint(-1), QvException);
  EXPECT_EQ(line.GetPoint(1).GetY(), 4.0);
  // A new point count discards the points but the fill index stays where it was.
  line.SetPointCount(5);
  EXPECT_EQ(line.GetPoint(1).GetY(), 0.0);
  line.AddPoint(7, 8);
  EXPECT_EQ(line.GetPoint(2).GetX(), 7.0);
}

TEST(GraphElement, AssignCopiesTheBasePart) {
  LineElement from(3, "gridLine");
  from.AddPoint(1, 2, 3, 4);
  from.SetRotation(30.0f);
  from.SetId(10005);
  LineElement to;
  to.Assign(from);
  EXPECT_EQ(to.GetPartName(), "gridLine");
  EXPECT_EQ(to.GetPointCount(), 3);
  EXPECT_EQ(to.GetPoint(0).GetW(), 4.0);
  EXPECT_EQ(to.GetRotation(), 30.0f);
  EXPECT_EQ(to.GetId(), 10005);
  EXPECT_EQ(to.GetFillIndex(), 1);
}

struct WidenCase {
  const char* what;
  WorldRect in;
  WorldRect out;
};

class WidenedWorld : public ::testing::TestWithParam<WidenCase> {};

TEST_P(WidenedWorld, EmptySidesGrowAboutTheirMiddle) {
  const WidenCase& c = GetParam();
  const WorldRect r = c.in.Widened();
  ExpectRect(r, c.out.x1, c.out.y1, c.out.x2, c.out.y2, 1e-12);
  EXPECT_GT(r.GetWidth(), 0.0);
  EXPECT_GT(r.GetHeight(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WidenedWorld,
    ::testing::Values(WidenCase{"point", WorldRect(3, 7, 3, 7), WorldRect(2.5, 6.5, 3.5, 7.5)},
                      WidenCase{"flat", WorldRect(0, 5, 10, 5), WorldRect(0, 0, 10, 10)},
                      WidenCase{"upright", WorldRect(2, 0, 2, 4), WorldRect(0, 0, 4, 4)},
                      WidenCase{"whole", WorldRect(1, 2, 3, 5), WorldRect(1, 2, 3, 5)}),
    [](const ::testing::TestParamInfo<WidenCase>& info) { return std::string(info.param.what); });

TEST(GraphScene, ResetAndTakeContentsHandTheSetsOn) {
  GraphScene a;
  a.SetCaption("Density");
  a.SetPanelCount(4);
  a.GetElements()->Add(Line(0, 0, 1, 1));
  GraphScene b;
  b.GetElements()->Add(Line(0, 0, 2, 2));
  b.GetElements()->Add(Line(0, 0, 3, 3));
  a.TakeContents(b);
  EXPECT_EQ(a.GetElements()->GetCount(), 2);
  EXPECT_EQ(b.GetElements(), nullptr);
  EXPECT_EQ(b.GetParts(), nullptr);
  std::unique_ptr<GraphElementSet> taken = a.TakeElements();
  EXPECT_EQ(taken->GetCount(), 2);
  EXPECT_EQ(a.GetElements(), nullptr);
  a.Reset();
  ASSERT_NE(a.GetElements(), nullptr);
  EXPECT_EQ(a.GetElements()->GetCount(), 0);
  EXPECT_EQ(a.GetPanelCount(), 1);
  EXPECT_EQ(a.GetCaption(), "Density");
  EXPECT_EQ(GraphScene().GetCaption(), "Figure");
}

}  // namespace
}  // namespace qv
