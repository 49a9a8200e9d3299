#include "ui/rules/sheets/CutScoresRules.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/OutputTestSupport.h"
#include "ui/rules/sheets/ModelSpecPageRules.h"

namespace qv {
namespace {

// A Model Specification page whose cut-score list is shown, so that the dialog works on the
// lines and the array the page really holds.
struct Page {
  std::unique_ptr<CEADDatabase> db = test::MakeValueDatabase({"SCORE"}, {{1.0}});
  std::unique_ptr<ModelSpec> spec = std::make_unique<ModelSpec>(db.get());
  ParamInputSpec launch;
  test::ScriptedPrompter prompter;
  std::unique_ptr<ModelSpecPageRules> page;

  explicit Page(std::vector<double> cuts) {
    spec->CutPoints = std::move(cuts);
    launch.CutScores = ParamInputSpec::kListShown;
    page = std::make_unique<ModelSpecPageRules>(*spec, launch, *db, prompter);
  }
  std::optional<CutScoresRules> DoubleClick(int selected) {
    return CutScoresRules::Open(spec->CutPoints, page->CutScoreLines(), selected, prompter);
  }
};

TEST(CutScoresRules, OpensOnTheSelectedLineWithItsLabelAndValue) {
  struct Case {
    const char* what;
    std::vector<double> cuts;
    int selected;
    const char* label;
    const char* field;
  };
  const std::vector<Case> cases = {
      // "Cut 1  " then "%12.6f" of 0.5 right aligned: the label ends at the 0 before the point.
      {"set line", {0.5}, 0, "Cut 1      0", "0.5"},
      {"negative value", {-12.25, 3.0}, 0, "Cut 1    -12", "-12.25"},
      {"long value fills the label", {3.0, 123456.5}, 1, "Cut 2  12345", "123456.5"},
      {"unset line shows zero", {0.5}, 3, "Cut 4", "0"},
      {"third of three", {1.0 / 3.0, 0.25, 2.0}, 2, "Cut 3      2", "2"},
      {"fifteen significant digits", {1.0 / 3.0}, 0, "Cut 1      0", "0.333333333333333"},
      {"large value in exponent form", {1e20}, 0, "Cut 1  10000", "1e+20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page(c.cuts);
    const std::optional<CutScoresRules> dialog = page.DoubleClick(c.selected);
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->Index(), c.selected);
    EXPECT_EQ(dialog->Label(), c.label);
    EXPECT_EQ(dialog->FieldText(), c.field);
  }
}

TEST(CutScoresRules, NothingOpensWithoutASelectedLine) {
  Page page({0.5});
  EXPECT_FALSE(page.DoubleClick(-1).has_value());
  EXPECT_FALSE(page.DoubleClick(ModelSpecPageRules::kCutScoreSlots).has_value());
  std::vector<double> shorter = {0.5};
  EXPECT_FALSE(CutScoresRules::Open(shorter, page.page->CutScoreLines(), 1, page.prompter).has_value());
  EXPECT_TRUE(page.prompter.messages.empty());
}

TEST(CutScoresRules, ReadsTheFieldAsAnEditFieldReadsADouble) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const std::vector<Case> cases = {
      {"0.5", 0.5},       {"  -12.25\t", -12.25}, {"+2", 2.0},           {"1e3", 1000.0},
      {".5", 0.5},        {"5.", 5.0},            {"0", 0.0},            {"00.000", 0.0},
      {"2.5E-2", 0.025},  {"", std::nullopt},     {"   ", std::nullopt}, {"abc", std::nullopt},
      {"1.5x", std::nullopt}, {"1,5", std::nullopt}, {"1 5", std::nullopt}, {"+-1", std::nullopt},
      {"--1", std::nullopt}, {"++1", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"1e400", std::nullopt},
      // A zero counts only when its text starts with the digit 0.
      {"-0", std::nullopt}, {".0", std::nullopt}, {"+0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(CutScoresRules::ReadField(c.text), c.value);
  }
}

TEST(CutScoresRules, OkStoresTheValueAndTheRebuiltListSortsItFirst) {
  Page page({});
  std::optional<CutScoresRules> dialog = page.DoubleClick(2);
  ASSERT_TRUE(dialog.has_value());
  EXPECT_EQ(dialog->Label(), "Cut 3");
  EXPECT_EQ(dialog->FieldText(), "0");
  EXPECT_TRUE(dialog->Ok("0.5"));
  EXPECT_EQ(page.spec->CutPoints[2], 0.5);
  page.page->RebuildCutScoreLines();
  EXPECT_EQ(page.page->CutScoreLines(), (std::vector<std::string>{"Cut 1      0.500000", "Cut 2", "Cut 3", "Cut 4",
                                                                  "Cut 5", "Cut 6", "Cut 7"}));
  EXPECT_TRUE(page.prompter.messages.empty());
}

TEST(CutScoresRules, OkOnTextThatIsNotANumberWarnsAndKeepsTheDialogOpen) {
  Page page({1.5, 2.5});
  std::optional<CutScoresRules> dialog = page.DoubleClick(1);
  ASSERT_TRUE(dialog.has_value());
  EXPECT_FALSE(dialog->Ok("2,75"));
  EXPECT_EQ(page.prompter.messages, std::vector<std::string>{"Please enter a number."});
  EXPECT_EQ(page.spec->CutPoints[1], 2.5);
  // The dialog stays open: a corrected value is then taken.
  EXPECT_TRUE(dialog->Ok(" 2.75 "));
  EXPECT_EQ(page.spec->CutPoints[1], 2.75);
  EXPECT_EQ(page.prompter.messages.size(), 1U);
}

TEST(CutScoresRules, CancelLeavesTheCutScoreUnset) {
  struct Case {
    const char* what;
    std::vector<double> cuts;
    int selected;
    const char* typed;  // text tried with OK before Cancel, or null
    std::vector<double> after;
  };
  const double U = DBL_MAX;
  const std::vector<Case> cases = {
      {"set cut score", {1.5, 2.5}, 0, nullptr, {U, 2.5, U, U, U, U, U}},
      {"unset cut score", {1.5}, 4, nullptr, {1.5, U, U, U, U, U, U}},
      {"after a refused OK", {1.5, 2.5}, 1, "x", {1.5, U, U, U, U, U, U}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page(c.cuts);
    std::optional<CutScoresRules> dialog = page.DoubleClick(c.selected);
    ASSERT_TRUE(dialog.has_value());
    if (c.typed != nullptr) {
      EXPECT_FALSE(dialog->Ok(c.typed));
    }
    dialog->Cancel();
    EXPECT_EQ(page.spec->CutPoints, c.after);
  }
}

}  // namespace
}  // namespace qv
