// The analysis database's data operations: merging a second data file, converting and
// replacing variable definitions, extraction, dummy coding, recoding, missing values by
// condition and derived score variables.
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "data/formats/FixedRecordFile.h"
#include "data/items/Item.h"
#include "data/language/ParseLog.h"
#include "data/store/IndexList.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv::test {
namespace {

// The log writes through a buffered C stream while this reads the file by its path, so the buffer
// is flushed first. Reading by stream buffer iterators keeps blanks and line ends. A file that
// cannot be opened gives an empty text.
std::string LogText(const ParseLog& log) {
  if (log.GetFile() != nullptr) std::fflush(log.GetFile());
  std::ifstream in(log.GetPath());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path Fixture(const std::string& name) { return TestDataPath("dbops/" + name); }

// The fixture "main": ID (D), X (D: 10, -20, 126), Y (D: 2.5, 1, 2), G (B: 1, 2, 1).
std::unique_ptr<CEADDatabase> LoadMain(int reserve = 1000) {
  auto db = std::make_unique<CEADDatabase>(reserve, "Main");
  // Handed over empty; the reading call may fill it in, which is why the failure message tests it
  // before use.
  std::unique_ptr<ParseLog> log;
  EXPECT_EQ(db->ReadDictionary(Fixture("main.dct"), log), 1) << (log ? LogText(*log) : "");
  // The dictionary must come first, as it defines the variables and names the file that this call
  // reads.
  db->ReadDataFile();
  EXPECT_EQ(db->GetRecordCount(), 3);
  return db;
}

// A variable without a label. As with the export tests' columns, the first one's length decides
// the number of records, and the others must match it.
struct Column {
  std::string name;
  char type;
  std::vector<double> values;  // DBL_MAX: missing
};

// A database of the given columns, `reserve` bytes free for variables added later.
std::unique_ptr<CEADDatabase> MakeDatabase(const std::vector<Column>& columns, int reserve,
                                           std::uint64_t blockBudget = CDataset::kDefaultBlockBudget) {
  std::vector<test::FixtureVariable> variables;
  for (const Column& c : columns) variables.push_back({c.name, "", c.type});
  // Turns the columns into records, the form the fixture takes. No columns means no records.
  std::vector<std::vector<double>> rows(columns.empty() ? 0 : columns[0].values.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (const Column& c : columns) rows[r].push_back(c.values[r]);
  }
  return test::MakeFixtureDatabase("Memory", variables, rows, reserve, {}, blockBudget);
}

// Values come back as doubles with DBL_MAX for missing, whatever the variable's type. An unknown
// name gives an empty list, so a comparison with expected values fails without reading at index
// -1.
std::vector<double> ColumnValues(CEADDatabase& db, const std::string& name) {
  const int i = db.FindVariable(name);
  std::vector<double> out;
  if (i < 0) return out;
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) out.push_back(db.GetValue(r, i));
  return out;
}

// Names in index order, including the slots of replaced variables, which remain in the list as
// "~DropD".
std::vector<std::string> VariableNames(const CEADDatabase& db) {
  std::vector<std::string> names;
  for (int i = 0; i < db.GetVariableCount(); ++i) names.push_back(db.GetVariableName(i));
  return names;
}

// Short form of the missing value, to keep the tables of expected values readable.
constexpr double M = DBL_MAX;

// --- Merge ---------------------------------------------------------------------------

TEST(DatabaseMerge, AddsTheVariablesOfASecondFileRecordByRecord) {
  auto db = LoadMain();
  std::unique_ptr<ParseLog> log;
  // The last argument says whether a variable that already exists may be overwritten. The merge
  // returns 0 on success, unlike the dictionary calls, which return 1.
  ASSERT_EQ(db->Merge(Fixture("merge.dct"), log, false), 0);
  EXPECT_EQ(ColumnValues(*db, "A"), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(ColumnValues(*db, "B"), (std::vector<double>{0.25, -1.5, 99}));
  EXPECT_EQ(ColumnValues(*db, "C"), (std::vector<double>{7, 8, 9}));
  EXPECT_EQ(db->GetVariableByName("A")->GetLabel(), "First");
  EXPECT_EQ(db->GetVariableByName("B")->GetType(), 'D');
  // The variables already there keep their values.
  EXPECT_EQ(ColumnValues(*db, "X"), (std::vector<double>{10, -20, 126}));
}

TEST(DatabaseMerge, FailuresLeaveTheDatabaseAsItWasAndSayWhy) {
  // The result tells two kinds of failure apart: -1 when the second dictionary could not be read,
  // -2 when it was read but its data does not fit the database.
  struct Case {
    const char* dictionary;
    int result;
    const char* message;  // null: the dictionary's own messages
  };
  const Case cases[] = {
      {"short.dct", -2, "Data sets must have corresponding observations, but wrong number here"},
      {"clash.dct", -2, "Variable already exists on main dataset. Could not complete merge"},
      {"broken.dct", -1, nullptr},
      {"absent.dct", -1, nullptr},
  };
  for (const Case& c : cases) {
    // Loaded anew for each case, so what one failed merge did cannot hide in the next.
    auto db = LoadMain();
    const auto before = VariableNames(*db);
    std::unique_ptr<ParseLog> log;
    EXPECT_EQ(db->Merge(Fixture(c.dictionary), log, false), c.result) << c.dictionary;
    ASSERT_NE(log, nullptr);
    EXPECT_GT(log->GetMessageCount(), 0) << c.dictionary;
    if (c.message != nullptr) {
      EXPECT_NE(LogText(*log).find(c.message), std::string::npos) << LogText(*log);
    }
    // A and B of the clashing file were never left behind.
    EXPECT_EQ(VariableNames(*db), before) << c.dictionary;
    // G is the name that clashes, so its values would be the ones overwritten if the refusal came
    // too late.
    EXPECT_EQ(ColumnValues(*db, "G"), (std::vector<double>{1, 2, 1}));
  }
}

TEST(DatabaseMerge, ADataFileGoneAfterItsDictionaryWasReadIsAFailure) {
  // The process number in the folder name keeps test runs going on at the same time apart.
  const auto dir = std::filesystem::temp_directory_path() / ("qv_dbops_gone_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Each temporary stream closes at the end of its statement, so both files are complete before
  // the dictionary is read.
  std::ofstream(dir / "second.dct") << "FILE = \"second.dat\"\nVARIABLES A 1-1 TYPE = B\n";
  std::ofstream(dir / "second.dat") << "1\n2\n3\n";
  CEADDatabase second(16, "Second");
  std::unique_ptr<ParseLog> log;
  ASSERT_EQ(second.ReadDictionary(dir / "second.dct", log), 1);
  // The dictionary saw the file; the data read no longer does. That is no dataset
  // without records, which a merge into an empty database would accept.
  std::filesystem::remove(dir / "second.dat");
  EXPECT_FALSE(second.ReadDataFile());
  EXPECT_EQ(second.GetLastError(), "Cannot open the data file " + (dir / "second.dat").string());
  std::filesystem::remove_all(dir);
}

// The second file's values replace those of G while its type stays a byte; the variables new to
// the database are added as in a plain merge.
TEST(DatabaseMerge, ExistingNamesAreOverwrittenWhenAllowed) {
  auto db = LoadMain();
  std::unique_ptr<ParseLog> log;
  ASSERT_EQ(db->Merge(Fixture("clash.dct"), log, true), 0);
  EXPECT_EQ(ColumnValues(*db, "G"), (std::vector<double>{7, 8, 9}));
  EXPECT_EQ(db->GetVariableByName("G")->GetType(), 'B');
  EXPECT_EQ(ColumnValues(*db, "A"), (std::vector<double>{1, 2, 3}));
}

TEST(DatabaseMerge, AnExistingVariableOfAnotherTypeTakesOnlyValuesItCanHold) {
  // Into the byte variable G: integers convert, a fraction refuses the whole merge.
  auto whole = MakeDatabase({{"G", 'D', {4, -5, M}}, {"H", 'F', {1, 2, 3}}}, 0);
  auto db = LoadMain();
  ASSERT_EQ(db->MergeVariables(*whole, true), 0);
  EXPECT_EQ(ColumnValues(*db, "G"), (std::vector<double>{4, -5, M}));
  EXPECT_EQ(db->GetVariableByName("G")->GetType(), 'B');

  // N stands before G on purpose: it could be added without trouble, so when G is refused
  // afterwards N must not remain.
  auto fraction = MakeDatabase({{"N", 'F', {1, 2, 3}}, {"G", 'D', {4, 2.5, 1}}}, 0);
  db = LoadMain();
  const auto before = VariableNames(*db);
  EXPECT_EQ(db->MergeVariables(*fraction, true), -1);
  // Observations are counted from zero, so "obs. 1" is the second record, the one holding 2.5.
  EXPECT_EQ(db->GetLastError(), "Will not convert G to B.\nData would be lost (e.g. obs. 1 = 2.500000).");
  EXPECT_EQ(VariableNames(*db), before);
  EXPECT_EQ(ColumnValues(*db, "G"), (std::vector<double>{1, 2, 1}));
}

TEST(DatabaseMerge, ASpentReserveTakesBackTheVariablesAlreadyAdded) {
  // Room for one double: P is added, Q fails, and P must not stay behind.
  auto db = MakeDatabase({{"K", 'B', {1, 2}}}, 8);
  auto other = MakeDatabase({{"P", 'D', {1, 2}}, {"Q", 'D', {3, 4}}}, 0);
  EXPECT_LT(db->MergeVariables(*other, false), 0);
  EXPECT_FALSE(db->GetLastError().empty());
  EXPECT_EQ(db->FindVariable("P"), -1);
  EXPECT_EQ(db->FindVariable("Q"), -1);
  // The slot P took is free again.
  EXPECT_GE(db->AddNewVariable("R", "", 'D', kKindUser, true), 0);
}

TEST(DatabaseMerge, DroppedVariablesOfTheOtherDatabaseAreNotMerged) {
  auto db = MakeDatabase({{"K", 'B', {1, 2}}}, 32);
  auto other = MakeDatabase({{"P", 'D', {1, 2}}, {"Q", 'B', {3, 4}}}, 0);
  // Only P may be taken over. What is left of the dropped variable in the other database must be
  // skipped.
  other->DropVariable("Q");
  ASSERT_EQ(db->MergeVariables(*other, false), 0);
  EXPECT_EQ(VariableNames(*db), (std::vector<std::string>{"K", "P"}));
}

TEST(DatabaseMerge, ADatabaseOfOtherLengthIsRefused) {
  auto db = MakeDatabase({{"K", 'B', {1, 2, 3}}}, 100);
  auto other = MakeDatabase({{"P", 'D', {1, 2}}}, 0);
  // The record counts, 3 against 2, are compared before any variable is added, so the count of
  // variables is still 1 afterwards.
  EXPECT_EQ(db->MergeVariables(*other, false), -2);
  EXPECT_EQ(db->GetLastError(), "Data sets must have corresponding observations, but wrong number here");
  EXPECT_EQ(db->GetVariableCount(), 1);
}

TEST(DatabaseMerge, CopiesAcrossPagedRecordStores) {
  // Both stores hold a few records per block, so the copy changes blocks in each all
  // the time.
  constexpr int n = 3000;
  // At 8 bytes or more a record, 3000 records need at least 24,000 bytes here against a budget of
  // 4096, and the other store is as tight. Neither can hold its data in one block.
  std::vector<double> here(n), there(n), bytes(n);
  for (int r = 0; r < n; ++r) {
    here[r] = r;
    // Each seventh record is missing while the byte column repeats every five records, so a copy
    // shifted by a record would show up in the comparison.
    there[r] = r % 7 == 0 ? M : 0.5 * r;
    bytes[r] = r % 5;
  }
  auto db = MakeDatabase({{"K", 'D', here}}, 16, 4096);
  auto other = MakeDatabase({{"P", 'D', there}, {"Q", 'B', bytes}}, 0, 2048);
  // Makes sure that the small budgets really split both stores. With one block each, the test
  // would pass without touching the paging it is meant for.
  ASSERT_GT(db->GetRecordStore()->GetBlockCount(), 1u);
  ASSERT_GT(other->GetRecordStore()->GetBlockCount(), 1u);
  ASSERT_EQ(db->MergeVariables(*other, false), 0);
  EXPECT_EQ(ColumnValues(*db, "P"), there);
  EXPECT_EQ(ColumnValues(*db, "Q"), bytes);
  EXPECT_EQ(ColumnValues(*db, "K"), here);
}

TEST(DatabaseMerge, ARecordStoreFailureTakesBackTheAddedVariables) {
  constexpr int n = 3000;
  std::vector<double> values(n, 1.0);
  auto db = MakeDatabase({{"K", 'D', values}}, 16, 4096);
  auto other = MakeDatabase({{"P", 'D', values}}, 0, 2048);
  // Writes to files past their first byte fail (and raise no signal) while the merge
  // runs: the record store cannot page its blocks out.
  rlimit saved{};
  // The present limit is kept first, because it applies to the whole process and must be restored.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process. Ignored, it lets the failing write return an error,
  // which the store can turn into an exception.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without special rights.
  rlimit tiny = saved;
  tiny.rlim_cur = 1;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  // The outcome is only noted here and judged later, so that the limit and the signal are restored
  // whether or not the exception comes.
  bool thrown = false;
  try {
    db->MergeVariables(*other, false);
  } catch (const RecordStoreError& e) {
    thrown = true;
    EXPECT_EQ(e.GetCode(), RecordStoreError::kTempFileIo);
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Put back after the limit, so that no write can meet the default action while the tiny limit is
  // still in force.
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(thrown);
  // The added variable is taken back even though the failure leaves the merge as an exception and
  // not as a return value.
  EXPECT_EQ(db->FindVariable("P"), -1);
}

TEST(DatabaseMerge, RecordStoreErrorLines) {
  struct Case {
    std::uint32_t code;
    const char* line;
  };
  // Two of the codes share one text, and a code that is not known falls back to the general line.
  const Case cases[] = {
      {0xE0000001, "0 Not enough memory available. Unable to open file\n"},
      {0xE0000002, "0 Unable to write temporary files.  Probably insufficient disk space.\n"},
      {0xE0000003, "0 Unable to write temporary files.  Probably insufficient disk space.\n"},
      {7, "0 Unidentified problem encountered\n"},
  };
  for (const Case& c : cases) {
    // A log of its own for each code, so the complete text can be compared and the message count
    // must be 1.
    ParseLog log;
    CEADDatabase::ReportRecordStoreError(log, c.code);
    EXPECT_EQ(LogText(log), c.line);
    EXPECT_EQ(log.GetMessageCount(), 1);
  }
}

// --- Conversion and replacement ----------------------------------------------------------

TEST(DatabaseConvert, ValuesAreConvertedOnlyWhenTheySurvive) {
  struct Case {
    char from;
    char to;
    double value;
    bool converts;
    double stored;  // as read back after the conversion
  };
  // A byte takes whole numbers from -127 to 126. A float may round, as 0.1 does, but a number
  // outside its range or equal to its missing code is refused. Missing converts to missing in each
  // type.
  const Case cases[] = {
      {'D', 'B', -127.0, true, -127.0},
      {'D', 'B', 126.0, true, 126.0},
      {'D', 'B', 127.0, false, 0},   // the byte's missing code
      {'D', 'B', -128.0, false, 0},
      {'D', 'B', 2.5, false, 0},     // no truncation
      {'D', 'B', -0.5, false, 0},
      {'D', 'B', M, true, M},
      {'F', 'B', 3.0, true, 3.0},
      {'D', 'F', 0.1, true, static_cast<double>(0.1f)},
      {'D', 'F', -FLT_MAX, true, -static_cast<double>(FLT_MAX)},
      {'D', 'F', FLT_MAX, false, 0},  // the float's missing code
      {'D', 'F', 1e39, false, 0},
      {'D', 'F', M, true, M},
      {'B', 'D', -7.0, true, -7.0},
      {'F', 'D', 0.5, true, 0.5},
      {'D', 'D', std::nan(""), true, 0},  // anything fits a double
  };
  for (const Case& c : cases) {
    // Record 0 holds 1.0, which fits every type, and record 1 the value under test. A conversion
    // that wrote as it went would leave the 1.0 behind when record 1 fails.
    auto db = MakeDatabase({{"OLD", c.from, {1.0, c.value}}}, 16);
    // Writing a NaN stores missing, so put it in the raw bytes.
    if (std::isnan(c.value)) db->GetRecordStore()->SetDouble(1, 0, c.value);
    // The new variable reads as missing until it is written, which the check after a refusal
    // relies on.
    const int target = db->AddNewVariable("NEW", "", c.to, kKindUser, true);
    ASSERT_GE(target, 0);
    // The two lists are parallel: the variable at a position in the first is converted into the
    // one at the same position in the second.
    IndexList from, to;
    from.Add(0);
    to.Add(target);
    const std::string what = std::string(1, c.from) + "->" + c.to + " " + std::to_string(c.value);
    EXPECT_EQ(db->ConvertValues(from, to), c.converts) << what;
    if (c.converts) {
      EXPECT_EQ(db->GetValue(0, target), 1.0) << what;
      // For the NaN only the success of the conversion and the first record are checked, not what
      // is read back.
      if (!std::isnan(c.value)) {
        EXPECT_EQ(db->GetValue(1, target), c.stored) << what;
      }
    } else {
      // Compared as a prefix, since the number that follows differs from case to case.
      const std::string expected = std::string("Will not convert OLD to ") + c.to + ".\nData would be lost (e.g. obs. 1 = ";
      EXPECT_EQ(db->GetLastError().rfind(expected, 0), 0u) << db->GetLastError();
      // Nothing was written, not even the record before the offending one.
      EXPECT_EQ(db->GetValue(0, target), M) << what;
    }
  }
}

TEST(DatabaseConvert, UpdateFromADictionaryConvertsAndReplaces) {
  auto db = LoadMain();
  // The index is kept to show that a conversion moves the variable: the name X ends up at a new
  // index, and the old slot stays under another name. An index held across such a call no longer
  // refers to X.
  const int oldX = db->FindVariable("X");
  std::unique_ptr<ParseLog> log;
  ASSERT_EQ(db->UpdateFromDictionary(Fixture("update.dct"), log), 1) << LogText(*log);
  EXPECT_EQ(log->GetMessageCount(), 0);
  const int x = db->FindVariable("X");
  ASSERT_GE(x, 0);
  EXPECT_NE(x, oldX);
  EXPECT_EQ(db->GetVariable(x)->GetType(), 'B');
  EXPECT_EQ(ColumnValues(*db, "X"), (std::vector<double>{10, -20, 126}));
  EXPECT_EQ(db->GetVariableName(oldX), "~DropD");
  // G keeps its type, so only its definition is replaced; its values are not touched.
  EXPECT_EQ(db->GetVariableByName("G")->GetLabel(), "Group");
  EXPECT_EQ(ColumnValues(*db, "G"), (std::vector<double>{1, 2, 1}));
  // No temporary name is left.
  for (const std::string& name : VariableNames(*db)) EXPECT_NE(name.rfind("TMP", 0), 0u) << name;
}

// X could be converted and Y cannot, because its first value 2.5 is no whole number. All
// conversions of one update succeed or fail together.
TEST(DatabaseConvert, ALossyConversionChangesNothing) {
  auto db = LoadMain();
  const auto before = VariableNames(*db);
  std::unique_ptr<ParseLog> log;
  EXPECT_EQ(db->UpdateFromDictionary(Fixture("update_lossy.dct"), log), 0);
  EXPECT_NE(LogText(*log).find("Will not convert Y to B.\nData would be lost (e.g. obs. 0 = 2.500000)."),
            std::string::npos)
      << LogText(*log);
  // The message has gone to the log and is not left standing as the database's own error.
  EXPECT_FALSE(db->HasError());
  // Neither X (which would have converted) nor Y changed, and no label was replaced.
  EXPECT_EQ(VariableNames(*db), before);
  EXPECT_EQ(db->GetVariableByName("X")->GetType(), 'D');
  EXPECT_EQ(ColumnValues(*db, "Y"), (std::vector<double>{2.5, 1, 2}));
  EXPECT_EQ(db->GetVariableByName("G")->GetLabel(), "");
}

TEST(DatabaseConvert, UpdateNamingAnUnknownVariableFails) {
  auto db = LoadMain();
  std::unique_ptr<ParseLog> log;
  EXPECT_EQ(db->UpdateFromDictionary(Fixture("update_unknown.dct"), log), 0);
  // The message names the variable, so the line in the dictionary can be found.
  EXPECT_NE(LogText(*log).find("Variable Q: Cannot find the variable to update"), std::string::npos)
      << LogText(*log);
}

TEST(DatabaseConvert, ConversionAndReplacementRefuseWhatTheyCannotDo) {
  auto db = LoadMain();
  std::vector<std::unique_ptr<CVariable>> list;
  list.push_back(std::make_unique<CVariable>());
  list.back()->SetName("Q");
  list.back()->SetType('B');
  EXPECT_FALSE(db->ConvertVariables(list));
  EXPECT_EQ(db->GetLastError(), "Cannot replace a variable that does not exist: Q");

  // A copy of X whose record offset is -1 has no place in the record. That suits a conversion,
  // which allots new storage, but a plain replacement would have nowhere to find the values and is
  // refused.
  auto unplaced = std::make_unique<CVariable>(*db->GetVariableByName("X"));
  unplaced->SetRecordOffset(-1);
  EXPECT_FALSE(db->ReplaceVariable(unplaced));
  EXPECT_EQ(db->GetLastError(), "Internal Error: Should not try to replaceVar called for variable conversion- X");
  auto absent = std::make_unique<CVariable>();
  absent->SetName("Q");
  EXPECT_FALSE(db->ReplaceVariable(absent));
  EXPECT_EQ(db->GetLastError(), "Cannot replace a variable that does not exist: Q");

  // This copy keeps the offset of X, so replacing the definition changes the label and goes on
  // reading the same stored values.
  auto relabelled = std::make_unique<CVariable>(*db->GetVariableByName("X"));
  relabelled->SetLabel("new");
  EXPECT_TRUE(db->ReplaceVariable(relabelled));
  EXPECT_EQ(db->GetVariableByName("X")->GetLabel(), "new");
  EXPECT_EQ(ColumnValues(*db, "X"), (std::vector<double>{10, -20, 126}));
}

TEST(DatabaseConvert, ConvertsSeveralVariablesAndTakesTheLastDefinitionOfAName) {
  auto db = MakeDatabase({{"X", 'D', {1, -2, M}}, {"Y", 'D', {0.5, 1e30, 3}}}, 64);
  // Builds a definition the way a conversion expects it: a copy of the present variable with
  // another type and label, and offset -1 because it has no storage yet.
  auto rebuilt = [&](const char* name, char type, const char* label) {
    auto v = std::make_unique<CVariable>(*db->GetVariableByName(name));
    v->SetType(type);
    v->SetLabel(label);
    v->SetRecordOffset(-1);
    return v;
  };
  std::vector<std::unique_ptr<CVariable>> list;
  list.push_back(rebuilt("X", 'B', "first"));
  list.push_back(rebuilt("Y", 'F', "float"));
  // A second definition of X. It replaces the first one and also takes its own position in the
  // order, which puts X after Y in the result.
  list.push_back(rebuilt("X", 'B', "last"));
  ASSERT_TRUE(db->ConvertVariables(list)) << db->GetLastError();
  EXPECT_EQ(db->GetVariableByName("X")->GetType(), 'B');
  EXPECT_EQ(db->GetVariableByName("X")->GetLabel(), "last");
  EXPECT_EQ(db->GetVariableByName("Y")->GetType(), 'F');
  EXPECT_EQ(ColumnValues(*db, "X"), (std::vector<double>{1, -2, M}));
  // 1e30 is within the float's range but is rounded, so the expected value is rounded in the same
  // way.
  EXPECT_EQ(ColumnValues(*db, "Y"), (std::vector<double>{0.5, static_cast<double>(1e30f), 3}));
  // One new variable per name, in the order of the definitions that count.
  EXPECT_EQ(VariableNames(*db), (std::vector<std::string>{"~DropD", "~DropD", "Y", "X"}));
}

TEST(DatabaseConvert, ASpentReserveRefusesTheConversion) {
  // No room for a temporary byte variable.
  auto db = MakeDatabase({{"X", 'D', {1, 2}}}, 0);
  std::vector<std::unique_ptr<CVariable>> list;
  list.push_back(std::make_unique<CVariable>(*db->GetVariable(0)));
  list.back()->SetType('B');
  list.back()->SetRecordOffset(-1);
  EXPECT_FALSE(db->ConvertVariables(list));
  EXPECT_EQ(db->GetLastError(), "Unable to convert a variable.  Try updating only a few variables at a time");
  // The attempt leaves no temporary name and no dropped slot behind.
  EXPECT_EQ(VariableNames(*db), (std::vector<std::string>{"X"}));
  EXPECT_EQ(ColumnValues(*db, "X"), (std::vector<double>{1, 2}));
}

TEST(DatabaseConvert, MoreVariablesThanAnIndexListHoldsAreRefusedUnchanged) {
  struct Case {
    int variables;
    bool converted;
  };
  // Tests both sides of the limit: one variable more than an index list holds is refused as a
  // whole, exactly as many are converted.
  for (const Case c : {Case{IndexList::kCapacity + 1, false}, Case{IndexList::kCapacity, true}}) {
    SCOPED_TRACE(c.variables);
    std::vector<Column> columns;
    for (int i = 0; i < c.variables; ++i) columns.push_back({"V" + std::to_string(i), 'D', {i + 0.5}});
    // Four bytes for each new float, so the room in the record is sufficient in both cases and
    // only the list's capacity decides.
    auto db = MakeDatabase(columns, 4 * c.variables);
    std::vector<std::unique_ptr<CVariable>> list;
    for (int i = 0; i < c.variables; ++i) {
      list.push_back(std::make_unique<CVariable>(*db->GetVariable(i)));
      list.back()->SetType('F');
      list.back()->SetRecordOffset(-1);
    }
    EXPECT_EQ(db->ConvertVariables(list), c.converted) << db->GetLastError();
    if (!c.converted) {
      EXPECT_EQ(db->GetLastError(), "Unable to convert a variable.  Try updating only a few variables at a time");
    }
    // A successful conversion doubles the count, since each old variable keeps its slot beside the
    // new one.
    ASSERT_EQ(db->GetVariableCount(), c.converted ? 2 * c.variables : c.variables);
    // First, middle and last are enough to notice a conversion that stopped partway or mixed up
    // its pairs.
    for (int i : {0, c.variables / 2, c.variables - 1}) {
      const std::string name = "V" + std::to_string(i);
      EXPECT_EQ(db->GetVariableByName(name)->GetType(), c.converted ? 'F' : 'D') << name;
      EXPECT_EQ(ColumnValues(*db, name), (std::vector<double>{i + 0.5})) << name;
    }
  }
}

// --- Extraction ------------------------------------------------------------------------

class DatabaseExtract : public ::testing::Test {
 protected:
  // Builds three records with two items, a double W and a float F, each missing in the last
  // record. A second test and an extra subtest without a part in the extraction are added so that
  // a test can show they are left out.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qv_dbops_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    source_ = MakeItemDatabase({{1, 0}, {0, 8}, {127, 1}}, 64);
    AddTestWithSubtest(*source_, 2, "MATH", 1, "ALGEBRA");
    auto other = std::make_unique<CSubtest>();
    other->SetId(2);
    other->SetTestId(1);
    other->SetName("INFORMATIONAL");
    source_->FindTest(1)->SetSubtest(std::move(other));
    w_ = source_->AddNewVariable("W", "Weight", 'D', kKindUser, true);
    f_ = source_->AddNewVariable("F", "", 'F', kKindUser, true);
    const double weights[] = {1.5, 1e300, M};
    const double floats[] = {0.25, -3, M};
    for (int r = 0; r < 3; ++r) {
      source_->SetValue(r, w_, weights[r]);
      source_->SetValue(r, f_, floats[r]);
    }
    // The format is attached to the variable at index 1, the item I2, and to no other.
    ValueLabelFormat format("YESNO");
    format.SetLabel(1, "yes", true);
    const int fi = source_->AppendFormat(std::make_unique<ValueLabelFormat>(format));
    source_->SetVariableFormat(1, fi);
  }
  // Removes the record file and the folder even after a failed test.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The source's stored records, as a dataset file holds them after its header.
  // `cut`: only the first bytes of each record, as a file of shorter records holds them.
  std::filesystem::path WriteRecords(std::int64_t count, std::uint32_t cut = 0) {
    const auto path = dir_ / "records.bin";
    std::ofstream out(path, std::ios::binary);
    // A cut of 0 means the full allocated length, which includes the room still reserved for new
    // variables, just as the store lays its records out.
    const auto length = cut > 0 ? cut : static_cast<std::uint32_t>(source_->GetAllocatedRecordLength());
    // Six bytes of header, the same number the readers below are given as the offset of the first
    // record.
    out << "HEADER";
    for (std::int64_t r = 0; r < count; ++r) {
      for (std::uint32_t k = 0; k < length; ++k) {
        std::uint8_t b = 0;
        // Copied byte by byte from the store, so missing codes and fractions reach the file in
        // their stored form without being converted.
        source_->GetRecordStore()->GetByte(static_cast<std::uint64_t>(r), k, b);
        out.put(static_cast<char>(b));
      }
    }
    // The stream is a local variable and closes on return, so the caller can open a complete file.
    return path;
  }

  std::filesystem::path dir_;
  std::unique_ptr<CEADDatabase> source_;
  int w_ = -1, f_ = -1;
};

TEST_F(DatabaseExtract, CopiesTheListedVariablesWithTheirFormatsAndTests) {
  FixedRecordFile reader(WriteRecords(3), "rb", 6, source_->GetAllocatedRecordLength());
  ASSERT_TRUE(reader.IsOpen());
  IndexList list;
  // The order W, I2, F differs from the database's own, and the extract must follow the list.
  for (int i : {w_, 1, f_}) list.Add(i);
  ParseLog log;
  auto extract = source_->Extract(list, reader, log);
  ASSERT_NE(extract, nullptr);
  EXPECT_EQ(log.GetMessageCount(), 0) << LogText(log);
  EXPECT_EQ(extract->GetName(), "Untitled");
  // The reserve is the 64 bytes the source was created with, although W and F have used 12 of them
  // there.
  EXPECT_EQ(extract->GetNewVariableReserve(), 64);
  EXPECT_EQ(VariableNames(*extract), (std::vector<std::string>{"W", "I2", "F"}));
  ASSERT_EQ(extract->GetRecordCount(), 3);
  EXPECT_EQ(ColumnValues(*extract, "W"), (std::vector<double>{1.5, 1e300, M}));
  // The response 8 is an ordinary stored value here and is copied unchanged.
  EXPECT_EQ(ColumnValues(*extract, "I2"), (std::vector<double>{0, 8, 1}));
  EXPECT_EQ(ColumnValues(*extract, "F"), (std::vector<double>{0.25, -3, M}));
  EXPECT_EQ(extract->GetVariableByName("W")->GetLabel(), "Weight");
  // The item keeps its class, its test and its subtest; the unrelated test is not copied.
  EXPECT_EQ(extract->GetVariableKind(1), kKindItem3pl);
  ASSERT_NE(extract->FindSubtest(1, 1), nullptr);
  // I1 was not extracted and has gone from the subtest's items. I2 has index 1 in the extract, as
  // it had in the source.
  EXPECT_EQ(extract->FindSubtest(1, 1)->GetItems(), (std::vector<int>{1}));
  EXPECT_EQ(extract->FindTest(2), nullptr);
  EXPECT_EQ(extract->FindSubtest(1, 2), nullptr);
  const ValueLabelFormat* format = extract->GetVariableFormat(1);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->GetName(), "YESNO");
  // The label is found through the format copied into the extract, so the link from variable to
  // format was carried over as well.
  EXPECT_EQ(extract->FormatValue(1, 1), "yes");
  EXPECT_EQ(extract->GetVariableFormat(0), nullptr);
}

TEST_F(DatabaseExtract, AShortRecordFileIsReportedAndTheRestIsMissing) {
  // The file has two records where the source counts three. The extract is still returned with
  // three, and the shortfall is reported in the log.
  FixedRecordFile reader(WriteRecords(2), "rb", 6, source_->GetAllocatedRecordLength());
  IndexList list;
  list.Add(w_);
  ParseLog log;
  auto extract = source_->Extract(list, reader, log);
  ASSERT_NE(extract, nullptr);
  EXPECT_EQ(log.GetMessageCount(), 1);
  EXPECT_NE(LogText(log).find("Only 2 of 3 records could be read; the others are missing."), std::string::npos);
  EXPECT_EQ(ColumnValues(*extract, "W"), (std::vector<double>{1.5, 1e300, M}));

  // A record too short for a field leaves that field missing rather than reading on.
  list.Add(f_);
  // Three of the four bytes of F are inside the shortened record, so the test catches a check that
  // looks only at where a field starts.
  const auto cutLength = static_cast<std::uint32_t>(source_->GetVariable(f_)->GetRecordOffset() + 3);
  FixedRecordFile cut(WriteRecords(3, cutLength), "rb", 6, cutLength);
  auto partial = source_->Extract(list, cut, log);
  // W was added before F and lies wholly within the shortened records, so it is still read.
  EXPECT_EQ(ColumnValues(*partial, "W"), (std::vector<double>{1.5, 1e300, M}));
  EXPECT_EQ(ColumnValues(*partial, "F"), (std::vector<double>{M, M, M}));
  // ... and says so.
  EXPECT_EQ(log.GetMessageCount(), 2);
  EXPECT_NE(LogText(log).find("1 of 2 variables lie beyond the end of the " + std::to_string(cutLength) +
                              "-byte records read; they are missing."),
            std::string::npos)
      << LogText(log);

  // A reader that was never opened is no failure of the extraction either: the variables are
  // created and all their values are missing.
  FixedRecordFile closed;
  auto none = source_->Extract(list, closed, log);
  EXPECT_EQ(ColumnValues(*none, "W"), (std::vector<double>{M, M, M}));
}

// --- Dummy coding, recoding, missing values --------------------------------------------------

TEST(DatabaseDummies, OneByteVariablePerCategoryLabelledWithItsText) {
  // Sorted, the cells are 1, 2 and missing. The value 2 occurs twice to show that equal values
  // share one dummy.
  auto db = MakeDatabase({{"V", 'D', {1, 2, M, 2}}}, 100);
  ValueLabelFormat format("V");
  format.SetLabel(1, "one", true);
  db->SetVariableFormat(0, db->AppendFormat(std::make_unique<ValueLabelFormat>(format)));
  auto existing = db->AddNewVariable("D1", "", 'B', kKindUser, true);  // the name D1 is taken
  ASSERT_EQ(existing, 1);

  // The last argument makes missing a category of its own, so no record is missing in any dummy.
  ASSERT_EQ(db->CreateDummyVariables(0, "D", true), 0);
  // Names are the prefix and the cell number. D1 is already taken, so cell 1 gets a further digit
  // and becomes D10, while cell 2 goes on as D2.
  EXPECT_EQ(VariableNames(*db), (std::vector<std::string>{"V", "D1", "D0", "D10", "D2"}));
  EXPECT_EQ(db->GetVariableByName("D0")->GetLabel(), "V=one");
  // A value without a label is written as a number, here with the six decimals used for a double.
  EXPECT_EQ(db->GetVariableByName("D10")->GetLabel(), "V=2.000000");
  EXPECT_EQ(db->GetVariableByName("D2")->GetLabel(), "V=Missing");
  EXPECT_EQ(db->GetVariableByName("D0")->GetType(), 'B');
  EXPECT_EQ(ColumnValues(*db, "D0"), (std::vector<double>{1, 0, 0, 0}));
  EXPECT_EQ(ColumnValues(*db, "D10"), (std::vector<double>{0, 1, 0, 1}));
  EXPECT_EQ(ColumnValues(*db, "D2"), (std::vector<double>{0, 0, 1, 0}));
}

TEST(DatabaseDummies, WithoutMissingARecordMissingTheValueIsMissingInEveryDummy) {
  // Missing is no category this time, so there are two dummies. Record 1 cannot be said to belong
  // to either and is missing in both, not 0.
  auto db = MakeDatabase({{"V", 'B', {5, M, 7}}}, 100);
  ASSERT_EQ(db->CreateDummyVariables(0, "V_", false), 0);
  EXPECT_EQ(VariableNames(*db), (std::vector<std::string>{"V", "V_0", "V_1"}));
  // A byte is written right-aligned in three characters, which explains the two blanks before the
  // 5.
  EXPECT_EQ(db->GetVariableByName("V_0")->GetLabel(), "V=  5");
  EXPECT_EQ(ColumnValues(*db, "V_0"), (std::vector<double>{1, M, 0}));
  EXPECT_EQ(ColumnValues(*db, "V_1"), (std::vector<double>{0, M, 1}));
}

TEST(DatabaseDummies, EveryCategoryGetsADummy) {
  std::vector<double> many;
  // The values run from 0 to 29.5 in steps of 0.5, all different, which makes 60 categories.
  for (int i = 0; i < 60; ++i) many.push_back(i * 0.5);
  auto db = MakeDatabase({{"V", 'D', many}}, 100);
  ASSERT_EQ(db->CreateDummyVariables(0, "D", true), 0) << db->GetLastError();
  // The variable V itself and its 60 dummies.
  ASSERT_EQ(db->GetVariableCount(), 61);
  // Cell i is the i-th smallest value, marked in record i alone.
  for (int i : {0, 49, 50, 59}) {
    std::vector<double> expected(many.size(), 0.0);
    expected[static_cast<std::size_t>(i)] = 1.0;
    EXPECT_EQ(ColumnValues(*db, "D" + std::to_string(i)), expected) << i;
  }
}

TEST(DatabaseDummies, FailuresAddNoVariables) {
  // More categories than an index list can hold dummies for: none is added, rather than
  // some left without values.
  std::vector<double> many;
  // The loop includes the capacity itself, so there is one category more than a list can hold.
  for (int i = 0; i <= IndexList::kCapacity; ++i) many.push_back(i);
  // The reserve is larger than needed, so the refusal can only come from the number of categories.
  auto db = MakeDatabase({{"V", 'D', many}}, 2 * IndexList::kCapacity);
  EXPECT_EQ(db->CreateDummyVariables(0, "D", true), -1);
  EXPECT_EQ(db->GetLastError(), "Too Many Categories.");
  EXPECT_EQ(db->GetVariableCount(), 1);

  // Room for two of the three dummies: none may stay, since they would read as zeros.
  db = MakeDatabase({{"V", 'D', {1, 2, 3}}}, 2);
  EXPECT_EQ(db->CreateDummyVariables(0, "D", true), -1);
  EXPECT_EQ(db->GetLastError(),
            "Could not add variables.  Try again after closing the database and increasing the new variable reserve.");
  // D0 and D1 fitted into the two bytes and were added before D2 failed; both must have been
  // removed again.
  EXPECT_EQ(db->FindVariable("D0"), -1);
  EXPECT_EQ(db->FindVariable("D1"), -1);
}

TEST(DatabaseRecode, CollapsesCategoriesThroughTheTally) {
  auto db = MakeDatabase({{"S", 'D', {1, 2, 3, 4, M}}, {"T", 'F', {0, 0, 0, 0, 0}}}, 0);
  Varcoder tally(50, 1);
  // The value 4 is left out of the tally on purpose. A value without a category has no code and
  // becomes missing.
  for (double v : {1.0, 2.0, 3.0}) tally.Add(v, 1.0);
  tally.MakeVector();
  const std::uint8_t codes[] = {5, 127, 0xFE};  // 0xFE is -2 as a signed byte
  // The codes follow the categories in order: 1 becomes 5, 2 becomes missing because 127 is the
  // byte's missing code, and 3 becomes -2. The untallied 4 and the missing value both end as
  // missing.
  ASSERT_EQ(db->RecodeFromTally(0, 1, tally, codes), 0);
  EXPECT_EQ(ColumnValues(*db, "T"), (std::vector<double>{5, M, -2, M, M}));

  // A tally over two keys cannot be looked up with one variable's value, so it is refused.
  Varcoder twoKeys(50, 2);
  EXPECT_EQ(db->RecodeFromTally(0, 1, twoKeys, codes), -1);
}

TEST(DatabaseRecode, ReplacesByteCodes) {
  auto db = MakeDatabase({{"I", 'B', {1, 2, 3, M}}, {"D", 'D', {1, 2, 3, 4}}}, 0);
  // The first matching pair counts, so 2 becomes 1 and not 9. Each value is replaced once only:
  // the 1 that turned into 2 is not then turned back. Listing 127 makes the missing value
  // replaceable as well, here by 0.
  const std::uint8_t from[] = {1, 2, 2, 127};
  const std::uint8_t to[] = {2, 1, 9, 0};
  db->RecodeByteValues(0, from, to, 4);
  EXPECT_EQ(ColumnValues(*db, "I"), (std::vector<double>{2, 1, 3, 0}));
  // A double holds no byte codes; it stays as it is.
  db->RecodeByteValues(1, from, to, 4);
  EXPECT_EQ(ColumnValues(*db, "D"), (std::vector<double>{1, 2, 3, 4}));
}

TEST(DatabaseSetMissing, EachOperatorWithOneToleranceForEquality) {
  // 2.000001 lies within the tolerance of 2.0 and 2.0001 lies outside it, so together they fix the
  // tolerance from both sides.
  const std::vector<double> values{2.0, 2.000001, 2.0001, 1.0, 3.0, M};
  struct Case {
    int op;
    std::vector<double> expected;
  };
  // The operators set values missing where they are equal to 2 (1), different from it (2), greater
  // (3) or less (4). The tolerance applies to the first two only: 2.000001 counts as equal under 1
  // and still as greater under 3. Other numbers change nothing.
  const Case cases[] = {
      {1, {M, M, 2.0001, 1.0, 3.0, M}},
      {2, {2.0, 2.000001, M, M, M, M}},
      {3, {2.0, M, M, 1.0, M, M}},
      {4, {2.0, 2.000001, 2.0001, M, 3.0, M}},
      {5, values},
      {0, values},
  };
  for (const Case& c : cases) {
    auto db = MakeDatabase({{"X", 'D', values}}, 0);
    std::int64_t set = 0;
    for (double x : c.expected) set += x == M ? 1 : 0;
    // The function counts only values it changed. For operator 1 the expected column has three
    // missing values, one of which was missing before, so the result is 2.
    EXPECT_EQ(db->SetMissingWhere(0, 2.0, c.op), set - 1) << c.op;  // the one missing already
    EXPECT_EQ(ColumnValues(*db, "X"), c.expected) << c.op;
  }
}

TEST(DatabaseFlags, CollectsVariablesSharingAFlagInIndexOrder) {
  // Flags belong to the definitions, so the variables need no records.
  auto db = MakeDatabase({{"A", 'D', {}}, {"B", 'D', {}}, {"C", 'D', {}}, {"E", 'D', {}}}, 0);
  db->GetVariable(0)->SetDesignFlags(design_flags::kWeight);
  // This variable has two flags, and one of them being asked for is enough to select it.
  db->GetVariable(1)->SetDesignFlags(design_flags::kReplicateWeight | design_flags::kMethodJk1);
  db->GetVariable(3)->SetDesignFlags(design_flags::kStrata);
  IndexList list;
  // The list is not empty when it is passed in. Found variables are added after the 99, and the
  // returned 3 is the length of the whole list, not the number found.
  list.Add(99);
  EXPECT_EQ(db->CollectFlaggedVariables(design_flags::kWeight | design_flags::kReplicateWeight, list), 3);
  EXPECT_EQ(list[1], 0);
  EXPECT_EQ(list[2], 1);
  IndexList none;
  EXPECT_EQ(db->CollectFlaggedVariables(design_flags::kCluster, none), 0);
}

// --- Score variables ------------------------------------------------------------------------

TEST(DatabaseScores, RawScoresCountCategoriesAndCreditOmittedItemsOnRequest) {
  // Three 3PL items with c = 0.2; 8 is omitted, 127 and 5 carry no information.
  auto db = MakeItemDatabase({{1, 1, 0}, {1, 8, 127}, {8, 8, 5}, {127, 127, 127}}, 100,
                             {{1, 0, 0.2}, {1, 0, 0.2}, {1, 0, 0.2}});
  const CSubtest& subtest = *db->FindSubtest(1, 1);
  // An option of 1 credits an omitted item with its c value; the minimum is the number of valid
  // responses below which the score is missing.
  struct Case {
    std::int64_t record;
    int option;
    int minimum;
    double score;
  };
  const double c02 = static_cast<double>(0.2f);  // the item keeps c as a float
  // Record 1 has one valid response, so it scores 1 with no minimum but is missing when two are
  // required. Record 2 has only omitted items and an invalid code: it earns 0.2 twice under option
  // 1. Without a minimum, a record with no valid response scores 0 and is not missing.
  const Case cases[] = {
      {0, 0, 0, 2.0}, {0, 1, 3, 2.0},       {1, 0, 0, 1.0}, {1, 1, 0, 1.0 + c02},
      {1, 0, 2, M},   {2, 1, 0, c02 + c02}, {2, 0, 1, M},   {3, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    QV_EXPECT_NEAR(db->RawScore(c.record, subtest, c.option, c.minimum), c.score, tol::kEstimate)
        << c.record << " " << c.option << " " << c.minimum;
  }
  ASSERT_EQ(db->AddRawScores(1, 1, "RAW", "Raw score", 0), 0);
  EXPECT_EQ(ColumnValues(*db, "RAW"), (std::vector<double>{2, 1, 0, 0}));
  EXPECT_EQ(db->GetVariableByName("RAW")->GetType(), 'D');
  EXPECT_EQ(db->GetVariableByName("RAW")->GetLabel(), "Raw score");
  // Subtest 9 does not exist.
  EXPECT_EQ(db->AddRawScores(1, 9, "RAW2", "", 0), -1);
}

TEST(DatabaseScores, ConversionTableMapsLowTableAndHighScores) {
  // Ten dichotomous items: raw 0 .. 10, plus one record with too few valid responses.
  std::vector<std::vector<int>> patterns;
  for (int raw = 0; raw <= 10; ++raw) {
    // The record for a raw score answers that many of the ten items right, starting from the
    // first, so the record number equals the raw score.
    std::vector<int> p(10, 0);
    for (int k = 0; k < raw; ++k) p[static_cast<std::size_t>(k)] = 1;
    patterns.push_back(p);
  }
  patterns.push_back(std::vector<int>(10, 127));
  auto db = MakeItemDatabase(patterns, 100);
  // Nine entries for the raw scores 1 to 9 of ten items. Zero and the full score lie outside the
  // table and get the low and high values given separately.
  const double table[] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  // The last argument asks for five valid responses. The record of 127s has none and becomes
  // missing, where it would otherwise have counted as a raw score of 0.
  ASSERT_EQ(db->AddConversionTableScores(1, 1, "SCALED", "", table, -1, 999, 5), 0);
  EXPECT_EQ(ColumnValues(*db, "SCALED"),
            (std::vector<double>{-1, 10, 20, 30, 40, 50, 60, 70, 80, 90, 999, M}));

  // Two entries cannot cover the raw scores 1 to 9. This is refused before the variable is added,
  // so no empty variable remains.
  const double shortTable[] = {10, 20};
  EXPECT_EQ(db->AddConversionTableScores(1, 1, "SHORT", "", shortTable, -1, 999, 0), -1);
  EXPECT_EQ(db->FindVariable("SHORT"), -1);
  EXPECT_EQ(db->AddConversionTableScores(7, 1, "NONE", "", table, -1, 999, 0), -1);
}

TEST(DatabaseScores, ASpentReserveReturnsTheAddErrorAndChangesNothing) {
  // Four bytes in reserve are too few for a score variable, which is a double of eight.
  auto db = MakeItemDatabase({{1, 0}}, 4);
  // Two items need a table of one entry, for the raw score 1. The table is therefore right, and
  // the failure comes from the missing room alone.
  const double table[] = {5};
  const int count = db->GetVariableCount();
  EXPECT_EQ(db->AddRawScores(1, 1, "RAW", "", 0), -1);
  EXPECT_EQ(db->AddConversionTableScores(1, 1, "SCALED", "", table, 0, 1, 0), -1);
  EXPECT_FALSE(db->GetLastError().empty());
  EXPECT_EQ(db->GetVariableCount(), count);
}

TEST(DatabaseScores, MaximumLikelihoodScoresMatchTheClosedForm) {
  // Three logistic items a = 1, b = 0, c = 0 (D = 1.7): with r of 3 right the likelihood
  // equation gives P(theta) = r / 3, so theta = ln(r / (3 - r)) / 1.7, and the standard
  // error is 1 / sqrt(3 D^2 P (1 - P)). All right or all wrong has no estimate.
  auto db = MakeItemDatabase({{1, 1, 0}, {1, 0, 0}, {1, 1, 1}, {0, 0, 0}}, 100);
  // This scoring writes into variables that already exist, so both are created first and passed by
  // index.
  const int score = db->AddNewVariable("THETA", "", 'D', kKindUser, true);
  const int se = db->AddNewVariable("SE", "", 'D', kKindUser, true);
  CEADDatabase::MleScoreSettings settings;
  // Set far tighter than the tolerance of the comparison, so that stopping the iteration early
  // does not add to the difference.
  settings.criterion = 1e-9;
  ASSERT_EQ(db->AddMleScores(1, 1, score, se, settings), 0);
  const double d = 1.7;
  // Record 0 has two right, so theta is ln(2) / 1.7 = 0.408 with a standard error of 0.720. Record
  // 1 has one right, which gives -0.408 and the same error, since P(1 - P) is 2/9 in both.
  for (int r = 0; r < 2; ++r) {
    const double right = r == 0 ? 2.0 : 1.0;
    const double p = right / 3.0;
    const double theta = std::log(right / (3.0 - right)) / d;
    const double error = 1.0 / std::sqrt(3.0 * d * d * p * (1.0 - p));
    // The item models evaluate theta in single precision.
    QV_EXPECT_NEAR(db->GetValue(r, score), theta, tol::kSinglePrecisionEstimate) << r;
    QV_EXPECT_NEAR(db->GetValue(r, se), error, tol::kSinglePrecisionEstimate) << r;
  }
  // With all three right the likelihood keeps rising with theta, and with none right it keeps
  // rising the other way, so both records are left missing.
  EXPECT_EQ(db->GetValue(2, score), M);
  EXPECT_EQ(db->GetValue(3, score), M);
  EXPECT_EQ(db->GetValue(3, se), M);
  // An unknown subtest and an index that is no variable are both refused with -1.
  EXPECT_EQ(db->AddMleScores(1, 5, score, se, settings), -1);
  EXPECT_EQ(db->AddMleScores(1, 1, score, 99, settings), -1);
}

}  // namespace
}  // namespace qv::test
