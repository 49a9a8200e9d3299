// The renderer's device-independent half, through a renderer that records what it is
// asked to draw: the mapping to the device, the drawing order and the part each element
// is drawn with, the background, and the one fitted text size per part.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/scene/GraphElementSet.h"
#include "graphics/scene/GraphPartSet.h"
#include "graphics/scene/GraphRenderer.h"

namespace qv {
namespace {

struct Call {
  int kind;
  int id;
  const GraphStyle* style;
  std::vector<GraphPoint> points;
};

class RecordingRenderer : public GraphRenderer {
 public:
  using GraphRenderer::GraphRenderer;
  std::vector<Call> calls;
  std::map<int, int> fittedSizes;  // by element id; absent ids fit at 5

  int FitTextSize(const GraphElement& e, const GraphStyle&, float, float, float, float) override {
    const auto at = fittedSizes.find(e.GetId());
    return at == fittedSizes.end() ? 5 : at->second;
  }
  void DrawCurve(const GraphElement& e, const GraphStyle& s, float, float, float, float) override { Record(e, s); }
  void DrawClosedCurve(const GraphElement& e, const GraphStyle& s, float, float, float, float) override { Record(e, s); }
  void DrawText(const GraphElement& e, const GraphStyle& s, float, float, float, float) override { Record(e, s); }
  void DrawEllipse(const GraphElement& e, const GraphStyle& s, float, float, float, float) override { Record(e, s); }
  void DrawPolygon(const GraphElement& e, const GraphStyle& s, float, float, float, float) override { Record(e, s); }
  void DrawLine(const GraphElement& e, const GraphStyle& s, float, float, float, float) override { Record(e, s); }

 private:
  void Record(const GraphElement& e, const GraphStyle& s) { calls.push_back({e.GetKind(), e.GetId(), &s, e.Points()}); }
};

std::unique_ptr<LineElement> Line(double x1, double y1, double x2, double y2, const char* part = "default") {
  auto line = std::make_unique<LineElement>(2, part);
  line->AddPoint(x1, y1);
  line->AddPoint(x2, y2);
  return line;
}

std::unique_ptr<TextElement> Text(const char* text, const char* part) {
  auto t = std::make_unique<TextElement>(part);
  t->SetBox(0, 0, 10, 2);
  t->SetText(text);
  return t;
}

TEST(GraphRenderer, MapsTheWorldOntoTheDeviceAndPansInWorldUnits) {
  // A line whose bounds with margin are (0, 0)-(100, 50): m = 0.025 * (100 - 2m).
  const double m = 2.5 / 1.05;
  GraphElementSet elements;
  elements.Add(Line(m, m, 100 - m, 50 - m));
  GraphPartSet parts;
  RecordingRenderer r(&elements, &parts, false);
  EXPECT_NEAR(r.GetWorld().x1, 0.0, 1e-12);
  EXPECT_NEAR(r.GetWorld().y2, 50.0, 1e-12);
  EXPECT_NEAR(r.MapX(0, 2, 0), 0.0, 1e-12);
  EXPECT_NEAR(r.MapY(0, 2, 0), 0.0, 1e-12);
  EXPECT_NEAR(r.MapX(100, 2, 0), 200.0, 1e-12);
  EXPECT_NEAR(r.MapY(50, 2, 0), 100.0, 1e-12);
  r.Pan(10, 0);
  EXPECT_NEAR(r.MapX(0, 2, 0), 20.0, 1e-12);
  EXPECT_NEAR(r.MapY(0, 2, 0), 0.0, 1e-12);
  r.ResetPan();
  EXPECT_EQ(r.MapX(7, 2, 3), 17.0);
}

TEST(GraphRenderer, ASceneOfOnePointGetsAWorldItCanBeScaledTo) {
  GraphElementSet elements;
  elements.Add(Line(5, 5, 5, 5));
  GraphPartSet parts;
  RecordingRenderer r(&elements, &parts, false);
  EXPECT_DOUBLE_EQ(r.GetWorld().GetWidth(), 1.0);
  EXPECT_DOUBLE_EQ(r.GetWorld().GetHeight(), 1.0);
  // The point sits in the middle of the device.
  EXPECT_DOUBLE_EQ(r.MapX(5, 300.0f, 0), 150.0);
  EXPECT_DOUBLE_EQ(r.MapY(5, 200.0f, 0), 100.0);
}

TEST(GraphRenderer, DrawsTheBackgroundThenEveryElementInIdOrderWithItsPart) {
  GraphElementSet elements;
  elements.Add(Line(0, 0, 10, 10, "gridLine"));
  auto ellipse = std::make_unique<EllipseElement>("nowhere");
  ellipse->SetPoint(0, 5, 5);
  elements.Add(std::move(ellipse));
  elements.AddFirst(std::make_unique<PolygonElement>(3, "gridLine"));
  elements.Add(std::make_unique<CurveElement>(2, "gridLine"));
  elements.Add(std::make_unique<ClosedCurveElement>(3, "gridLine"));
  elements.Add(Text("x", "gridLine"));
  GraphPartSet parts;
  parts.Insert(GraphPart("background", GraphStyle()));
  parts.Insert(GraphPart("default", GraphStyle()));
  parts.Insert(GraphPart("gridLine", GraphStyle()));
  RecordingRenderer r(&elements, &parts, false);
  r.Draw(1, 1, 0, 0);
  const GraphStyle* background = parts.FindPart("background")->GetStyle();
  const GraphStyle* fallback = parts.FindPart("default")->GetStyle();
  const GraphStyle* grid = parts.FindPart("gridLine")->GetStyle();
  ASSERT_EQ(r.calls.size(), 7u);
  // The background: the world's four corners, in the background style.
  EXPECT_EQ(r.calls[0].kind, kPolygonElement);
  EXPECT_EQ(r.calls[0].style, background);
  const WorldRect& w = r.GetWorld();
  ASSERT_EQ(r.calls[0].points.size(), 4u);
  EXPECT_EQ(r.calls[0].points[0].GetX(), w.x1);
  EXPECT_EQ(r.calls[0].points[1].GetX(), w.x2);
  EXPECT_EQ(r.calls[0].points[2].GetY(), w.y2);
  EXPECT_EQ(r.calls[0].points[3].GetY(), w.y2);
  const std::vector<std::pair<int, const GraphStyle*>> expected = {
      {kPolygonElement, grid}, {kLineElement, grid},        {kEllipseElement, fallback},
      {kCurveElement, grid},   {kClosedCurveElement, grid}, {kTextElement, grid}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.calls[i + 1].kind, expected[i].first) << i;
    EXPECT_EQ(r.calls[i + 1].style, expected[i].second) << i;
    EXPECT_EQ(r.calls[i + 1].id, 9999 + static_cast<int>(i)) << i;
  }
}

TEST(GraphRenderer, WithoutABackgroundPartOnlyTheElementsAreDrawn) {
  GraphElementSet elements;
  elements.Add(Line(0, 0, 1, 1));
  GraphPartSet parts;
  RecordingRenderer r(&elements, &parts, false);
  r.Draw(1, 1, 0, 0);
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].kind, kLineElement);
}

struct FitCase {
  const char* what;
  std::vector<int> sizes;  // fitted sizes of the part's texts in drawing order
  int expected;
};

class FittedPartSize : public ::testing::TestWithParam<FitCase> {};

TEST_P(FittedPartSize, IsTheSmallestSizeThatFitsEveryText) {
  const FitCase& c = GetParam();
  GraphElementSet elements;
  GraphPartSet parts;
  GraphStyle labels;
  labels.SetFontSize(40);  // a size left from an earlier drawing is fitted anew
  parts.Insert(GraphPart("labels", labels));
  parts.Insert(GraphPart("titles", GraphStyle()));
  RecordingRenderer r(&elements, &parts, false);
  for (const int s : c.sizes) {
    elements.Add(Text("label", "labels"));
    r.fittedSizes[elements.GetFirstId() + elements.GetCount() - 1] = s;
  }
  elements.Add(Text("a title", "titles"));
  r.fittedSizes[elements.GetFirstId() + elements.GetCount() - 1] = 30;
  r.SetScene(&elements, &parts, false);
  r.FitTextSizes(1, 1);
  EXPECT_EQ(parts.FindPart("labels")->GetStyle()->GetFontSize(), c.expected);
  EXPECT_EQ(parts.FindPart("titles")->GetStyle()->GetFontSize(), 30);
}

INSTANTIATE_TEST_SUITE_P(Cases, FittedPartSize,
                         ::testing::Values(FitCase{"longAndShort", {7, 12}, 7}, FitCase{"shortAndLong", {12, 7}, 7},
                                           FitCase{"firstDoesNotFit", {0, 9}, 9},
                                           FitCase{"noneFits", {0, 0}, 0},
                                           FitCase{"laterDoesNotFit", {9, 0, 11}, 11}),
                         [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.what); });

class CountedElements : public GraphElementSet {
 public:
  explicit CountedElements(int* deleted) : deleted_(deleted) {}
  ~CountedElements() override { ++*deleted_; }

 private:
  int* deleted_;
};

TEST(GraphRenderer, DeletesTheSceneOnlyWhenItOwnsIt) {
  int deleted = 0;
  auto* kept = new CountedElements(&deleted);
  {
    RecordingRenderer r(kept, nullptr, false);
  }
  EXPECT_EQ(deleted, 0);
  {
    RecordingRenderer r(kept, new GraphPartSet, true);
  }
  EXPECT_EQ(deleted, 1);
}

}  // namespace
}  // namespace qv
