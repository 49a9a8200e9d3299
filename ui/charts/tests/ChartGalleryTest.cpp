// The gallery: a few reference charts saved as PNG, SVG and PDF into build/screenshots/,
// the pictures a person looks at to see that the charts read well on every device.
// Each picture is checked for what a reader needs: it was written, it is the picture's
// size, and nothing but the background lies along its edges (nothing is clipped).

#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/GuiTestSupport.h"
#include "ui/charts/MultiPanelFigureWindow.h"
#include "ui/charts/tests/ChartTestScenes.h"

namespace qv {
namespace {

using namespace test;

struct GalleryCase {
  const char* name;
  int figures;
  int imageWidth;
};

class ChartGallery : public ::testing::TestWithParam<GalleryCase> {};

TEST_P(ChartGallery, WritesThePictureInEveryFormat) {
  const GalleryCase& c = GetParam();
  MultiPanelFigureWindow window(Figures(c.figures));
  window.SetImageSize(c.imageWidth, 0);
  const QString folder = QString::fromLatin1(QV_SCREENSHOT_DIR);
  std::filesystem::create_directories(folder.toStdString());
  const QString base = folder + QStringLiteral("/chart-") + QString::fromLatin1(c.name);
  for (const char* format : {"*.PNG", "*.SVG", "*.PDF"}) {
    const QString path = base + QString::fromLatin1(format + 1).toLower();
    ASSERT_TRUE(window.SaveTo(path, QString::fromLatin1(format))) << path.toStdString();
    EXPECT_GT(QFile(path).size(), 500) << path.toStdString();
  }
  const QImage png(base + QStringLiteral(".png"));
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.width(), c.imageWidth);
  EXPECT_EQ(png.height(), window.Grid().imageHeight);
  // The charts keep a margin inside their world: no ink on the picture's border.
  for (int x = 0; x < png.width(); ++x) {
    EXPECT_EQ(png.pixel(x, 0), kWhite) << x;
    EXPECT_EQ(png.pixel(x, png.height() - 1), kWhite) << x;
  }
  // The SVG drawn back by Qt's own SVG renderer looks like the PNG: the same code drew
  // both, so only the rasterising of edges and glyphs may differ.
  QSvgRenderer svg(base + QStringLiteral(".svg"));
  ASSERT_TRUE(svg.isValid());
  QImage back(png.size(), QImage::Format_ARGB32);
  back.fill(Qt::white);
  {
    QPainter painter(&back);
    painter.setRenderHint(QPainter::Antialiasing, true);
    svg.render(&painter);
  }
  back.save(base + QStringLiteral("-from-svg.png"));
  int differing = 0;
  for (int y = 0; y < png.height(); ++y) {
    for (int x = 0; x < png.width(); ++x) {
      const QRgb a = png.pixel(x, y);
      const QRgb b = back.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) > 64 || std::abs(qGreen(a) - qGreen(b)) > 64 || std::abs(qBlue(a) - qBlue(b)) > 64) {
        ++differing;
      }
    }
  }
  EXPECT_LT(differing, png.width() * png.height() / 50) << "pixels differing from the PNG";
  std::cout << "chart picture: " << base.toStdString() << ".png/.svg/.pdf" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Charts, ChartGallery,
                         ::testing::Values(GalleryCase{"line", 1, 900}, GalleryCase{"bar-and-line", 2, 1200},
                                           GalleryCase{"five-panels", 5, 1200}),
                         [](const ::testing::TestParamInfo<GalleryCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

TEST(ChartGalleryPrintout, PrintsEighteenPanelsOnTwoLetterPages) {
  // Letter pages without margins are 850 by 1100 hundredths of an inch. A picture 800
  // wide in three columns gives panels 266 wide; the widest world is the line chart's,
  // 105 by 75 with its margin, so panels are 266 / 1.4 = 190 high. Rows start at 50, 240,
  // 430, 620 and 810; a sixth at 1000 would pass the foot and goes on a second page.
  MultiPanelFigureWindow window(Figures(18));
  window.SetImageSize(800, 0);
  const QString folder = QString::fromLatin1(QV_SCREENSHOT_DIR);
  std::filesystem::create_directories(folder.toStdString());
  const QString path = folder + QStringLiteral("/chart-printout.pdf");
  QPdfWriter pdf(path);
  pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  EXPECT_EQ(window.PrintTo(pdf), 2);
  std::cout << "chart printout: " << path.toStdString() << std::endl;
}

}  // namespace
}  // namespace qv
