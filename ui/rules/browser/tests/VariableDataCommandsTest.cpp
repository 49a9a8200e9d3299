/*
 * Runs the dummy coding, category collapsing and set-missing commands against small fixture
 * databases, with no real dialogs. A lambda stands in for each dialog: it records what the command
 * offers and returns a fixed choice, or nothing to cancel. The prompter collects the messages and
 * counts wait-cursor calls. After the command returns, the tests compare its outcome, the stored
 * columns, the attached value labels and the collected messages. Commands modify their database,
 * so each run builds a new one.
 */
#include "ui/rules/browser/VariableDataCommands.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

// The missing value as the database hands it out in doubles. Being the largest double, it sorts
// after every real category.
constexpr double M = DBL_MAX;

// The scripted prompter, which also follows the wait cursor.
struct BusyPrompter : test::ShellPrompter {
  // Goes up and down with the busy calls, so anything but 0 after a command means the wait cursor
  // was left on or released twice.
  int depth = 0;
  // Counts only the switches to busy, which tells a command that never started its work from one
  // that started and finished it.
  int waits = 0;
  void SetBusy(bool busy) override {
    depth += busy ? 1 : -1;
    if (busy) ++waits;
  }
};

std::vector<double> Values(CEADDatabase& db, int variable) {
  std::vector<double> values;
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) values.push_back(db.GetValue(r, variable));
  return values;
}

// Every label of a format, by value.
std::map<double, std::string> Labels(const ValueLabelFormat* format) {
  // A null format and a format without labels both give an empty map, so tests that care about the
  // difference check the pointer first.
  std::map<double, std::string> labels;
  if (format != nullptr) format->ForEach([&](double v, const std::string& l) { labels[v] = l; });
  return labels;
}

// X (a double with value labels "one" and "two") and a byte variable Y, over six records.
std::unique_ptr<CEADDatabase> CategoryDatabase(int reserve = 64) {
  // X tallies to 1 once, 2 twice, 3 twice and missing once. Category 3 and the missing value have
  // no label in XF, which exercises the fallback texts. The reserve limits how many variables can
  // still be added; 0 makes every addition fail.
  return test::MakeFixtureDatabase("Categories", {{"X", "", 'D', 0}, {"Y", "", 'B'}},
                                   {{1, 0}, {2, 0}, {3, 0}, {3, 0}, {M, 0}, {2, 0}}, reserve,
                                   {{"XF", {{1, "one"}, {2, "two"}}}});
}

TEST(DummyCodeVariable, MakesOneIndicatorPerCategoryFromTheDialogsChoice) {
  auto db = test::MakeFixtureDatabase("Dummy", {{"X", "", 'B'}}, {{1}, {2}, {2}, {3}}, 64);
  BusyPrompter prompter;
  std::vector<std::string> asked;
  const DataCommandOutcome outcome = DummyCodeVariable(
      *db, 0,
      [&](std::string_view name) {
        asked.emplace_back(name);
        return DummyCodeChoice{"D", false};
      },
      prompter);
  EXPECT_TRUE(outcome.refresh);
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(asked, std::vector<std::string>{"X"});
  ASSERT_EQ(db->GetVariableCount(), 4);
  // One row per dummy, in category order: value 1 gives D0, 2 gives D1 and 3 gives D2. Records two
  // and three both hold 2, so D1 reads 0, 1, 1, 0.
  const std::vector<std::vector<double>> expected = {{1, 0, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 1}};
  for (int k = 0; k < 3; ++k) {
    const int d = db->FindVariable("D" + std::to_string(k));
    ASSERT_GE(d, 0) << k;
    EXPECT_EQ(Values(*db, d), expected[static_cast<std::size_t>(k)]) << k;
  }
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_EQ(prompter.depth, 0);
  EXPECT_EQ(prompter.waits, 1);
}

// Neither changes the dataset, so neither marks the document modified.
TEST(DummyCodeVariable, CancelAndFailureStillRefreshAndAFailureIsShownAndCleared) {
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "no room for the dummies");
    // With a reserve of 0 the two dummies for categories 1 and 2 cannot be added, so the
    // uncancelled pass takes the failure path.
    auto db = test::MakeFixtureDatabase("Dummy", {{"X", "", 'B'}}, {{1}, {2}}, 0);
    BusyPrompter prompter;
    const DataCommandOutcome outcome = DummyCodeVariable(
        *db, 0,
        [&](std::string_view) -> std::optional<DummyCodeChoice> {
          if (cancel) return std::nullopt;
          return DummyCodeChoice{"D", false};
        },
        prompter);
    EXPECT_TRUE(outcome.refresh);
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(db->GetVariableCount(), 1);
    EXPECT_EQ(prompter.messages,
              cancel ? std::vector<std::string>{}
                     : std::vector<std::string>{"Could not add variables.  Try again after closing the database and "
                                                "increasing the new variable reserve."});
    // The failed addition must not leave its error set on the database, where later work would
    // find it.
    EXPECT_FALSE(db->HasError());
    EXPECT_EQ(prompter.depth, 0);
  }
}

// What the dialog is shown: the variable's name, its categories (the missing value last,
// as the largest key) with their counts, and its value labels.
TEST(CollapseCategories, OpensTheDialogOnTheVariablesTallyAndLabels) {
  auto db = CategoryDatabase();
  BusyPrompter prompter;
  std::vector<double> keys;
  std::vector<int> counts;
  std::string name;
  std::string format;
  const DataCommandOutcome outcome = CollapseCategories(
      *db, 0,
      [&](const CollapseRequest& request) -> std::optional<CollapseChoice> {
        name = request.variableName;
        for (int i = 0; i < request.tally.CellCount(); ++i) {
          // The tally has one dimension, so a cell key is a single double.
          double key = 0;
          request.tally.GetCellKey(i, &key);
          keys.push_back(key);
          counts.push_back(request.tally.CellFrequency(i));
        }
        format = request.format != nullptr ? request.format->GetName() : "(none)";
        return std::nullopt;
      },
      prompter);
  EXPECT_TRUE(outcome.refresh);  // Cancel refreshes too
  EXPECT_FALSE(outcome.changed);
  EXPECT_EQ(name, "X");
  EXPECT_EQ(keys, (std::vector<double>{1, 2, 3, M}));
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 2, 1}));
  EXPECT_EQ(format, "XF");
  EXPECT_EQ(db->GetVariableCount(), 2);
  EXPECT_TRUE(prompter.messages.empty());
  // Cancelling ends the command before the wait cursor is ever shown.
  EXPECT_EQ(prompter.waits, 0);
}

TEST(CollapseCategories, RecodesIntoANewVariableOrTheSameOneAndLabelsTheNewCodes) {
  struct Case {
    const char* what;
    CollapseChoice choice;
    const char* target;
    const char* label;
    std::vector<double> values;
    const char* formatName;  // null: none attached
    std::map<double, std::string> labels;
  };
  // Codes pair with the cells 1, 2, 3 and missing by position. Codes 0, 0, 1, 127 turn the records
  // 1, 2, 3, 3, M, 2 into 0, 0, 1, 1, M, 0, because 127 is read back as missing and gets no label.
  // Codes are signed bytes: 0xFB is -5 and 0xFE is -2. Names are stored in upper case, a name in
  // use gets a number, and an empty label becomes the name. Categories without a label are written
  // as numbers, twelve wide with four decimals.
  const std::vector<Case> cases = {
      {"a new variable without a label",
       {{0, 0, 1, 127}, false, "grp", "", true},
       "GRP",
       "GRP",
       {0, 0, 1, 1, M, 0},
       "GRPFmt",
       {{0, "one, two"}, {1, "      3.0000"}}},
      {"a new name in use, the missing value a category",
       {{5, 6, 5, 7}, false, "y", "Recode of X", true},
       "Y0",
       "Recode of X",
       {5, 6, 5, 5, 7, 6},
       "Y0Fmt",
       {{5, "one,       3.0000"}, {6, "two"}, {7, "Missing"}}},
      {"negative codes",
       {{0xFB, 0xFB, 0xFE, 127}, false, "neg", "", true},
       "NEG",
       "NEG",
       {-5, -5, -2, -2, M, -5},
       "NEGFmt",
       {{-5, "one, two"}, {-2, "      3.0000"}}},
      {"the variable itself",
       {{1, 1, 2, 127}, true, "", "", true},
       "X",
       "",
       {1, 1, 2, 2, M, 1},
       "XFmt",
       {{1, "one, two"}, {2, "      3.0000"}}},
      {"without labels", {{0, 0, 1, 127}, false, "grp", "Groups", false}, "GRP", "Groups", {0, 0, 1, 1, M, 0}, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto db = CategoryDatabase();
    BusyPrompter prompter;
    const DataCommandOutcome outcome =
        CollapseCategories(*db, 0, [&](const CollapseRequest&) { return c.choice; }, prompter);
    EXPECT_TRUE(outcome.refresh);
    EXPECT_TRUE(outcome.changed);
    const int target = db->FindVariable(c.target);
    ASSERT_GE(target, 0);
    EXPECT_EQ(db->GetVariable(target)->GetLabel(), c.label);
    EXPECT_EQ(Values(*db, target), c.values);
    // Recoding in place overwrites X, so only a new variable can be checked against an untouched
    // source column.
    if (!c.choice.modifyExisting) {
      EXPECT_EQ(db->GetVariable(target)->GetType(), 'B');
      EXPECT_EQ(db->GetVariable(target)->GetKind(), kKindUser);
      EXPECT_EQ(Values(*db, 0), (std::vector<double>{1, 2, 3, 3, M, 2}));
    }
    const ValueLabelFormat* format = db->GetVariableFormat(target);
    if (c.formatName == nullptr) {
      EXPECT_EQ(format, nullptr);
    } else {
      ASSERT_NE(format, nullptr);
      EXPECT_EQ(format->GetName(), c.formatName);
      EXPECT_EQ(Labels(format), c.labels);
    }
    // The source's own labels stay as they were.
    EXPECT_EQ(Labels(db->GetFormat(db->FindFormat("XF"))), (std::map<double, std::string>{{1, "one"}, {2, "two"}}));
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(prompter.depth, 0);
    EXPECT_EQ(prompter.waits, 1);
  }
}

TEST(CollapseCategories, ANewVariableThatCannotBeAddedIsRefusedWithoutARefresh) {
  auto db = CategoryDatabase(0);
  BusyPrompter prompter;
  const DataCommandOutcome outcome = CollapseCategories(
      *db, 0, [](const CollapseRequest&) { return CollapseChoice{{0, 0, 1, 127}, false, "grp", "", true}; }, prompter);
  // Unlike a cancel, this refusal asks for no refresh.
  EXPECT_FALSE(outcome.refresh);
  EXPECT_FALSE(outcome.changed);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"That new variable name is already in use, and a new variant "
                                                        "cannot be constructed.  Please try again"});
  EXPECT_EQ(db->GetVariableCount(), 2);
  EXPECT_EQ(Values(*db, 0), (std::vector<double>{1, 2, 3, 3, M, 2}));
  EXPECT_FALSE(db->HasError());
  EXPECT_EQ(prompter.depth, 0);
}

TEST(BuildCollapsedValueLabels, LabelsEachNewCodeWithItsOldCategoriesInCellOrder) {
  auto db = CategoryDatabase();
  Varcoder tally(50, 1);
  // The values go in unsorted; the cells are read in key order after MakeVector, and the codes
  // below rely on that order.
  for (double v : {2.5, -1.0, 7.0, M}) tally.Add(v, 1.0);
  tally.MakeVector();  // cells: -1, 2.5, 7, missing
  ValueLabelFormat source("S");
  source.SetLabel(7, "seven", true);
  source.SetLabel(M, "no answer", true);
  // A format of the target's name is there already: the new one gets a number.
  db->FindOrAddFormat("YFmt");
  // Cells -1 and 2.5 share code 3, so their texts are joined. Cell 7 gets 127, the missing code,
  // so its label "seven" is dropped. The missing cell has a real code, 4, and keeps its own label.
  const std::uint8_t codes[] = {3, 3, 127, 4};
  EXPECT_EQ(BuildCollapsedValueLabels(*db, "Y", codes, tally, &source), 0);
  const ValueLabelFormat* format = db->GetVariableFormat(1);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->GetName(), "YFmt0");
  EXPECT_EQ(Labels(format), (std::map<double, std::string>{{3, "     -1.0000,       2.5000"}, {4, "no answer"}}));
  // Without source labels, and with fewer codes than cells: the cells past the codes
  // get no label.
  const std::uint8_t fewer[] = {0, 1};
  // YFmt and YFmt0 both exist by now, so the next free name is YFmt1, and it replaces YFmt0 as the
  // format of Y.
  EXPECT_EQ(BuildCollapsedValueLabels(*db, "Y", fewer, tally, nullptr), 0);
  EXPECT_EQ(db->GetVariableFormat(1)->GetName(), "YFmt1");
  EXPECT_EQ(Labels(db->GetVariableFormat(1)), (std::map<double, std::string>{{0, "     -1.0000"}, {1, "      2.5000"}}));
  // An unknown target variable gives -1, where success gives 0.
  EXPECT_EQ(BuildCollapsedValueLabels(*db, "NOSUCH", codes, tally, nullptr), -1);
}

TEST(SetMissingValues, ShowsTheStatisticsAndSetsMissingByTheChosenComparison) {
  struct Case {
    int comparison;
    std::vector<double> values;
    const char* message;
  };
  // Against the value 2, comparison 1 selects equal, 2 unequal, 3 greater and 4 less. The last
  // record is already missing and is not counted: as a plain double it would also be unequal to 2
  // and greater than 2, making the second and third counts 4 and 3.
  for (const Case& c : {Case{1, {1, M, 3, 4, M}, "1 values changed to missing."},
                        Case{2, {M, 2, M, M, M}, "3 values changed to missing."},
                        Case{3, {1, 2, M, M, M}, "2 values changed to missing."},
                        Case{4, {M, 2, 3, 4, M}, "1 values changed to missing."}}) {
    SCOPED_TRACE(c.comparison);
    auto db = test::MakeFixtureDatabase("Missing", {{"X", "X label", 'D'}}, {{1}, {2}, {3}, {4}, {M}}, 8);
    BusyPrompter prompter;
    std::vector<std::string> shown;
    EXPECT_TRUE(SetMissingValues(
        *db, 0,
        [&](std::string_view info) {
          shown.emplace_back(info);
          return SetMissingChoice{2, c.comparison};
        },
        prompter));
    // Mean 2.5 and population deviation sqrt(1.25) of 1, 2, 3, 4.
    EXPECT_EQ(shown, std::vector<std::string>{"Variable: X \nLabel: X label\nRange:    1.000  -      4.000\n"
                                              "Mean:     2.500 \nSt.Dev.     1.118\nN      4 Miss.      1"});
    EXPECT_EQ(Values(*db, 0), c.values);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(prompter.depth, 0);
  }
}

TEST(SetMissingValues, CancelChangesNothingAndSaysNothing) {
  auto db = test::MakeFixtureDatabase("Missing", {{"X", "", 'F'}}, {{1}, {2}}, 8);
  BusyPrompter prompter;
  EXPECT_FALSE(SetMissingValues(*db, 0, [](std::string_view) { return std::optional<SetMissingChoice>{}; }, prompter));
  EXPECT_EQ(Values(*db, 0), (std::vector<double>{1, 2}));
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_EQ(prompter.waits, 0);
}

TEST(SetMissingValues, AComparisonNoValueMeetsChangesNothing) {
  auto db = test::MakeFixtureDatabase("Missing", {{"X", "", 'F'}}, {{1}, {2}, {M}}, 8);
  BusyPrompter prompter;
  // Neither 1 nor 2 is greater than 5, and the record already missing does not count. The result
  // is false as for a cancel, but here the count of 0 is still reported.
  EXPECT_FALSE(SetMissingValues(*db, 0, [](std::string_view) { return SetMissingChoice{5, 3}; }, prompter));
  EXPECT_EQ(Values(*db, 0), (std::vector<double>{1, 2, M}));
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"0 values changed to missing."});
}

TEST(SetMissingInfoText, WritesLargeCountsAndUnlabelledVariablesByTheirName) {
  VariableStatistics s;
  s.min = -12.25;
  // Written with three decimals this takes ten characters, one more than its column, so the line
  // grows instead of losing digits. The seven-digit count below does the same in a column of six.
  s.max = 123456.5;
  // Rounds up to 0.001 at three decimals.
  s.mean = 0.0005;
  s.deviation = 10;
  s.valid = 1234567;
  s.missing = 0;
  EXPECT_EQ(SetMissingInfoText("AGE", "AGE", s),
            "Variable: AGE \nLabel: AGE\nRange:  -12.250  -  123456.500\nMean:     0.001 \nSt.Dev.    10.000\n"
            "N 1234567 Miss.      0");
}

}  // namespace
}  // namespace qv
