// The multi-panel figure window offscreen: its menus and size, the column and image size
// dialogs, scrolling, and the pictures and pages it saves and prints.

#include <QAction>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QXmlStreamReader>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/GuiTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "ui/charts/ColumnCountDialog.h"
#include "ui/charts/ImageSizeDialog.h"
#include "ui/charts/MultiPanelFigureWindow.h"
#include "ui/charts/tests/ChartTestScenes.h"

namespace qv {
namespace {

using namespace test;

// `count` figures, each one filled square over its whole world, in the given colours in
// turn: panels whose colour tells where each one went.
std::unique_ptr<GraphFigure[]> Squares(int count, std::vector<ArgbColor> colours) {
  auto figures = std::make_unique<GraphFigure[]>(static_cast<std::size_t>(count));
  figures[0].SetPanelCount(count);
  for (int i = 0; i < count; ++i) {
    AddPart(figures[i], "background", Filled(kWhite));
    AddPart(figures[i], "square", Filled(colours[static_cast<std::size_t>(i) % colours.size()]));
    figures[i].GetElements()->Add(Rectangle(0, 0, 100, 100, "square"));
  }
  return figures;
}

QStringList MenuTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions()) texts << a->text();
  return texts;
}

TEST(MultiPanelFigureWindow, OneWideFigureShowsInOnePanelOfItsAspect) {
  // A line from (0, 0) to (40, 19) has the margin 1 and the world 42 by 21: aspect 2.
  auto figures = std::make_unique<GraphFigure[]>(1);
  figures[0].GetElements()->Add(Segment(0, 0, 40, 19, "default"));
  auto* window = new MultiPanelFigureWindow(std::move(figures));
  window->SetHelpContext(7013);
  window->Show();
  EXPECT_EQ(window->GetColumns(), 1);
  EXPECT_NEAR(window->GetAspect(), 2.0, 1e-12);
  EXPECT_EQ(window->size(), QSize(600, 300));
  EXPECT_EQ(window->Grid().panelWidth, 300);
  EXPECT_EQ(window->Grid().panelHeight, 150);
  EXPECT_EQ(MenuTexts(window->FileMenu()),
            QStringList({"Save &As...", "&Print...", "Print Pre&view...", "&Close"}));
  EXPECT_EQ(MenuTexts(window->ViewMenu()), QStringList({"&Reset Size", "&Change Image Size"}));
  // The window's own caption stands until the first painting puts the figure's there.
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Foo bar baz"));
  window->Canvas()->viewport()->grab();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Figure"));
  window->close();
}

TEST(MultiPanelFigureWindow, AWindowWithoutParentBelongsToTheMainWindow) {
  QMainWindow main;
  main.setCentralWidget(new QWidget(&main));
  main.show();
  auto* window = new MultiPanelFigureWindow(Squares(1, {kRed}));
  window->Show();
  EXPECT_EQ(window->parentWidget(), &main);
  EXPECT_TRUE(window->isWindow());
  window->close();
}

TEST(MultiPanelFigureWindow, TheFirstFiguresCaptionBecomesTheTitle) {
  auto figures = Squares(2, {kRed, kBlue});
  figures[0].SetCaption("Test information curve");
  MultiPanelFigureWindow window(std::move(figures));
  window.Show();
  window.Canvas()->viewport()->grab();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Test information curve"));
}

TEST(MultiPanelFigureWindow, ColumnsAreChosenFromOneToAtMostFifteen) {
  struct Case {
    int figures, initial, most;
  };
  for (const Case c : {Case{2, 2, 2}, Case{5, 3, 5}, Case{20, 3, 15}}) {
    MultiPanelFigureWindow window(Squares(c.figures, {kRed}));
    window.Show();
    EXPECT_EQ(window.GetColumns(), c.initial);
    EXPECT_TRUE(MenuTexts(window.ViewMenu()).contains("&Change Columns"));
    int offered = 0;
    WhenModalOpens<ColumnCountDialog>([&](ColumnCountDialog& dialog) {
      offered = dialog.Edit()->maximum();
      EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Set number of columns of graphs"));
      dialog.Edit()->setValue(1);
      dialog.accept();
    });
    window.OnChangeColumns();
    EXPECT_EQ(offered, c.most) << c.figures;
    EXPECT_EQ(window.GetColumns(), 1);
  }
}

TEST(MultiPanelFigureWindow, TheImageSizeDialogSetsThePictureWidth) {
  MultiPanelFigureWindow window(Squares(3, {kRed}));
  window.Show();
  WhenModalOpens<ImageSizeDialog>([](ImageSizeDialog& dialog) {
    EXPECT_EQ(dialog.WidthEdit()->value(), 300);
    dialog.WidthEdit()->setValue(900);
    dialog.accept();
  });
  window.OnChangeImageSize();
  EXPECT_EQ(window.GetImageWidth(), 900);
  EXPECT_EQ(window.Grid().panelWidth, 300);
  window.ResetSize();
  EXPECT_EQ(window.GetImageWidth(), 300);
}

TEST(MultiPanelFigureWindow, APictureWiderThanTheWindowScrolls) {
  MultiPanelFigureWindow window(Squares(2, {kRed, kBlue}));
  window.Show();
  // Two square panels 300 wide side by side in a drawing area 300 wide.
  window.SetImageSize(600, 300);
  window.Canvas()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  window.Canvas()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  window.resize(400, 400);
  window.Canvas()->viewport()->grab();
  QScrollBar* bar = window.Canvas()->horizontalScrollBar();
  const int client = window.Canvas()->viewport()->width();
  ASSERT_EQ(bar->maximum(), 600 - client);
  bar->setValue(bar->maximum() / 2);
  EXPECT_NEAR(window.HorizontalFraction(), 0.5, 1.0 / bar->maximum());
  const QImage shown = window.Canvas()->viewport()->grab().toImage();
  // Shifted left by half the overflow: the panels meet at 300 - overflow / 2, each square
  // 7 pixels (its world's margin, 2.5 of 105) short of the meeting line.
  const int edge = 300 - static_cast<int>((600 - client) * window.HorizontalFraction());
  EXPECT_EQ(shown.pixel(edge - 12, 100), kRed);
  EXPECT_EQ(shown.pixel(edge - 3, 100), kWhite);
  EXPECT_EQ(shown.pixel(edge + 12, 100), kBlue);
}

TEST(MultiPanelFigureWindow, ArrowStepsStopAtTheEndsWithTheirFractions) {
  MultiPanelFigureWindow window(Squares(2, {kRed, kBlue}));
  window.Show();
  QScrollBar* bar = window.Canvas()->horizontalScrollBar();
  bar->setRange(0, 100);
  bar->setValue(95);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(bar->value(), 100);
  EXPECT_EQ(window.HorizontalFraction(), 1.0);
  bar->setValue(8);
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(window.HorizontalFraction(), 0.0);
  bar->setValue(40);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(bar->value(), 50);
  EXPECT_EQ(window.HorizontalFraction(), 0.5);
}

TEST(MultiPanelFigureWindow, SavesThePictureAsAnImageWithEveryPanelInPlace) {
  ScratchFolder folder("qv-charts");
  // Five panels in rows of three, 100 by 100 each: red, blue, green, red, blue.
  MultiPanelFigureWindow window(Squares(5, {kRed, kBlue, kGreen}));
  const QString path = QString::fromStdString((folder / "panels.png").string());
  ASSERT_TRUE(window.SaveTo(path, QStringLiteral("*.PNG")));
  QImage saved(path);
  ASSERT_EQ(saved.size(), QSize(300, 200));
  const std::map<std::pair<int, int>, QRgb> expected = {
      {{50, 50}, kRed}, {{150, 50}, kBlue}, {{250, 50}, kGreen}, {{50, 150}, kRed}, {{150, 150}, kBlue},
      // The sixth place is left to the background.
      {{250, 150}, kWhite}};
  for (const auto& [at, colour] : expected) {
    EXPECT_EQ(saved.pixel(at.first, at.second), colour) << at.first << "," << at.second;
  }
}

TEST(MultiPanelFigureWindow, SavesSvgWithOneShapePerDrawnElement) {
  ScratchFolder folder("qv-charts");
  auto figures = std::make_unique<GraphFigure[]>(1);
  SquareWorld(figures[0]);
  AddPart(figures[0], "box", Filled(kRed));
  AddPart(figures[0], "rule", Stroked(kBlue, 2.0));
  for (int i = 0; i < 3; ++i) figures[0].GetElements()->Add(Rectangle(10 + 30 * i, 10, 30 + 30 * i, 40, "box"));
  figures[0].GetElements()->Add(Segment(0, 60, 100, 60, "rule"));
  figures[0].GetElements()->Add(Segment(0, 80, 100, 80, "rule"));
  MultiPanelFigureWindow window(std::move(figures));
  const QString path = QString::fromStdString((folder / "scene.svg").string());
  ASSERT_TRUE(window.SaveTo(path, QStringLiteral("*.SVG")));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  std::map<QString, int> counts;
  QString rootSize;
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement) {
      ++counts[xml.name().toString()];
      if (xml.name() == QStringLiteral("svg")) rootSize = xml.attributes().value(QStringLiteral("viewBox")).toString();
    }
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(rootSize, QStringLiteral("0 0 300 300"));
  // Fills: the window's ground, the scene's background and the three boxes; strokes: the
  // two rules (the frame line draws nothing).
  EXPECT_EQ(counts["path"], 5);
  EXPECT_EQ(counts["polyline"], 2);
}

int PdfPages(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QString bytes = QString::fromLatin1(file.readAll());
  return static_cast<int>(bytes.count(QRegularExpression(QStringLiteral("/Type\\s*/Page\\b"))));
}

TEST(MultiPanelFigureWindow, PrintsOnePagePerPageOfPanelsAndNoEmptyPageAfter) {
  // Pages 8.5 by 4 inches: panels 100 by 100 hundredths from 50 down, three rows a page.
  struct Case {
    int figures, pages;
  };
  for (const Case c : {Case{12, 2}, Case{9, 1}, Case{10, 2}, Case{3, 1}}) {
    ScratchFolder folder("qv-charts");
    MultiPanelFigureWindow window(Squares(c.figures, {kRed, kBlue}));
    const QString path = QString::fromStdString((folder / "print.pdf").string());
    QPdfWriter pdf(path);
    pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(612, 288), QPageSize::Point), QPageLayout::Portrait,
                                  QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    EXPECT_EQ(window.PrintTo(pdf), c.pages) << c.figures;
    EXPECT_EQ(PdfPages(path), c.pages) << c.figures;
  }
}

TEST(MultiPanelFigureWindow, SavesAPdfOfOnePage) {
  ScratchFolder folder("qv-charts");
  MultiPanelFigureWindow window(Squares(7, {kRed, kBlue}));
  const QString path = QString::fromStdString((folder / "all.pdf").string());
  ASSERT_TRUE(window.SaveTo(path, QStringLiteral("*.PDF")));
  EXPECT_EQ(PdfPages(path), 1);
}

TEST(MultiPanelFigureWindow, SaveAsAppendsTheChosenFormatsExtension) {
  ScratchFolder folder("qv-charts");
  MultiPanelFigureWindow window(Squares(2, {kRed, kBlue}));
  window.Show();
  const std::vector<SaveFormat> formats = MultiPanelFigureWindow::SaveFormats();
  ASSERT_GE(formats.size(), 3u);
  EXPECT_EQ(formats[formats.size() - 2].filter, QStringLiteral("SVG Files(*.SVG)"));
  EXPECT_EQ(formats.back().filter, QStringLiteral("PDF Files(*.PDF)"));
  struct Case {
    QString filter, typed, written;
  };
  const std::vector<Case> cases = {{"PNG Files(*.PNG)", "chart", "chart.PNG"},
                                   {"PNG Files(*.PNG)", "other.png", "other.png"},
                                   {"SVG Files(*.SVG)", "drawing.txt", "drawing.txt.SVG"},
                                   {"PDF Files(*.PDF)", "report.", "report.PDF"}};
  for (const Case& c : cases) {
    WhenModalOpens<QFileDialog>([&](QFileDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save Graphic"));
      dialog.selectNameFilter(c.filter);
      dialog.selectFile(QString::fromStdString((folder / c.typed.toStdString()).string()));
      QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    });
    window.SaveAs();
    EXPECT_TRUE(std::filesystem::exists(folder / c.written.toStdString())) << c.written.toStdString();
  }
  EXPECT_FALSE(QImage(QString::fromStdString((folder / "chart.PNG").string())).isNull());
}

TEST(MultiPanelFigureWindow, ACancelledPrintDialogPrintsNothing) {
  MultiPanelFigureWindow window(Squares(2, {kRed, kBlue}));
  window.Show();
  bool asked = false;
  WhenModalOpens<QPrintDialog>([&](QPrintDialog& dialog) {
    asked = true;
    dialog.reject();
  });
  window.Print();
  EXPECT_TRUE(asked);
}

TEST(MultiPanelFigureWindow, PrintPreviewShowsThePagesOfThePrintout) {
  MultiPanelFigureWindow window(Squares(4, {kRed, kBlue}));
  window.Show();
  int pages = -1;
  WhenModalOpens<QPrintPreviewDialog>([&](QPrintPreviewDialog& dialog) {
    auto* preview = dialog.findChild<QPrintPreviewWidget*>();
    if (preview != nullptr) {
      preview->updatePreview();
      pages = preview->pageCount();
    }
    dialog.reject();
  });
  window.PrintPreview();
  // Four square panels of a 300 wide picture need two rows: one page of any paper.
  EXPECT_EQ(pages, 1);
}

}  // namespace
}  // namespace qv
