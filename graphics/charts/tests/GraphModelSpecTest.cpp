#include <gtest/gtest.h>

#include "graphics/charts/GraphModelSpec.h"
#include "graphics/scene/GraphicAttribute.h"

namespace qv {
namespace {

GraphicAttribute Attribute(const char* name, ArgbColor fill) {
  GraphicAttribute a;
  a.SetName(name);
  GraphStyle style;
  style.SetFillColor(fill);
  a.SetStyle(style);
  a.SetLabel(name);
  return a;
}

TEST(GraphModelSpec, AddGraphPartKeepsTheFirstAttributeOfAName) {
  GraphModelSpec spec(nullptr);
  EXPECT_EQ(spec.GetAttributes()->GetCount(), 0);
  EXPECT_EQ(spec.AddGraphPart(Attribute("startBox", 0xFF464646u)), 1);
  EXPECT_EQ(spec.AddGraphPart(Attribute("endBox", 0xFFF5F5F5u)), 1);
  EXPECT_EQ(spec.AddGraphPart(Attribute("startBox", 0xFF000000u)), 0);
  EXPECT_EQ(spec.GetAttributes()->GetCount(), 2);
  GraphicAttribute* kept = spec.GetAttributes()->FindElement(GraphKey("startBox"));
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(kept->GetStyle(), nullptr);
  EXPECT_EQ(kept->GetStyle()->GetFillColor(), 0xFF464646u);
  // The set holds copies: editing the kept one is what every later reader sees.
  kept->GetStyle()->SetFillColor(0xFF112233u);
  EXPECT_EQ(spec.GetAttributes()->FindElement(GraphKey("startBox"))->GetStyle()->GetFillColor(), 0xFF112233u);
}

}  // namespace
}  // namespace qv
