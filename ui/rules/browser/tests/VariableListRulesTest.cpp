/*
 * Checks a list of dataset variables from the outside: filling, adding rows, sorting, searching,
 * renaming, deleting, menu commands, dragging and detaching. ListBench joins the list to a fixture
 * database, a scripted prompter, a run switch and two counters, and the list reaches back through
 * these when it asks a question, reports a change or wants a refresh. A refresh refills the rows
 * in index order, so row numbers taken before it may point at other variables afterwards. Several
 * tests sort first, so that a row number and a variable index differ and cannot be mixed up
 * unnoticed. The sort state lives outside the list and can be shared by several lists.
 */
#include "ui/rules/browser/VariableListRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "tests/support/BrowserDatabaseFixture.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

namespace cmd = variable_list_command;
using Record = BrowserItemRecord;

// The enabling test and the run-lock test loop over this array, so a command added to the menu
// must be added here too or both loops pass it by.
constexpr int kAllCommands[] = {cmd::kNewVariable,        cmd::kDelete,           cmd::kEditMetadata,
                                cmd::kDummyCode,          cmd::kCollapseCategories, cmd::kSetMissingValues,
                                cmd::kSetReplicateWeights};

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char may hold.
std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A list over a database with scripted answers, a run switch, and counts of the windows
// it told of a change. Its view reloads from the database as the browser's does.
struct ListBench {
  test::ShellPrompter prompter;
  bool running = false;
  int databaseChanges = 0;
  int refreshes = 0;
  ListSortState sort;
  // Takes its services in this order: questions and messages, the run check, the change notice,
  // the refresh. The lambdas hold this, so a bench must stay where it was built. The sort state is
  // declared above the list because the list works on that very object, as the tests that read it
  // after a click show.
  VariableListRules list{VariableListRules::Services{prompter, [this] { return running; },
                                                     [this] { ++databaseChanges; },
                                                     [this] {
                                                       ++refreshes;
                                                       // Refills with the same database and mask, which
                                                       // drops any sorting and puts the rows back in index
                                                       // order.
                                                       list.FillFromDatabase(list.Database(), list.FilterMask());
                                                     }},
                         sort};
  std::unique_ptr<CEADDatabase> db;

  // The default filter 3 is 1 + 2, the user and design kinds; system (4) and item (8) variables
  // stay out unless a test asks for them.
  explicit ListBench(std::unique_ptr<CEADDatabase> database, int filter = 3) : db(std::move(database)) {
    // A first argument of 1 lets the list hold many rows; with 0 it keeps a single one.
    list.SetLayout(1, Record::kAnyVariable);
    list.FillFromDatabase(db.get(), filter);
  }

  std::vector<std::string> Column(int column) const {
    std::vector<std::string> texts;
    for (int r = 0; r < list.RowCount(); ++r) texts.emplace_back(list.Text(r, column));
    return texts;
  }
  // Compares with case, unlike the list's own search, so tests must spell a name as it is stored.
  // Gives -1 when no row shows the name.
  int RowOf(std::string_view name) const {
    for (int r = 0; r < list.RowCount(); ++r) {
      if (list.Text(r, 0) == name) return r;
    }
    return -1;
  }
};

// Eight variables with mixed-case names and labels, some sharing a label.
std::unique_ptr<CEADDatabase> SmallDatabase() {
  // Tests rely on these indexes: beta 0, Alpha 1, GAMMA 2, alpha2 3, delta 4, Epsilon 5, zeta 6,
  // eta 7. The 'B' variables, Alpha and Epsilon, show the format "%d" and the others "%f". GAMMA
  // has no label, so a filled list shows its name as the description.
  return test::MakeFixtureDatabase("Small",
                                   {{"beta", "Second group", 'D'},
                                    {"Alpha", "first group", 'B'},
                                    {"GAMMA", "", 'F'},
                                    {"alpha2", "Second group", 'D'},
                                    {"delta", "school weight", 'D'},
                                    {"Epsilon", "FIRST score", 'B'},
                                    {"zeta", "last one", 'F'},
                                    {"eta", "the school", 'D'}},
                                   {}, 8);
}

// The type texts of the class codes, as the dictionary names them.
const std::map<int, std::string>& KindNames() {
  // Lookups go through at(), which throws on a code not listed here, so an unexpected kind fails
  // the test instead of comparing with an empty text.
  static const std::map<int, std::string> names = {{0, "USER"},      {1, "SYSTEM"},    {101, "ITEM3PL"}, {102, "ITEM3PN"},
                                                   {103, "ITEMPCL"}, {104, "ITEMPCN"}, {105, "ITEMGRN"}, {106, "ITEMGRL"}};
  return names;
}

// Walks the expected variables next to the list's rows for eight masks. Mask 0 must leave the list
// empty, and 12 (4 + 8) must leave system and item variables.
TEST(VariableListRules, FillShowsTheVariablesOfTheFilteredKindsInIndexOrderWithTheirFourTexts) {
  constexpr int kCount = 5000;
  ListBench b(test::MakeBrowserDatabase(kCount));
  // Image numbers do not rise with the kind bits: the design bit 2 has image 2, while the system
  // bit 4 has image 1.
  const std::map<std::uint16_t, int> images = {{Record::kUserVariable, 0},
                                               {Record::kDesignVariable, 2},
                                               {Record::kSystemVariable, 1},
                                               {Record::kItemVariable, 3}};
  for (int mask : {0, 1, 2, 3, 4, 8, 12, 15}) {
    SCOPED_TRACE(mask);
    b.list.FillFromDatabase(b.db.get(), mask);
    EXPECT_EQ(b.list.FilterMask(), mask);
    int row = 0;
    for (int i = 0; i < kCount; ++i) {
      const test::BrowserVariableShape v = test::BrowserVariable(i);
      // A variable outside the mask moves i on but not row, so from there on the record must carry
      // the variable's index and not its row number.
      if ((v.kindBit & mask) == 0) continue;
      // Stops the test here when the list is too short, before a row that does not exist is read.
      ASSERT_LT(row, b.list.RowCount());
      EXPECT_EQ(b.list.Text(row, 0), v.name);
      // A variable without a label shows its name in the description column.
      EXPECT_EQ(b.list.Text(row, 1), v.label.empty() ? v.name : v.label);
      EXPECT_EQ(b.list.Text(row, 2), KindNames().at(v.kind));
      // The variable's own print format comes first; without one, type 'B' shows "%d" and other
      // types "%f".
      EXPECT_EQ(b.list.Text(row, 3), !v.printFormat.empty() ? v.printFormat : v.type == 'B' ? "%d" : "%f");
      EXPECT_EQ(b.list.RowAt(row).image, images.at(v.kindBit));
      EXPECT_EQ(b.list.Record(row), (Record{v.kindBit, i, 0, v.name}));
      ++row;
    }
    // The loop would not notice surplus rows at the end of the list; this count does.
    EXPECT_EQ(b.list.RowCount(), row);
  }
}

TEST(VariableListRules, ImagesFollowTheKindCodeOrTheFirstKindBit) {
  struct Case {
    int code;
    int image;
  };
  // With several bits set one kind wins: 6 (2 + 4) gives the image of 4, 12 (4 + 8) that of 8, 40
  // (8 + 32) that of 32, and 48 (16 + 32) that of 16. The codes 100 and 106 also contain bit 32,
  // yet must give the item image 3 and not 5. As a signed number 0xFFFF is -1, which has bit 16
  // set like 48 and gives 4 as well.
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 2}, Case{4, 1}, Case{6, 1}, Case{8, 3}, Case{12, 3},
                        Case{16, 4}, Case{48, 4}, Case{32, 5}, Case{40, 5}, Case{100, 3}, Case{106, 3},
                        // Taken as a 16-bit signed number: 0x10002 is 2, 0xFFFF is -1.
                        Case{0x10002, 2}, Case{0xFFFF, 4}}) {
    EXPECT_EQ(GetVariableImageIndex(c.code), c.image) << c.code;
  }
  struct KindCase {
    int kindCode;
    std::uint8_t flags;
    std::uint16_t kind;
    int image;
  };
  // Design flags count for kind code 0 alone: there a strata or replicate weight flag turns a user
  // variable into a design one. A system variable (1) or an item (106) with the weight flag keeps
  // its own kind and image.
  for (const KindCase& c : {KindCase{0, 0, 1, 0}, KindCase{0, design_flags::kStrata, 2, 2},
                            KindCase{0, design_flags::kReplicateWeight, 2, 2}, KindCase{1, 0, 4, 1},
                            KindCase{1, design_flags::kWeight, 4, 1}, KindCase{101, 0, 8, 3},
                            KindCase{106, design_flags::kWeight, 8, 3}}) {
    const VariableKindImage got = KindAndImageOf(c.kindCode, c.flags);
    // The braces turn the 8-bit flags into an int, since a stream would print them as a character.
    EXPECT_EQ(got.kind, c.kind) << c.kindCode << " " << int{c.flags};
    EXPECT_EQ(got.image, c.image) << c.kindCode << " " << int{c.flags};
  }
}

TEST(VariableListRules, LayoutHasFourColumnsForVariablesAndOneForTests) {
  test::ShellPrompter prompter;
  ListSortState sort;
  // Services made from the prompter alone: this list is given no run check, change notice or
  // refresh.
  VariableListRules list({prompter}, sort);
  // Switched off first, so that the check after SetLayout proves that setting a layout turns the
  // search by name back on.
  list.SetSearchByName(false);
  list.SetLayout(1, 15);
  EXPECT_TRUE(list.IsSearchByName());
  ASSERT_EQ(list.ColumnCount(), 4);
  std::vector<std::string> titles;
  std::vector<int> widths;
  for (int c = 0; c < 4; ++c) {
    titles.emplace_back(list.ColumnTitle(c));
    widths.push_back(list.ColumnWidth(c));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Name", "Description", "Type", "Format"}));
  EXPECT_EQ(widths, (std::vector<int>{100, 200, 75, 50}));
  // Bits 16 and 32, alone or together, give the single-column layout. Coming after the four-column
  // one, this also shows that a new layout replaces the old columns instead of adding to them.
  for (int mask : {16, 32, 48}) {
    list.SetLayout(1, mask);
    ASSERT_EQ(list.ColumnCount(), 1);
    EXPECT_EQ(list.ColumnTitle(0), "Test/Subtest Name");
    EXPECT_EQ(list.ColumnWidth(0), 100);
  }
}

// What a column-header click gives, click after click: the first click on a column sorts
// ascending, the same column again flips, another column starts ascending again.
TEST(VariableListRules, HeaderClicksSortWithoutCaseAndFlipOnTheSameColumn) {
  ListBench b(SmallDatabase());
  struct Click {
    int column;
    bool ascending;
    std::vector<std::string> names;
  };
  // The steps build on one another: each click starts from the order the one before it left, so
  // they cannot be moved or taken out singly. Sorting down is not the reverse of sorting up where
  // texts are equal: alpha2 stays before beta in both directions of column 1. GAMMA, sorted by the
  // name it shows for want of a label, falls between "FIRST score" and "last one".
  const std::vector<Click> clicks = {
      {0, true, {"Alpha", "alpha2", "beta", "delta", "Epsilon", "eta", "GAMMA", "zeta"}},
      {0, false, {"zeta", "GAMMA", "eta", "Epsilon", "delta", "beta", "alpha2", "Alpha"}},
      {0, true, {"Alpha", "alpha2", "beta", "delta", "Epsilon", "eta", "GAMMA", "zeta"}},
      // Equal descriptions keep the order they had: alpha2 before beta.
      {1, true, {"Alpha", "Epsilon", "GAMMA", "zeta", "delta", "alpha2", "beta", "eta"}},
      {1, false, {"eta", "alpha2", "beta", "delta", "zeta", "GAMMA", "Epsilon", "Alpha"}},
      // "%d" before "%f"; equal formats keep their order.
      {3, true, {"Epsilon", "Alpha", "eta", "alpha2", "beta", "delta", "zeta", "GAMMA"}},
  };
  for (const Click& click : clicks) {
    b.list.SortByColumn(click.column);
    EXPECT_EQ(b.sort.column, click.column);
    EXPECT_EQ(b.sort.ascending, click.ascending);
    EXPECT_TRUE(b.list.IsSortTarget());
    EXPECT_EQ(b.Column(0), click.names) << "column " << click.column;
  }
  EXPECT_EQ(b.Column(3), (std::vector<std::string>{"%d", "%d", "%f", "%f", "%f", "%f", "%f", "%f"}));
  // The records go with their rows.
  for (int r = 0; r < b.list.RowCount(); ++r) {
    // The record's id is the variable's index in the database, so looking the name up by it shows
    // whether record and texts moved together.
    EXPECT_EQ(b.db->GetVariableName(b.list.Record(r)->id), b.list.Text(r, 0));
  }
}

// The sort state is the program's: a click on a column that another list sorted last
// flips the direction, and a list made anew starts the sorting over.
TEST(VariableListRules, TheSortStateIsSharedByEveryList) {
  ListBench b(SmallDatabase());
  b.list.SortByColumn(0);
  b.list.SortByColumn(0);
  EXPECT_FALSE(b.sort.ascending);
  // Making a list has two effects on the shared state: the new list becomes the sort target and
  // the sorted column is forgotten. The first list keeps the order of its rows.
  VariableListRules other({b.prompter}, b.sort);
  EXPECT_TRUE(other.IsSortTarget());
  EXPECT_FALSE(b.list.IsSortTarget());
  // No column has the number -1, so the next click on any column counts as a new one and sorts up.
  EXPECT_EQ(b.sort.column, -1);
  other.FillFromDatabase(b.db.get(), 3);
  // Made anew, the first click sorts up, though the first list sorted this column down.
  other.SortByColumn(0);
  EXPECT_TRUE(b.sort.ascending);
  EXPECT_EQ(other.Text(0, 0), "Alpha");
  // The first list's click on the column the other sorted last flips the direction.
  EXPECT_EQ(b.list.Text(0, 0), "zeta");
  // Column 1 goes up, then down. The other list's click on it then flips the shared direction to
  // up, although that list never sorted by this column itself, and the first list's next click
  // flips it down again.
  b.list.SortByColumn(1);
  b.list.SortByColumn(1);
  other.SortByColumn(1);
  EXPECT_TRUE(other.IsSortTarget());
  EXPECT_TRUE(b.sort.ascending);
  EXPECT_EQ(other.Text(0, 0), "Alpha");  // "first group"
  b.list.SortByColumn(1);
  EXPECT_FALSE(b.sort.ascending);
  EXPECT_EQ(b.list.Text(0, 0), "eta");  // "the school"
}

TEST(VariableListRules, SortingFiveThousandRowsOrdersThemAndTellsTheViewWhereEachWent) {
  struct Recorder : VariableListObserver {
    // Indexed by the row before the sort and holding the row after it: newRowOf[0] == 7 means that
    // the first row went to row 7.
    std::vector<int> newRowOf;
    int reordering = 0;
    void RowsAboutToBeReordered() override { ++reordering; }
    // Copied, because the span is a view of numbers the recorder does not own, and they are read
    // after the sort has returned.
    void RowsReordered(std::span<const int> moved) override { newRowOf.assign(moved.begin(), moved.end()); }
  } recorder;
  ListBench b(test::MakeBrowserDatabase(5000), 15);
  // The recorder is declared before the bench and so outlives the list that points to it.
  b.list.SetObserver(&recorder);
  // Column 1 twice covers both directions; the other three columns are sorted up.
  for (int column : {1, 1, 2, 3, 0}) {
    SCOPED_TRACE(column);
    const std::vector<std::string> before = b.Column(0);
    b.list.SortByColumn(column);
    const bool ascending = b.sort.ascending;
    const std::vector<std::string> texts = b.Column(column);
    for (std::size_t r = 1; r < texts.size(); ++r) {
      // Lowered before comparing, since the list sorts without case; equal neighbours are allowed
      // in either direction.
      const std::string x = Lowered(texts[r - 1]);
      const std::string y = Lowered(texts[r]);
      ASSERT_TRUE(ascending ? x <= y : x >= y) << texts[r - 1] << " then " << texts[r];
    }
    const std::vector<std::string> after = b.Column(0);
    ASSERT_EQ(recorder.newRowOf.size(), before.size());
    for (std::size_t old = 0; old < before.size(); ++old) {
      // Follows each old row to its reported new place and expects the same name there. A mapping
      // given the wrong way round, from new rows to old ones, would fail here.
      ASSERT_EQ(after[static_cast<std::size_t>(recorder.newRowOf[old])], before[old]);
    }
  }
  // One announcement for each of the five sorts.
  EXPECT_EQ(recorder.reordering, 5);
}

TEST(VariableListRules, NameSearchFindsTheFirstRowThatBeginsWithTheTextIgnoringCase) {
  ListBench b(test::MakeBrowserDatabase(5000));
  struct Case {
    const char* text;
    const char* found;  // null: nothing
  };
  // The typed text must be the beginning of the name: "V0001" fits V00010 to V00019 and finds the
  // first of them. "V049991" is one character longer than V04999 and finds nothing, as a name that
  // merely begins the typed text is no hit.
  for (const Case& c : {Case{"v", "V00000"}, Case{"V0001", "V00010"}, Case{"v0204", "V02040"},
                        Case{"V04999", "V04999"}, Case{"V00004", nullptr}, Case{"W", nullptr},
                        Case{"V049991", nullptr}}) {
    const int hit = b.list.Search(c.text, false);
    EXPECT_EQ(hit, c.found != nullptr ? b.RowOf(c.found) : -1) << c.text;
    // A miss is remembered too, as -1.
    EXPECT_EQ(b.list.LastHit(), hit);
  }
  // In the order the list shows: sorted down, "v0001" finds the last of them first.
  b.list.SortByColumn(0);
  // The second click on the column turns it downwards, so V00019 now stands above V00010.
  b.list.SortByColumn(0);
  EXPECT_EQ(b.list.Text(b.list.Search("v0001", false), 0), "V00019");
  // A continued name search still starts from the top.
  EXPECT_EQ(b.list.Text(b.list.Search("v0001", true), 0), "V00019");
}

TEST(VariableListRules, DescriptionSearchContinuesAfterItsLastHitAndStopsAtTheEnd) {
  ListBench b(SmallDatabase());
  // Setting the layout in the bench turned the search by name on, so it has to be switched off
  // here.
  b.list.SetSearchByName(false);
  struct Step {
    const char* text;
    bool continued;
    const char* found;
  };
  // Order matters, since a continued search starts on the row after the last hit. "group" hits
  // rows 0, 1 and 3, then misses; the miss sets the last hit to -1, so the next continued search
  // begins at row 0 again. The text may change in between: "SCHOOL" goes on after beta and finds
  // delta. Unlike a name, a description matches anywhere inside, as "group" does in "Second
  // group".
  const std::vector<Step> steps = {
      {"group", false, "beta"},     {"group", true, "Alpha"},  {"group", true, "alpha2"},
      {"group", true, nullptr},     {"group", true, "beta"},   // from the top again
      {"SCHOOL", true, "delta"},    {"school", true, "eta"},   {"school", true, nullptr},
      {"FIRST", false, "Alpha"},    {"first", true, "Epsilon"},
      // A row without a label is searched by the name it shows.
      {"gam", false, "GAMMA"},      {"nothing", false, nullptr},
  };
  for (const Step& s : steps) {
    const int hit = b.list.Search(s.text, s.continued);
    EXPECT_EQ(hit, s.found != nullptr ? b.RowOf(s.found) : -1) << s.text << (s.continued ? " continued" : "");
  }
}

// A typed name is trimmed, put in upper case and has its inner blanks turned into underscores
// before it is stored. A name in use, compared without case, or one of blanks only is refused
// without a message; a lock is the one outcome here that speaks.
TEST(VariableListRules, RenameStoresTheCleanNameOrKeepsTheOldOne) {
  struct Case {
    const char* what;
    const char* typed;
    bool running;
    bool editing;
    VariableListRules::RenameOutcome outcome;
    const char* stored;
    std::vector<std::string> messages;
  };
  using Outcome = VariableListRules::RenameOutcome;
  const std::string kLocked = "Cannot rename variables while database is in use";
  const std::vector<Case> cases = {
      {"a plain name", "score", false, true, Outcome::kRenamed, "SCORE", {}},
      {"blanks inside and around", "  new name ", false, true, Outcome::kRenamed, "NEW_NAME", {}},
      {"another variable's name", "GAMMA", false, true, Outcome::kRefused, "Alpha", {}},
      {"another variable's name in lower case", "gamma", false, true, Outcome::kRefused, "Alpha", {}},
      {"blanks only", "   ", false, true, Outcome::kRefused, "Alpha", {}},
      {"while a run is current", "score", true, true, Outcome::kLocked, "Alpha", {kLocked}},
      {"while editing is off", "score", false, false, Outcome::kLocked, "Alpha", {kLocked}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListBench b(SmallDatabase());
    // Either condition locks the names by itself: a current run, or editing switched off.
    b.running = c.running;
    b.list.SetEditing(c.editing);
    // By description Alpha comes first, at row 0, while its index is 1. A rename that took the row
    // for the index would change beta instead.
    b.list.SortByColumn(1);  // the row is not the variable's index
    const int row = b.RowOf("Alpha");
    ASSERT_GE(row, 0);
    EXPECT_EQ(b.list.Rename(row, c.typed), c.outcome);
    EXPECT_EQ(b.db->GetVariableName(1), c.stored);
    EXPECT_EQ(b.prompter.messages, c.messages);
    if (c.outcome == Outcome::kLocked) {
      // Nothing refilled: the row is where it was and shows the old name.
      EXPECT_EQ(b.list.Text(row, 0), "Alpha");
    } else {
      // Refilled in index order, the variable's row shows what the database holds.
      EXPECT_EQ(b.list.Text(1, 0), c.stored);
      EXPECT_EQ(b.list.Text(0, 0), "beta");
    }
  }
}

// A right click: whether the menu opens and which commands it offers.
TEST(VariableListRules, RightClickOpensTheMenuWithItsEnabling) {
  // The widths add up to 425, so x = 424 is the last point over a column and 425 the first one to
  // the right of them.
  const std::vector<int> widths = {100, 200, 75, 50};
  struct Case {
    const char* what;
    int row;
    int x;
    bool running;
    bool editing;
    bool database;
    bool opens;
    std::set<int> enabled;
  };
  const std::set<int> all(std::begin(kAllCommands), std::end(kAllCommands));
  // Without a row, "New Variable" and "Set Replicate Weights" remain, as they need no variable. A
  // current run or editing switched off leaves "Set Replicate Weights" alone, wherever the click
  // fell.
  const std::vector<Case> cases = {
      {"on a row's name", 2, 10, false, true, true, true, all},
      {"on a row's format", 2, 424, false, true, true, true, all},
      {"below the last row", -1, 10, false, true, true, true, {cmd::kNewVariable, cmd::kSetReplicateWeights}},
      {"past the last row's number", 99, 10, false, true, true, true, {cmd::kNewVariable, cmd::kSetReplicateWeights}},
      {"right of the last column", 2, 425, false, true, true, false, {}},
      {"far right", 2, 900, false, true, true, false, {}},
      {"while a run is current", 2, 10, true, true, true, true, {cmd::kSetReplicateWeights}},
      {"below the rows while a run is current", -1, 10, true, true, true, true, {cmd::kSetReplicateWeights}},
      {"while editing is off", 2, 10, false, false, true, true, {cmd::kSetReplicateWeights}},
      {"without a database", 2, 10, false, true, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListBench b(SmallDatabase());
    if (!c.database) b.list.Detach();
    b.running = c.running;
    b.list.SetEditing(c.editing);
    EXPECT_EQ(b.list.OpensContextMenuAt(c.row, c.x, widths), c.opens);
    // The clicked row is stored even when the menu stays shut, as with x = 425 on row 2. A row
    // number outside the list, such as 99, is stored as -1.
    EXPECT_EQ(b.list.ClickedRow(), c.database && c.row >= 0 && c.row < 8 ? c.row : -1);
    if (!c.opens) continue;
    std::set<int> enabled;
    for (int id : kAllCommands) {
      if (b.list.IsCommandEnabled(id)) enabled.insert(id);
    }
    EXPECT_EQ(enabled, c.enabled);
  }
}

TEST(VariableListRules, TheMenuHoldsItsSevenCommandsInOrder) {
  std::vector<std::pair<int, std::string>> menu;
  for (const VariableListMenuEntry& e : VariableListMenu()) menu.emplace_back(e.id, e.text);
  // Written as plain numbers and not with the named constants, so that a changed constant fails
  // here. The menu's order is not the order of the numbers: 32863 comes third.
  EXPECT_EQ(menu, (std::vector<std::pair<int, std::string>>{{32864, "New Variable"},
                                                            {32865, "Delete"},
                                                            {32863, "Edit Metadata"},
                                                            {32892, "Dummy Code This Variable"},
                                                            {32894, "Collapse Categories"},
                                                            {32904, "Set Missing Values"},
                                                            {32912, "Set Replicate Weights"}}));
}

// Three selected rows, answered Yes, No, Yes: each is asked about by its own name when its
// turn comes, though the first drop refilled the list under the others.
TEST(VariableListRules, DeleteKeyAsksForEachSelectedRowAndDropsTheAnsweredOnes) {
  ListBench b(SmallDatabase());
  b.list.SortByColumn(0);  // Alpha alpha2 beta delta Epsilon eta GAMMA zeta
  // Used up one for each question, in the order of the questions: yes to alpha2, no to delta, yes
  // to eta.
  b.prompter.answers = {true, false, true};
  // Rows 5, 1 and 3, given out of order on purpose: the questions must come in row order. After
  // alpha2 is dropped the refill moves delta and eta to other rows, so the variables have to be
  // settled before the first drop.
  const int selected[] = {b.RowOf("eta"), b.RowOf("alpha2"), b.RowOf("delta")};
  b.list.DeleteSelected(selected);
  EXPECT_EQ(b.prompter.questions,
            (std::vector<std::string>{"Do you really want to drop alpha2?", "Do you really want to drop delta?",
                                      "Do you really want to drop eta?"}));
  // Dropped variables keep their slots as placeholders of their type.
  EXPECT_EQ(b.db->GetVariableName(3), "~DropD");
  EXPECT_EQ(b.db->GetVariableName(4), "delta");
  EXPECT_EQ(b.db->FindVariable("eta"), -1);
  // The variable answered No adds neither a change nor a refresh.
  EXPECT_EQ(b.databaseChanges, 2);
  EXPECT_EQ(b.refreshes, 2);
  // The refilled list shows the user variables left, in index order.
  EXPECT_EQ(b.Column(0), (std::vector<std::string>{"beta", "Alpha", "GAMMA", "delta", "Epsilon", "zeta"}));
  EXPECT_TRUE(b.prompter.messages.empty());
  EXPECT_EQ(b.list.ClickedRow(), -1);
}

TEST(VariableListRules, DeleteKeyRefusesWithoutASelectionAndWhileLocked) {
  struct Case {
    const char* what;
    bool selection;
    bool running;
    bool editing;
    std::string message;
  };
  for (const Case& c : {Case{"nothing selected", false, false, true, "No items are selected\n"},
                        Case{"a run is current", true, true, true, "Cannot change variables while database is in use"},
                        Case{"editing is off", true, false, false, "Cannot change variables while database is in use"}}) {
    SCOPED_TRACE(c.what);
    ListBench b(SmallDatabase());
    b.running = c.running;
    b.list.SetEditing(c.editing);
    // The locked cases do select rows 0 and 1, so it is the lock alone that keeps beta in place.
    const std::vector<int> rows = c.selection ? std::vector<int>{0, 1} : std::vector<int>{};
    b.list.DeleteSelected(rows);
    // One message for the whole selection, not one for each row.
    EXPECT_EQ(b.prompter.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(b.prompter.questions.empty());
    EXPECT_EQ(b.db->GetVariableName(0), "beta");
    EXPECT_EQ(b.list.RowCount(), 8);
  }
}

TEST(VariableListRules, DeleteDropsAVariableWithALongNameByItsWholeName) {
  // Long enough to show any shortening of the name between the row, the question and the drop.
  const std::string longName(45, 'L');
  ListBench b(test::MakeFixtureDatabase("Long", {{longName, "", 'D'}, {"SHORT", "", 'D'}}, {}, 8));
  b.prompter.answers = {true};
  // A menu command works on the clicked row and not on a selection, so the click has to be set
  // first.
  b.list.SetClickedRow(0);
  b.list.OnCommand(cmd::kDelete);
  EXPECT_EQ(b.prompter.questions, std::vector<std::string>{"Do you really want to drop " + longName + "?"});
  EXPECT_EQ(b.db->FindVariable(longName), -1);
  EXPECT_GE(b.db->FindVariable("SHORT"), 0);
  EXPECT_EQ(b.databaseChanges, 1);
}

TEST(VariableListRules, DeleteOnAListOfAddedRowsTakesTheRowAway) {
  test::ShellPrompter prompter;
  ListSortState sort;
  // This list never gets a database, so there is nothing to drop: deleting takes the rows out at
  // once and asks nothing.
  VariableListRules list({prompter}, sort);
  list.SetLayout(1, 15);
  list.AddNamedRow("ONE", 11, 1);
  list.AddNamedRow("TWO", 22, 2);
  list.AddNamedRow("THREE", 33, 8);
  // Removing ONE moves THREE from row 2 to row 1. The removal must allow for that shift, or the
  // second row number points past the end.
  const int selected[] = {0, 2};
  list.DeleteSelected(selected);
  ASSERT_EQ(list.RowCount(), 1);
  EXPECT_EQ(list.Text(0, 0), "TWO");
  // The owner's value stays with its row when the rows above it go.
  EXPECT_EQ(list.RowAt(0).data, 22);
  EXPECT_TRUE(prompter.questions.empty());
  EXPECT_TRUE(prompter.messages.empty());
}

TEST(VariableListRules, AddedRowsAreUniqueByNameAndCarryTheOwnersValue) {
  auto db = SmallDatabase();
  test::ShellPrompter prompter;
  ListSortState sort;
  VariableListRules list({prompter}, sort);
  list.SetLayout(1, 15);
  // Set before the row is added, because the flag decides the design image expected below.
  db->GetVariable(4)->SetDesignFlags(design_flags::kWeight);
  EXPECT_EQ(list.AddVariableRow(*db->GetVariable(1), 101), 0);
  EXPECT_EQ(list.AddVariableRow(*db->GetVariable(2), 102), 1);
  EXPECT_EQ(list.AddVariableRow(*db->GetVariable(4), 104), 2);
  EXPECT_EQ(list.AddNamedRow("Reading", 7, Record::kTest), 3);
  // Already there, case ignored: the row's number, and its value stays.
  EXPECT_EQ(list.AddVariableRow(*db->GetVariable(1), 999), 0);
  EXPECT_EQ(list.AddNamedRow("ALPHA", 998, Record::kUserVariable), 0);
  // The name alone makes a row unique: the kind asked for here differs from that of "Reading", and
  // the existing row is still the answer.
  EXPECT_EQ(list.AddNamedRow("reading", 997, Record::kSubtest), 3);
  ASSERT_EQ(list.RowCount(), 4);
  EXPECT_EQ(list.RowAt(0).data, 101);
  EXPECT_EQ(list.RowAt(3).data, 7);
  // An added row's description is the label as it is, empty for none.
  EXPECT_EQ(list.Text(0, 1), "first group");
  EXPECT_EQ(list.Text(1, 1), "");
  EXPECT_EQ(list.Text(1, 3), "%f");
  EXPECT_EQ(list.RowAt(2).image, browser_image::kDesign);
  EXPECT_EQ(list.RowAt(3).image, browser_image::kTest);
  // Added rows carry no record: they are not dragged.
  EXPECT_FALSE(list.Record(0).has_value());

  // A single-row list holds the last row added only.
  list.SetLayout(0, 15);
  EXPECT_EQ(list.AddNamedRow("ONE", 1, 1), 0);
  EXPECT_EQ(list.AddNamedRow("TWO", 2, 1), 0);
  ASSERT_EQ(list.RowCount(), 1);
  EXPECT_EQ(list.Text(0, 0), "TWO");
}

TEST(VariableListRules, DragRecordsAreTheRowsRecordsInRowOrder) {
  ListBench b(SmallDatabase());
  b.list.SortByColumn(0);  // Alpha alpha2 beta delta Epsilon eta GAMMA zeta
  // Out of order and with row 0 twice: the records come out in row order, one for each row. Their
  // ids are variable indexes, so rows 0, 3 and 6 give 1, 4 and 2.
  const int rows[] = {6, 0, 3, 0};
  EXPECT_EQ(b.list.DragRecords(rows), (std::vector<Record>{Record{Record::kUserVariable, 1, 0, "Alpha"},
                                                           Record{Record::kUserVariable, 4, 0, "delta"},
                                                           Record{Record::kUserVariable, 2, 0, "GAMMA"}}));
}

TEST(VariableListRules, UpdateRowRewritesTheDescriptionTypeAndFormat) {
  ListBench b(SmallDatabase());
  CVariable* v = b.db->GetVariable(2);
  v->SetLabel("Gamma rays");
  ASSERT_EQ(v->SetPrintFormat("%5.1f"), 1);
  // The arguments are the row and the variable's index; both are 2 here because the list has not
  // been sorted. The result is 1 when the row was rewritten and 0 when either number is out of
  // range.
  EXPECT_EQ(b.list.UpdateRow(2, 2), 1);
  EXPECT_EQ(b.list.Text(2, 0), "GAMMA");
  EXPECT_EQ(b.list.Text(2, 1), "Gamma rays");
  EXPECT_EQ(b.list.Text(2, 2), "USER");
  EXPECT_EQ(b.list.Text(2, 3), "%5.1f");
  EXPECT_EQ(b.list.UpdateRow(2, 99), 0);
  EXPECT_EQ(b.list.UpdateRow(99, 2), 0);
}

// The commands whose dialogs are still to come say so; nothing else happens.
TEST(VariableListRules, CommandsWithoutTheirDialogsSayTheyAreNotAvailable) {
  struct Case {
    int id;
    const char* text;
  };
  // Delete is left out, as it asks through the prompter and needs no dialog of its own.
  for (const Case& c : {Case{cmd::kNewVariable, "New Variable"}, Case{cmd::kEditMetadata, "Edit Metadata"},
                        Case{cmd::kDummyCode, "Dummy Code This Variable"},
                        Case{cmd::kCollapseCategories, "Collapse Categories"},
                        Case{cmd::kSetMissingValues, "Set Missing Values"},
                        Case{cmd::kSetReplicateWeights, "Set Replicate Weights"}}) {
    ListBench b(SmallDatabase());
    b.list.SetClickedRow(1);
    b.list.OnCommand(c.id);
    EXPECT_EQ(b.prompter.messages,
              std::vector<std::string>{std::string("\"") + c.text + "\" is not available in this version of QV."});
    // The click is forgotten once a command has run, so a later command cannot act on an old row.
    EXPECT_EQ(b.list.ClickedRow(), -1);
    EXPECT_EQ(b.refreshes, 0);
    EXPECT_EQ(b.databaseChanges, 0);
    EXPECT_EQ(b.db->GetVariableCount(), 8);
  }
}

TEST(VariableListRules, CommandsReachTheirDialogsWithTheClickedVariable) {
  ListBench b(SmallDatabase());
  b.list.SortByColumn(0);  // Alpha alpha2 beta delta Epsilon eta GAMMA zeta
  std::vector<std::string> calls;
  // Captured by reference, so one handler plays a cancelled dialog first and an accepted one
  // later.
  bool added = false;
  // Dialogs() hands out the list's own set, so handlers stored through this reference are the ones
  // the commands call.
  VariableDialogs& d = b.list.Dialogs();
  d.newVariable = [&](CEADDatabase& db) {
    calls.push_back("new on " + db.GetName());
    return added;
  };
  // Gets the variable's index and not the row: row 6 of the sorted list is GAMMA, index 2.
  d.editMetadata = [&](CEADDatabase& db, int variable) {
    calls.push_back("edit " + db.GetVariableName(variable));
    db.GetVariable(variable)->SetLabel("edited");
  };
  d.setReplicateWeights = [&](CEADDatabase& db) { calls.push_back("weights on " + db.GetName()); };
  d.dummyCode = [&](std::string_view name) {
    calls.push_back("dummy " + std::string(name));
    return std::nullopt;
  };

  b.list.SetClickedRow(6);
  b.list.OnCommand(cmd::kEditMetadata);
  // The variable's row shows what the sheet changed.
  EXPECT_EQ(b.list.Text(6, 1), "edited");
  // New variables and replicate weights do not depend on a row, so both work without a click.
  b.list.SetClickedRow(-1);
  b.list.OnCommand(cmd::kNewVariable);  // cancelled: nothing to refresh
  EXPECT_EQ(b.databaseChanges, 0);
  added = true;
  b.list.OnCommand(cmd::kNewVariable);
  EXPECT_EQ(b.databaseChanges, 1);
  EXPECT_EQ(b.refreshes, 1);
  b.list.OnCommand(cmd::kSetReplicateWeights);
  // Accepting the new variable refilled the list in index order, so row 0 is now beta and no
  // longer Alpha.
  b.list.SetClickedRow(0);
  b.list.OnCommand(cmd::kDummyCode);  // cancelled: refreshed all the same
  // One refresh from the accepted new variable and one from dummy coding. The metadata sheet
  // rewrote its own row in place, and the weights dialog asked for none.
  EXPECT_EQ(b.refreshes, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"edit GAMMA", "new on Small", "new on Small", "weights on Small",
                                             "dummy beta"}));
  EXPECT_TRUE(b.prompter.messages.empty());
}

// While a run is current every edit is refused: greyed commands do nothing when they are
// reached all the same, and "Set Replicate Weights", never greyed, says why it refuses.
TEST(VariableListRules, NoCommandChangesTheDatabaseWhileARunIsCurrent) {
  ListBench b(SmallDatabase());
  int dialogs = 0;
  VariableDialogs& d = b.list.Dialogs();
  d.newVariable = [&](CEADDatabase&) {
    ++dialogs;
    return true;
  };
  d.editMetadata = [&](CEADDatabase&, int) { ++dialogs; };
  d.dummyCode = [&](std::string_view) -> std::optional<DummyCodeChoice> {
    ++dialogs;
    return DummyCodeChoice{"D", false};
  };
  d.collapseCategories = [&](const CollapseRequest&) -> std::optional<CollapseChoice> {
    ++dialogs;
    return std::nullopt;
  };
  d.setMissingValues = [&](std::string_view) -> std::optional<SetMissingChoice> {
    ++dialogs;
    return SetMissingChoice{0, 2};
  };
  d.setReplicateWeights = [&](CEADDatabase&) { ++dialogs; };
  b.running = true;
  for (int id : kAllCommands) {
    // Set again on each pass because a command clears the click. With a valid row, the run is all
    // that stands in the way.
    b.list.SetClickedRow(1);
    b.list.OnCommand(id);
  }
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(b.prompter.questions.empty());
  // Exactly one message after seven commands: six stay silent and "Set Replicate Weights" gives
  // the reason.
  EXPECT_EQ(b.prompter.messages, std::vector<std::string>{"Cannot change variables while database is in use"});
  EXPECT_EQ(b.db->GetVariableName(1), "Alpha");
  // Neither counter can go below zero, so a sum of zero means that both are zero.
  EXPECT_EQ(b.refreshes + b.databaseChanges, 0);
}

// Every command that changes the dataset tells the main window, which marks the document
// modified so that it is not closed unsaved; a cancelled dialog, a refused name or a
// command that found nothing to change does not.
TEST(VariableListRules, ChangesOfTheDataMarkTheDocumentAndNothingElseDoes) {
  // Stands for a missing value in the fixture's data and in the expected results.
  constexpr double M = DBL_MAX;
  struct Case {
    const char* what;
    std::function<void(ListBench&)> act;
    bool cancel;  // the dialogs are cancelled
    int databaseChanges;
    std::vector<double> aAfter;
    int variablesAfter;
  };
  const std::vector<double> a = {1, 2, 1, M};
  // Builds an action that clicks on A's row and runs the command. The id is captured by value
  // because the action is called after this lambda has returned.
  const auto command = [](int id) {
    return [id](ListBench& b) {
      b.list.SetClickedRow(b.RowOf("A"));
      b.list.OnCommand(id);
    };
  };
  const auto rename = [](const char* name) {
    return [name](ListBench& b) { b.list.Rename(b.RowOf("A"), name); };
  };
  // A holds 1, 2, 1 and a missing value. Dummy coding adds one variable for each of its two
  // distinct values, so 2 become 4, and collapsing adds one. Both leave A as it was, while setting
  // the value 1 missing changes records 0 and 2 in place and adds no variable.
  const std::vector<Case> cases = {
      {"a rename", rename("AGE"), false, 1, a, 2},
      {"a rename to a name in use", rename("b"), false, 0, a, 2},
      {"a rename to blanks", rename("  "), false, 0, a, 2},
      {"a rename while a run is current",
       [](ListBench& b) {
         b.running = true;
         b.list.Rename(b.RowOf("A"), "AGE");
       },
       false, 0, a, 2},
      {"dummy coding", command(cmd::kDummyCode), false, 1, a, 4},
      {"dummy coding cancelled", command(cmd::kDummyCode), true, 0, a, 2},
      {"collapsing into a new variable", command(cmd::kCollapseCategories), false, 1, a, 3},
      {"collapsing cancelled", command(cmd::kCollapseCategories), true, 0, a, 2},
      {"setting values missing", command(cmd::kSetMissingValues), false, 1, {M, 2, M, M}, 2},
      {"setting values missing cancelled", command(cmd::kSetMissingValues), true, 0, a, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh database for each case, so that no change carries over to the next.
    ListBench b(
        test::MakeFixtureDatabase("Data", {{"A", "", 'B'}, {"B", "", 'D'}}, {{1, 5}, {2, 6}, {1, 7}, {M, 8}}, 64));
    VariableDialogs& d = b.list.Dialogs();
    // The return type is spelled out because nullopt and a choice are different types, and the
    // compiler could not deduce a common one.
    d.dummyCode = [&](std::string_view) -> std::optional<DummyCodeChoice> {
      if (c.cancel) return std::nullopt;
      return DummyCodeChoice{"D", false};
    };
    d.collapseCategories = [&](const CollapseRequest&) -> std::optional<CollapseChoice> {
      if (c.cancel) return std::nullopt;
      return CollapseChoice{{0, 0, 127}, false, "grp", "", true};
    };
    d.setMissingValues = [&](std::string_view) -> std::optional<SetMissingChoice> {
      if (c.cancel) return std::nullopt;
      return SetMissingChoice{1, 1};
    };
    c.act(b);
    EXPECT_EQ(b.databaseChanges, c.databaseChanges);
    std::vector<double> values;
    // Column 0 is A, read record by record.
    for (std::int64_t r = 0; r < b.db->GetRecordCount(); ++r) values.push_back(b.db->GetValue(r, 0));
    EXPECT_EQ(values, c.aAfter);
    EXPECT_EQ(b.db->GetVariableCount(), c.variablesAfter);
  }
  // Nothing to set missing: no change to mark.
  ListBench b(test::MakeFixtureDatabase("Data", {{"A", "", 'B'}}, {{1}, {2}}, 64));
  // Neither record holds 9, so the command runs to its end and reports a count of zero without
  // marking a change.
  b.list.Dialogs().setMissingValues = [](std::string_view) { return SetMissingChoice{9, 1}; };
  b.list.SetClickedRow(0);
  b.list.OnCommand(cmd::kSetMissingValues);
  EXPECT_EQ(b.databaseChanges, 0);
  EXPECT_EQ(b.prompter.messages.back(), "0 values changed to missing.");
}

TEST(VariableListRules, DetachForgetsTheDatabaseTheClickAndTheLastHit) {
  ListBench b(SmallDatabase());
  b.list.SetSearchByName(false);
  // A hit is needed first, or the -1 expected after detaching would prove nothing.
  ASSERT_GE(b.list.Search("group", false), 0);
  b.list.SetClickedRow(2);
  // The bench still owns the database: detaching makes the list forget it and does not destroy it.
  b.list.Detach();
  EXPECT_EQ(b.list.Database(), nullptr);
  EXPECT_EQ(b.list.RowCount(), 0);
  EXPECT_EQ(b.list.ClickedRow(), -1);
  EXPECT_EQ(b.list.LastHit(), -1);
  EXPECT_FALSE(b.list.CanEditNames());
}

}  // namespace
}  // namespace qv
