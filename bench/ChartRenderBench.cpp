// Cost of drawing a chart: a line chart whose curve has 10,000 points (a density over a
// fine grid of abilities), with its frame, grid lines, tick labels and title, drawn into a
// 1600 by 1000 image as the figure window does when it saves a picture. The window
// repaints at this cost on every scroll and resize, so it should stay well under a frame
// time's worth of milliseconds per thousand points.
//
//   BM_LineChartImage/N     the chart of an N-point curve drawn into the image,
//                           antialiased, text sizes fitted anew each time
//   BM_LineChartNoText/N    the same without its texts: what the curve alone costs

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "graphics/scene/GraphScene.h"
#include "ui/charts/PainterRenderer.h"

namespace {

using qv::GraphScene;
using qv::GraphStyle;

GraphStyle Stroke(qv::ArgbColor colour, double width) {
  GraphStyle s;
  s.SetDrawLine(1);
  s.SetLineColor(colour);
  s.SetLineWidth(width);
  return s;
}

void BuildChart(GraphScene& scene, int points, bool withText) {
  GraphStyle ground;
  ground.SetFill(1);
  ground.SetFillColor(0xFFFFFFFFu);
  scene.GetParts()->Insert(qv::GraphPart("background", ground));
  scene.GetParts()->Insert(qv::GraphPart("axis", Stroke(0xFF000000u, 1.5)));
  GraphStyle grid = Stroke(0xFFB0B0B0u, 1.0);
  grid.SetDashed(1);
  grid.SetDashLength(4.0);
  scene.GetParts()->Insert(qv::GraphPart("gridLine", grid));
  scene.GetParts()->Insert(qv::GraphPart("curve", Stroke(0xFF1F5FBFu, 2.0)));
  scene.GetParts()->Insert(qv::GraphPart("label", GraphStyle()));
  auto& e = *scene.GetElements();
  const double left = 14, right = 96, top = 12, bottom = 58;
  for (int k = 0; k <= 4; ++k) {
    const double y = bottom - k * (bottom - top) / 4;
    auto line = std::make_unique<qv::LineElement>(2, "gridLine");
    line->AddPoint(left, y);
    line->AddPoint(right, y);
    e.Add(std::move(line));
    if (withText) {
      auto label = std::make_unique<qv::TextElement>("label");
      label->SetBox(0, y - 3, left - 1.5, y + 3);
      label->SetText(std::to_string(k * 25));
      e.Add(std::move(label));
    }
  }
  auto curve = std::make_unique<qv::LineElement>(points, "curve");
  for (int i = 0; i < points; ++i) {
    const double t = static_cast<double>(i) / (points - 1);
    curve->AddPoint(left + (right - left) * t, bottom - (bottom - top) * (0.5 + 0.45 * std::sin(t * 6.28318 * 1.5)));
  }
  e.Add(std::move(curve));
  auto axes = std::make_unique<qv::LineElement>(3, "axis");
  axes->AddPoint(left, top);
  axes->AddPoint(left, bottom);
  axes->AddPoint(right, bottom);
  e.Add(std::move(axes));
  if (withText) {
    auto title = std::make_unique<qv::TextElement>("label");
    title->SetBox(left, 1, right, 10);
    title->SetText("Density of the ability distribution");
    e.Add(std::move(title));
  }
}

void Render(benchmark::State& state, bool withText) {
  const int points = static_cast<int>(state.range(0));
  GraphScene scene;
  BuildChart(scene, points, withText);
  QImage image(1600, 1000, QImage::Format_ARGB32);
  qv::PainterRenderer renderer;
  renderer.SetScene(scene.GetElements(), scene.GetParts(), false);
  const float sx = static_cast<float>(1600 / renderer.GetWorld().GetWidth());
  const float sy = static_cast<float>(1000 / renderer.GetWorld().GetHeight());
  for (auto _ : state) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    renderer.SetGraphics(&painter);
    renderer.Draw(sx, sy, 0, 0);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * points);
}

void BM_LineChartImage(benchmark::State& state) { Render(state, true); }
void BM_LineChartNoText(benchmark::State& state) { Render(state, false); }

BENCHMARK(BM_LineChartImage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineChartNoText)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Fonts need a GUI application; no display is needed.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
