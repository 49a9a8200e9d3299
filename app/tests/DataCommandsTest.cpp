/*
 * Runs the import, metadata update and report commands against a document whose dialogs, run state
 * and results window are replaced by recording doubles. A test builds a Fixture, queues the file
 * to choose, calls a command, then compares the database, the messages, the written tables and the
 * view updates with literal expectations. Answers have to be queued before the command runs, since
 * an empty queue reads as a cancelled dialog. Import tests start without a database, apart from
 * the one showing that an open database is kept; update tests adopt one first. The table builders
 * are also called directly on hand-made logs.
 */
#include "app/DataCommands.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "app/UserInterface.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/language/ParseLog.h"
#include "data/store/ValueLabelFormat.h"
#include "data/store/Variable.h"
#include "estimation/output/OutputManager.h"
#include "numerics/Table.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/TestData.h"
#include "tests/support/XportFixtureWriter.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A missing number is expected as DBL_MAX, an ordinary finite double, so EXPECT_EQ can compare it
// exactly; a NaN would not even equal itself.
constexpr double kMissing = DBL_MAX;
const std::string kRunning = "Cannot close the file while a model is running";
// First line of the message for a refused import; the reader's own reason follows after a newline.
const std::string kFatal = "Fatal error occurred during import";
constexpr int kWebChannel = 1;

class FakeActivity : public RunActivity {
 public:
  // Set only once the test's database is in place, so that the command itself is the first thing
  // to meet the active run.
  bool active = false;
  bool IsRunActive() const override { return active; }
};

// Answers the file dialogs as scripted and remembers what each asked.
class RecordingChooser : public FileChooser {
 public:
  // The texts are copied into strings because the views handed to the dialog need not outlive the
  // call.
  struct Question {
    std::string title, extension, initial;
  };
  // Taken from the front, one per open dialog. An exhausted queue and a queued nullopt both mean
  // that the user cancelled.
  std::deque<std::optional<fs::path>> answers;
  std::vector<Question> asked;

  // None of these commands should save through a dialog. The failure is non-fatal and nullopt
  // reads as a cancel, so the test runs on and reports its other checks too.
  std::optional<fs::path> ChooseSaveFile(std::string_view, std::string_view, std::string_view) override {
    ADD_FAILURE() << "a save dialog";
    return std::nullopt;
  }
  std::optional<fs::path> ChooseOpenFile(std::string_view title, std::string_view extension,
                                         std::string_view initial) override {
    // Recorded before the answer is looked up, so a cancelled dialog still counts as asked.
    asked.push_back({std::string(title), std::string(extension), std::string(initial)});
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// The results side: every table written, with its channel and flags, kept as text.
class RecordingResults : public UserInterface {
 public:
  // Separate from the Fixture's prompter: a message sent through the results side would land here
  // and not in the messages the tests compare.
  test::ShellPrompter prompter;
  struct Written {
    int channel, flags;
    std::string text;
  };
  // Holds the text as it was at the moment of writing. It grows in step with tables until a test
  // clears one of the two, after which equal indexes no longer match.
  std::vector<Written> written;
  // Copies of the written tables, for checks on single cells, their kinds and their styles.
  std::vector<Table> tables;
  std::vector<int> displayed;
  int writeResult = 0;    // 0: the channel asked for
  int displayResult = kDisplayed;

  void OpenProgressWindow(std::string_view, std::string_view) override {}
  void ShowProgressText(std::string_view) override {}
  void CloseProgressWindow() override {}
  Prompter& GetPrompter() override { return prompter; }
  int WriteTable(Table& table, int channel, int flags) override {
    written.push_back({channel, flags, test::TableText(table)});
    tables.push_back(table);
    // By default the channel asked for comes back, as from a successful write. A nonzero
    // writeResult replaces it, so -1 simulates a failure while 0 cannot be scripted as a result.
    return writeResult != 0 ? writeResult : channel;
  }
  int DisplayResults(int channel) override {
    displayed.push_back(channel);
    return displayResult;
  }
  void ShowRunFigure(qvBaseModel&, int) override {}
};

// Members are initialised in the order written, so the doubles exist before doc and commands
// receive them, and they are destroyed after both. Moving doc or commands further up would break
// this.
struct Fixture {
  test::ScratchFolder folder{"qv-data-commands"};
  test::ShellPrompter prompter;
  RecordingChooser chooser;
  test::ScriptedViews views;
  FakeActivity activity;
  RecordingResults results;
  // Read through the lambda below each time the channel is needed, so a test may change it after
  // the Fixture is built.
  int webChannel = kWebChannel;
  CQvDoc doc{prompter, chooser, views};
  // The lambda captures this Fixture's address, so the object has to stay where it was
  // constructed.
  DataCommands commands{DataCommands::Services{doc, prompter, chooser, results, [this] { return webChannel; }}};

  // The activity remains a member of the Fixture; the document is only given its address.
  Fixture() { doc.SetRunActivity(&activity); }

  // Dereferences without a check, so a test first has to know that a database exists. Tests of
  // failed imports ask doc.GetDatabase() for null instead.
  CEADDatabase& Db() { return *doc.GetDatabase(); }
  void Choose(const fs::path& path) { chooser.answers.emplace_back(path); }
};

// Every variable's name and every record's values, compared with the expected ones.
void ExpectData(CEADDatabase& db, const std::vector<std::string>& names,
                const std::vector<std::vector<double>>& records) {
  // The counts are asserted before the loops because these index names and records by position. A
  // failed ASSERT leaves only this helper; the calling test continues.
  ASSERT_EQ(db.GetVariableCount(), static_cast<int>(names.size()));
  for (int i = 0; i < db.GetVariableCount(); ++i) EXPECT_EQ(db.GetVariableName(i), names[static_cast<std::size_t>(i)]);
  ASSERT_EQ(db.GetRecordCount(), static_cast<std::int64_t>(records.size()));
  for (std::size_t r = 0; r < records.size(); ++r) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(db.GetValue(static_cast<std::int64_t>(r), static_cast<int>(i)), records[r][i])
          << "record " << r << ", " << names[i];
    }
  }
}

// The same, each variable found by its name wherever it is now.
void ExpectValuesByName(CEADDatabase& db, const std::vector<std::string>& names,
                        const std::vector<std::vector<double>>& records) {
  // The number of variables is not compared here, so a variable beyond the listed names goes
  // unnoticed.
  ASSERT_EQ(db.GetRecordCount(), static_cast<std::int64_t>(records.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int index = db.FindVariable(names[i]);
    // A negative index means the name was not found; stopping here keeps it from reaching
    // GetValue.
    ASSERT_GE(index, 0) << names[i];
    for (std::size_t r = 0; r < records.size(); ++r) {
      EXPECT_EQ(db.GetValue(static_cast<std::int64_t>(r), index), records[r][i]) << "record " << r << ", " << names[i];
    }
  }
}

// The parse log's table begins with its two heading rows.
void ExpectParseLogHeadings(Table& table) {
  EXPECT_EQ(table.GetRow(0).GetCell(0)->GetText(), "File not imported");
  EXPECT_EQ(table.GetRow(1).GetCell(0)->GetText(), "Line");
}

// --- SAS transport ---------------------------------------------------------------------

// The hand-built transport files: every value follows from its IBM float bytes (see
// testdata/sas/make_fixtures.py); the character variable S is not imported.
struct TransportCase {
  const char* name;
  // Relative to the test data folder; TestDataPath makes the full path.
  const char* file;
  std::vector<std::string> names;
  // In variable order. The check runs over this list's length, so a shorter list would leave the
  // remaining labels unchecked.
  std::vector<std::string> labels;
  std::vector<std::vector<double>> records;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const TransportCase& c, std::ostream* out) { *out << c.name; }

class ImportTransport : public ::testing::TestWithParam<TransportCase> {};

TEST_P(ImportTransport, GivesTheDocumentTheFilesVariablesAndObservations) {
  const TransportCase& c = GetParam();
  Fixture f;
  const fs::path path = test::TestDataPath(c.file);
  f.Choose(path);
  // Asserted because everything after it goes through Db(), which needs a database.
  ASSERT_TRUE(f.commands.ImportSasTransport());
  ASSERT_EQ(f.chooser.asked.size(), 1u);
  EXPECT_EQ(f.chooser.asked[0].title, "Import a SAS Transport File");
  EXPECT_EQ(f.chooser.asked[0].extension, "tpt");
  EXPECT_EQ(f.chooser.asked[0].initial, "*.tpt");
  EXPECT_TRUE(f.prompter.messages.empty());
  ExpectData(f.Db(), c.names, c.records);
  for (std::size_t i = 0; i < c.labels.size(); ++i) {
    EXPECT_EQ(f.Db().GetVariable(static_cast<int>(i))->GetLabel(), c.labels[i]);
  }
  // The source kind tells the importers apart: 2 here, 3 after an SPSS import, 4 after a
  // dictionary, and 0 when no source was recorded.
  EXPECT_EQ(f.Db().GetSourceKind(), 2);
  EXPECT_EQ(f.Db().GetSourcePath(), path);
  EXPECT_EQ(f.Db().GetDataFilePath(), path);
  // The imported file becomes the source but not the document's own name, so both name and title
  // stay "Untitled".
  EXPECT_EQ(f.Db().GetName(), "Untitled");
  EXPECT_EQ(f.doc.GetTitle(), "Untitled");
  // A fresh import does not count as an unsaved change, unlike a metadata update, which does mark
  // the document.
  EXPECT_FALSE(f.doc.IsModified());
  EXPECT_EQ(f.views.updates, 1);
}

// The expected numbers are exact in binary, for example -118.625 = -(118 + 5/8), so equality needs
// no tolerance. The second case holds two members, and only the first one's variable X may arrive.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportTransport,
    ::testing::Values(TransportCase{"ShortNamestrs",
                                    "sas/short_namestr_padding.xpt",
                                    {"ALPHA", "BETA"},
                                    {"First value", "Second value"},
                                    {{1.0, -118.625}, {kMissing, 100.0}, {kMissing, 0.5}}},
                      TransportCase{"FirstOfTwoMembers", "sas/two_members.xpt", {"X"}, {"X"}, {{1.0}, {100.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImportTransport, VariablesWithoutObservationsAreKeptWithTheWarning) {
  Fixture f;
  const fs::path path = f.folder / "empty.xpt";
  // The empty last list gives a file with two described variables and no observations.
  test::WriteXportWithReadStat(path, {{"HEIGHT", "Height", true, 8}, {"WEIGHT", "", true, 8}}, {});
  f.Choose(path);
  // Having no data is a success with a warning: the command returns true and the document gets a
  // database of two variables and zero records.
  EXPECT_TRUE(f.commands.ImportSasTransport());
  EXPECT_EQ(f.prompter.messages, std::vector<std::string>{"Warning: No Data to Import (Metadata imported)"});
  ExpectData(f.Db(), {"HEIGHT", "WEIGHT"}, {});
  EXPECT_EQ(f.Db().GetVariable(0)->GetLabel(), "Height");
  // Nothing was read from it: the database records no source.
  EXPECT_EQ(f.Db().GetSourceKind(), 0);
  EXPECT_EQ(f.views.updates, 1);
}

// Files the reader refuses: no database, the failure and the reader's reason.
TEST(ImportTransport, ARefusedFileLeavesNoDatabaseAndSaysWhy) {
  struct Case {
    fs::path path;
    std::string reason;
  };
  // Declared outside the loop because the cases hold a path into it; the folder has to outlive
  // every pass.
  test::ScratchFolder folder("qv-data-commands");
  const std::vector<Case> cases = {
      {test::TestDataPath("reader-faults/sas_transport/wrongdata-cut-mid-observation.xpt"),
       "Member 1 ends inside an observation or before the end of its last 80-byte record: the file is damaged or "
       "incomplete."},
      {folder.Add("text.xpt", std::string(400, 'x')),
       "The file is not a SAS transport file, or its headers are damaged."},
  };
  for (const Case& c : cases) {
    // A new Fixture for each case, so that messages and document start empty and no earlier result
    // can hide a failure.
    Fixture f;
    f.Choose(c.path);
    EXPECT_FALSE(f.commands.ImportSasTransport());
    // Checked through the document because Db() would dereference the null pointer expected here.
    EXPECT_EQ(f.doc.GetDatabase(), nullptr);
    EXPECT_EQ(f.prompter.messages, std::vector<std::string>{kFatal + "\n" + c.reason}) << c.path;
  }
}

// --- Dictionary and fixed-column data ---------------------------------------------------

TEST(ImportDictionary, ReadsTheDictionaryAndItsDataFile) {
  Fixture f;
  const fs::path dictionary = test::TestDataPath("dbops/main.dct");
  f.Choose(dictionary);
  ASSERT_TRUE(f.commands.ImportDictionary());
  EXPECT_TRUE(f.prompter.messages.empty());
  ASSERT_EQ(f.chooser.asked.size(), 1u);
  EXPECT_EQ(f.chooser.asked[0].title, "Import an ASCII file using an QV dictionary file");
  EXPECT_EQ(f.chooser.asked[0].extension, "dct");
  EXPECT_EQ(f.chooser.asked[0].initial, "*.dct");
  // main.dat, by its columns: STUDENT 1-2, X 3-5, Y 6-8, G 9.
  ExpectData(f.Db(), {"STUDENT", "X", "Y", "G"}, {{1, 10, 2.5, 1}, {2, -20, 1, 2}, {3, 126, 2, 1}});
  EXPECT_EQ(f.Db().GetVariable(0)->GetLabel(), "Student");
  EXPECT_EQ(f.Db().GetVariable(3)->GetType(), 'B');
  EXPECT_EQ(f.Db().GetSourceKind(), 4);
  // The source is the dictionary that was chosen, not the data file it names.
  EXPECT_EQ(f.Db().GetSourcePath(), dictionary);
  // The parse log is shown for a dictionary with errors, so a clean import writes no table.
  EXPECT_TRUE(f.results.written.empty());
  EXPECT_EQ(f.views.updates, 1);
}

TEST(ImportDictionary, ADictionaryWithErrorsShowsItsParseLogAndLeavesNoDatabase) {
  Fixture f;
  // A dictionary whose data file is not there, and one with a syntax error.
  const fs::path absent = f.folder.Add("absent.dct", "FILE = \"nowhere.dat\"\nVARIABLES A 1-1 TYPE = B\n");
  // Both files can share one Fixture because a failed import leaves no database to block the next.
  // The syntax error has to come last: the checks after the loop read the last table.
  for (const fs::path& dictionary : {absent, test::TestDataPath("dbops/broken.dct")}) {
    // Only the texts are cleared. The tables and the displayed channels pile up over both passes,
    // which is why the newest table is taken with back().
    f.results.written.clear();
    f.Choose(dictionary);
    EXPECT_FALSE(f.commands.ImportDictionary());
    EXPECT_EQ(f.doc.GetDatabase(), nullptr);
    // The log stands in place of a message box, so the prompter stays silent.
    EXPECT_TRUE(f.prompter.messages.empty());
    ASSERT_EQ(f.results.written.size(), 1u) << dictionary;
    EXPECT_EQ(f.results.written[0].channel, kWebChannel);
    EXPECT_EQ(f.results.written[0].flags, kOverwriteOutput);
    ExpectParseLogHeadings(f.results.tables.back());
    // Each log has to name its own cause: the missing data file in the first pass, the TYPE error
    // in the second.
    EXPECT_NE(f.results.written[0].text.find(dictionary == absent ? "nowhere.dat" : "error parsing TYPE"),
              std::string::npos)
        << f.results.written[0].text;
  }
  // The syntax error's log lists the dictionary's lines by number.
  Table& listing = f.results.tables.back();
  EXPECT_EQ(listing.GetRow(1).GetCell(1)->GetText(), "Message");
  EXPECT_EQ(listing.GetRow(2).GetCell(0)->GetKind(), CellKind::kInt);
  EXPECT_EQ(listing.GetRow(2).GetCell(0)->GetValue(), 1.0);
  EXPECT_EQ(listing.GetRow(3).GetCell(0)->GetValue(), 2.0);
  // One display for each pass, both on the web channel.
  EXPECT_EQ(f.results.displayed, (std::vector<int>{kWebChannel, kWebChannel}));
}

TEST(ImportDictionary, DataThatLostPartOfItselfIsNotTaken) {
  Fixture f;
  // The length is given because the text contains a zero byte: built from the literal alone, the
  // string would end after "1\n2". The 11 bytes are "1\n" (2), "2", the zero byte and "junk\n"
  // (7), and "3\n" (2).
  f.folder.Add("zero.dat", std::string("1\n2\0junk\n3\n", 11));
  const fs::path dictionary = f.folder.Add("zero.dct", "FILE = \"zero.dat\"\nVARIABLES A 1-1 TYPE = B\n");
  f.Choose(dictionary);
  EXPECT_FALSE(f.commands.ImportDictionary());
  EXPECT_EQ(f.doc.GetDatabase(), nullptr);
  ASSERT_EQ(f.prompter.messages.size(), 1u);
  // rfind from position 0 tests only for a prefix, so the wording of the reason is left open.
  EXPECT_EQ(f.prompter.messages[0].rfind(kFatal + "\n", 0), 0u) << f.prompter.messages[0];
  // Longer than the first line plus its newline, which proves that some reason follows.
  EXPECT_GT(f.prompter.messages[0].size(), kFatal.size() + 1);
  EXPECT_TRUE(f.results.written.empty());
}

TEST(ImportDictionary, AFileThatCannotBeReadIsSaidSo) {
  Fixture f;
  // This name is never created in the scratch folder, so opening it fails before there is a
  // dictionary to parse.
  f.Choose(f.folder / "none.dct");
  EXPECT_FALSE(f.commands.ImportDictionary());
  // A file that cannot be opened gets a plain message, without the fatal-error line and without a
  // parse log.
  EXPECT_EQ(f.prompter.messages, std::vector<std::string>{"Unable to open file"});
  EXPECT_EQ(f.doc.GetDatabase(), nullptr);
  EXPECT_EQ(f.views.updates, 0);
}

// --- SPSS -------------------------------------------------------------------------------

TEST(ImportSpss, GivesTheDocumentTheNumericVariablesAndCases) {
  Fixture f;
  // Values read from the file's bytes by hand: code (9 user-missing), score (90 to 99
  // and -1 user-missing), ident, a string variable left out, a second "CODE".
  const fs::path path = test::TestDataPath("reader-faults/spss/wrongdata-count-minus5-uncompressed.sav");
  f.Choose(path);
  ASSERT_TRUE(f.commands.ImportSpss());
  EXPECT_TRUE(f.prompter.messages.empty());
  EXPECT_EQ(f.chooser.asked[0].title, "Import an SPSS data file (.sav)");
  EXPECT_EQ(f.chooser.asked[0].extension, "sav");
  EXPECT_EQ(f.chooser.asked[0].initial, "*.sav");
  // User-missing values turn into kMissing: the 9 in CODE and the scores in the range 90 to 99 or
  // equal to -1. The large score 1e300 stays a value, being below DBL_MAX. The second CODE arrives
  // as CODE0, so that both columns can be found by name.
  ExpectData(f.Db(), {"CODE", "SCORE", "IDENT", "CODE0"},
             {{0, 0.5, 123456789, -127},
              {1, kMissing, 123456790, -126},
              {kMissing, kMissing, 123456791, -125},
              {0, 1e300, 123456792, -124}});
  EXPECT_EQ(f.Db().GetVariable(0)->GetLabel(), "Small code");
  // Asserted because the next line dereferences the format.
  ASSERT_NE(f.Db().GetVariableFormat(0), nullptr);
  // Looks up the label of the value 1. The result is dereferenced, so a missing label would end
  // the test run and not just fail this check.
  EXPECT_EQ(*f.Db().GetVariableFormat(0)->Lookup(1), "one");
  EXPECT_EQ(f.Db().GetSourceKind(), 3);
  EXPECT_EQ(f.Db().GetSourcePath(), path);
  EXPECT_EQ(f.views.updates, 1);
}

TEST(ImportSpss, FilesThatFailLeaveNoDatabaseAndSayWhy) {
  struct Case {
    fs::path path;
    // The whole expected message. SPSS failures do not begin with the fatal-error line that the
    // transport reader's refusals carry.
    std::string message;
  };
  const std::vector<Case> cases = {
      // Not an SPSS file at all.
      {test::TestDataPath("dbops/main.dct"),
       "Unable to open putative SPSS file.  Make sure this is a valid .sav file"},
      // Four cases under a header count of 0.
      {test::TestDataPath("reader-faults/spss/wrongdata-count-zero-with-cases.sav"), "Import Failed."},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Choose(c.path);
    EXPECT_FALSE(f.commands.ImportSpss());
    EXPECT_EQ(f.doc.GetDatabase(), nullptr);
    EXPECT_EQ(f.prompter.messages, std::vector<std::string>{c.message}) << c.path;
  }
}

// --- Refusals and cancels -----------------------------------------------------------------

struct CommandCase {
  const char* name;
  // A pointer to member lets the same test bodies run for every command in the list below.
  bool (DataCommands::*command)();
  // True for the metadata update, which works on an open database. The imports need a document
  // without one, or they would be refused for that reason instead of the one under test.
  bool needsDatabase;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class CommandRefusals : public ::testing::TestWithParam<CommandCase> {
 protected:
  // The update works on the dictionary import's database.
  void Prepare(Fixture& f) {
    // The imports keep their empty document.
    if (!GetParam().needsDatabase) return;
    f.doc.AdoptDatabase(test::LoadDictionaryDatabase(test::TestDataPath("dbops/main.dct")));
    // On failure this returns from Prepare only, not from the test that called it.
    ASSERT_NE(f.doc.GetDatabase(), nullptr);
  }
  std::vector<std::uint8_t> Bytes(Fixture& f) {
    // No database gives an empty vector, so the comparison of before and after holds for imports
    // and update alike.
    return f.doc.GetDatabase() != nullptr ? test::SavedBytes(*f.doc.GetDatabase()) : std::vector<std::uint8_t>{};
  }
};

TEST_P(CommandRefusals, WhileARunIsCurrentNothingIsAskedOrChanged) {
  Fixture f;
  Prepare(f);
  const std::vector<std::uint8_t> before = Bytes(f);
  // Switched on after Prepare, so that adopting the database is not itself affected by the run.
  f.activity.active = true;
  // A file is ready to be chosen, so a command that went ahead would open the dialog and show up
  // in the checks on what was asked and changed.
  f.Choose(test::TestDataPath("dbops/main.dct"));
  EXPECT_FALSE((f.commands.*GetParam().command)());
  EXPECT_EQ(f.prompter.messages, std::vector<std::string>{kRunning});
  EXPECT_TRUE(f.chooser.asked.empty());
  // The database has to be present just where the test put one: still there for the update, still
  // absent for the imports.
  EXPECT_EQ(f.doc.GetDatabase() != nullptr, GetParam().needsDatabase);
  EXPECT_EQ(Bytes(f), before);
  EXPECT_FALSE(f.doc.IsModified());
}

TEST_P(CommandRefusals, ACancelledFileDialogChangesNothing) {
  Fixture f;
  Prepare(f);
  const std::vector<std::uint8_t> before = Bytes(f);
  // Nothing was queued, so the chooser answers with a cancel.
  EXPECT_FALSE((f.commands.*GetParam().command)());
  // The dialog did open, once, which separates a cancel from a refusal made before asking.
  EXPECT_EQ(f.chooser.asked.size(), 1u);
  EXPECT_TRUE(f.prompter.messages.empty());
  EXPECT_EQ(f.doc.GetDatabase() != nullptr, GetParam().needsDatabase);
  EXPECT_EQ(Bytes(f), before);
  EXPECT_FALSE(f.doc.IsModified());
  EXPECT_EQ(f.views.updates, 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandRefusals,
                         ::testing::Values(CommandCase{"SasTransport", &DataCommands::ImportSasTransport, false},
                                           CommandCase{"Dictionary", &DataCommands::ImportDictionary, false},
                                           CommandCase{"Spss", &DataCommands::ImportSpss, false},
                                           CommandCase{"UpdateMetadata", &DataCommands::UpdateMetadata, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataCommands, AnImportNeverReplacesAnOpenDatabase) {
  Fixture f;
  f.doc.AdoptDatabase(test::LoadDictionaryDatabase(test::TestDataPath("dbops/main.dct")));
  const std::vector<std::uint8_t> before = test::SavedBytes(f.Db());
  // The pointer shows that the database object was not exchanged, even for an equal one; the saved
  // bytes show that it was not altered in place.
  const CEADDatabase* open = f.doc.GetDatabase();
  // The transport tests import this same file with success, so the refusal can only come from the
  // open database.
  f.Choose(test::TestDataPath("sas/two_members.xpt"));
  EXPECT_FALSE(f.commands.ImportSasTransport());
  EXPECT_EQ(f.doc.GetDatabase(), open);
  EXPECT_EQ(test::SavedBytes(f.Db()), before);
}

// --- Update Metadata ------------------------------------------------------------------------

TEST(UpdateMetadata, ChangesTheDefinitionsAndKeepsTheValues) {
  Fixture f;
  f.doc.AdoptDatabase(test::LoadDictionaryDatabase(test::TestDataPath("dbops/main.dct")));
  f.Choose(test::TestDataPath("dbops/update.dct"));
  ASSERT_TRUE(f.commands.UpdateMetadata());
  ASSERT_EQ(f.chooser.asked.size(), 1u);
  // The title carries the name of the database, which is still "Untitled" here.
  EXPECT_EQ(f.chooser.asked[0].title, "Update file for database Untitled");
  EXPECT_EQ(f.chooser.asked[0].extension, "dct");
  EXPECT_EQ(f.chooser.asked[0].initial, "*.dct");
  EXPECT_TRUE(f.prompter.messages.empty());
  EXPECT_TRUE(f.results.written.empty());
  // X is stored as bytes now, G has its label; every value is as it was.
  ExpectValuesByName(f.Db(), {"STUDENT", "X", "Y", "G"}, {{1, 10, 2.5, 1}, {2, -20, 1, 2}, {3, 126, 2, 1}});
  // Looks the variable up by name on each call, because its position after the update is not taken
  // for granted.
  const auto variable = [&](const char* name) { return f.Db().GetVariable(f.Db().FindVariable(name)); };
  // X's values 10, -20 and 126 all fit in a signed byte, so the narrower type loses nothing; Y's
  // 2.5 would, as a failing case of the next test shows.
  EXPECT_EQ(variable("X")->GetType(), 'B');
  EXPECT_EQ(variable("G")->GetLabel(), "Group");
  // STUDENT's label and Y's type are the same as before the update.
  EXPECT_EQ(variable("STUDENT")->GetLabel(), "Student");
  EXPECT_EQ(variable("Y")->GetType(), 'D');
  EXPECT_TRUE(f.doc.IsModified());
  EXPECT_EQ(f.views.updates, 1);
}

// Updates that fail: the database stays byte for byte as it was; a dictionary with
// errors shows its parse log.
TEST(UpdateMetadata, AFailedUpdateLeavesTheDatabaseAsItWas) {
  struct Case {
    const char* file;
    // Whether the failure is reported as a parse log; if not, the message says why.
    bool parseLog;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"dbops/update_unknown.dct", true, ""},  // names a variable the database lacks
      {"dbops/update_lossy.dct", true, ""},    // Y's 2.5 does not survive as a byte
      {"dbops/broken.dct", true, ""},          // a syntax error
      {"dbops/none.dct", false, "Unable to open file"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.doc.AdoptDatabase(test::LoadDictionaryDatabase(test::TestDataPath("dbops/main.dct")));
    // The saved form is compared as a whole, so a half-applied update shows even where no single
    // check looks for it.
    const std::vector<std::uint8_t> before = test::SavedBytes(f.Db());
    f.Choose(test::TestDataPath(c.file));
    EXPECT_FALSE(f.commands.UpdateMetadata()) << c.file;
    EXPECT_EQ(test::SavedBytes(f.Db()), before) << c.file;
    EXPECT_FALSE(f.doc.IsModified());
    // An empty message in the case means that no message at all is expected, not an empty one.
    EXPECT_EQ(f.prompter.messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    // Asserted because the first table is read next.
    ASSERT_EQ(f.results.written.size(), c.parseLog ? 1u : 0u) << c.file;
    if (c.parseLog) {
      ExpectParseLogHeadings(f.results.tables[0]);
      EXPECT_EQ(f.results.written[0].flags, kOverwriteOutput);
    }
  }
}

// --- The parse log table ------------------------------------------------------------------

TEST(ParseLogTable, NumberedLinesWithTheirMessages) {
  ParseLog log;
  // An echoed line starts with '<' and its number. In the table the number goes to the first cell
  // and the rest of the line, with its newline, to the second.
  log.Echo("<1 FILE = \"a.dat\"\n");
  log.Echo("<2 VARIABLES A 1-1 TYPE = = B\n");
  log.Write("Unexpected '='");
  log.Write("Second message");
  log.Echo("<3 C 2-2\n");
  Table table(510, 2);
  table.SetKind(kNoteRow);
  DataCommands::LoadParseLogTable(log, table);
  EXPECT_EQ(table.GetRow(0).GetCell(0)->GetText(), "File not imported");
  EXPECT_EQ(table.GetRow(1).GetCell(0)->GetText(), "Line");
  EXPECT_EQ(table.GetRow(1).GetCell(1)->GetText(), "Message");
  struct Row {
    int line;
    std::string text;
    bool marked;
  };
  const std::vector<Row> rows = {{1, "FILE = \"a.dat\"\n", false},
                                 {2, "VARIABLES A 1-1 TYPE = = B\nUnexpected '='\nSecond message\n", true},
                                 {3, "C 2-2\n", false}};
  for (std::size_t k = 0; k < rows.size(); ++k) {
    TableRow& row = table.GetRow(static_cast<int>(k) + 2);
    EXPECT_EQ(row.GetCell(0)->GetKind(), CellKind::kInt);
    EXPECT_EQ(row.GetCell(0)->GetValue(), rows[k].line);
    EXPECT_EQ(row.GetCell(1)->GetText(), rows[k].text);
    // The number cell of a row with messages carries the style word 384 (background 12).
    EXPECT_EQ(row.GetCell(0)->GetStyle(), rows[k].marked ? 384 : table_style::kNote) << k;
  }
  // Two headings and three lines fill rows 0 to 4, so row 5 is the first one left untouched.
  EXPECT_TRUE(table.GetRow(5).GetCell(0)->IsEmpty());
}

TEST(ParseLogTable, WriteFailuresAreSaid) {
  struct Case {
    int channel, writeResult, displayResult;
    std::vector<std::string> messages;
  };
  // A bad channel and a failed write give the same message. Having nothing to display is no error
  // and stays silent, while a display result of 32 gets a message of its own.
  const std::vector<Case> cases = {
      {kWebChannel, 0, kDisplayed, {}},
      {kWebChannel, 0, kNothingToDisplay, {}},
      {-1, 0, kDisplayed, {"Unable to write to specified output file"}},
      {kWebChannel, -1, kDisplayed, {"Unable to write to specified output file"}},
      // The desktop's code 31 comes back as 32.
      {kWebChannel, 0, 32, {"There is no application associated with the given filename extension. "}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.webChannel = c.channel;
    f.results.writeResult = c.writeResult;
    f.results.displayResult = c.displayResult;
    ParseLog log;
    // One line is enough to give the table a row.
    log.Echo("<1 x\n");
    f.commands.ShowParseLog(log);
    EXPECT_EQ(f.prompter.messages, c.messages) << c.channel << " " << c.writeResult << " " << c.displayResult;
  }
}

// --- The test-metadata report ---------------------------------------------------------------

std::FILE* LogFileOf(const std::string& text) {
  // The temporary file removes itself when closed, which is left to the caller.
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  // Moves back to the start, so that the reader gets the text just written; C also requires a
  // repositioning between writing to a stream and reading from it.
  std::rewind(file);
  return file;
}

TEST(TestMetadataReport, EachKindOfLineStartsARowOfItsKind) {
  // The letter after '<' chooses the row, and its case matters: "<I" opens an item's parameters,
  // "<i" its data. Text before the first marker is dropped. The "<X" line is dropped too but does
  // not end the row, so the line after it still joins item I1.
  std::FILE* file = LogFileOf(
      "before any row\n"
      "<TREADING\n"
      "Test has no subtests\n"
      "<SLITERARY\n"
      "<II1\n"
      " is not a valid ITEM.\n"
      "<Xskipped\n"
      "still the item's\n"
      "<iI2 \n"
      "Unexpected value: 5\n");
  Table table(510, 1);
  DataCommands::LoadTestMetadataReport(file, table);
  std::fclose(file);
  struct Row {
    std::string text;
    StyleWord style;
  };
  const std::vector<Row> rows = {
      {"Test: READING\nTest has no subtests\n", table_style::kHeading},
      {"Subtest: LITERARY\n", table_style::kLabel},
      {"Test Item Parameters: I1\n is not a valid ITEM.\nstill the item's\n", table_style::kBody},
      {"Test Item Data: I2 \nUnexpected value: 5\n", table_style::kNote},
  };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    TableCell* cell = table.GetRow(static_cast<int>(k)).GetCell(0);
    EXPECT_EQ(cell->GetText(), rows[k].text) << k;
    EXPECT_EQ(cell->GetStyle(), rows[k].style) << k;
  }
  // The eleven log lines make four rows and no more.
  EXPECT_TRUE(table.GetRow(4).GetCell(0)->IsEmpty());
}

TEST(TestMetadataReport, CheckTestMetadataWritesTheReportOfTheDatabase) {
  Fixture f;
  // Two 3PL items of two categories; I2 holds an unexpected 5.
  f.doc.AdoptDatabase(test::MakeItemDatabase({{0, 1}, {1, 5}}, 64));
  f.commands.CheckTestMetadata();
  ASSERT_EQ(f.results.written.size(), 1u);
  EXPECT_EQ(f.results.written[0].channel, kWebChannel);
  // The report is added to the channel's output, whereas a parse log overwrites it.
  EXPECT_EQ(f.results.written[0].flags, kAppendOutput);
  EXPECT_EQ(f.results.displayed, std::vector<int>{kWebChannel});
  Table& table = f.results.tables[0];
  std::vector<std::string> texts;
  // Stops at the first empty row, because the table may have more rows than the report filled.
  for (int r = 0; r < table.GetRowCount() && !table.GetRow(r).GetCell(0)->IsEmpty(); ++r) {
    texts.push_back(table.GetRow(r).GetCell(0)->GetText());
  }
  // Asserted because fixed positions are read next: test, subtest and the two items' parameters.
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(texts[0].rfind("Test: READING", 0), 0u) << texts[0];
  EXPECT_EQ(texts[1].rfind("Subtest: ", 0), 0u) << texts[1];
  EXPECT_EQ(texts[2], "Test Item Parameters: I1\nParameters seem reasonable.\n");
  EXPECT_EQ(texts[3], "Test Item Parameters: I2\nParameters seem reasonable.\n");
  // Searched for anywhere in the list, so the row's position is left open. The unexpected 5 is a
  // finding about I2's data, while its parameters still pass as reasonable.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Test Item Data: I2 \nUnexpected value: 5\n"), texts.end());
  EXPECT_TRUE(f.prompter.messages.empty());
}

}  // namespace
}  // namespace qv
