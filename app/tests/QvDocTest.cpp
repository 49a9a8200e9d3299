/*
 * Drives the application document through opening, saving and closing data files, and through the
 * conditions that refuse or enable these actions. No real windows are involved: a test queues the
 * user's answers in the scripted prompter, chooser and views, calls the document, and then reads
 * back the messages and questions they recorded. DocFixture supplies these helpers, a scratch
 * folder and two small data files that differ in one value. Parameterized suites cover unreadable
 * files, the size limit and the refusals, and a table covers command enabling by document state.
 * The closing tests compare the user-visible texts with literals.
 */
#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/QvDoc.h"
#include "app/ShellMessages.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
namespace smsg = shell_messages;
using SaveAnswer = DocumentViews::SaveAnswer;

// These expected texts are written out instead of being taken from the shell_messages constants,
// so a change to a constant makes the tests fail. The double spaces and the spaces before the line
// break are part of the texts.
const std::string kCannotCloseRunning = "Cannot close the file while a model is running";
const std::string kCannotCloseDialogs =
    "Cannot close the file while dialog boxes are open.  \nPlease cancel them and try again";
const std::string kNotReadable = "Requested file is not a readable QV file.  Try importing your data.";
const std::string kLargeQuestion =
    "This is a large data set. It will run much faster if you extract only the variables you will be using.  "
    "Would you like to create an extract instead of reading the whole file?";

// Lets a test switch a run on and off through a plain flag, without starting a model.
class FakeActivity : public RunActivity {
 public:
  bool active = false;
  bool IsRunActive() const override { return active; }
};

// A document with its scripted windows, and two ".qv" files of the regression sample
// (the second with one value changed, so that the files can be told apart).
struct DocFixture {
  // The order of the members matters. The two paths are built from the folder, and the document is
  // given the prompter, chooser, views and activity, so all of these come before their users.
  // Destruction runs in reverse, so the document goes before the objects it refers to.
  test::ScratchFolder folder{"qv-doc"};
  test::ShellPrompter prompter;
  test::ShellChooser chooser;
  test::ScriptedViews views;
  FakeActivity activity;
  CQvDoc doc{prompter, chooser, views};
  fs::path first = folder / "first.qv";
  fs::path second = folder / "second.qv";

  // Non-fatal checks are used because googletest's fatal ones cannot be used in a constructor.
  DocFixture() {
    doc.SetRunActivity(&activity);
    auto db = test::MakeProcedureDatabase();
    EXPECT_TRUE(SaveDatasetFile(*db, first));
    // The change comes after the first save, so first.qv keeps the sample's own value and
    // second.qv starts with 1234.5 in that variable.
    db->SetValue(0, test::kYVar, 1234.5);
    EXPECT_TRUE(SaveDatasetFile(*db, second));
  }

  // Needs an open database, since the pointer is not checked; tests call it after a successful
  // open or a check for null.
  double FirstY() { return doc.GetDatabase()->GetValue(0, test::kYVar); }
};

// Binary mode keeps the bytes free of newline translation. A file that cannot be opened gives an
// empty vector, not an error.
std::vector<std::uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes when the function returns, so the document
// can open the file right after.
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(Document, OpensAQvFileAndTakesItsName) {
  DocFixture f;
  EXPECT_EQ(f.doc.GetTitle(), "Untitled");
  ASSERT_TRUE(f.doc.OnOpenDocument(f.first));
  ASSERT_NE(f.doc.GetDatabase(), nullptr);
  EXPECT_EQ(f.doc.GetDatabase()->GetRecordCount(), 80);
  EXPECT_EQ(f.doc.GetDatabase()->GetVersion(), 2);
  // The title is the bare file name, while the path name keeps the full path.
  EXPECT_EQ(f.doc.GetTitle(), "first.qv");
  EXPECT_EQ(f.doc.GetPathName(), f.first);
  EXPECT_TRUE(f.prompter.messages.empty());
  // Opening another file replaces the database.
  ASSERT_TRUE(f.doc.OnOpenDocument(f.second));
  EXPECT_EQ(f.FirstY(), 1234.5);
  EXPECT_EQ(f.doc.GetTitle(), "second.qv");
}

// Only the stamp at the start of a current file is replaced, so version 1, against 2 for the
// untouched file, follows from the stamp alone.
TEST(Document, OlderStampIsReadAsVersionOne) {
  DocFixture f;
  std::vector<std::uint8_t> bytes = Bytes(f.first);
  const std::string old = "QV:PreBeta-0.02.1";
  // Overwrites the first 17 bytes in place; the file keeps its size and the data after the stamp
  // keeps its position.
  std::copy(old.begin(), old.end(), bytes.begin());
  const fs::path path = f.folder / "old.qv";
  WriteBytes(path, bytes);
  ASSERT_TRUE(f.doc.OnOpenDocument(path));
  EXPECT_EQ(f.doc.GetDatabase()->GetVersion(), 1);
}

// Files that give no database: the message, the title "Untitled", no database, whatever
// was open before is closed.
struct BadFileCase {
  const char* name;
  // Runs inside the test because the file has to go into that test's own scratch folder.
  std::function<fs::path(DocFixture&)> make;
  // Takes the path because the "not found" message contains it, and the scratch folder is known
  // only at run time.
  std::function<std::string(const fs::path&)> message;
};

// googletest finds this by name and uses it to show the parameter; without it a failure would
// print the raw bytes of the struct.
void PrintTo(const BadFileCase& c, std::ostream* out) { *out << c.name; }

class OpenBadFile : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(OpenBadFile, LeavesNoDatabaseAndSaysWhy) {
  DocFixture f;
  // A good file is opened first, so the empty state checked below shows that the failed open also
  // closed it.
  ASSERT_TRUE(f.doc.OnOpenDocument(f.first));
  const fs::path path = GetParam().make(f);
  EXPECT_FALSE(f.doc.OnOpenDocument(path));
  EXPECT_EQ(f.doc.GetDatabase(), nullptr);
  EXPECT_EQ(f.doc.GetTitle(), "Untitled");
  EXPECT_TRUE(f.doc.GetPathName().empty());
  // Comparing the whole list also proves that exactly one message was shown.
  EXPECT_EQ(f.prompter.messages, std::vector<std::string>{GetParam().message(path)});
}

// The last argument takes the test names from the cases, so the names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenBadFile,
    ::testing::Values(
        BadFileCase{"WrongStamp",
                    [](DocFixture& f) {
                      std::vector<std::uint8_t> bytes = Bytes(f.first);
                      // One changed byte inside the stamp is enough for the file to be rejected,
                      // although the rest is intact.
                      bytes[3] = 'X';
                      WriteBytes(f.folder / "bad.qv", bytes);
                      return f.folder / "bad.qv";
                    },
                    [](const fs::path&) { return kNotReadable; }},
        BadFileCase{"ShorterThanAStamp",
                    [](DocFixture& f) { return f.folder.Add("short.qv", "QV:Pre"); },
                    [](const fs::path&) { return kNotReadable; }},
        BadFileCase{"CutShort",
                    [](DocFixture& f) {
                      std::vector<std::uint8_t> bytes = Bytes(f.first);
                      // The stamp survives and the tail is lost, so the file is recognized first
                      // and then reported as damaged, not as unreadable.
                      bytes.resize(bytes.size() - 100);
                      WriteBytes(f.folder / "cut.qv", bytes);
                      return f.folder / "cut.qv";
                    },
                    [](const fs::path&) { return std::string(msg::kDatasetFileDamaged); }},
        BadFileCase{"Missing", [](DocFixture& f) { return f.folder / "none.qv"; },
                    [](const fs::path& p) { return "Data file " + p.string() + " not found"; }},
        BadFileCase{"Folder", [](DocFixture& f) { return f.folder.path(); },
                    [](const fs::path& p) { return "Data file " + p.string() + " not found"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The large-file question: asked only above 10,000,000 bytes; Yes posts Extract and
// loads nothing, No reads the file (here a file of no dataset, so its message shows).
struct LargeCase {
  const char* name;
  std::uintmax_t size;
  std::optional<bool> answer;  // nothing: no question expected
  // The expected return value of the open. It is true for a Yes, although no database is loaded.
  bool result;
  int extractPosts;
  std::vector<std::string> messages;
};

void PrintTo(const LargeCase& c, std::ostream* out) { *out << c.name; }

class OpenLargeFile : public ::testing::TestWithParam<LargeCase> {};

// An unasked question and an answer of No lead to the same read, so the number of questions is
// what separates them.
TEST_P(OpenLargeFile, AsksAboveTheLimitOnly) {
  const LargeCase& c = GetParam();
  DocFixture f;
  const fs::path path = f.folder.Add("large.qv", "not a dataset");
  // Stretches the short text to the exact size wanted; the added bytes are zeros, so the file
  // still holds no dataset.
  fs::resize_file(path, c.size);
  // Tests whether an answer is present, not what it is: AboveNo holds false, and that No must
  // still be queued.
  if (c.answer) f.prompter.answers.push_back(*c.answer);
  EXPECT_EQ(f.doc.OnOpenDocument(path), c.result);
  EXPECT_EQ(f.prompter.questions.size(), c.answer ? 1u : 0u);
  if (c.answer) {
    EXPECT_EQ(f.prompter.questions[0], kLargeQuestion);
  }
  EXPECT_EQ(f.views.extractPosts, c.extractPosts);
  EXPECT_EQ(f.prompter.messages, c.messages);
  // Holds for all three cases: Yes stops before reading, and the other two read a file that is no
  // dataset.
  EXPECT_EQ(f.doc.GetDatabase(), nullptr);
}

// The limit itself counts as small: 10,000,000 bytes raise no question, and one byte more does.
INSTANTIATE_TEST_SUITE_P(Sizes, OpenLargeFile,
                         ::testing::Values(LargeCase{"AtTheLimit", 10'000'000, std::nullopt, false, 0, {kNotReadable}},
                                           LargeCase{"AboveYes", 10'000'001, true, true, 1, {}},
                                           LargeCase{"AboveNo", 10'000'001, false, false, 0, {kNotReadable}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Complements the cases above, where No ends in an error because the file is no dataset. The
// values alone take 160,000 x 64 = 10,240,000 bytes, just over the limit.
TEST(Document, LargeDatasetAnsweredNoIsLoaded) {
  // A real dataset above the limit: 8 doubles a record, 160,000 records.
  test::ScratchFolder folder("qv-doc");
  auto db = std::make_unique<CEADDatabase>(64, "Large");
  for (const char* name : {"A", "B", "C", "D", "E", "F", "G", "H"}) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  db->AllocateRecords(db->SetNewVariableReserve(64), 160'000);
  // The last variable of the last record: finding 42 there after the load shows that the file was
  // read to its end.
  db->SetValue(159'999, 7, 42.0);
  const fs::path path = folder / "large.qv";
  ASSERT_TRUE(SaveDatasetFile(*db, path));
  // Guards the test's premise. If the file came out smaller, the question would not be asked and
  // the test would no longer cover the answer No.
  ASSERT_GT(fs::file_size(path), CQvDoc::kLargeFileBytes);
  test::ShellPrompter prompter;
  test::ShellChooser chooser;
  test::ScriptedViews views;
  // Built without the fixture and without a run activity, so this also shows that a document can
  // open a file when none was set.
  CQvDoc doc(prompter, chooser, views);
  prompter.answers = {false};
  ASSERT_TRUE(doc.OnOpenDocument(path));
  EXPECT_EQ(doc.GetDatabase()->GetRecordCount(), 160'000);
  EXPECT_EQ(doc.GetDatabase()->GetValue(159'999, 7), 42.0);
  EXPECT_EQ(views.extractPosts, 0);
}

// Every refusal of open and close: the message, a false result, and the open database,
// its runs and its file kept.
struct RefusalCase {
  const char* name;
  // Puts the one obstacle in place; it runs after the database is open and the runs are added.
  std::function<void(DocFixture&)> arrange;
  std::vector<std::string> messages;
  // Answers queued for the save question. They must all be used up by the end, which proves that
  // the question was asked.
  std::vector<SaveAnswer> saveAnswers;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// The fatal check leaves just this helper, not the calling test, so callers make it their last
// step. The first value is compared with a freshly made sample database, which tells first.qv from
// second.qv.
void ExpectUnchanged(DocFixture& f, const RefusalCase& c) {
  EXPECT_EQ(f.prompter.messages, c.messages);
  ASSERT_NE(f.doc.GetDatabase(), nullptr);
  EXPECT_EQ(f.doc.GetPathName(), f.first);
  EXPECT_EQ(f.FirstY(), test::MakeProcedureDatabase()->GetValue(0, test::kYVar));
  EXPECT_EQ(f.doc.GetPendingCount(), 1u);
  EXPECT_EQ(f.doc.GetCompletedCount(), 1u);
  EXPECT_TRUE(f.views.saveAnswers.empty());
}

// The case's own step comes last: a running model or an open data window set earlier would already
// refuse the open on the first line.
void Arrange(DocFixture& f, const RefusalCase& c) {
  ASSERT_TRUE(f.doc.OnOpenDocument(f.first));
  // One run is left pending and the next goes straight to the completed list, giving the counts of
  // 1 and 1 that ExpectUnchanged looks for.
  f.doc.ModelAdded(std::make_unique<test::ScriptedProcedure>(test::ScriptedProcedure::Script{}));
  f.doc.CompleteModel(std::make_unique<test::ScriptedProcedure>(test::ScriptedProcedure::Script{}));
  f.views.saveAnswers.assign(c.saveAnswers.begin(), c.saveAnswers.end());
  c.arrange(f);
}

TEST_P(Refusal, OpenOverTheDatabase) {
  DocFixture f;
  Arrange(f, GetParam());
  // The second file is valid, so a refusal can come only from the obstacle, not from the file.
  EXPECT_FALSE(f.doc.OnOpenDocument(f.second));
  ExpectUnchanged(f, GetParam());
}

TEST_P(Refusal, CloseDatabase) {
  DocFixture f;
  Arrange(f, GetParam());
  // The name is a C string, so it is turned into a std::string to compare characters instead of
  // pointers.
  if (std::string(GetParam().name) == "DataWindow") {
    // The data window stops an open, not a close.
    EXPECT_TRUE(f.doc.CloseDatabase());
    EXPECT_EQ(f.doc.GetDatabase(), nullptr);
    EXPECT_TRUE(f.prompter.messages.empty());
    return;
  }
  EXPECT_FALSE(f.doc.CloseDatabase());
  ExpectUnchanged(f, GetParam());
}

// For the open dialog the fixture's address merely serves as an identity to register. A cancelled
// save question shows no message, as the user made that choice.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        RefusalCase{"RunActive", [](DocFixture& f) { f.activity.active = true; }, {kCannotCloseRunning}, {}},
        RefusalCase{"DataWindow", [](DocFixture& f) { f.doc.SetDataWindowOpen(true); }, {kCannotCloseRunning}, {}},
        RefusalCase{"DialogOpen", [](DocFixture& f) { f.doc.AddOpenDialog(&f); }, {kCannotCloseDialogs}, {}},
        RefusalCase{"SaveQuestionCancelled", [](DocFixture& f) { f.doc.SetModifiedFlag(); }, {}, {SaveAnswer::kCancel}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Document, SaveAsCancelledKeepsTheDatabaseAndItsTitle) {
  DocFixture f;
  ASSERT_TRUE(f.doc.OnOpenDocument(f.first));
  // Without a file name, a save has to ask for one, which brings the chooser into play.
  f.doc.ResetTitle();
  f.doc.SetModifiedFlag();
  // The user agrees to save, but no file is queued in the chooser, so the file dialog counts as
  // cancelled. That must stop the close, or the changes would be lost.
  f.views.saveAnswers = {SaveAnswer::kSave};
  EXPECT_FALSE(f.doc.CloseDatabase());
  EXPECT_EQ(f.chooser.asked, 1);
  EXPECT_NE(f.doc.GetDatabase(), nullptr);
  EXPECT_EQ(f.views.saveQuestions, std::vector<std::string>{"Save changes to Untitled?"});
}

// Registrations are counted, not merged. After a, b, a and one removal of a, two remain; removing
// b leaves the second a, which still blocks the close. Removing that one frees the document.
TEST(Document, DialogsRegisterAndTheLastOneLeavingAllowsTheClose) {
  DocFixture f;
  ASSERT_TRUE(f.doc.OnOpenDocument(f.first));
  int a = 0, b = 0;
  f.doc.AddOpenDialog(&a);
  f.doc.AddOpenDialog(&b);
  f.doc.AddOpenDialog(&a);
  f.doc.RemoveOpenDialog(&a);
  EXPECT_EQ(f.doc.GetOpenDialogCount(), 2u);
  f.doc.RemoveOpenDialog(&b);
  EXPECT_FALSE(f.doc.CloseDatabase());
  f.doc.RemoveOpenDialog(&a);
  f.doc.RemoveOpenDialog(&a);  // not listed: nothing happens
  EXPECT_TRUE(f.doc.CloseDatabase());
  // One message for the single refused close; the successful one adds none.
  EXPECT_EQ(f.prompter.messages, std::vector<std::string>{kCannotCloseDialogs});
}

TEST(Document, CloseDeletesTheRunsAndTheDatabase) {
  DocFixture f;
  ASSERT_TRUE(f.doc.OnOpenDocument(f.first));
  // The procedures get a pointer to this counter and raise it when they are deleted, so it can be
  // read after the document has destroyed them.
  std::atomic<int> deletions{0};
  f.doc.ModelAdded(std::make_unique<test::ScriptedProcedure>(test::ScriptedProcedure::Script{}, &deletions));
  f.doc.CompleteModel(std::make_unique<test::ScriptedProcedure>(test::ScriptedProcedure::Script{}, &deletions));
  // Read after the runs were added, so that any increase comes from the close.
  const int updates = f.views.updates;
  ASSERT_TRUE(f.doc.CloseDatabase());
  EXPECT_EQ(deletions.load(), 2);
  EXPECT_EQ(f.doc.GetDatabase(), nullptr);
  EXPECT_EQ(f.doc.GetPendingCount(), 0u);
  EXPECT_EQ(f.doc.GetCompletedCount(), 0u);
  EXPECT_EQ(f.doc.GetTitle(), "Untitled");
  EXPECT_GT(f.views.updates, updates);
  EXPECT_TRUE(f.views.saveQuestions.empty());  // nothing changed: no question
}

TEST(Document, ChangedDatabaseIsSavedOrDiscardedAsAnswered) {
  for (SaveAnswer answer : {SaveAnswer::kSave, SaveAnswer::kDiscard}) {
    DocFixture f;
    ASSERT_TRUE(f.doc.OnOpenDocument(f.first));
    f.doc.GetDatabase()->SetValue(0, test::kYVar, -7.25);
    // The flag is what makes the close ask; the value was changed directly in the database, so the
    // test marks the document itself.
    f.doc.SetModifiedFlag();
    f.views.saveAnswers = {answer};
    ASSERT_TRUE(f.doc.CloseDatabase());
    EXPECT_EQ(f.views.saveQuestions, std::vector<std::string>{"Save changes to first.qv?"});
    EXPECT_FALSE(f.doc.IsModified());
    // Opening the file again reads what is on disk, which shows whether the answer led to a write.
    // The value -7.25 is exact in binary, so an equality check is fine.
    ASSERT_TRUE(f.doc.OnOpenDocument(f.first));
    if (answer == SaveAnswer::kSave) {
      EXPECT_EQ(f.FirstY(), -7.25);
    } else {
      EXPECT_NE(f.FirstY(), -7.25);
    }
  }
}

TEST(Document, SaveAsWritesTheChosenFileAndTakesItsName) {
  DocFixture f;
  EXPECT_FALSE(f.doc.OnFileSaveAs());  // no database: nothing to save
  // The missing database is noticed before the user is asked for a file name.
  EXPECT_EQ(f.chooser.asked, 0);
  ASSERT_TRUE(f.doc.OnOpenDocument(f.second));
  const fs::path copy = f.folder / "copy.qv";
  f.chooser.answers = {copy};
  ASSERT_TRUE(f.doc.OnFileSaveAs());
  EXPECT_EQ(f.doc.GetTitle(), "copy.qv");
  // Saving an unchanged database reproduces its source file byte for byte, so the whole files can
  // be compared.
  EXPECT_EQ(Bytes(copy), Bytes(f.second));
  // While a run is current nothing is written.
  f.activity.active = true;
  // Memory now differs from the file, so a save that went ahead in spite of the run would change
  // the bytes compared below.
  f.doc.GetDatabase()->SetValue(0, test::kYVar, 1.0);
  EXPECT_FALSE(f.doc.OnFileSave());
  EXPECT_EQ(Bytes(copy), Bytes(f.second));
}

TEST(Document, UnwritableSaveIsReported) {
  DocFixture f;
  ASSERT_TRUE(f.doc.OnOpenDocument(f.first));
  // The parent folder does not exist, and the save is expected to fail rather than create it.
  EXPECT_FALSE(f.doc.DoSave(f.folder / "no-such-folder" / "x.qv"));
  EXPECT_EQ(f.prompter.messages, std::vector<std::string>{"The QV file could not be written."});
  // A failed save must not take over the new name, or a later plain save would go to the wrong
  // place.
  EXPECT_EQ(f.doc.GetPathName(), f.first);
}

// The command-enabling table over the document's states.
enum State { kNoDatabase, kDatabase, kDatabaseRunning, kNoDatabaseDataWindow, kNoDatabaseRunning, kStateCount };

// Commands that are enabled under the same conditions share a row, so a new command usually needs
// just its id added to one.
struct EnablingRow {
  std::vector<int> ids;
  // One flag for each State, in the order of the enum; kStateCount must stay last because it gives
  // the size. A row with too few flags would be filled up with false without any error.
  std::array<bool, kStateCount> enabled;
};

TEST(Document, CommandEnablingTable) {
  // Read a row by state: no database, database, database with a run, data window without a
  // database, run without a database. The first row, with true in second place, is enabled only
  // for an open database while nothing runs.
  const std::vector<EnablingRow> table = {
      // Filter, Update Metadata, Close, Save, Save As, Edit Value Labels, Recode Test Items.
      {{32793, 32867, 57602, 57603, 57604, 32844, 20001}, {false, true, false, false, false}},
      // New Variable Reserve.
      {{32845}, {true, false, false, true, true}},
      // Open, text imports, SAS transport, General Import.
      {{57601, 32773, 32811, 32812, 32930}, {true, false, false, false, true}},
      // Extract, SPSS import.
      {{32868, 32907}, {true, false, false, true, false}},
      // Procedures, graphics, plug-in commands and the other database commands.
      {{32901, 32820, 32794, 32887, 32880, 32875, 32917, 32929, 1701, 2700, 32872, 32876, 32903, 32915, 32916,
        32932},
       {false, true, true, false, false}},
      // MML correlation and grouped MML correlations: parts of the composites, never offered alone.
      {{32815, 32910}, {false, false, false, false, false}},
  };
  for (int s = 0; s < kStateCount; ++s) {
    // A fresh fixture keeps the states apart, so no flag or database carries over.
    DocFixture f;
    if (s == kDatabase || s == kDatabaseRunning) {
      ASSERT_TRUE(f.doc.OnOpenDocument(f.first));
    }
    // Set after the open above, which an active run would refuse.
    f.activity.active = s == kDatabaseRunning || s == kNoDatabaseRunning;
    f.doc.SetDataWindowOpen(s == kNoDatabaseDataWindow);
    for (const EnablingRow& row : table) {
      for (int id : row.ids) {
        // The result has three outcomes: no value means the document does not handle the command,
        // while false means it handles the command but has it disabled now.
        const std::optional<bool> enabled = f.doc.IsCommandEnabled(id);
        ASSERT_TRUE(enabled.has_value()) << id;
        EXPECT_EQ(*enabled, row.enabled[static_cast<std::size_t>(s)]) << "command " << id << " state " << s;
      }
    }
    // Commands the document does not handle.
    for (int id : {1700, 2701, 57600, 32938}) {
      EXPECT_FALSE(f.doc.IsCommandEnabled(id).has_value()) << id;
    }
  }
}

TEST(Document, OpenErrorTexts) {
  struct Case {
    std::uint32_t code;
    const char* text;
  };
  // Two of the codes share the text about temporary files, and 0 gets the same general text as
  // 0xE0000004.
  for (const Case& c : {Case{0xE0000001u, "Not enough memory available. Unable to open file"},
                        Case{0xE0000002u, "Unable to write temporary files.  Probably insufficient disk space."},
                        Case{0xE0000003u, "Unable to write temporary files.  Probably insufficient disk space."},
                        Case{0xE0000004u, "Unidentified problem encountered"}, Case{0u, "Unidentified problem encountered"}}) {
    DocFixture f;
    f.doc.ShowOpenError(c.code);
    EXPECT_EQ(f.prompter.messages, std::vector<std::string>{c.text}) << std::hex << c.code;
  }
}

TEST(Document, AddedVariablesAndReserve) {
  DocFixture f;
  // The value a document starts with, before anything is set or opened.
  EXPECT_EQ(f.doc.GetNewVariableReserve(), 1000);
  f.doc.AddVariableHistory("LOG_Y", "Log of Y", 'D', "LN(Y)");
  f.doc.AddVariableHistory("HALF", "HALF", 'F', "X1/2");
  ASSERT_EQ(f.doc.GetAddedVariables().size(), 2u);
  EXPECT_EQ(f.doc.GetAddedVariables()[0].name, "LOG_Y");
  EXPECT_EQ(f.doc.GetAddedVariables()[0].source, "LN(Y)");
  EXPECT_EQ(f.doc.GetAddedVariables()[1].type, 'F');
  // Closing the database keeps the history.
  ASSERT_TRUE(f.doc.OnOpenDocument(f.first));
  ASSERT_TRUE(f.doc.CloseDatabase());
  EXPECT_EQ(f.doc.GetAddedVariables().size(), 2u);
  // The reserve goes to every database the document opens.
  f.doc.SetNewVariableReserve(2000);
  // The new reserve was set while no database was open, so it must be kept by the document and
  // applied on this open.
  ASSERT_TRUE(f.doc.OnOpenDocument(f.first));
  EXPECT_EQ(f.doc.GetDatabase()->GetNewVariableReserve(), 2000);
}

// The texts users see, byte for byte.
TEST(ShellMessages, TextsAreKeptByteForByte) {
  // Both sides are string views, so contents are compared, including trailing spaces and the
  // unfilled %s places. A deliberate change to a text has to be made here as well.
  const std::vector<std::pair<std::string_view, std::string_view>> texts = {
      {smsg::kCannotCloseWhileRunning, "Cannot close the file while a model is running"},
      {smsg::kCannotCloseWhileDialogsOpen, "Cannot close the file while dialog boxes are open.  \nPlease cancel them and try again"},
      {smsg::kLargeDataSet,
       "This is a large data set. It will run much faster if you extract only the variables you will be using.  Would "
       "you like to create an extract instead of reading the whole file?"},
      {smsg::kNotReadableQvFile, "Requested file is not a readable QV file.  Try importing your data."},
      {smsg::kDataFileNotFound, "Data file %s not found"},
      {smsg::kNotEnoughMemory, "Not enough memory available. Unable to open file"},
      {smsg::kUnableToWriteTempFiles, "Unable to write temporary files.  Probably insufficient disk space."},
      {smsg::kUnidentifiedProblem, "Unidentified problem encountered"},
      {smsg::kCannotRunPluginWhileRunning, "Cannot run a plug-in command while a model is running"},
      {smsg::kCannotExitWhileRunning, "Cannot exit while a model is running"},
      {smsg::kProgressBegin, "Begin..."},
      {smsg::kCancelAndAbandonRun, "Cancel and abandon run?"},
      {smsg::kCancelButton, "&Cancel"},
      {smsg::kUnableToWriteOutput, "Unable to write to specified output file"},
      {smsg::kBannerFormat, "QV Statistical Software %s."},
      {smsg::kBannerVersion, "Beta Version 0.06.04"},
      {smsg::kOutputPrecisionCaption, "Number of decimal places for estimates"},
      {smsg::kDecimalPlaces, "Decimal places"},
      {smsg::kUntitled, "Untitled"},
  };
  for (const auto& [constant, literal] : texts) EXPECT_EQ(constant, literal);
}

// Several of these texts end in a space, which counts in the comparison. Codes 1, 33 and -1 all
// give "Unknown Error.", so values beyond either end of the list still produce a text.
TEST(ShellMessages, ShellErrorTexts) {
  const std::vector<std::pair<int, std::string_view>> texts = {
      {0, "The operating system is out of memory or resources."},
      {1, "Unknown Error."},
      {2, "The specified file was not found. "},
      {3, "The specified path was not found. "},
      {5, "The operating system denied access to the specified file. "},
      {8, "There was not enough memory to complete the operation. "},
      {11, "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image). "},
      {26, "A sharing violation occurred"},
      {27, "The filename association is incomplete or invalid. "},
      {28, "The DDE transaction could not be completed because the request timed out. "},
      {29, "The DDE transaction failed. "},
      {30, "The DDE transaction could not be completed because other DDE transactions were being processed. "},
      {31, "There is no application associated with the given filename extension. "},
      {32, "The specified dynamic-link library was not found. "},
      {33, "Unknown Error."},
      {-1, "Unknown Error."},
  };
  // A non-fatal check that prints the code, so one run shows all the texts that differ.
  for (const auto& [code, text] : texts) EXPECT_EQ(smsg::ShellExecuteErrorText(code), text) << code;
}

}  // namespace
}  // namespace qv
