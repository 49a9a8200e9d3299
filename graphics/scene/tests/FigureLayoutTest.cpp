// Where the panels of a figure window go on its image and on printed pages, the column
// dialog's check, and the extension a saved picture gets.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/scene/FigureLayout.h"
#include "graphics/scene/GraphScene.h"

namespace qv {
namespace {

using namespace figure_layout;

// A figure whose world with margin is `aspect` wide for each unit of height: a line
// from (0, 0) to (w, h) gets the margin 0.025 * w (w >= h), so its world is
// (1.05 w) by (h + 0.05 w); h = (1.05 / aspect - 0.05) w makes the ratio `aspect`.
void MakeWorld(GraphScene& figure, double aspect) {
  const double w = 40.0;
  const double h = (1.05 / aspect - 0.05) * w;
  auto line = std::make_unique<LineElement>();
  line->AddPoint(0, 0);
  if (aspect >= 1.0) {
    line->AddPoint(w, h);
  } else {
    // Taller than wide: the same with the sides swapped.
    line->AddPoint((1.05 * aspect - 0.05) * w, w);
  }
  figure.GetElements()->Add(std::move(line));
}

TEST(FigureLayout, TheWidestFigureSetsTheAspectOfEveryPanel) {
  auto figures = std::make_unique<GraphScene[]>(4);
  const double aspects[] = {1.0, 1.5, 2.0, 0.8};
  for (int i = 0; i < 4; ++i) MakeWorld(figures[i], aspects[i]);
  std::vector<const GraphElementSet*> sets;
  for (int i = 0; i < 4; ++i) sets.push_back(figures[i].GetElements());
  EXPECT_NEAR(Aspect(sets), 2.0, 1e-12);
  EXPECT_NEAR(Aspect({sets[3]}), 0.8, 1e-12);
  EXPECT_EQ(Aspect({}), 0.0);
}

TEST(FigureLayout, OneTwoToOneFigureFillsOnePanel300By150) {
  auto figures = std::make_unique<GraphScene[]>(1);
  MakeWorld(figures[0], 2.0);
  EXPECT_EQ(InitialColumns(1), 1);
  const PanelGrid g = Grid(kDefaultImageSize, InitialColumns(1), Aspect({figures[0].GetElements()}), 1);
  EXPECT_EQ(g.panelWidth, 300);
  EXPECT_EQ(g.panelHeight, 150);
  EXPECT_EQ(g.imageHeight, 150);
}

TEST(FigureLayout, FiveFiguresFillTwoRowsOfThree) {
  EXPECT_EQ(InitialColumns(5), 3);
  const PanelGrid g = Grid(300, 3, 1.25, 5);
  EXPECT_EQ(g.panelWidth, 100);
  EXPECT_EQ(g.panelHeight, 80);
  EXPECT_EQ(g.rows, 2);
  EXPECT_EQ(g.imageHeight, 160);
  const int expected[5][2] = {{0, 0}, {100, 0}, {200, 0}, {0, 80}, {100, 80}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(g.X(i), expected[i][0]) << i;
    EXPECT_EQ(g.Y(i), expected[i][1]) << i;
  }
}

TEST(FigureLayout, ColumnCountsAreCheckedAgainstTheMostOffered) {
  EXPECT_EQ(InitialColumns(2), 2);
  EXPECT_EQ(MostColumns(20), 15);
  EXPECT_EQ(MostColumns(4), 4);
  struct Case {
    int value, most;
    std::string message;
  };
  const std::vector<Case> cases = {{1, 15, ""},
                                   {15, 15, ""},
                                   {0, 15, "Please enter an integer between 1 and 15"},
                                   {16, 15, "Please enter an integer between 1 and 15"},
                                   {5, 4, "Please enter an integer between 1 and 4"},
                                   {-2, 2, "Please enter an integer between 1 and 2"}};
  for (const Case& c : cases) EXPECT_EQ(CheckColumns(c.value, c.most), c.message) << c.value;
}

struct PrintCase {
  const char* what;
  int count;
  int pageHeight;
  std::vector<int> panelsPerPage;
};

class PrintedPages : public ::testing::TestWithParam<PrintCase> {};

// Panels 100 by 100 (image 300 wide, three columns, aspect 1) from 50 down: a page 400
// high holds three rows (50 + 3 * 100 = 350, a fourth would end at 450).
TEST_P(PrintedPages, RowsGoOnTheNextPageWhenTheyWouldPassTheFoot) {
  const PrintCase& c = GetParam();
  int pw = 0;
  int ph = 0;
  const auto pages = PrintPages(850, c.pageHeight, 300, 3, 1.0, c.count, &pw, &ph);
  EXPECT_EQ(pw, 100);
  EXPECT_EQ(ph, 100);
  ASSERT_EQ(pages.size(), c.panelsPerPage.size());
  int figure = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    ASSERT_EQ(static_cast<int>(pages[p].size()), c.panelsPerPage[p]) << "page " << p;
    for (std::size_t k = 0; k < pages[p].size(); ++k, ++figure) {
      EXPECT_EQ(pages[p][k].figure, figure);
      EXPECT_EQ(pages[p][k].x, static_cast<int>(k % 3) * 100);
      EXPECT_EQ(pages[p][k].y, 50 + static_cast<int>(k / 3) * 100);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintedPages,
    ::testing::Values(PrintCase{"twelveOnTwoPages", 12, 400, {9, 3}},
                      // The last row fills its page: no empty page follows it.
                      PrintCase{"nineFillOnePage", 9, 400, {9}}, PrintCase{"tenSpillOne", 10, 400, {9, 1}},
                      PrintCase{"eightEndMidRow", 8, 400, {8}},
                      PrintCase{"tallPageHoldsAll", 12, 1100, {12}},
                      PrintCase{"shortPageOneRowEach", 7, 160, {3, 3, 1}}),
    [](const ::testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.what); });

TEST(FigureLayout, ThePrintedPanelWidthIsCappedByThePage) {
  int pw = 0;
  int ph = 0;
  const auto pages = PrintPages(750, 1000, 1200, 2, 1.5, 2, &pw, &ph);
  EXPECT_EQ(pw, 375);
  EXPECT_EQ(ph, 250);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0][1].x, 375);
  EXPECT_TRUE(PrintPages(750, 1000, 1200, 2, 1.5, 0, &pw, &ph).empty());
}

struct NameCase {
  std::string name;
  std::string extensions;
  std::string saved;
};

TEST(FigureLayout, SavedNamesGetTheChosenFormatsExtension) {
  const std::vector<NameCase> cases = {
      {"chart", "*.PNG", "chart.PNG"},
      {"chart.png", "*.PNG", "chart.png"},
      {"chart.txt", "*.PNG", "chart.txt.PNG"},
      {"chart.", "*.EMF", "chart.EMF"},
      {"chart.dib", "*.BMP;*.DIB;*.RLE", "chart.dib"},
      {"chart.Rle", "*.BMP;*.DIB;*.RLE", "chart.Rle"},
      {"chart", "*.BMP;*.DIB;*.RLE", "chart.BMP"},
      {"/tmp/run.1/chart", "*.SVG", "/tmp/run.1/chart.SVG"},
      {"/tmp/run.1/chart.svg", "*.SVG", "/tmp/run.1/chart.svg"},
      {"/tmp/plots/chart.jpeg", "*.JPG;*.JPEG", "/tmp/plots/chart.jpeg"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(AppendDefaultExtension(c.name, c.extensions), c.saved) << c.name;
  // Appending never makes a name longer than the limit of 256 characters.
  const std::string longName(254, 'a');
  EXPECT_EQ(AppendDefaultExtension(longName, "*.PNG"), longName);
  EXPECT_EQ(AppendDefaultExtension(std::string(251, 'a'), "*.PNG").size(), 255u);
}

}  // namespace
}  // namespace qv
