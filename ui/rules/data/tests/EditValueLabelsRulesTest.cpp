#include "ui/rules/data/EditValueLabelsRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/database/DatasetFile.h"
#include "data/store/ValueLabelFormat.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/MetadataFixture.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

using Rules = EditValueLabelsRules;
using Outcome = Rules::NameOutcome;
using Pairs = test::LabelPairs;

std::vector<std::string> Texts(const Rules& rules) {
  std::vector<std::string> texts;
  for (const ValueLabelPair& p : rules.Pairs()) texts.push_back(p.line.text);
  return texts;
}

TEST(EditValueLabelsRules, StartsWithTheFormatsAndThePresetPosition) {
  auto db = test::MakeLabelDatabase();
  test::ShellPrompter prompter;
  Rules plain(*db, prompter);
  plain.Start();
  EXPECT_EQ(plain.Choices(), (std::vector<FormatChoice>{{"", -1}, {"SEXFMT", 0}, {"scale", 1}}));
  EXPECT_EQ(plain.SelectedPosition(), -1);
  EXPECT_EQ(plain.CurrentFormat(), -1);
  EXPECT_TRUE(plain.Pairs().empty());

  // The lines print the value "%10.3f" and sort as text, so the blank before " 1.000"
  // puts it ahead of "-9.000".
  Rules preset(*db, prompter);
  preset.SetFormatPosition(2);
  preset.Start();
  EXPECT_EQ(preset.SelectedPosition(), 2);
  EXPECT_EQ(preset.CurrentFormat(), 1);
  EXPECT_EQ(Texts(preset), (std::vector<std::string>{"     1.000 \tOne", "     1.500 \tHalf", "    -9.000 \tNot asked",
                                                      "    10.000 \tTen"}));
  std::vector<double> values;
  for (const ValueLabelPair& p : preset.Pairs()) values.push_back(p.value);
  EXPECT_EQ(values, (std::vector<double>{1, 1.5, -9, 10}));

  preset.SelectionChanged(0);
  EXPECT_EQ(preset.CurrentFormat(), -1);
  EXPECT_TRUE(preset.Pairs().empty());
  EXPECT_FALSE(preset.IsChanged());
  EXPECT_TRUE(prompter.messages.empty());
}

// The typed name, trimmed and upper-cased, chooses the format of that name (blanks and
// case aside), or offers to create it.
TEST(EditValueLabelsRules, TheFormatNameChoosesOrCreatesAFormat) {
  struct Case {
    const char* typed;
    std::optional<bool> answer;  // the create question's answer; none: not asked
    Outcome outcome;
    int position;  // selected afterwards
    std::vector<std::string> names;
  } cases[] = {
      {"  sexfmt ", std::nullopt, Outcome::kSelected, 1, {"SEXFMT", "scale"}},
      {"Scale", std::nullopt, Outcome::kSelected, 2, {"SEXFMT", "scale"}},
      {"  agefmt  ", true, Outcome::kCreated, 3, {"SEXFMT", "scale", "AGEFMT"}},
      {"agefmt", false, Outcome::kDeclined, 2, {"SEXFMT", "scale"}},
      {" \t ", std::nullopt, Outcome::kNothing, 2, {"SEXFMT", "scale"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto db = test::MakeLabelDatabase();
    const std::vector<std::uint8_t> before = test::SavedBytes(*db);
    test::ShellPrompter prompter;
    if (c.answer) prompter.answers.push_back(*c.answer);
    Rules rules(*db, prompter);
    rules.SetFormatPosition(2);
    rules.Start();
    EXPECT_EQ(rules.FormatNameLeft(c.typed), c.outcome);
    EXPECT_EQ(prompter.questions,
              c.answer ? std::vector<std::string>{"Do you want to create a new format named AGEFMT?"}
                       : std::vector<std::string>{});
    EXPECT_EQ(rules.SelectedPosition(), c.position);
    std::vector<std::string> names;
    for (int i = 0; i < db->GetFormatCount(); ++i) names.push_back(db->GetFormat(i)->GetName());
    EXPECT_EQ(names, c.names);
    ASSERT_EQ(rules.Choices().size(), c.names.size() + 1);
    EXPECT_EQ(rules.Choices().back().text, c.names.back());
    EXPECT_EQ(rules.IsChanged(), c.outcome == Outcome::kCreated);
    if (c.outcome == Outcome::kCreated) {
      EXPECT_EQ(rules.CurrentFormat(), 2);
      EXPECT_TRUE(rules.Pairs().empty());
      EXPECT_NE(test::SavedBytes(*db), before);
    } else {
      EXPECT_EQ(test::SavedBytes(*db), before);
    }
  }
}

TEST(EditValueLabelsRules, APairNeedsAFormat) {
  auto db = test::MakeLabelDatabase();
  const std::vector<std::uint8_t> before = test::SavedBytes(*db);
  test::ShellPrompter prompter;
  Rules rules(*db, prompter);
  rules.Start();
  EXPECT_EQ(rules.BeginEntry(), std::nullopt);
  rules.SelectionChanged(0);
  EXPECT_EQ(rules.BeginEntry(), std::nullopt);
  EXPECT_FALSE(rules.StoreEntry({3, "Three"}));
  EXPECT_EQ(prompter.messages, (std::vector<std::string>(3, "Select a format to begin")));
  EXPECT_EQ(test::SavedBytes(*db), before);
}

// "Add a value" opens the entry empty; a double click opens it on the row's own pair. OK
// stores the value's label, replacing the old one; a changed value adds a pair and keeps
// the old one.
TEST(EditValueLabelsRules, EntriesAddReplaceAndKeep) {
  auto db = test::MakeLabelDatabase();
  test::ShellPrompter prompter;
  Rules rules(*db, prompter);
  rules.SetFormatPosition(2);
  rules.Start();
  EXPECT_EQ(rules.BeginEntry(), (ValueLabelEntry{0, ""}));
  EXPECT_EQ(rules.BeginEntry(1), (ValueLabelEntry{1.5, "Half"}));
  EXPECT_EQ(rules.BeginEntry(2), (ValueLabelEntry{-9, "Not asked"}));

  EXPECT_TRUE(rules.StoreEntry({-9, "Refused"}));
  EXPECT_TRUE(rules.StoreEntry({2.5, "Half"}));  // the pair of 1.5 with its value changed
  EXPECT_TRUE(rules.StoreEntry({0.25, "Quarter"}));
  EXPECT_EQ(test::FormatPairs(*db, 1), (Pairs{{-9, "Refused"}, {0.25, "Quarter"}, {1, "One"}, {1.5, "Half"}, {2.5, "Half"},
                                    {10, "Ten"}}));
  EXPECT_EQ(test::FormatPairs(*db, 0), (Pairs{{1, "Male"}, {2, "Female"}}));
  EXPECT_EQ(Texts(rules), (std::vector<std::string>{"     0.250 \tQuarter", "     1.000 \tOne", "     1.500 \tHalf",
                                                     "     2.500 \tHalf", "    -9.000 \tRefused", "    10.000 \tTen"}));
  EXPECT_TRUE(rules.IsChanged());
  EXPECT_TRUE(prompter.messages.empty());

  // A label the line cannot show whole (blanks at its start, past 255 characters) comes
  // back whole, so OK on an unchanged entry leaves it as it was.
  const std::string longLabel = "  " + std::string(300, 'x');
  ASSERT_TRUE(rules.StoreEntry({7, longLabel}));
  int row = -1;
  for (std::size_t i = 0; i < rules.Pairs().size(); ++i) {
    if (rules.Pairs()[i].value == 7) row = static_cast<int>(i);
  }
  ASSERT_GE(row, 0);
  EXPECT_EQ(rules.Pairs()[static_cast<std::size_t>(row)].line.text.size(), 255u);
  EXPECT_EQ(rules.BeginEntry(row), (ValueLabelEntry{7, longLabel}));
}

// The Delete key asks first; Yes removes that row's pair (found by its exact value) and
// gives the row to select: the same position, or the last row.
TEST(EditValueLabelsRules, DeleteRemovesTheRowsPairAfterAsking) {
  struct Case {
    int row;
    bool answer;
    std::optional<int> select;
    Pairs left;
  } cases[] = {
      {2, true, 2, {{1, "One"}, {1.5, "Half"}, {10, "Ten"}}},         // -9
      {1, true, 1, {{-9, "Not asked"}, {1, "One"}, {10, "Ten"}}},     // 1.5
      {3, true, 2, {{-9, "Not asked"}, {1, "One"}, {1.5, "Half"}}},   // the last row
      {0, false, std::nullopt, {{-9, "Not asked"}, {1, "One"}, {1.5, "Half"}, {10, "Ten"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    auto db = test::MakeLabelDatabase();
    const std::vector<std::uint8_t> before = test::SavedBytes(*db);
    test::ShellPrompter prompter;
    prompter.answers.push_back(c.answer);
    Rules rules(*db, prompter);
    rules.SetFormatPosition(2);
    rules.Start();
    EXPECT_EQ(rules.DeleteRow(c.row), c.select);
    EXPECT_EQ(prompter.questions, std::vector<std::string>{"Do you really want to delete this label?"});
    EXPECT_EQ(test::FormatPairs(*db, 1), c.left);
    EXPECT_EQ(rules.Pairs().size(), c.left.size());
    EXPECT_EQ(test::FormatPairs(*db, 0), (Pairs{{1, "Male"}, {2, "Female"}}));
    if (!c.answer) {
      EXPECT_EQ(test::SavedBytes(*db), before);
    }
  }
}

TEST(EditValueLabelsRules, DeletingTheOnlyRowLeavesNothingToSelect) {
  auto db = test::MakeFixtureDatabase("One", {{"X", "", 'D', 0}}, {}, 0, {{"ONE", {{4, "Four"}}}});
  test::ShellPrompter prompter;
  prompter.answers = {true};
  Rules rules(*db, prompter);
  rules.SetFormatPosition(1);
  rules.Start();
  EXPECT_EQ(rules.DeleteRow(0), -1);
  EXPECT_EQ(db->GetFormat(0)->GetCount(), 0u);
  // Now the list is empty, and without a format Delete does nothing: no question either.
  EXPECT_EQ(rules.DeleteRow(0), std::nullopt);
  rules.SelectionChanged(0);
  EXPECT_EQ(rules.DeleteRow(0), std::nullopt);
  EXPECT_EQ(prompter.questions.size(), 1u);
}

// The formats are read by a run's worker: while one is current nothing is changed, nothing
// is asked, and the user is told.
TEST(EditValueLabelsRules, NothingChangesWhileARunIsCurrent) {
  auto db = test::MakeLabelDatabase();
  const std::vector<std::uint8_t> before = test::SavedBytes(*db);
  test::ShellPrompter prompter;
  Rules rules(*db, prompter, [] { return true; });
  rules.SetFormatPosition(2);
  rules.Start();
  EXPECT_EQ(rules.BeginEntry(), std::nullopt);
  EXPECT_FALSE(rules.StoreEntry({3, "Three"}));
  EXPECT_EQ(rules.DeleteRow(0), std::nullopt);
  EXPECT_EQ(rules.FormatNameLeft("NEWFMT"), Outcome::kRefused);
  // Choosing an existing format changes nothing, so it is allowed.
  EXPECT_EQ(rules.FormatNameLeft("sexfmt"), Outcome::kSelected);
  EXPECT_TRUE(prompter.questions.empty());
  EXPECT_EQ(prompter.messages, (std::vector<std::string>(4, std::string(Rules::kCannotEditWhileRunning))));
  EXPECT_FALSE(rules.IsChanged());
  EXPECT_EQ(test::SavedBytes(*db), before);
}

TEST(ValueLabelEntry, TheValueIsANumberWithinTheRange) {
  namespace e = value_label_entry;
  struct Case {
    const char* text;
    std::optional<double> value;
    std::string_view message;
  } cases[] = {
      {"1.5", 1.5, {}},
      {" -9 ", -9, {}},
      {"+2", 2, {}},
      {"1e3", 1000, {}},
      {"-9999999.99999", -9999999.99999, {}},
      {"9999999.999999", 9999999.999999, {}},
      {"", std::nullopt, e::kEnterNumber},
      {"abc", std::nullopt, e::kEnterNumber},
      {"1.5x", std::nullopt, e::kEnterNumber},
      {"1 5", std::nullopt, e::kEnterNumber},
      {"+-2", std::nullopt, e::kEnterNumber},
      {"10000000", std::nullopt, e::kEnterNumberInRange},
      {"-9999999.999991", std::nullopt, e::kEnterNumberInRange},
      {"9999999.9999991", std::nullopt, e::kEnterNumberInRange},
      {"1e400", std::nullopt, e::kEnterNumberInRange},
      {"inf", std::nullopt, e::kEnterNumberInRange},
      {"nan", std::nullopt, e::kEnterNumberInRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const e::ReadValue read = e::ReadValueText(c.text);
    EXPECT_EQ(read.value, c.value);
    EXPECT_EQ(read.message, c.message);
  }
}

// The value edit shows a pair's value so that it reads back as the very same number.
TEST(ValueLabelEntry, TheValueTextReadsBackExactly) {
  for (double v : {0.0, -9.0, 1.5, 0.1, 1.0 / 3.0, -1234567.891, 9999999.999999, -0.000001}) {
    SCOPED_TRACE(v);
    const value_label_entry::ReadValue read = value_label_entry::ReadValueText(value_label_entry::ValueText(v));
    ASSERT_TRUE(read.value.has_value());
    EXPECT_EQ(*read.value, v);
  }
  EXPECT_EQ(value_label_entry::ValueText(1.5), "1.5");
  EXPECT_EQ(value_label_entry::ValueText(-9), "-9");
}

}  // namespace
}  // namespace qv
