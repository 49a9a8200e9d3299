// The graphic attribute pages and sheets, driven through their own controls offscreen,
// and as users see them on a virtual display.

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QSlider>
#include <QTabWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/charts/GraphModelSpec.h"
#include "graphics/scene/GraphicAttribute.h"
#include "graphics/scene/GraphicAttributeSet.h"
#include "procedures/graphs/PvDensityPlot.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/charts/GraphicAttributePage.h"
#include "ui/charts/IRTPropSheetFitGphOptions.h"
#include "ui/charts/ImageSizeDialog.h"
#include "ui/charts/PropSheetGraphicAttributes.h"

namespace qv {
namespace {

using ColorPart = GraphicAttributePage::ColorPart;

GraphicAttribute MakeAttribute(const char* name, const char* label, bool line, bool fill, bool text) {
  GraphicAttribute a;
  a.SetName(name);
  a.SetLabel(label);
  a.SetHelpText(std::string("How to change ") + label);
  a.SetHasLine(line);
  a.SetHasFill(fill);
  a.SetHasText(text);
  GraphStyle style;
  style.SetLineWidth(2.5);
  style.SetDrawLine(1);
  style.SetLineColor(0xFF000080u);
  style.SetFillColor(0xFFFFFFC0u);
  style.SetFill(1);
  a.SetStyle(style);
  return a;
}

// A colour dialog that answers as told and records what it was opened on.
struct ScriptedColors {
  std::optional<std::uint32_t> answer;
  std::vector<std::uint32_t> openedOn;
  GraphicAttributePage::ColorChooser Chooser() {
    return [this](std::uint32_t initial, GraphicAttributePage::CustomColors& custom, QWidget*) {
      openedOn.push_back(initial);
      custom[0] = 0x123456u;
      return answer;
    };
  }
};

TEST(GraphicAttributePage, ShowsOnlyTheControlsOfTheAttribute) {
  GraphicAttribute fill = MakeAttribute("startBox", "Bottom Section Box", false, true, false);
  GraphicAttributePage page;
  page.SetAttribute(&fill);
  EXPECT_EQ(page.PageTitle().toStdString(), "Bottom Section Box");
  EXPECT_EQ(page.HelpIdWhileActive(), 7010);
  EXPECT_FALSE(page.ColorButton(ColorPart::kFill)->isHidden());
  EXPECT_TRUE(page.ColorButton(ColorPart::kLine)->isHidden());
  EXPECT_TRUE(page.ColorButton(ColorPart::kText)->isHidden());
  EXPECT_TRUE(page.ThicknessSlider()->isHidden());
  EXPECT_TRUE(page.DashSlider()->isHidden());
  EXPECT_TRUE(page.FontCombo()->isHidden());
  EXPECT_EQ(page.ColorButton(ColorPart::kFill)->text().toStdString(), "Change Fill Color");
}

TEST(GraphicAttributePage, EveryChangeReachesTheStyleAtOnce) {
  GraphicAttribute line = MakeAttribute("gridLine", "Grid Lines", true, false, true);
  GraphicAttributePage page;
  page.SetAttribute(&line);
  // 2.5 shows as 10.
  EXPECT_EQ(page.ThicknessSlider()->value(), 10);
  page.ThicknessSlider()->setValue(12);
  EXPECT_EQ(line.GetStyle()->GetLineWidth(), 2.0);
  EXPECT_EQ(line.GetStyle()->GetDrawLine(), 1);
  page.ThicknessSlider()->setValue(4);
  EXPECT_EQ(line.GetStyle()->GetLineWidth(), 0.0);
  EXPECT_EQ(line.GetStyle()->GetDrawLine(), 0);
  page.DashSlider()->setValue(25);
  EXPECT_EQ(line.GetStyle()->GetDashed(), 1);
  EXPECT_EQ(line.GetStyle()->GetDashLength(), 2.0);
  page.DashSlider()->setValue(9);
  EXPECT_EQ(line.GetStyle()->GetDashed(), 0);
  // A name typed into the font edit is taken at the next store.
  page.FontCombo()->setEditText(QStringLiteral("Typed Family"));
  EXPECT_TRUE(page.OnKillActive());
  EXPECT_EQ(line.GetStyle()->GetFontFamily(), "Typed Family");
}

TEST(GraphicAttributePage, AColourDialogLeavesAnOpaqueColourWhateverItsButton) {
  GraphicAttribute part = MakeAttribute("axisAndBackground", "Axes and Background", true, true, true);
  part.GetStyle()->SetFillColor(0x40112233u);
  GraphicAttributePage page;
  page.SetAttribute(&part);
  auto custom = std::make_shared<GraphicAttributePage::CustomColors>();
  page.SetCustomColors(custom);
  ScriptedColors colors;
  page.SetColorChooser(colors.Chooser());
  colors.answer = std::nullopt;  // Cancel
  page.ColorButton(ColorPart::kFill)->click();
  EXPECT_EQ(part.GetStyle()->GetFillColor(), 0xFF112233u);
  colors.answer = 0x00ABCDEFu;  // OK
  page.ColorButton(ColorPart::kText)->click();
  EXPECT_EQ(part.GetStyle()->GetTextColor(), 0xFFABCDEFu);
  EXPECT_EQ(colors.openedOn, (std::vector<std::uint32_t>{0x112233u, 0x000000u}));
  // The dialog's custom colours are the sheet's.
  EXPECT_EQ((*custom)[0], 0x123456u);
}

TEST(GraphicAttributePage, PreviewShowsTheLineAndTheFillOfThePart) {
  GraphicAttribute part = MakeAttribute("gridLine", "Grid Lines", true, true, false);
  part.GetStyle()->SetLineWidth(4.0);
  GraphicAttributePage page;
  page.SetAttribute(&part);
  QImage image(200, 90, QImage::Format_ARGB32);
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    page.DrawPreview(painter, image.size());
  }
  // Filled with the fill colour; the line across the middle (e = 2: y = 45).
  EXPECT_EQ(image.pixel(100, 10), 0xFFFFFFC0u);
  EXPECT_EQ(image.pixel(100, 45), 0xFF000080u);
  EXPECT_EQ(image.pixel(3, 45), 0xFF000080u);
}

TEST(PropSheetGraphicAttributes, MakesOnePagePerAttributeAndCancelUndoesNothing) {
  GraphicAttributeSet set;
  for (const GraphicAttribute& a : {MakeAttribute("axisAndBackground", "Axes and Background", true, true, true),
                                    MakeAttribute("startBox", "Bottom Section Box", false, true, false),
                                    MakeAttribute("gridLine", "Grid Lines", true, false, false)}) {
    set.Insert(a);
  }
  CPropSheetGraphicAttributes sheet(QStringLiteral("Test Caption"));
  sheet.SetAttributeSet(&set);
  ASSERT_EQ(sheet.PageCount(), 3);
  std::vector<std::string> titles, labels;
  for (int i = 0; i < 3; ++i) titles.push_back(sheet.Tabs()->tabText(i).toStdString());
  set.ForEach([&labels](const GraphicAttribute& a) { labels.push_back(a.GetLabel()); });
  EXPECT_EQ(titles, labels);
  EXPECT_EQ(sheet.windowTitle().toStdString(), "Test Caption");
  // Grey custom colours.
  EXPECT_EQ(sheet.CustomColors()[2], 0x1E1E1Eu);

  ScriptedColors colors;
  colors.answer = 0x00FF0000u;
  sheet.SetColorChooser(colors.Chooser());
  sheet.show();
  for (int i = 0; i < 3; ++i) {
    auto* page = dynamic_cast<GraphicAttributePage*>(sheet.Page(i));
    ASSERT_NE(page, nullptr);
    sheet.Tabs()->setCurrentIndex(i);
    if (!page->ColorButton(ColorPart::kFill)->isHidden()) page->ColorButton(ColorPart::kFill)->click();
  }
  sheet.CancelButton()->click();
  EXPECT_EQ(sheet.result(), QDialog::Rejected);
  EXPECT_EQ(set.FindElement(GraphKey("startBox"))->GetStyle()->GetFillColor(), 0xFFFF0000u);
  EXPECT_EQ(set.FindElement(GraphKey("axisAndBackground"))->GetStyle()->GetFillColor(), 0xFFFF0000u);

  CPropSheetGraphicAttributes empty(QStringLiteral("Test Caption"));
  GraphicAttributeSet none;
  empty.SetAttributeSet(&none);
  EXPECT_EQ(empty.PageCount(), 0);
}

TEST(IRTPropSheetFitGphOptions, EndsWithTheOptionsOfASpecificationThatHasThem) {
  test::ShellPrompter prompter;
  auto plot = std::make_unique<PvDensityPlot>(std::make_unique<GraphModelSpec>(nullptr));
  GraphModelSpec& spec = *plot->GetGraphSpec();
  IRTPropSheetFitGphOptions sheet(QStringLiteral("Curves"), spec, prompter);
  ASSERT_EQ(sheet.PageCount(), 5);
  EXPECT_EQ(sheet.Tabs()->tabText(4).toStdString(), "Other Model Options");
  GraphModelSpec plain(nullptr);
  plain.AddGraphPart(MakeAttribute("gridLine", "Grid Lines", true, false, false));
  IRTPropSheetFitGphOptions withoutOptions(QStringLiteral("Curves"), plain, prompter);
  EXPECT_EQ(withoutOptions.PageCount(), 1);
}

// The picture keeps its proportions: typing a width sets the height, and Enlarge scales
// both by a quarter.
TEST(ImageSizeDialog, KeepsTheAspectRatioOfThePicture) {
  ImageSizeDialog dialog(200, 400);
  dialog.show();
  EXPECT_EQ(dialog.WidthEdit()->maximum(), 30000);
  dialog.WidthEdit()->setFocus();
  QApplication::processEvents();
  dialog.WidthEdit()->setValue(500);
  EXPECT_EQ(dialog.ImageHeight(), 250);
  dialog.WidthEdit()->setValue(400);
  EXPECT_EQ(dialog.ImageHeight(), 200);
  dialog.EnlargeButton()->click();
  EXPECT_EQ(dialog.ImageWidth(), 500);
  EXPECT_EQ(dialog.ImageHeight(), 250);
  dialog.HeightEdit()->setFocus();
  QApplication::processEvents();
  dialog.HeightEdit()->setValue(20000);
  EXPECT_EQ(dialog.ImageHeight(), 15000);
  EXPECT_EQ(dialog.ImageWidth(), 30000);
}

// --- As users see it ----------------------------------------------------------------------

TEST(GraphicAttributesOnScreen, ShowsEachKindOfPage) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  auto plot = std::make_unique<PvDensityPlot>(std::make_unique<GraphModelSpec>(nullptr));
  CPropSheetGraphicAttributes sheet(QStringLiteral("Test Caption"));
  sheet.SetAttributeSet(plot->GetGraphSpec()->GetAttributes());
  sheet.resize(520, 420);
  sheet.show();
  for (int i = 0; i < sheet.PageCount(); ++i) {
    sheet.Tabs()->setCurrentIndex(i);
    test::WaitUntilDrawn(sheet);
    // Named after the page: graphic-attributes-axes-and-background and so on.
    std::string name = "graphic-attributes-" + sheet.Tabs()->tabText(i).toLower().toStdString();
    for (char& c : name) c = c == ' ' ? '-' : c;
    test::SaveScreen(sheet.frameGeometry(), name.c_str());
  }
  sheet.close();
}

}  // namespace
}  // namespace qv
