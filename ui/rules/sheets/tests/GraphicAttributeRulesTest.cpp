#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/scene/GraphicAttribute.h"
#include "graphics/scene/GraphicAttributeSet.h"
#include "ui/rules/sheets/GraphicAttributeRules.h"

namespace qv {
namespace {

using ColorPart = GraphicAttributeRules::ColorPart;

GraphicAttribute MakeAttribute(const char* name, bool line, bool fill, bool text) {
  GraphicAttribute a;
  a.SetName(name);
  a.SetLabel(std::string("Label of ") + name);
  a.SetHelpText(std::string("Help of ") + name);
  a.SetHasLine(line);
  a.SetHasFill(fill);
  a.SetHasText(text);
  GraphStyle style;
  style.SetLineWidth(2.5);
  style.SetDashLength(3.7);
  style.SetDashed(1);
  style.SetLineColor(0xFF102030u);
  style.SetFillColor(0x80405060u);
  style.SetTextColor(0xFF708090u);
  a.SetStyle(style);
  return a;
}

TEST(GraphicAttributeRules, TheSlidersStandForTheWholeWidthAndDashLength) {
  GraphicAttribute a = MakeAttribute("gridLine", true, false, false);
  GraphicAttributeRules rules(a);
  EXPECT_EQ(rules.PageTitle(), "Label of gridLine");
  EXPECT_EQ(rules.Description(), "Help of gridLine");
  EXPECT_EQ(rules.ThicknessPosition(), 10);  // 2.5 -> 2 -> 10
  EXPECT_EQ(rules.DashPosition(), 30);       // 3.7 -> 3 -> 30
  EXPECT_EQ(rules.FontName(), "Times New Roman");
}

TEST(GraphicAttributeRules, AStoreWritesWholeWidthsAndDashLengths) {
  struct Case {
    int thickness;
    int dash;
    double width;
    int drawLine;
    int dashed;
    double dashLength;
  };
  for (const Case& c : {Case{12, 25, 2.0, 1, 1, 2.0}, Case{4, 9, 0.0, 0, 0, 0.0}, Case{0, 0, 0.0, 0, 0, 0.0},
                        Case{5, 10, 1.0, 1, 1, 1.0}, Case{100, 100, 20.0, 1, 1, 10.0}}) {
    SCOPED_TRACE(testing::Message() << c.thickness << " " << c.dash);
    GraphicAttribute a = MakeAttribute("line", true, false, true);
    GraphicAttributeRules rules(a);
    rules.Store(c.thickness, c.dash, "Sans");
    const GraphStyle& s = *a.GetStyle();
    EXPECT_EQ(s.GetLineWidth(), c.width);
    EXPECT_EQ(s.GetDrawLine(), c.drawLine);
    EXPECT_EQ(s.GetDashed(), c.dashed);
    EXPECT_EQ(s.GetDashLength(), c.dashLength);
    EXPECT_EQ(s.GetFontFamily(), "Sans");
    // The colours are not the sliders' business.
    EXPECT_EQ(s.GetLineColor(), 0xFF102030u);
  }
}

TEST(GraphicAttributeRules, ShowsOnlyTheControlsThatApply) {
  using Controls = GraphicAttributeRules::Controls;
  struct Case {
    bool line, fill, text;
    Controls controls;
  };
  for (const Case& c : {Case{false, true, false, Controls{false, false, true, false, false}},
                        Case{true, false, false, Controls{true, true, false, false, false}},
                        Case{true, true, true, Controls{true, true, true, true, true}},
                        Case{false, false, true, Controls{false, false, false, true, true}}}) {
    GraphicAttribute a = MakeAttribute("part", c.line, c.fill, c.text);
    EXPECT_EQ(GraphicAttributeRules(a).VisibleControls(), c.controls) << c.line << c.fill << c.text;
  }
}

TEST(GraphicAttributeRules, AColourDialogAlwaysLeavesAnOpaqueColour) {
  GraphicAttribute a = MakeAttribute("part", true, true, true);
  GraphicAttributeRules rules(a);
  // Cancel: the same red, green and blue, now opaque.
  rules.TakeDialogColor(ColorPart::kFill, std::nullopt);
  EXPECT_EQ(a.GetStyle()->GetFillColor(), 0xFF405060u);
  // OK: the chosen colour, opaque.
  rules.TakeDialogColor(ColorPart::kLine, 0x00ABCDEFu);
  EXPECT_EQ(a.GetStyle()->GetLineColor(), 0xFFABCDEFu);
  rules.TakeDialogColor(ColorPart::kText, 0x00010203u);
  EXPECT_EQ(rules.Color(ColorPart::kText), 0xFF010203u);
  EXPECT_EQ(rules.Color(ColorPart::kFill), 0xFF405060u);
}

TEST(GraphicAttributeRules, ThePreviewPlacesItsLineAndTextByWhatTheAttributeHas) {
  using Preview = GraphicAttributeRules::Preview;
  struct Case {
    bool line, fill, text;
    Preview preview;
  };
  // H = 90; with line and text e = 3, line at 30, text 22 high from 60 - 11 = 49.
  for (const Case& c : {Case{true, true, true, Preview{true, false, true, 30, true, 49, 22}},
                        Case{true, false, false, Preview{false, true, true, 45, false, 0, 0}},
                        Case{false, false, true, Preview{false, false, false, 0, true, 34, 22}},
                        Case{false, true, false, Preview{true, false, false, 0, false, 0, 0}}}) {
    GraphicAttribute a = MakeAttribute("part", c.line, c.fill, c.text);
    EXPECT_EQ(GraphicAttributeRules(a).PreviewIn(90), c.preview) << c.line << c.fill << c.text;
  }
  // A line of width 0 is not drawn.
  GraphicAttribute thin = MakeAttribute("part", true, false, false);
  thin.GetStyle()->SetLineWidth(0.0);
  EXPECT_FALSE(GraphicAttributeRules(thin).PreviewIn(90).drawLine);
}

TEST(GraphicAttributeRules, PagesFollowTheSetsOrder) {
  GraphicAttributeSet set;
  for (const char* name : {"gridLine", "axisAndBackground", "endBox"}) set.Insert(MakeAttribute(name, true, true, true));
  std::vector<std::string> walked;
  set.ForEach([&walked](const GraphicAttribute& a) { walked.push_back(a.GetLabel()); });
  std::vector<std::string> pages;
  for (GraphicAttribute* a : GraphicAttributeRules::PageOrder(set)) pages.push_back(GraphicAttributeRules(*a).PageTitle());
  EXPECT_EQ(pages, walked);
  ASSERT_EQ(pages.size(), 3u);
  // Once the set is a sorted vector, the pages come in the order of the names.
  set.MakeVector();
  pages.clear();
  for (GraphicAttribute* a : GraphicAttributeRules::PageOrder(set)) pages.push_back(a->GetName());
  EXPECT_EQ(pages, (std::vector<std::string>{"axisAndBackground", "endBox", "gridLine"}));
  GraphicAttributeSet empty;
  EXPECT_TRUE(GraphicAttributeRules::PageOrder(empty).empty());
}

TEST(GraphicAttributeRules, CustomColoursStartGreyOrBlack) {
  const auto grey = GraphicAttributeRules::GreyCustomColors();
  EXPECT_EQ(grey[0], 0x000000u);
  EXPECT_EQ(grey[1], 0x0F0F0Fu);
  EXPECT_EQ(grey[15], 0xE1E1E1u);
  for (std::uint32_t c : GraphicAttributeRules::BlackCustomColors()) EXPECT_EQ(c, 0u);
}

}  // namespace
}  // namespace qv
