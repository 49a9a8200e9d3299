#include "ui/rules/data/AddNewVariableRules.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/database/DatasetFile.h"
#include "data/store/VirtualRecordArray.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

using Outcome = AddNewVariableRules::Outcome;
constexpr double kMissing = DBL_MAX;
const std::string kReserveExhausted =
    "Cannot add new variable.\nSave and reopen dataset. \nMaybe try increasing the New Variable Reserve \nfrom the "
    "data menu.";

// Four records of X1 (double), X2 (float) and GROUP (byte); X1 is missing in the last one
// and GROUP is 0 in the third.
std::unique_ptr<CEADDatabase> SmallDatabase(int reserve = 64) {
  return test::MakeFixtureDatabase("Small", {{"X1", "first", 'D'}, {"X2", "second", 'F'}, {"GROUP", "", 'B'}},
                                   {{1.5, 4, 1}, {2, 10, 2}, {-3, 0.5, 0}, {kMissing, 6, 3}}, reserve);
}

// The rules over a database with everything they do recorded: the history, the wait
// note's switches and where each message fell among them.
struct Bench {
  std::unique_ptr<CEADDatabase> db;
  test::ShellPrompter prompter;
  std::vector<AddedVariableRecord> history;
  std::vector<std::string> events;
  std::unique_ptr<AddNewVariableRules> rules;

  explicit Bench(std::unique_ptr<CEADDatabase> database = SmallDatabase()) : db(std::move(database)) {
    rules = std::make_unique<AddNewVariableRules>(*db, Services());
    rules->Start();
  }
  AddNewVariableRules::Services Services() {
    AddNewVariableRules::Services s{prompter};
    s.addHistory = [this](const AddedVariableRecord& r) {
      history.push_back(r);
      events.push_back("history");
    };
    s.setWaiting = [this](bool on) { events.push_back(on ? "wait on" : "wait off"); };
    return s;
  }
  Outcome Ok(const NewVariableFields& fields) {
    rules->SetFields(fields);
    const std::size_t before = prompter.messages.size();
    const Outcome outcome = rules->OnOk();
    for (std::size_t i = before; i < prompter.messages.size(); ++i) events.push_back("message");
    return outcome;
  }
};

// Every refusal of OK: the message, the dialog stays with the user's input (the name as
// trimmed and joined), and the dataset is byte for byte what it was, with no history.
TEST(AddNewVariableRules, RefusedInputsSayWhyAndChangeNothing) {
  struct Case {
    const char* what;
    NewVariableFields typed;
    std::string message;
    std::string nameAfter;
  };
  const std::vector<Case> cases = {
      {"no name", {"", "", "X1 + 1"}, "No Variable Name", ""},
      {"a name of blanks only", {"   ", "l", "X1 + 1"}, "No Variable Name", ""},
      {"no name comes before no definition", {"", "", ""}, "No Variable Name", ""},
      {"the first variable's name", {"X1", "", "X2"}, "Variable already exists", "X1"},
      {"a name typed in lower case is upper-cased first", {" group ", "", "X2"}, "Variable already exists", "GROUP"},
      {"an existing name comes before a bad definition", {"X2", "", "X1 +"}, "Variable already exists", "X2"},
      {"no definition", {"NEW", "", ""}, "No Definition", "NEW"},
      {"a definition of blanks and line breaks", {"NEW", "", "  \r\n \t"}, "No Definition", "NEW"},
      {"a dangling operator", {"NEW", "", "X1 +"}, "Syntax Error", "NEW"},
      {"an open parenthesis", {"NEW", "", "(X1 + 2"}, "Unbalanced Parentheses", "NEW"},
      {"an unknown variable", {"NEW", "", "NOSUCH * 2"}, "Variable Not Found", "NEW"},
      {"the new variable itself", {"NEW", "", "NEW + 1"}, "Variable Not Found", "NEW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    const std::vector<std::uint8_t> before = test::SavedBytes(*b.db);
    EXPECT_EQ(b.Ok(c.typed), Outcome::kStayOpen);
    EXPECT_EQ(b.prompter.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(b.rules->Fields().name, c.nameAfter);
    EXPECT_EQ(b.rules->Fields().label, c.typed.label);
    EXPECT_TRUE(b.history.empty());
    EXPECT_EQ(b.events, std::vector<std::string>{"message"});  // no wait note for a refusal
    EXPECT_EQ(test::SavedBytes(*b.db), before);
  }
}

// Accepted definitions: the variable is added at the end with its label (the name when
// the label is empty), its type and class 0, every record holds the definition's value
// by the type's rule (run-time division by zero and missing operands give missing), the
// other variables keep their values, and the history gets the record once the values are
// there.
TEST(AddNewVariableRules, AcceptedDefinitionsAddComputeAndRecordTheVariable) {
  struct Case {
    const char* what;
    NewVariableFields typed;
    std::string name, label;
    char type;
    std::string source;
    std::vector<double> values;  // by record, worked by hand
  };
  const std::vector<Case> cases = {
      {"blanks trimmed and joined, empty label", {"  my var ", "", "X1 * 2", 1}, "MY_VAR", "MY_VAR", 'F', "X1 * 2",
       {3, 4, -6, kMissing}},
      {"a double with its label", {"half", "  Half of X2 ", "X2 / 2", 2}, "HALF", "Half of X2", 'D', "X2 / 2",
       {2, 5, 0.25, 3}},
      {"a condition into a byte", {"BIG", "", "X2 > 3", 0}, "BIG", "BIG", 'B', "X2 > 3", {1, 1, 0, 1}},
      {"division by zero only at run time", {"RATIO", "", " X2 / GROUP\n", 2}, "RATIO", "RATIO", 'D', "X2 / GROUP",
       {4, 5, kMissing, 2}},
      {"a value too large for a byte is missing", {"TIMES", "", "X2 * 20", 0}, "TIMES", "TIMES", 'B', "X2 * 20",
       {80, kMissing, 10, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    std::vector<std::vector<double>> old(4);
    for (int r = 0; r < 4; ++r) {
      for (int v = 0; v < 3; ++v) old[static_cast<std::size_t>(r)].push_back(b.db->GetValue(r, v));
    }
    EXPECT_EQ(b.Ok(c.typed), Outcome::kAdded);
    EXPECT_TRUE(b.prompter.messages.empty());
    EXPECT_EQ(b.events, (std::vector<std::string>{"wait on", "history", "wait off"}));
    ASSERT_EQ(b.db->GetVariableCount(), 4);
    EXPECT_EQ(b.db->FindVariable(c.name), 3);
    const CVariable& v = *b.db->GetVariable(3);
    EXPECT_EQ(v.GetLabel(), c.label);
    EXPECT_EQ(v.GetType(), c.type);
    EXPECT_EQ(v.GetKind(), 0);
    for (int r = 0; r < 4; ++r) {
      EXPECT_EQ(b.db->GetValue(r, 3), c.values[static_cast<std::size_t>(r)]) << "record " << r;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(b.db->GetValue(r, k), old[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)]);
    }
    ASSERT_EQ(b.history.size(), 1u);
    EXPECT_EQ(b.history[0].name, c.name);
    EXPECT_EQ(b.history[0].label, c.label);
    EXPECT_EQ(b.history[0].type, c.type);
    EXPECT_EQ(b.history[0].source, c.source);
  }
}

// The dataset refuses a variable for which it has neither reserve nor a dropped slot of
// the type: its own message is shown once the wait note is gone, and the dataset and
// history are as they were. A dropped slot of the type takes the variable even with no
// reserve.
TEST(AddNewVariableRules, ARefusedVariableLeavesNoHistoryAndNoChange) {
  Bench b(SmallDatabase(0));
  b.db->DropVariable("X2");  // a "~DropF" slot
  const std::vector<std::uint8_t> before = test::SavedBytes(*b.db);
  b.rules->Start();
  EXPECT_EQ(b.rules->BytesLeft(), 0);

  EXPECT_EQ(b.Ok({"WIDE", "", "X1 + 1", 2}), Outcome::kNotAdded);
  EXPECT_EQ(b.prompter.messages, std::vector<std::string>{kReserveExhausted});
  EXPECT_EQ(b.events, (std::vector<std::string>{"wait on", "wait off", "message"}));
  EXPECT_TRUE(b.history.empty());
  EXPECT_EQ(b.db->FindVariable("WIDE"), -1);
  EXPECT_FALSE(b.db->HasError());
  EXPECT_EQ(test::SavedBytes(*b.db), before);

  b.events.clear();
  b.rules->Start();
  EXPECT_EQ(b.Ok({"SLIM", "", "X1 + 1", 1}), Outcome::kAdded);
  EXPECT_EQ(b.db->FindVariable("SLIM"), 1);
  EXPECT_EQ(b.db->GetValue(2, 1), -2);
  ASSERT_EQ(b.history.size(), 1u);
  EXPECT_EQ(b.history[0].name, "SLIM");
}

// A computation that fails part way (the record store cannot page) takes the half-filled
// variable away again and records nothing; the store's trouble is told in the document's
// words.
TEST(AddNewVariableRules, AFailedComputationLeavesNoVariableAndNoHistory) {
  struct Case {
    const char* what;
    std::function<int(CDataset&, std::string_view, std::string_view)> compute;
    std::string message;
  };
  const auto firstThenThrow = [](std::uint32_t code) {
    return [code](CDataset& d, std::string_view name, std::string_view) -> int {
      d.SetValue(0, d.FindVariable(name), 42);
      throw RecordStoreError(code, "paging failed");
    };
  };
  const std::vector<Case> cases = {
      {"the temporary file fails", firstThenThrow(RecordStoreError::kTempFileIo),
       "Unable to write temporary files.  Probably insufficient disk space."},
      {"no memory for a block", firstThenThrow(RecordStoreError::kNoMemory), "Not enough memory available. Unable to open file"},
      {"the variable was not found to compute", [](CDataset&, std::string_view, std::string_view) { return 0; },
       "Unidentified problem encountered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    AddNewVariableRules::Services s = b.Services();
    s.compute = c.compute;
    AddNewVariableRules rules(*b.db, s);
    rules.SetFields({"NEWV", "", "X1 + 1", 1});
    EXPECT_EQ(rules.OnOk(), Outcome::kNotAdded);
    EXPECT_EQ(b.prompter.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(b.events, (std::vector<std::string>{"wait on", "wait off"}));
    EXPECT_TRUE(b.history.empty());
    EXPECT_EQ(b.db->FindVariable("NEWV"), -1);
    for (int i = 0; i < b.db->GetVariableCount(); ++i) EXPECT_NE(b.db->GetVariableName(i), "NEWV");
  }
}

// The dialog's start and a history record: the type goes back to Float at every start,
// a record brings its name, label and definition but not its type, each field is cut to
// its limit, and the bytes left are read again.
TEST(AddNewVariableRules, StartLoadingAndLimits) {
  Bench b;
  EXPECT_EQ(b.rules->Fields().typeChoice, AddNewVariableRules::kFloat);
  EXPECT_EQ(b.rules->BytesLeft(), 64);

  AddedVariableRecord record;
  record.Set("LOG_Y", "Log of Y", 'D', "log(X1)");
  b.rules->SetFields({"A", "B", "C", AddNewVariableRules::kDouble});
  b.rules->LoadFromRecord(record);
  b.rules->Start();
  EXPECT_EQ(b.rules->Fields(), (NewVariableFields{"LOG_Y", "Log of Y", "log(X1)", AddNewVariableRules::kFloat}));

  b.rules->SetFields({std::string(25, 'N'), std::string(31, 'L'), std::string(205, '1'), 2});
  EXPECT_EQ(b.rules->Fields().name.size(), 20u);
  EXPECT_EQ(b.rules->Fields().label.size(), 30u);
  EXPECT_EQ(b.rules->Fields().definition.size(), 200u);

  EXPECT_EQ(b.Ok({"D1", "", "X1", AddNewVariableRules::kDouble}), Outcome::kAdded);
  EXPECT_EQ(b.rules->BytesLeft(), 64);  // read at the start only
  b.rules->Start();
  EXPECT_EQ(b.rules->BytesLeft(), 56);
}

// What the lists offer and what a double-click on them appends.
TEST(AddNewVariableRules, ListsAndDoubleClicks) {
  Bench b;
  EXPECT_EQ(b.rules->VariableNames(), (std::vector<std::string>{"X1", "X2", "GROUP"}));
  const auto& ops = AddNewVariableRules::Operators();
  EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.end()),
            (std::vector<std::string>{"<", "<=", ">", ">=", "=", "<>", "+", "-", "*", "/", "%", "^", "log()",
                                      "log10()", "rand(0)"}));
  EXPECT_EQ(AddNewVariableRules::SizeText(0), "(1 byte)");
  EXPECT_EQ(AddNewVariableRules::SizeText(1), "(4 bytes)");
  EXPECT_EQ(AddNewVariableRules::SizeText(2), "(8 bytes)");

  b.rules->SetFields({"N", "", "", 1});
  b.rules->AppendToDefinition("X1");
  b.rules->AppendToDefinition("+");
  b.rules->AppendToDefinition("GROUP");
  EXPECT_EQ(b.rules->Fields().definition, " X1 + GROUP");
  // The appended text computes like a typed one.
  EXPECT_EQ(b.rules->OnOk(), Outcome::kAdded);
  EXPECT_EQ(b.db->GetValue(1, 3), 4);
  EXPECT_EQ(b.history.at(0).source, "X1 + GROUP");

  // At the limit nothing more fits.
  b.rules->SetFields({"M", "", std::string(199, ' '), 1});
  b.rules->AppendToDefinition("X2");
  EXPECT_EQ(b.rules->Fields().definition.size(), 200u);
}

}  // namespace
}  // namespace qv
