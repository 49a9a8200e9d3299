#include <gtest/gtest.h>

#include "ui/rules/sheets/ImageSizeRules.h"

namespace qv {
namespace {

ImageSizeRules Size(int width, int height) {
  ImageSizeRules rules;
  rules.SetHeight(height);
  rules.SetWidth(width);
  rules.MarkInitialised();
  return rules;
}

TEST(ImageSizeRules, TheOtherSideFollowsTheOneBeingChanged) {
  ImageSizeRules rules = Size(400, 200);
  EXPECT_EQ(rules.GetAspect(), 2.0);
  rules.ChangingWidth();
  ASSERT_TRUE(rules.WidthEdited(500));
  EXPECT_EQ(rules.GetWidth(), 500);
  EXPECT_EQ(rules.GetHeight(), 250);
  // The height edit, which the width's change set, is not the one being changed.
  EXPECT_FALSE(rules.HeightEdited(250));
  rules.ChangingHeight();
  ASSERT_TRUE(rules.HeightEdited(101));
  EXPECT_EQ(rules.GetWidth(), 202);
}

TEST(ImageSizeRules, NeitherSidePassesThirtyThousand) {
  struct Case {
    int width, height;
    bool byWidth;
    int typed;
    int wantWidth, wantHeight;
  };
  for (const Case& c : {Case{400, 200, false, 20000, 30000, 15000},  // height cut to 15000
                        Case{400, 200, true, 40000, 30000, 15000},
                        Case{200, 400, true, 20000, 15000, 30000},   // width cut to 15000
                        Case{200, 400, false, 31000, 15000, 30000}}) {
    ImageSizeRules rules = Size(c.width, c.height);
    if (c.byWidth) {
      rules.ChangingWidth();
      rules.WidthEdited(c.typed);
    } else {
      rules.ChangingHeight();
      rules.HeightEdited(c.typed);
    }
    EXPECT_EQ(rules.GetWidth(), c.wantWidth) << c.width << "x" << c.height << " " << c.typed;
    EXPECT_EQ(rules.GetHeight(), c.wantHeight) << c.width << "x" << c.height << " " << c.typed;
  }
}

TEST(ImageSizeRules, EnlargeAndReduceScaleTheWidthAndTheHeightFollows) {
  ImageSizeRules rules = Size(400, 200);
  rules.ChangingHeight();
  rules.Enlarge();
  EXPECT_EQ(rules.GetWidth(), 500);
  EXPECT_EQ(rules.GetHeight(), 250);
  rules.Reduce();
  EXPECT_EQ(rules.GetWidth(), 400);
  EXPECT_EQ(rules.GetHeight(), 200);
}

TEST(ImageSizeRules, EditsBeforeTheDialogIsUpAreNotFollowed) {
  ImageSizeRules rules;
  rules.SetHeight(200);
  rules.SetWidth(400);
  EXPECT_FALSE(rules.WidthEdited(500));
  EXPECT_EQ(rules.GetHeight(), 200);
}

}  // namespace
}  // namespace qv
