// The section density plot of plausible values on 10^6 records: 5 plausible values, a
// group variable of 6 categories, weighted; the data of bench/PvBench.cpp, which
// bench/density_plot_r.R builds the same for R.
//
//   BM_PvDensityPlotRun      the whole run: the records marked and gathered, the groups
//                            tallied, the values binned on 100 points, the quartiles and
//                            the section boxes laid out (the figure's scene)
//   BM_PvDensityPlotImage    the figure of that run drawn into a 1600 by 1000 image, as
//                            the figure window saves it
//
// The thread count is the hardware's (the runs use the default). The counters are the
// pooled median and the density of the first group at the middle point, to set beside R's.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "graphics/charts/GraphModelSpec.h"
#include "procedures/graphs/PvDensityPlot.h"
#include "ui/charts/PainterRenderer.h"

namespace {

constexpr std::int64_t kRecords = 1'000'000;
constexpr int kPlausibleValues = 5;
constexpr int kGroup = kPlausibleValues;
constexpr int kStratum = kGroup + 1;

// Columns: P1..P5, GROUP, STRATUM, PSU, W. GROUP = (i * 7) mod 6; plausible value v =
// 0.5 GROUP + sum_j 0.1 (j + 1) X_j + 0.3 sin(1.3 i + v), X_j the benchmarks' predictors.
qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    std::vector<qv::bench::VariableShape> shapes;
    for (const std::string& n : qv::bench::NumberedNames('P', kPlausibleValues)) shapes.push_back({n});
    for (const char* n : {"GROUP", "STRATUM", "PSU", "W"}) shapes.push_back({n});
    auto d = qv::bench::MakeDatabase(shapes, kRecords);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      const double group = static_cast<double>((i * 7) % 6);
      double linear = 0.5 * group;
      for (int j = 0; j < 8; ++j) linear += 0.1 * (j + 1) * qv::bench::Predictor(i, j);
      d->SetValue(i, kGroup, group);
      for (int v = 0; v < kPlausibleValues; ++v) {
        d->SetValue(i, v, linear + 0.3 * std::sin(1.3 * static_cast<double>(i) + v));
      }
    }
    qv::bench::FillDesign(*d, kStratum, kStratum + 1, kStratum + 2);
    return d;
  }();
  return *db;
}

std::unique_ptr<qv::PvDensityPlot> MakePlot() {
  qv::CEADDatabase& db = Database();
  auto spec = std::make_unique<qv::GraphModelSpec>(&db);
  for (int v = 0; v < kPlausibleValues; ++v) spec->ModelVariables.Add(v);
  spec->ModelVariables.Add(kGroup);
  spec->DependentCount = kPlausibleValues;
  spec->StrataVariable = kStratum;
  spec->ClusterVariable = kStratum + 1;
  spec->WeightVariable = kStratum + 2;
  spec->DesignFlags = qv::ModelSpec::kDesignWeight | qv::ModelSpec::kDesignStrata | qv::ModelSpec::kDesignCluster;
  return std::make_unique<qv::PvDensityPlot>(std::move(spec));
}

void BM_PvDensityPlotRun(benchmark::State& state) {
  Database();
  double median = 0.0, middle = 0.0;
  for (auto _ : state) {
    auto plot = MakePlot();
    if (plot->Run() != 0) state.SkipWithError("the run failed");
    median = plot->GetQuantile(1);
    middle = plot->GetDensity(0, plot->GetPointCount() / 2);
    benchmark::DoNotOptimize(plot->GetFigure());
  }
  state.counters["median"] = median;
  state.counters["density(0,50)"] = middle;
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PvDensityPlotRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PvDensityPlotImage(benchmark::State& state) {
  auto plot = MakePlot();
  if (plot->Run() != 0) {
    state.SkipWithError("the run failed");
    return;
  }
  const std::unique_ptr<qv::GraphFigure[]> figure = plot->RebuildFigure();
  QImage image(1600, 1000, QImage::Format_ARGB32);
  qv::PainterRenderer renderer;
  renderer.SetScene(figure[0].GetElements(), figure[0].GetParts(), false);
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
  state.counters["elements"] = figure[0].GetElements()->GetCount();
}
BENCHMARK(BM_PvDensityPlotImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Offscreen: the image needs a QApplication for its fonts, not a display.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
