/*
 * The tests drive RecodeItemsRules as a dialog would: tests are chosen by their row in a
 * name-sorted list, pairs are typed as text, and the result is read back through Recodes,
 * OutputText and Request. A ShellPrompter collects the messages, so a case can check both what was
 * refused and that accepted input stayed silent. Cases about the choice of test build a small
 * database with WithTests, while those about the recode table alone pass a null database, which
 * that table does not need. Rules objects are given a raw database pointer, so each database is
 * declared before the rules that use it.
 */
#include "ui/rules/data/RecodeItemsRules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/items/Test.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

using Pairs = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

// A database with tests added in the order given (id, name).
std::unique_ptr<CEADDatabase> WithTests(const std::vector<std::pair<int, std::string>>& tests) {
  auto db = std::make_unique<CEADDatabase>(0, "Tests");
  for (const auto& [id, name] : tests) {
    auto test = std::make_unique<CTest>();
    test->SetId(id);
    test->SetName(name);
    // The map key and the test's own id must agree, because the cases compare ids read from the
    // tests with ids reported by the rules. The move hands ownership to the database.
    db->Tests().SetAt(static_cast<std::uint32_t>(id), std::move(test));
  }
  return db;
}

// The combo lists the tests sorted by name and starts on the first test of the map.
TEST(RecodeItemsRules, OffersTheTestsSortedAndStartsOnTheFirstTestOfTheMap) {
  // Neither the order of adding nor the order of ids matches the order of names, so a list left
  // unsorted or sorted by id would fail.
  auto db = WithTests({{7, "Writing"}, {3, "Algebra"}, {5, "Reading"}});
  test::ShellPrompter prompter;
  RecodeItemsRules rules(db.get(), prompter);
  std::vector<std::string> names;
  std::vector<int> ids;
  for (const auto& t : rules.Tests()) {
    names.push_back(t.name);
    ids.push_back(t.id);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Algebra", "Reading", "Writing"}));
  EXPECT_EQ(ids, (std::vector<int>{3, 5, 7}));
  // The expected id comes from the map's own iteration, so the check holds whatever order ForEach
  // follows. It need not be the first row of the sorted list.
  int firstId = -1;
  db->Tests().ForEach([&](std::uint32_t, const CTest& t) {
    if (firstId < 0) firstId = t.GetId();
  });
  EXPECT_EQ(rules.SelectedTestId(), firstId);
  EXPECT_EQ(rules.ItemModel(), 0);
  // The argument is a row of the sorted list, not an id: row 1 is "Reading", whose id is 5.
  rules.SelectTest(1);
  EXPECT_EQ(rules.SelectedTestId(), 5);
  rules.SelectTest(9);  // no such entry: the choice stays
  EXPECT_EQ(rules.SelectedTestId(), 5);

  // Without a database or tests: nothing to choose.
  RecodeItemsRules none(nullptr, prompter);
  EXPECT_TRUE(none.Tests().empty());
  EXPECT_EQ(none.SelectedTestId(), -1);
  EXPECT_EQ(none.Request().testId, -1);
}

// An unnamed test is listed by the name it would get, and the dialog does not give it one.
TEST(RecodeItemsRules, ListsAnUnnamedTestWithoutNamingIt) {
  auto db = WithTests({{4, ""}});
  test::ShellPrompter prompter;
  RecodeItemsRules rules(db.get(), prompter);
  ASSERT_EQ(rules.Tests().size(), 1u);
  EXPECT_EQ(rules.Tests()[0].name, "Test 4");
  EXPECT_EQ(db->FindTest(4)->GetDisplayName(), "Test 4");
  // Checked after both the listing and GetDisplayName, so neither of them may have stored the
  // generated name.
  EXPECT_TRUE(db->FindTestConst(4)->NameIs(""));
}

TEST(RecodeItemsRules, AddValueTakesByteCodesReplacesARepeatedFromAndRefusesBadFields) {
  struct Step {
    const char* from;
    const char* to;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Pairs recodes;
    std::vector<std::string> messages;
  };
  const std::string range = "Please enter an integer between 0 and 255.";
  const std::vector<Case> cases = {
      {"8 -> 0 then 8 -> 9 leaves one recode", {{"8", "0"}, {"8", "9"}}, {{8, 9}}, {}},
      {"pairs in the order entered", {{"3", "1"}, {" 1 ", "3"}, {"255", "0"}}, {{3, 1}, {1, 3}, {255, 0}}, {}},
      {"a plus sign is read", {{"+4", "+5"}}, {{4, 5}}, {}},
      {"from above 255", {{"256", "1"}}, {}, {range}},
      {"to below 0", {{"1", "-1"}}, {}, {range}},
      {"from not a number", {{"x", "1"}}, {}, {"Please enter an integer."}},
      {"to with a fraction", {{"1", "2.5"}}, {}, {"Please enter an integer."}},
      {"an empty from", {{"", "2"}}, {}, {"Please enter an integer."}},
      {"a refused pair keeps the table", {{"2", "3"}, {"2", "300"}}, {{2, 3}}, {range}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ShellPrompter prompter;
    RecodeItemsRules rules(nullptr, prompter);
    // The return value is ignored here; the table and messages below tell whether each pair was
    // taken.
    for (const Step& s : c.steps) rules.AddValue(s.from, s.to);
    EXPECT_EQ(rules.Recodes(), c.recodes);
    EXPECT_EQ(prompter.messages, c.messages);
  }
}

TEST(RecodeItemsRules, AFiftyFirstFromIsRefusedAndTheFirstFiftyRemain) {
  test::ShellPrompter prompter;
  RecodeItemsRules rules(nullptr, prompter);
  Pairs expected;
  for (int v = 0; v < 50; ++v) {
    // The targets run from 200 down to 151, so they fit a byte and no pair maps a value to itself.
    EXPECT_TRUE(rules.AddValue(std::to_string(v), std::to_string(200 - v)));
    expected.emplace_back(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(200 - v));
  }
  EXPECT_FALSE(rules.AddValue("50", "1"));
  // Exactly one message in the whole list also proves that the first fifty pairs were added
  // silently.
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"Too many recodes. Sorry this is a kludge"});
  // A from value already there is still changed in a full table.
  EXPECT_TRUE(rules.AddValue("0", "7"));
  // The replacement happens in place: 0 -> 200 becomes 0 -> 7 and stays first.
  expected[0].second = 7;
  EXPECT_EQ(rules.Recodes(), expected);
  EXPECT_EQ(prompter.messages.size(), 1u);
}

TEST(RecodeItemsRules, TheOutputShowsTheCountThenEachPair) {
  test::ShellPrompter prompter;
  RecodeItemsRules rules(nullptr, prompter);
  EXPECT_EQ(rules.OutputText(), "     0 Recodes: \n");
  rules.AddValue("8", "0");
  rules.AddValue("8", "9");
  // Numbers are right-aligned in six columns, and the repeated 8 counts once because its target
  // was replaced.
  EXPECT_EQ(rules.OutputText(), "     1 Recodes: \n     8 ->      9 \n");
  rules.AddValue("255", "12");
  EXPECT_EQ(rules.OutputText(), "     2 Recodes: \n     8 ->      9 \n   255 ->     12 \n");
}

TEST(RecodeItemsRules, TheRequestCarriesTheTestTheModelAndThePairs) {
  auto db = WithTests({{2, "B"}, {1, "A"}});
  test::ShellPrompter prompter;
  RecodeItemsRules rules(db.get(), prompter);
  rules.SelectTest(1);  // "B"
  rules.SetItemModel(RecodeItemsRules::kModelGRN);
  rules.AddValue("1", "2");
  rules.AddValue("2", "1");
  const ItemRecodeRequest request = rules.Request();
  // Row 1 of the sorted list A, B is "B", so the id is 2 although that test was added first.
  EXPECT_EQ(request.testId, 2);
  EXPECT_EQ(request.itemKind, 105);
  // The pairs are split into parallel vectors, where equal positions belong together: 1 -> 2 and 2
  // -> 1.
  EXPECT_EQ(request.from, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(request.to, (std::vector<std::uint8_t>{2, 1}));
}

}  // namespace
}  // namespace qv
