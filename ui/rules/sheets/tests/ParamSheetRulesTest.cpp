/*
 * Checks the caption, the help ids and the choice of pages that ParamSheetRules gives, against
 * tables of expected values. Help ids are tried in both directions, from a type code to its id and
 * from an id back to its codes. The choice of pages is driven by two words of a launch record, the
 * specification's option count and a flag. The table loops run under SCOPED_TRACE, so a failure
 * names the code or case behind it.
 */
#include "ui/rules/sheets/ParamSheetRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "tests/support/DatabaseTestSupport.h"

namespace qv {
namespace {

TEST(ParamSheetRules, TheCaptionIsTheLongNameThenInputs) {
  EXPECT_EQ(ParamSheetRules::Caption("MML Regression"), "MML Regression Inputs");
  EXPECT_EQ(ParamSheetRules::Caption(""), " Inputs");
}

TEST(ParamSheetRules, EachModelTypeCodeHasItsSheetsHelpId) {
  struct Case {
    std::vector<int> codes;
    int helpId;
  };
  const std::vector<Case> cases = {
      {{1}, 3213},
      {{2}, 3223},
      {{3}, 3233},
      {{5}, 3263},
      {{6}, 3243},
      {{7}, 3313},
      {{8, 12}, 3323},
      {{9, 21}, 3333},
      {{10}, 3253},
      {{13, 23}, 3283},
      {{14, 25}, 3293},
      {{15, 16, 17, 26, 44}, 4413},
      {{18, 19}, 4533},
      {{22}, 3350},
      {{27}, 3373},
      {{29, 30, 31, 32}, 3413},
      {{33, 34, 35, 36, 37, 38, 39, 40, 41, 42}, 7013},
      {{43}, 3383},
      {{-1, 0, 4, 11, 20, 24, 28, 45, 46, 51, 52, 100}, 0},
  };
  std::vector<int> ids;
  for (const Case& c : cases) {
    for (int code : c.codes) {
      SCOPED_TRACE(code);
      EXPECT_EQ(ParamSheetRules::HelpContextForType(code), c.helpId);
    }
    // Codes without a help id give 0, so this row is checked in one direction only and 0 is kept
    // out of the ids expected from HelpContextIds.
    if (c.helpId == 0) continue;
    ids.push_back(c.helpId);
    // Vectors compare element by element, so the order counts too: 3323 must give 8 and then 12.
    EXPECT_EQ(ParamSheetRules::TypeCodesWithHelpContext(c.helpId), c.codes);
  }
  // Rows follow the type codes, not the ids (3263 stands before 3243), while HelpContextIds must
  // list each id once in ascending order.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ParamSheetRules::HelpContextIds(), ids);
}

TEST(ParamSheetRules, TheLaunchRecordAndTheOptionsDecideTheSheetsPages) {
  struct Case {
    const char* what;
    std::uint32_t dependentWord;
    std::uint32_t optimisationWord;
    int options;
    bool modelSpecificationOnly;
    ParamSheetRules::Pages pages;
  };
  // The last two rows differ only in the flag, which turns both pages off whatever the words and
  // options ask for.
  const std::vector<Case> cases = {
      {"variables only", 0x8B, 0, 0, false, {false, false}},
      {"tests and subtests", 0x115, 0, 0, false, {true, false}},
      {"subtests only", 0xA3, 0, 0, false, {true, false}},
      {"optimisation controls", 0x8B, 0x1, 0, false, {true, false}},
      {"other bits of the optimisation word", 0x8B, 0x2, 0, false, {false, false}},
      {"options", 0x8B, 0, 2, false, {false, true}},
      {"everything", 0xA3, 0x1, 1, false, {true, true}},
      {"the stand-alone page", 0xA3, 0x1, 1, true, {false, false}},
  };
  auto db = test::MakeValueDatabase({"X"}, {{1.0}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParamInputSpec launch;
    launch.DependentList = c.dependentWord;
    launch.OptimizationSettings = c.optimisationWord;
    ModelSpec spec(db.get());
    spec.SetOptionCount(c.options);
    for (int i = 0; i < c.options; ++i) spec.SetYesNoOption(i, true, "Draw a graph");
    EXPECT_EQ(ParamSheetRules::PagesFor(launch, spec, c.modelSpecificationOnly), c.pages);
  }
}

}  // namespace
}  // namespace qv
