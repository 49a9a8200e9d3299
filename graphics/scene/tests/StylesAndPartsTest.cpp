// Styles, parts, their keyed sets, the graphic attributes and the colour cycle.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/scene/AxisSet.h"
#include "graphics/scene/ColorPalette.h"
#include "graphics/scene/GraphPart.h"
#include "graphics/scene/GraphPartSet.h"
#include "graphics/scene/GraphStyle.h"
#include "graphics/scene/GraphicAttribute.h"
#include "graphics/scene/GraphicAttributeSet.h"

namespace qv {
namespace {

TEST(GraphStyle, ANewStyleDrawsOnlyTextInOpaqueBlack) {
  const GraphStyle s;
  EXPECT_EQ(s.GetDrawLine(), 0);
  EXPECT_EQ(s.GetFill(), 0);
  EXPECT_EQ(s.GetDashed(), 0);
  EXPECT_EQ(s.GetLineColor(), 0xFF000000u);
  EXPECT_EQ(s.GetFillColor(), 0xFF000000u);
  EXPECT_EQ(s.GetTextColor(), 0xFF000000u);
  EXPECT_EQ(s.GetFontFamily(), "Times New Roman");
  EXPECT_EQ(s.GetFontSize(), 0);
  EXPECT_EQ(s.GetHorizontalAlignment(), 1);
  EXPECT_EQ(s.GetVerticalAlignment(), 1);
  EXPECT_EQ(s.GetLineWidth(), 1.0);
  GraphStyle t;
  t.SetFontSize(12.9);
  EXPECT_EQ(t.GetFontSize(), 12);
  t.SetFontFamily("");
  EXPECT_EQ(t.GetFontFamily(), "Times New Roman");
}

struct HashCase {
  std::string name;
  int hash;
};

TEST(GraphKey, HashIsTheSumOfTheNamesSignedBytes) {
  const std::vector<HashCase> cases = {
      {"ab", 97 + 98},
      {"ba", 98 + 97},
      {"", 0},
      {"\x80", -128},
      {"a\xff", 97 - 1},
      {"\xe9\xe9", -23 - 23},
  };
  for (const HashCase& c : cases) EXPECT_EQ(GraphKey(c.name).GetHash(), c.hash) << c.name;
}

GraphStyle Coloured(ArgbColor line) {
  GraphStyle s;
  s.SetDrawLine(1);
  s.SetLineColor(line);
  return s;
}

TEST(GraphPart, ACopyOwnsItsOwnStyle) {
  GraphPart a("gridLine", Coloured(0xFF112233u));
  GraphPart b(a);
  b.GetStyle()->SetLineColor(0xFFFFFFFFu);
  EXPECT_EQ(a.GetStyle()->GetLineColor(), 0xFF112233u);
  GraphPart c;
  EXPECT_EQ(c.GetName(), "default");
  EXPECT_EQ(c.GetStyle(), nullptr);
  c = a;
  a.GetStyle()->SetLineColor(0xFF000001u);
  EXPECT_EQ(c.GetStyle()->GetLineColor(), 0xFF112233u);
  EXPECT_EQ(c.GetKey().GetName(), "gridLine");
}

TEST(GraphPartSet, AnInsertedNameKeepsItsStyleAndIsFoundByName) {
  GraphPartSet set;
  ASSERT_NE(set.Insert(GraphPart("background", Coloured(0xFF0000FFu))), nullptr);
  EXPECT_EQ(set.Insert(GraphPart("background", Coloured(0xFFFF0000u))), nullptr);
  ASSERT_NE(set.FindPart("background"), nullptr);
  EXPECT_EQ(set.FindPart("background")->GetStyle()->GetLineColor(), 0xFF0000FFu);
  // Names of equal byte sums share a bucket and are both found; names with high bytes
  // (a negative hash) too.
  set.Insert(GraphPart("ab", Coloured(1u)));
  set.Insert(GraphPart("ba", Coloured(2u)));
  set.Insert(GraphPart("\xe9t\xe9", Coloured(3u)));
  EXPECT_EQ(set.FindPart("ab")->GetStyle()->GetLineColor(), 1u);
  EXPECT_EQ(set.FindPart("ba")->GetStyle()->GetLineColor(), 2u);
  EXPECT_EQ(set.FindPart("\xe9t\xe9")->GetStyle()->GetLineColor(), 3u);
  EXPECT_EQ(set.FindPart("a"), nullptr);

  GraphPart out("untouched", Coloured(9u));
  EXPECT_EQ(set.FindCopy(GraphKey("missing"), out), 0);
  EXPECT_EQ(out.GetName(), "untouched");
  EXPECT_EQ(out.GetStyle()->GetLineColor(), 9u);
  EXPECT_EQ(set.FindCopy(GraphKey("ab"), out), 1);
  EXPECT_EQ(out.GetName(), "ab");
  out.GetStyle()->SetLineColor(7u);
  EXPECT_EQ(set.FindPart("ab")->GetStyle()->GetLineColor(), 1u);
}

TEST(GraphicAttribute, StartsAsAPlainPartOfTheGraph) {
  const GraphicAttribute a;
  EXPECT_EQ(a.GetLabel(), "Part of Graph");
  EXPECT_EQ(a.GetHelpText(), "Set a part of the graph");
  EXPECT_EQ(a.GetName(), "default");
  EXPECT_EQ(a.GetStyle(), nullptr);
  EXPECT_FALSE(a.HasLine());
  EXPECT_FALSE(a.HasFill());
  EXPECT_FALSE(a.HasText());
}

TEST(GraphicAttributeSet, FindCopyCopiesEverythingOrLeavesTheTargetAlone) {
  GraphicAttributeSet set;
  GraphicAttribute grid;
  grid.SetName("gridLine");
  grid.SetStyle(Coloured(0xFF808080u));
  grid.SetLabel("Grid Lines");
  grid.SetHelpText("Set the grid lines");
  grid.SetHasLine(true);
  set.Insert(grid);
  GraphicAttribute ab;
  ab.SetName("ab");
  ab.SetLabel("first");
  set.Insert(ab);
  GraphicAttribute ba;
  ba.SetName("ba");
  ba.SetLabel("second");
  set.Insert(ba);

  GraphicAttribute out;
  out.SetLabel("mine");
  EXPECT_EQ(set.FindCopy(GraphKey("axisAndBackground"), out), 0);
  EXPECT_EQ(out.GetLabel(), "mine");
  EXPECT_EQ(out.GetName(), "default");
  EXPECT_EQ(set.FindCopy(GraphKey("gridLine"), out), 1);
  EXPECT_EQ(out.GetLabel(), "Grid Lines");
  EXPECT_EQ(out.GetHelpText(), "Set the grid lines");
  EXPECT_TRUE(out.HasLine());
  EXPECT_FALSE(out.HasFill());
  EXPECT_EQ(out.GetStyle()->GetLineColor(), 0xFF808080u);
  EXPECT_EQ(set.FindElement(GraphKey("ab"))->GetLabel(), "first");
  EXPECT_EQ(set.FindElement(GraphKey("ba"))->GetLabel(), "second");
}

// Reference colours: the cycle's HSL construction worked through Python's colorsys
// (hsv_to_rgb of the hue, S and V the construction defines), independently of this code.
TEST(ColorPalette, ColoursFollowTheHueLightnessCycle) {
  struct Case {
    int n;
    std::vector<ArgbColor> colours;
  };
  const std::vector<Case> cases = {
      // One colour: a grey of lightness 0.15, 0.15 * 255 = 38.25 -> 38 = 0x26.
      {1, {0xFF262626u}},
      // Hues 0, 190, 20 (380 reduced) and 210 (570 reduced); lightness 0.15 to 0.6.
      {4, {0xFF262626u, 0xFF2B626Du, 0xFFCC5419u, 0xFF3599FCu}},
      // Seven: the seventh (k = 6) is a grey again, of lightness 0.15 + 6 * 0.6 / 7.
      {7, {0xFF262626u, 0xFF225627u, 0xFF2E1192u, 0xFFCD4602u, 0xFF03F870u, 0xFF9C3FE7u, 0xFFA9A9A9u}},
  };
  for (const Case& c : cases) {
    ColorPalette palette(c.n);
    // Two turns of the cycle: after n colours it starts again at the first.
    for (int turn = 0; turn < 2; ++turn) {
      for (std::size_t k = 0; k < c.colours.size(); ++k) {
        EXPECT_EQ(palette.NextColor(), c.colours[k]) << "n " << c.n << " k " << k << " turn " << turn;
      }
    }
  }
  EXPECT_EQ(ColorPalette(4).GetHueStep(), 2.0);
  EXPECT_EQ(ColorPalette().GetColourCount(), 2);
}

struct TestAxis {
  IntKey key;
  double minimum = 0.0;
  const IntKey& GetKey() const { return key; }
};

TEST(AxisSet, AxesStandUnderTheirIndexOnce) {
  TAxisSet<TestAxis> axes;
  EXPECT_EQ(axes.Insert(std::make_unique<TestAxis>(TestAxis{IntKey(1), -3.0})), 1);
  EXPECT_EQ(axes.Insert(std::make_unique<TestAxis>(TestAxis{IntKey(0), 5.0})), 1);
  EXPECT_EQ(axes.Insert(std::make_unique<TestAxis>(TestAxis{IntKey(1), 99.0})), 0);
  EXPECT_EQ(axes.GetCount(), 2);
  int index = 7;
  ASSERT_NE(axes.Find(IntKey(1), &index), nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(axes.FindElement(IntKey(1))->minimum, -3.0);
  EXPECT_EQ(axes.FindElement(IntKey(2)), nullptr);
  TestAxis out{IntKey(9), 1.5};
  EXPECT_EQ(axes.FindCopy(IntKey(2), out), 0);
  EXPECT_EQ(out.minimum, 1.5);
  EXPECT_EQ(axes.FindCopy(IntKey(0), out), 1);
  EXPECT_EQ(out.minimum, 5.0);
  EXPECT_EQ(out.key.GetValue(), 0);
}

}  // namespace
}  // namespace qv
