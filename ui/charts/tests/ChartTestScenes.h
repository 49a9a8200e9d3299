#pragma once

// Small scenes for the chart windows' tests, built from the scene's own elements in world
// coordinates, with the colours and places the tests sample at.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphics/charts/GraphFigure.h"
#include "graphics/scene/GraphElement.h"
#include "graphics/scene/GraphPart.h"
#include "graphics/scene/GraphStyle.h"

namespace qv::test {

inline constexpr ArgbColor kWhite = 0xFFFFFFFFu;
inline constexpr ArgbColor kRed = 0xFFFF0000u;
inline constexpr ArgbColor kGreen = 0xFF00FF00u;
inline constexpr ArgbColor kBlue = 0xFF0000FFu;
inline constexpr ArgbColor kGrey = 0xFF808080u;

inline GraphStyle Filled(ArgbColor fill) {
  GraphStyle s;
  s.SetFill(1);
  s.SetFillColor(fill);
  return s;
}

inline GraphStyle Stroked(ArgbColor line, double width) {
  GraphStyle s;
  s.SetDrawLine(1);
  s.SetLineColor(line);
  s.SetLineWidth(width);
  return s;
}

inline void AddPart(GraphScene& scene, const std::string& name, const GraphStyle& style) {
  scene.GetParts()->Insert(GraphPart(name, style));
}

inline std::unique_ptr<PolygonElement> Rectangle(double x1, double y1, double x2, double y2, const std::string& part) {
  auto p = std::make_unique<PolygonElement>(4, part);
  p->AddPoint(x1, y1);
  p->AddPoint(x2, y1);
  p->AddPoint(x2, y2);
  p->AddPoint(x1, y2);
  return p;
}

inline std::unique_ptr<LineElement> Segment(double x1, double y1, double x2, double y2, const std::string& part) {
  auto line = std::make_unique<LineElement>(2, part);
  line->AddPoint(x1, y1);
  line->AddPoint(x2, y2);
  return line;
}

inline std::unique_ptr<TextElement> Label(double x1, double y1, double x2, double y2, const std::string& text,
                                          const std::string& part) {
  auto t = std::make_unique<TextElement>(part);
  t->SetBox(x1, y1, x2, y2);
  t->SetText(text);
  return t;
}

// A scene on the square world 0..100 (its bounds; -2.5..102.5 with margin) with a white
// background, fixed by an undrawn frame line from corner to corner.
inline void SquareWorld(GraphScene& scene) {
  AddPart(scene, "background", Filled(kWhite));
  AddPart(scene, "default", GraphStyle());
  AddPart(scene, "frame", GraphStyle());  // draws nothing: it only spans the world
  scene.GetElements()->Add(Segment(0, 0, 100, 100, "frame"));
}

// A chart that reads like the program's: a frame, grid lines, a curve of n points, a
// band, points, a title and tick labels, on the world 0..100 by 0..70.
inline void LineChart(GraphScene& scene, int points, const std::string& title) {
  AddPart(scene, "background", Filled(kWhite));
  GraphStyle axis = Stroked(0xFF000000u, 1.5);
  AddPart(scene, "axisAndBackground", axis);
  GraphStyle grid = Stroked(0xFFB0B0B0u, 1.0);
  grid.SetDashed(1);
  grid.SetDashLength(4.0);
  AddPart(scene, "gridLine", grid);
  AddPart(scene, "curve", Stroked(0xFF1F5FBFu, 2.0));
  GraphStyle band = Filled(0xFFCFE0F5u);
  AddPart(scene, "SELine", band);
  GraphStyle point = Stroked(0xFFBF3F1Fu, 1.0);
  point.SetFill(1);
  point.SetFillColor(0xFFF0A080u);
  AddPart(scene, "IRTPlotPoint0", point);
  GraphStyle titleStyle;
  titleStyle.SetFontStyle(1);
  AddPart(scene, "title", titleStyle);
  AddPart(scene, "tickLabel", GraphStyle());
  GraphStyle axisTitle;
  AddPart(scene, "axisTitle", axisTitle);

  GraphElementSet& e = *scene.GetElements();
  const double left = 14, right = 96, top = 12, bottom = 58;
  for (int k = 0; k <= 4; ++k) {
    const double y = bottom - k * (bottom - top) / 4;
    e.Add(Segment(left, y, right, y, "gridLine"));
    e.Add(Label(0, y - 3, left - 1.5, y + 3, std::to_string(k * 25), "tickLabel"));
  }
  const auto curveY = [&](double t) { return bottom - (bottom - top) * (0.5 + 0.38 * std::sin(t * 6.28318 * 1.5)); };
  auto bandShape = std::make_unique<PolygonElement>(2 * 21, "SELine");
  for (int i = 0; i <= 20; ++i) bandShape->AddPoint(left + (right - left) * i / 20.0, curveY(i / 20.0) - 3);
  for (int i = 20; i >= 0; --i) bandShape->AddPoint(left + (right - left) * i / 20.0, curveY(i / 20.0) + 3);
  e.Add(std::move(bandShape));
  auto curve = std::make_unique<LineElement>(points, "curve");
  for (int i = 0; i < points; ++i) {
    const double t = static_cast<double>(i) / (points - 1);
    curve->AddPoint(left + (right - left) * t, curveY(t));
  }
  e.Add(std::move(curve));
  for (int i = 1; i < 5; ++i) {
    auto dot = std::make_unique<EllipseElement>("IRTPlotPoint0");
    dot->SetPoint(0, left + (right - left) * i / 5.0, curveY(i / 5.0));
    dot->SetWidth(2.5);
    dot->SetHeight(2.5);
    e.Add(std::move(dot));
  }
  auto frame = std::make_unique<LineElement>(3, "axisAndBackground");
  frame->AddPoint(left, top);
  frame->AddPoint(left, bottom);
  frame->AddPoint(right, bottom);
  e.Add(std::move(frame));
  for (int k = 0; k <= 4; ++k) {
    const double x = left + k * (right - left) / 4;
    e.Add(Label(x - 8, bottom + 1, x + 8, bottom + 6, std::to_string(-2 + k), "tickLabel"));
  }
  e.Add(Label(left, 1, right, 10, title, "title"));
  e.Add(Label(left, 63, right, 70, "Theta", "axisTitle"));
}

// A bar chart: filled bars with outlines, a dashed grid, a closed curve and labels under
// the bars, on the world 0..100 by 0..80.
inline void BarChart(GraphScene& scene) {
  AddPart(scene, "background", Filled(kWhite));
  GraphStyle grid = Stroked(0xFFB0B0B0u, 1.0);
  grid.SetDashed(1);
  grid.SetDashLength(3.0);
  AddPart(scene, "gridLine", grid);
  AddPart(scene, "axisAndBackground", Stroked(0xFF000000u, 1.5));
  const ArgbColor colours[] = {0xFF4F81BDu, 0xFFC0504Du, 0xFF9BBB59u, 0xFF8064A2u};
  for (int i = 0; i < 4; ++i) {
    GraphStyle bar = Stroked(0xFF202020u, 1.0);
    bar.SetFill(1);
    bar.SetFillColor(colours[i]);
    AddPart(scene, "barPlotBox" + std::to_string(i), bar);
  }
  GraphStyle blob = Stroked(0xFF7F3F00u, 2.0);
  blob.SetFill(1);
  blob.SetFillColor(0xFFFFC040u);
  AddPart(scene, "blob", blob);
  AddPart(scene, "label", GraphStyle());
  GraphStyle title;
  title.SetFontStyle(1);
  AddPart(scene, "title", title);
  GraphElementSet& e = *scene.GetElements();
  const double left = 10, right = 96, top = 12, bottom = 64;
  for (int k = 0; k <= 4; ++k) e.Add(Segment(left, bottom - k * 13, right, bottom - k * 13, "gridLine"));
  const double heights[] = {30, 45, 22, 38};
  const char* names[] = {"Grade 4", "Grade 8", "Grade 12", "Adults"};
  for (int i = 0; i < 4; ++i) {
    const double x = left + 4 + i * 21;
    e.Add(Rectangle(x, bottom - heights[i], x + 15, bottom, "barPlotBox" + std::to_string(i)));
    e.Add(Label(x - 3, bottom + 1, x + 18, bottom + 8, names[i], "label"));
  }
  auto closed = std::make_unique<ClosedCurveElement>(5, "blob");
  closed->AddPoint(14, 16);
  closed->AddPoint(28, 14);
  closed->AddPoint(33, 22);
  closed->AddPoint(24, 27);
  closed->AddPoint(13, 23);
  e.Add(std::move(closed));
  auto axes = std::make_unique<LineElement>(3, "axisAndBackground");
  axes->AddPoint(left, top);
  axes->AddPoint(left, bottom);
  axes->AddPoint(right, bottom);
  e.Add(std::move(axes));
  e.Add(Label(left, 1, right, 10, "Mean scale score by grade", "title"));
  e.Add(Label(left, 72, right, 80, "Population", "label"));
}

// An array of `count` figures, each a chart of its own, the panel count on the first.
inline std::unique_ptr<GraphFigure[]> Figures(int count) {
  auto figures = std::make_unique<GraphFigure[]>(static_cast<std::size_t>(count));
  figures[0].SetPanelCount(count);
  for (int i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      LineChart(figures[i], 200, "Test characteristic curve " + std::to_string(i + 1));
    } else {
      BarChart(figures[i]);
    }
  }
  return figures;
}

}  // namespace qv::test
