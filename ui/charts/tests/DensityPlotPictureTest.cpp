// The section density plots drawn from real runs on the example assessment, saved as the
// figure window saves them into build/screenshots/density-plot-*.png for a person to look
// at: every kind of plot, by the example's classification variables.

#include <QImage>
#include <QString>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "graphics/charts/GraphModelSpec.h"
#include "procedures/graphs/CompositeMmlDensityPlot.h"
#include "procedures/graphs/MmlDensityPlot.h"
#include "procedures/graphs/PvDensityPlot.h"
#include "tests/support/GuiTestSupport.h"
#include "ui/charts/MultiPanelFigureWindow.h"

namespace qv {
namespace {

std::unique_ptr<CEADDatabase> OpenExample() {
  DatasetOpenResult opened =
      OpenDatasetFile(test::SourceDir() / "examples" / "assessment.qv", CEADDatabase::kDefaultReserve);
  EXPECT_NE(opened.database, nullptr) << opened.message;
  return std::move(opened.database);
}

// The example's design, the listed variables (dependents first) and, for the MML plots,
// the subtest "Literacy" with its reporting scale.
std::unique_ptr<GraphModelSpec> ExampleSpec(CEADDatabase& db, const std::vector<const char*>& dependents,
                                            const std::vector<const char*>& classification, bool literacy) {
  auto spec = std::make_unique<GraphModelSpec>(&db);
  for (const char* v : dependents) spec->ModelVariables.Add(db.FindVariable(v));
  for (const char* v : classification) spec->ModelVariables.Add(db.FindVariable(v));
  spec->DependentCount = static_cast<int>(dependents.size());
  spec->WeightVariable = db.FindVariable("WT");
  spec->StrataVariable = db.FindVariable("STRATUM");
  spec->ClusterVariable = db.FindVariable("SCHOOL");
  spec->DesignFlags = ModelSpec::kDesignWeight | ModelSpec::kDesignStrata | ModelSpec::kDesignCluster;
  if (literacy) {
    const CSubtest* subtest = db.FindSubtestByName("Literacy");
    EXPECT_NE(subtest, nullptr);
    spec->AddSubtestSettings(*subtest);
    spec->BuildQuadrecords();
    spec->NoConstant = 1;
  }
  return spec;
}

// Runs the plot, saves its figure as the figure window does and checks the picture: it
// was written at the window's size and no ink touches its border.
void RunAndSave(CSectionDensityPlot& plot, const char* name, const char* title) {
  plot.GetGraphSpec()->RunTitle = title;
  std::string status;
  ASSERT_EQ(plot.Run(), 0) << (plot.TakeStatus(status), status);
  ASSERT_GT(plot.GetGroupCount(), 0);
  MultiPanelFigureWindow window(plot.RebuildFigure());
  window.SetImageSize(900, 0);
  const QString folder = QString::fromLatin1(QV_SCREENSHOT_DIR);
  std::filesystem::create_directories(folder.toStdString());
  const QString path = folder + QStringLiteral("/density-plot-") + QString::fromLatin1(name) + QStringLiteral(".png");
  ASSERT_TRUE(window.SaveTo(path, QStringLiteral("*.PNG"))) << path.toStdString();
  const QImage png(path);
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.width(), 900);
  const QRgb corner = png.pixel(0, 0);
  for (int x = 0; x < png.width(); ++x) {
    EXPECT_EQ(png.pixel(x, 0), corner) << x;
    EXPECT_EQ(png.pixel(x, png.height() - 1), corner) << x;
  }
}

TEST(DensityPlotPicture, PlausibleValuesByRegion) {
  auto db = OpenExample();
  PvDensityPlot plot(ExampleSpec(*db, {"PV1", "PV2", "PV3", "PV4", "PV5"}, {"REGION"}, false));
  RunAndSave(plot, "pv", "Reading: five plausible values by region");
}

TEST(DensityPlotPicture, AVariableBySexAndRegion) {
  auto db = OpenExample();
  PvDensityPlot plot(ExampleSpec(*db, {"SES"}, {"SEX", "REGION"}, false));
  plot.SetPlausibleValues(false);
  // Fewer, wider bins for a few hundred students a group.
  plot.GetGraphSpec()->GetOption(density_plot_texts::kPointsOption).SetInt(30);
  RunAndSave(plot, "variable", "Socio-economic status by sex and region");
}

TEST(DensityPlotPicture, ASubtestByRegion) {
  auto db = OpenExample();
  MmlDensityPlot plot(ExampleSpec(*db, {}, {"REGION"}, true));
  RunAndSave(plot, "subtest", "Reading literacy by region");
}

TEST(DensityPlotPicture, ACompositeBySex) {
  auto db = OpenExample();
  CompositeMmlDensityPlot plot(ExampleSpec(*db, {}, {"SEX"}, true));
  RunAndSave(plot, "composite", "The reading composite by sex");
}

}  // namespace
}  // namespace qv
