/*
 * Tests the list of variables added during a session: its row order, the table made from it, the
 * channel that table goes to, and the command that reopens a chosen record. The first three tests
 * build the rules directly on records, with the clock, writer and display replaced where a test
 * needs it. The last one opens a CQvDoc from a scratch folder and puts callbacks in place of the
 * two dialogs. The channel and command tests build their prompter afresh for each case, so
 * messages do not carry over.
 */
#include "ui/rules/data/AddedVariablesHistoryRules.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "data/database/DatasetFile.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

AddedVariableRecord Record(const char* name, const char* label, int type, const char* source) {
  AddedVariableRecord r;
  r.Set(name, label, type, source);
  return r;
}

// Tuesday 5 March 2024, 14:07:09.
std::tm FixedTime() {
  // tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024. The weekday is set
  // by hand because nothing here derives it from the date.
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_wday = 2;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  t.tm_zone = "UTC";
  return t;
}

// A missing cell and an empty one both read as "", so expected rows need not tell them apart.
std::string CellText(const Table& table, int row, int column) {
  const TableCell* cell = table.GetRowIfExists(row).GetCellIfExists(column);
  return cell != nullptr && !cell->IsEmpty() ? cell->GetText() : std::string();
}

// Reads the table as a full rectangle, so that one comparison covers every cell; the title row,
// for example, reads as the title and two empty texts.
std::vector<std::vector<std::string>> Cells(const Table& table) {
  std::vector<std::vector<std::string>> cells;
  for (int r = 0; r < table.GetRowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < table.GetColumnCount(); ++c) row.push_back(CellText(table, r, c));
    cells.push_back(row);
  }
  return cells;
}

// The title expected for FixedTime: hour 14 is written as 02 with PM, and the seconds follow the
// minutes after a blank.
const std::string kTitle = "Record of variables added during session on Tuesday, March 05, 2024 (02:07 09 PM - UTC)";

// The list shows the records by name, case ignored, those of one name in the order they
// were added.
TEST(AddedVariablesHistoryRules, RowsAreInOrderOfName) {
  test::ShellPrompter prompter;
  const std::vector<AddedVariableRecord> records = {Record("ZETA", "z", 'F', "1"), Record("alpha", "a", 'F', "2"),
                                                    Record("MID", "m", 'D', "3"), Record("ALPHA", "A", 'B', "4"),
                                                    Record("Beta", "b", 'F', "5")};
  AddedVariablesHistoryRules rules(records, {prompter});
  // The numbers are positions in records: alpha (1) and ALPHA (3) tie when case is ignored and
  // keep their order of addition, then come Beta (4), MID (2) and ZETA (0).
  EXPECT_EQ(rules.RowOrder(), (std::vector<std::size_t>{1, 3, 4, 2, 0}));
  EXPECT_TRUE(AddedVariablesHistoryRules(std::span<const AddedVariableRecord>(), {prompter}).RowOrder().empty());
}

// "Output All": a title naming the time, the headings, then every record oldest first;
// an empty history still writes the title and the headings.
TEST(AddedVariablesHistoryRules, TheTableHoldsTitleHeadingsAndRecordsInOrderOfAddition) {
  test::ShellPrompter prompter;
  const std::vector<AddedVariableRecord> records = {Record("ZETA", "Zeta label", 'F', "X1 * 2"),
                                                    Record("ALPHA", "ALPHA", 'D', "log(X2)\n+ 1")};
  struct Case {
    const char* what;
    std::vector<AddedVariableRecord> records;
    std::vector<std::vector<std::string>> cells;
  };
  // The line break inside the second definition must stay within its one cell and not start a new
  // row.
  const std::vector<Case> cases = {
      {"two records", records,
       {{kTitle, "", ""},
        {"Variable Name", "Variable Label", "Variable Source Code"},
        {"ZETA", "Zeta label", "X1 * 2"},
        {"ALPHA", "ALPHA", "log(X2)\n+ 1"}}},
      {"no record", {}, {{kTitle, "", ""}, {"Variable Name", "Variable Label", "Variable Source Code"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddedVariablesHistoryRules::Services s{prompter};
    // A fixed clock makes the title comparable with kTitle.
    s.now = FixedTime;
    const Table table = AddedVariablesHistoryRules(c.records, s).BuildTable();
    EXPECT_EQ(table.GetColumnCount(), 3);
    EXPECT_EQ(Cells(table), c.cells);
  }
  // The title keeps English names whatever the time of day.
  std::tm morning = FixedTime();
  // Midnight is the edge of the 12-hour clock: hour 0 must be written as 12 with AM. Month 11 is
  // December and weekday 4 is Thursday.
  morning.tm_hour = 0;
  morning.tm_mon = 11;
  morning.tm_wday = 4;
  EXPECT_EQ(AddedVariablesHistoryRules::TitleText(morning),
            "Record of variables added during session on Thursday, December 05, 2024 (12:07 09 AM - UTC)");
}

// Where the table goes: a channel that cannot be written says so and nothing is shown; a
// display that fails says why; otherwise the channel is shown without a word.
TEST(AddedVariablesHistoryRules, OutputAllWritesToTheChosenChannelAndShowsIt) {
  struct Case {
    const char* what;
    int channel;
    int writeResult;
    int displayResult;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
  };
  // A write result of -1 stops before the display, and channel -1 stops before the write. Of the
  // display results, 3 brings a message, while 0 and 1 stay silent.
  const std::vector<Case> cases = {
      {"written and shown", 3, 3, 0, {"write 3", "display 3"}, {}},
      {"cannot be written", 2, -1, 0, {"write 2"}, {"Unable to write to specified output file"}},
      {"no channel chosen", -1, 0, 0, {}, {"Unable to write to specified output file"}},
      {"the file is not found", 1, 1, 3, {"write 1", "display 1"}, {"The specified file was not found. "}},
      {"nothing to display", 1, 1, 1, {"write 1", "display 1"}, {}},
  };
  const std::vector<AddedVariableRecord> records = {Record("NEWV", "New", 'F', "X1 + 1")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ShellPrompter prompter;
    std::vector<std::string> calls;
    std::vector<std::vector<std::string>> written;
    AddedVariablesHistoryRules::Services s{prompter};
    s.now = FixedTime;
    s.writeTable = [&](Table& table, int channel) {
      calls.push_back("write " + std::to_string(channel));
      // Only the last row is kept, as the title and headings come first and the single record ends
      // the table.
      written.push_back(Cells(table).back());
      return c.writeResult;
    };
    s.displayResults = [&](int channel) {
      calls.push_back("display " + std::to_string(channel));
      return c.displayResult;
    };
    AddedVariablesHistoryRules(records, s).OutputAll(c.channel);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(prompter.messages, c.messages);
    // This loop checks nothing when no table was written; the comparison of calls above settles
    // whether a write took place.
    for (const auto& lastRow : written) EXPECT_EQ(lastRow, (std::vector<std::string>{"NEWV", "New", "X1 + 1"}));
  }
}

// The history command: the history dialog on the document's records, then Add New
// Variable on the database with the chosen record; the document is marked changed and
// the views refreshed only when a variable was added. While a run is current nothing is
// added.
TEST(AddedVariablesHistoryRules, BrowsingReopensAddNewVariableOnTheChosenRecord) {
  struct Case {
    const char* what;
    bool choose;
    bool added;
    bool running;
    bool newVariableOpened;
    bool result;
    std::vector<std::string> messages;
  };
  // The last case sets added to true although the second dialog must not open, so opening it by
  // mistake would also change the result, the modified mark and the refresh count.
  const std::vector<Case> cases = {
      {"nothing chosen", false, false, false, false, false, {}},
      {"chosen and added", true, true, false, true, true, {}},
      {"chosen, then cancelled", true, false, false, true, false, {}},
      {"chosen while a run is current", true, true, true, false, false,
       {"Cannot change variables while database is in use"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder folder("qv-history");
    auto db = test::MakeValueDatabase({"X1"}, {{1}, {2}});
    ASSERT_TRUE(SaveDatasetFile(*db, folder / "small.qv"));
    test::ShellPrompter prompter;
    test::ShellChooser chooser;
    test::ScriptedViews views;
    // The document is given a pointer to this object, so it is declared before the document and
    // outlives it.
    struct Activity : RunActivity {
      bool active = false;
      bool IsRunActive() const override { return active; }
    } activity;
    CQvDoc doc(prompter, chooser, views);
    doc.SetRunActivity(&activity);
    ASSERT_TRUE(doc.OnOpenDocument(folder / "small.qv"));
    doc.AddVariableHistory("LOG_Y", "Log of Y", 'D', "log(X1)");
    doc.AddVariableHistory("HALF", "HALF", 'F', "X1/2");
    // Set only after the file is open and the history filled, so the setup itself runs with no run
    // active.
    activity.active = c.running;

    std::vector<std::string> shownNames;
    std::optional<AddedVariableRecord> opened;
    CEADDatabase* openedOn = nullptr;
    int refreshes = 0;
    const bool result = BrowseDerivedVariables(
        doc, prompter,
        [&](std::span<const AddedVariableRecord> records) -> std::optional<AddedVariableRecord> {
          for (const AddedVariableRecord& r : records) shownNames.push_back(r.name);
          if (!c.choose) return std::nullopt;
          // The second record, HALF, is chosen, so a command that just took the first one would
          // fail the name check below.
          return records[1];
        },
        [&](CEADDatabase& database, const AddedVariableRecord& record) {
          // Copied before the history grows below, so the checks after the call do not depend on
          // how long the passed record lives.
          opened = record;
          openedOn = &database;
          // The dialog adds to the history the chosen record came from.
          doc.AddVariableHistory("HALF2", "HALF2", 'F', "X1/2");
          return c.added;
        },
        [&] { ++refreshes; });
    EXPECT_EQ(result, c.result);
    // Holds in every case, the running one included: the history can still be browsed during a
    // run, and the refusal comes only after a choice.
    EXPECT_EQ(shownNames, (std::vector<std::string>{"LOG_Y", "HALF"}));
    EXPECT_EQ(opened.has_value(), c.newVariableOpened);
    if (opened) {
      EXPECT_EQ(opened->name, "HALF");
      EXPECT_EQ(opened->source, "X1/2");
      // The new variable must go into the document's own database, not into a copy.
      EXPECT_EQ(openedOn, doc.GetDatabase());
    }
    // History records were added in every case, yet the document counts as changed only when the
    // second dialog reports an added variable.
    EXPECT_EQ(doc.IsModified(), c.result);
    EXPECT_EQ(refreshes, c.result ? 1 : 0);
    EXPECT_EQ(prompter.messages, c.messages);
  }
}

}  // namespace
}  // namespace qv
