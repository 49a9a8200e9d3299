#include "ui/rules/data/DataWindowRules.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Record = BrowserItemRecord;

// The main window as the data-window commands see it: what the browser shows and which
// window is open, every call logged.
class ScriptedHost : public DataWindowHost {
 public:
  std::vector<std::string> log;
  CEADDatabase* browserShows = nullptr;
  bool browserEditing = true;
  DataSetExtractionRules* window = nullptr;
  DataWindowKind windowKind = DataWindowKind::kNone;
  // What the user does in the Export Data dialog; OK when it returns true.
  std::function<bool(ExportDataRules&)> exportDialog;

  void ShowSourceInBrowser(CEADDatabase& database) override {
    log.push_back("show source");
    browserShows = &database;
    browserEditing = false;
  }
  void ClearBrowser() override {
    log.push_back("clear browser");
    browserShows = nullptr;
    browserEditing = true;
  }
  void OpenSelectionWindow(DataSetExtractionRules& selection, DataWindowKind kind) override {
    log.push_back(kind == DataWindowKind::kExport ? "open export window" : "open extraction window");
    EXPECT_EQ(window, nullptr) << "a second data window";
    window = &selection;
    windowKind = kind;
  }
  void CloseSelectionWindow() override {
    log.push_back("close window");
    window = nullptr;
    windowKind = DataWindowKind::kNone;
  }
  bool RunExportDataDialog(ExportDataRules& rules) override {
    log.push_back("export dialog");
    return exportDialog ? exportDialog(rules) : false;
  }
};

// A small dataset with a design weight, each storage type, value labels and missing values.
std::unique_ptr<CEADDatabase> MakeSmallDataset() {
  const double m = DBL_MAX;
  auto db = test::MakeFixtureDatabase(
      "Small",
      {{"ID", "Student id", 'D'}, {"WT", "Weight", 'D'}, {"SCORE", "Test score", 'F'}, {"GRADE", "Grade", 'B', 0},
       {"NOTE", "", 'D'}},
      {{1, 12.5, 0.1, 4, m}, {2, 30.25, m, 5, -1e-300}, {3, 7.0, 1234.5678, m, 6.02214076e23}}, 64,
      {{"GRADES", {{4, "Fourth"}, {5, "Fifth"}}}});
  db->GetVariable(1)->SetDesignFlags(design_flags::kWeight);
  return db;
}

// Each chosen variable of the extract is the source's, field by field and record by record.
void ExpectSameVariable(CEADDatabase& source, int si, CEADDatabase& extract, int ei) {
  const CVariable& a = *source.GetVariable(si);
  const CVariable& b = *extract.GetVariable(ei);
  SCOPED_TRACE(a.GetName());
  EXPECT_EQ(b.GetName(), a.GetName());
  EXPECT_EQ(b.GetLabel(), a.GetLabel());
  EXPECT_EQ(b.GetType(), a.GetType());
  EXPECT_EQ(b.GetKind(), a.GetKind());
  EXPECT_EQ(b.GetDesignFlags(), a.GetDesignFlags());
  EXPECT_EQ(b.GetPrintFormat(), a.GetPrintFormat());
  const ValueLabelFormat* fa = source.GetVariableFormat(si);
  const ValueLabelFormat* fb = extract.GetVariableFormat(ei);
  ASSERT_EQ(fa == nullptr, fb == nullptr);
  if (fa != nullptr) {
    EXPECT_EQ(fb->GetName(), fa->GetName());
    EXPECT_EQ(fb->GetCount(), fa->GetCount());
    fa->ForEach([&](double value, const std::string& label) {
      const std::string* other = fb->Lookup(value);
      ASSERT_NE(other, nullptr);
      EXPECT_EQ(*other, label);
    });
  }
  ASSERT_EQ(extract.GetRecordCount(), source.GetRecordCount());
  for (std::int64_t r = 0; r < source.GetRecordCount(); ++r) {
    const double x = source.GetValue(r, si);
    const double y = extract.GetValue(r, ei);
    ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "record " << r;
  }
}

struct Window {
  test::ScratchFolder folder{"qv-data-window"};
  test::ShellPrompter prompter;
  test::ShellChooser chooser;
  test::ScriptedViews views;
  CQvDoc doc{prompter, chooser, views};
  ScriptedHost host;
  DataWindowRules rules{doc, prompter, chooser, host};
  fs::path small = folder / "small.qv";
  std::unique_ptr<CEADDatabase> smallDb = MakeSmallDataset();

  Window() { EXPECT_TRUE(SaveDatasetFile(*smallDb, small)); }

  // The document names the file with no database loaded, as a large file the user chose to
  // extract from leaves it.
  void NameFile(const fs::path& path) {
    prompter.answers = {true};
    const fs::path big = folder / "big.qv";
    fs::copy_file(path, big);
    fs::resize_file(big, CQvDoc::kLargeFileBytes + 1);
    ASSERT_TRUE(doc.OnOpenDocument(big));
    ASSERT_EQ(doc.GetPathName(), big);
    fs::remove(big);
    fs::copy_file(path, big);
  }
};

// Extract from the document's own file: its header is shown in the browser with edits off,
// the design variables are chosen, and "Create Extract" makes the chosen variables the
// document's database, changed and without a file, while the source file stays as it was.
TEST(DataWindow, ExtractFromTheDocumentsFile) {
  Window w;
  w.NameFile(w.small);
  const fs::path source = w.doc.GetPathName();
  const std::string before = test::ReadFileBytes(source);
  w.rules.OnExtract();
  EXPECT_EQ(w.chooser.asked, 0);
  ASSERT_EQ(w.rules.Kind(), DataWindowKind::kExtraction);
  EXPECT_TRUE(w.doc.IsDataWindowOpen());
  EXPECT_EQ(w.doc.GetTitle(), "Untitled");
  EXPECT_TRUE(w.doc.GetPathName().empty());
  EXPECT_EQ(w.doc.GetDatabase(), nullptr);
  ASSERT_NE(w.host.browserShows, nullptr);
  EXPECT_EQ(w.host.browserShows, w.rules.SourceDatabase());
  EXPECT_FALSE(w.host.browserEditing);
  EXPECT_EQ(w.host.browserShows->GetVariableCount(), 5);
  ASSERT_NE(w.host.window, nullptr);
  EXPECT_EQ(w.host.window->GetSelectedVariables(), std::vector<int>{1});

  w.host.window->ItemsDropped(std::vector<Record>{{Record::kUserVariable, 3, 0, "GRADE"},
                                                  {Record::kUserVariable, 4, 0, "NOTE"},
                                                  {Record::kUserVariable, 2, 0, "SCORE"}});
  w.rules.OnCreate();
  EXPECT_EQ(w.host.log, (std::vector<std::string>{"show source", "open extraction window", "close window",
                                                  "clear browser"}));
  EXPECT_EQ(w.rules.Kind(), DataWindowKind::kNone);
  EXPECT_FALSE(w.doc.IsDataWindowOpen());
  EXPECT_TRUE(w.prompter.messages.empty());
  CEADDatabase* extract = w.doc.GetDatabase();
  ASSERT_NE(extract, nullptr);
  EXPECT_TRUE(w.doc.IsModified());
  EXPECT_EQ(w.doc.GetTitle(), "Untitled");
  EXPECT_TRUE(w.doc.GetPathName().empty());
  ASSERT_EQ(extract->GetVariableCount(), 4);
  const int order[] = {1, 3, 4, 2};
  for (int k = 0; k < 4; ++k) ExpectSameVariable(*w.smallDb, order[k], *extract, k);
  EXPECT_EQ(test::ReadFileBytes(source), before);
}

// The example assessment: the design comes first, a dropped subtest brings its items and its
// test, and every value is the one the whole file holds.
TEST(DataWindow, ExtractOfASubtestCarriesItsItemsAndTest) {
  Window w;
  const fs::path example = w.folder / "assessment.qv";
  fs::copy_file(test::SourceDir() / "examples" / "assessment.qv", example);
  w.chooser.answers = {example};
  w.rules.OnExtract();
  ASSERT_NE(w.host.window, nullptr);
  CEADDatabase& header = *w.rules.SourceDatabase();
  std::vector<std::string> design;
  for (const int i : w.host.window->GetSelectedVariables()) design.push_back(header.GetVariableName(i));
  // The design variables in the order the file holds them.
  std::vector<std::string> inFileOrder;
  for (int i = 0; i < header.GetVariableCount(); ++i) {
    if (header.GetVariable(i)->GetDesignFlags() != 0) inFileOrder.push_back(header.GetVariableName(i));
  }
  EXPECT_EQ(design, inFileOrder);
  EXPECT_EQ(std::set<std::string>(design.begin(), design.end()), (std::set<std::string>{"WT", "STRATUM", "SCHOOL"}));
  const std::int64_t packed = header.LookupTestId("Literacy");
  ASSERT_GT(packed, 0);
  w.host.window->ItemDropped(Record{Record::kSubtest, static_cast<std::int32_t>(packed),
                                    static_cast<std::int32_t>(packed & 0x7FFF), "Literacy"});
  w.host.window->ItemDropped(Record{Record::kUserVariable, header.FindVariable("SES"), 0, "SES"});
  const std::vector<int> chosen = w.host.window->GetSelectedVariables();
  ASSERT_EQ(chosen.size(), 3u + 24u + 1u);
  // The header read from the file goes with the window: its names are taken first.
  std::vector<std::string> chosenNames;
  for (const int i : chosen) chosenNames.push_back(header.GetVariableName(i));
  w.rules.FinishExtract();
  ASSERT_NE(w.doc.GetDatabase(), nullptr);
  CEADDatabase& extract = *w.doc.GetDatabase();

  DatasetOpenResult whole = OpenDatasetFile(example, 0);
  ASSERT_NE(whole.database, nullptr);
  ASSERT_EQ(extract.GetVariableCount(), static_cast<int>(chosen.size()));
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    ExpectSameVariable(*whole.database, whole.database->FindVariable(chosenNames[k]), extract, static_cast<int>(k));
  }
  CSubtest* literacy = extract.FindSubtestByName("Literacy");
  ASSERT_NE(literacy, nullptr);
  EXPECT_EQ(literacy->GetItems().size(), 24u);
  EXPECT_NE(extract.FindTestByName("Reading"), nullptr);
}

// Cancelling, an empty selection and a file of another kind leave no database, no window
// and no flag, and the source file as it was.
struct EndCase {
  const char* name;
  std::string fileBytes;  // empty: the small dataset
  std::function<void(DataWindowRules&)> act;
  std::vector<std::string> messages;
  std::vector<std::string> hostLog;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ExtractEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(ExtractEnds, WithNothingTaken) {
  const EndCase& c = GetParam();
  Window w;
  fs::path path = w.small;
  if (!c.fileBytes.empty()) path = w.folder.Add("other.qv", c.fileBytes);
  const std::string before = test::ReadFileBytes(path);
  w.chooser.answers = {path};
  w.rules.OnExtract();
  if (c.act) c.act(w.rules);
  std::vector<std::string> messages = c.messages;
  for (std::string& m : messages) {
    if (const std::size_t at = m.find("%s"); at != std::string::npos) m.replace(at, 2, path.string());
  }
  EXPECT_EQ(w.prompter.messages, messages);
  EXPECT_EQ(w.host.log, c.hostLog);
  EXPECT_EQ(w.rules.Kind(), DataWindowKind::kNone);
  EXPECT_FALSE(w.doc.IsDataWindowOpen());
  EXPECT_EQ(w.doc.GetDatabase(), nullptr);
  EXPECT_FALSE(w.doc.IsModified());
  EXPECT_EQ(w.doc.GetTitle(), "Untitled");
  EXPECT_EQ(w.host.window, nullptr);
  EXPECT_EQ(w.host.browserShows, nullptr);
  EXPECT_TRUE(w.host.browserEditing);
  EXPECT_EQ(test::ReadFileBytes(path), before);
}

const std::vector<std::string> kOpenedAndClosed{"show source", "open extraction window", "close window",
                                                "clear browser"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractEnds,
    ::testing::Values(
        EndCase{"Cancelled", "", [](DataWindowRules& r) { r.OnCancel(); }, {}, kOpenedAndClosed},
        EndCase{"NothingChosen", "",
                [](DataWindowRules& r) { r.Selection()->Variables().DeleteSelected(std::vector<int>{0}); r.OnCreate(); },
                {},
                kOpenedAndClosed},
        EndCase{"FrameCloses", "", [](DataWindowRules& r) { r.OnFrameShutdown(); }, {},
                kOpenedAndClosed},
        EndCase{"NotADataset", "QV:SomethingElse-0.1 and more", {},
                {"Unable to open file: %s.  \nFound the file, but it is not a current-version QV file."}, {}},
        EndCase{"DamagedHeader", std::string("QV:PreBeta-0.02.2") + "\x05\x00", {},
                {"The QV file is damaged or incomplete and was not opened."}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataWindow, ExtractAskedForAFileCancelledDoesNothing) {
  Window w;
  w.rules.OnExtract();
  EXPECT_EQ(w.chooser.asked, 1);
  EXPECT_TRUE(w.host.log.empty());
  EXPECT_FALSE(w.doc.IsDataWindowOpen());
  EXPECT_TRUE(w.prompter.messages.empty());
}

TEST(DataWindow, ExtractOfAMissingFileSaysSo) {
  Window w;
  const fs::path missing = w.folder / "gone.qv";
  w.chooser.answers = {missing};
  w.rules.OnExtract();
  EXPECT_EQ(w.prompter.messages, std::vector<std::string>{"Data file " + missing.string() + " not found"});
  EXPECT_TRUE(w.host.log.empty());
  EXPECT_FALSE(w.doc.IsDataWindowOpen());
}

// Records that can no longer be read would stand as missing values: the extract is refused
// whole and the document keeps no database.
TEST(DataWindow, ExtractOfAFileCutShortIsRefused) {
  Window w;
  w.chooser.answers = {w.small};
  w.rules.OnExtract();
  ASSERT_NE(w.host.window, nullptr);
  fs::resize_file(w.small, fs::file_size(w.small) - 4);
  w.rules.OnCreate();
  ASSERT_EQ(w.prompter.messages.size(), 1u);
  EXPECT_EQ(w.prompter.messages[0].rfind("Extract Failed. Sorry for the uninformative message.\n", 0), 0u)
      << w.prompter.messages[0];
  EXPECT_EQ(w.doc.GetDatabase(), nullptr);
  EXPECT_FALSE(w.doc.IsDataWindowOpen());
  EXPECT_EQ(w.host.window, nullptr);
}

// With a data window open, a second Extract or Simple Export is refused and changes nothing.
TEST(DataWindow, OnlyOneDataWindowAtATime) {
  Window w;
  w.chooser.answers = {w.small};
  w.rules.OnExtract();
  DataSetExtractionRules* open = w.rules.Selection();
  ASSERT_NE(open, nullptr);
  const std::vector<std::string> log = w.host.log;
  w.rules.OnExtract();
  w.rules.OnSimpleExport();
  EXPECT_EQ(w.prompter.messages, (std::vector<std::string>{"An extract window is already open. Only one at a time, please",
                                                           "An extract window is already open. Only one at a time, please"}));
  EXPECT_EQ(w.rules.Selection(), open);
  EXPECT_EQ(w.host.log, log);
  EXPECT_EQ(w.chooser.asked, 1);
  // The document refuses to open a file meanwhile.
  EXPECT_FALSE(w.doc.OnOpenDocument(w.small));
  EXPECT_EQ(w.doc.GetDatabase(), nullptr);
}

// --- Simple Export ---------------------------------------------------------------------

// The fields of a comma-separated line, blanks around them dropped.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) {
    const std::size_t first = field.find_first_not_of(' ');
    const std::size_t last = field.find_last_not_of(' ');
    fields.push_back(first == std::string::npos ? std::string() : field.substr(first, last - first + 1));
  }
  return fields;
}

// The names a control file declares, in order: the SAS Input list, the SPSS /VARIABLES list,
// or the codebook's entries.
std::vector<std::string> DeclaredNames(const fs::path& control, int format) {
  std::ifstream in(control);
  std::vector<std::string> names;
  std::string line;
  bool inList = format == ExportDataRules::kPlainText;
  while (std::getline(in, line)) {
    if (format == ExportDataRules::kSas && line.rfind("Input", 0) == 0) { inList = true; continue; }
    if (format == ExportDataRules::kSpss && line.rfind("/VARIABLES=", 0) == 0) { inList = true; continue; }
    if (format != ExportDataRules::kPlainText && (line == ";" || line == ".")) inList = false;
    if (!inList || line.empty()) continue;
    if (format == ExportDataRules::kPlainText) {
      if (line[0] == '\t' || line.rfind("Data Written to:", 0) == 0) continue;
      names.push_back(line.substr(0, line.find(' ')));
    } else if (line[0] == '\t') {
      names.push_back(line.substr(1, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 1));
    }
  }
  return names;
}

// Reads the exported data back by the declared names and compares every value with the
// database's: a full stop is a missing value, a number reads back to the stored one exactly
// in its storage type.
void ExpectReadsBack(CEADDatabase& db, const fs::path& data, const fs::path& control, int format,
                     const std::vector<std::string>& expectedNames) {
  const std::vector<std::string> names = DeclaredNames(control, format);
  ASSERT_EQ(names, expectedNames);
  std::ifstream in(data);
  std::string line;
  std::int64_t r = 0;
  for (; std::getline(in, line); ++r) {
    const std::vector<std::string> fields = Fields(line);
    ASSERT_EQ(fields.size(), names.size()) << line;
    for (std::size_t k = 0; k < names.size(); ++k) {
      const int i = db.FindVariable(names[k]);
      ASSERT_GE(i, 0) << names[k];
      const double stored = db.GetValue(r, i);
      const std::string& text = fields[k];
      if (text == ".") {
        EXPECT_EQ(stored, DBL_MAX) << names[k] << " record " << r;
        continue;
      }
      double read = 0;
      if (db.GetVariable(i)->GetType() == 'F') {
        float f = 0;
        ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), f).ec, std::errc()) << text;
        read = f;
      } else {
        ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), read).ec, std::errc()) << text;
      }
      EXPECT_EQ(std::memcmp(&read, &stored, sizeof read), 0) << names[k] << " record " << r << ": " << text;
    }
  }
  EXPECT_EQ(r, db.GetRecordCount());
}

struct OpenDocument : Window {
  OpenDocument() { EXPECT_TRUE(doc.OnOpenDocument(small)); }
  // The user's Export Data dialog: the format, then the data file (its control file proposed).
  void ChooseFiles(int format, const fs::path& data) {
    host.exportDialog = [this, format, data](ExportDataRules& r) {
      r.SetFormat(format);
      chooser.answers.push_back(data);
      r.SelectDataFile();
      return r.Accept();
    };
  }
};

class SimpleExport : public ::testing::TestWithParam<int> {};

// An export of chosen variables, read back through its control statements, equals the
// dataset; the dataset itself is not touched.
TEST_P(SimpleExport, ReadsBackToTheDataset) {
  const int format = GetParam();
  OpenDocument w;
  CEADDatabase& db = *w.doc.GetDatabase();
  const std::vector<std::uint8_t> before = test::SavedBytes(db);
  const fs::path data = w.folder / "out.csv";
  const fs::path control = w.folder / ("out" + std::string(ExportDataRules::ExtensionOf(format)));
  w.ChooseFiles(format, data);
  w.rules.OnSimpleExport();
  ASSERT_EQ(w.rules.Kind(), DataWindowKind::kExport);
  EXPECT_TRUE(w.doc.IsDataWindowOpen());
  EXPECT_EQ(w.rules.ExportFormat(), format);
  EXPECT_EQ(w.rules.ExportControlPath(), control);
  ASSERT_NE(w.host.window, nullptr);
  EXPECT_EQ(w.host.window->GetSelectedVariables(), std::vector<int>{1});
  w.host.window->ItemsDropped(std::vector<Record>{{Record::kUserVariable, 4, 0, "NOTE"},
                                                  {Record::kUserVariable, 2, 0, "SCORE"},
                                                  {Record::kUserVariable, 3, 0, "GRADE"}});
  w.rules.OnCreate();
  EXPECT_EQ(w.prompter.messages,
            std::vector<std::string>{"Export Complete.\nData written to file " + data.string() +
                                     ".\nControl Statements written to " + control.string()});
  EXPECT_EQ(w.host.log, (std::vector<std::string>{"export dialog", "open export window", "close window"}));
  EXPECT_FALSE(w.doc.IsDataWindowOpen());
  EXPECT_EQ(w.doc.GetOpenDialogCount(), 0u);
  ExpectReadsBack(db, data, control, format, {"WT", "NOTE", "SCORE", "GRADE"});
  EXPECT_EQ(test::SavedBytes(db), before);
  EXPECT_FALSE(w.doc.IsModified());
  EXPECT_EQ(w.doc.GetPathName(), w.small);
}

INSTANTIATE_TEST_SUITE_P(Formats, SimpleExport,
                         ::testing::Values(ExportDataRules::kSas, ExportDataRules::kSpss, ExportDataRules::kPlainText));

// The example's items and plausible values read back too.
TEST(DataWindow, ExportOfTheExampleReadsBack) {
  Window w;
  const fs::path example = w.folder / "assessment.qv";
  fs::copy_file(test::SourceDir() / "examples" / "assessment.qv", example);
  ASSERT_TRUE(w.doc.OnOpenDocument(example));
  CEADDatabase& db = *w.doc.GetDatabase();
  w.host.exportDialog = [&w](ExportDataRules& r) {
    r.SetFormat(ExportDataRules::kSpss);
    w.chooser.answers.push_back(w.folder / "example.csv");
    r.SelectDataFile();
    return r.Accept();
  };
  w.rules.OnSimpleExport();
  ASSERT_NE(w.host.window, nullptr);
  std::vector<std::string> names;
  for (const int i : w.host.window->GetSelectedVariables()) names.push_back(db.GetVariableName(i));
  for (const char* name : {"PV1", "BOOKLET", "SES"}) {
    w.host.window->ItemDropped(Record{Record::kUserVariable, db.FindVariable(name), 0, name});
    names.emplace_back(name);
  }
  const std::int64_t packed = db.LookupTestId("Literacy");
  w.host.window->ItemDropped(Record{Record::kSubtest, static_cast<std::int32_t>(packed), 0, "Literacy"});
  for (const int item : db.FindSubtestByName("Literacy")->GetItems()) names.push_back(db.GetVariableName(item));
  w.rules.OnCreate();
  ASSERT_EQ(w.prompter.messages.size(), 1u);
  ExpectReadsBack(db, w.folder / "example.csv", w.folder / "example.sps", ExportDataRules::kSpss, names);
}

// A failed export names the reason and closes the window; nothing is written.
TEST(DataWindow, FailedExportSaysWhyAndWritesNothing) {
  OpenDocument w;
  const fs::path same = w.folder / "same.csv";
  w.host.exportDialog = [&w, same](ExportDataRules& r) {
    w.chooser.answers = {same, same};
    r.SelectDataFile();
    r.SelectControlFile();
    return r.Accept();
  };
  w.rules.OnSimpleExport();
  w.rules.OnCreate();
  EXPECT_EQ(w.prompter.messages,
            std::vector<std::string>{"Export Failed: Cannot export: the data file and the control file are both " +
                                     fs::absolute(same).string() + "."});
  EXPECT_FALSE(fs::exists(same));
  EXPECT_EQ(w.rules.Kind(), DataWindowKind::kNone);
  EXPECT_FALSE(w.doc.IsDataWindowOpen());
  EXPECT_EQ(w.doc.GetDatabase()->GetLastError(), "");
}

// Cancelling the Export Data dialog opens nothing; cancelling the window writes nothing. While
// the window is open the database cannot be closed under it.
TEST(DataWindow, CancelledExportWritesNothing) {
  OpenDocument w;
  w.rules.OnSimpleExport();
  EXPECT_EQ(w.host.log, std::vector<std::string>{"export dialog"});
  EXPECT_FALSE(w.doc.IsDataWindowOpen());

  w.ChooseFiles(ExportDataRules::kSas, w.folder / "out.csv");
  w.rules.OnSimpleExport();
  ASSERT_EQ(w.rules.Kind(), DataWindowKind::kExport);
  EXPECT_FALSE(w.doc.CloseDatabase());
  EXPECT_NE(w.doc.GetDatabase(), nullptr);
  w.prompter.messages.clear();
  w.rules.OnCancel();
  EXPECT_EQ(w.rules.Kind(), DataWindowKind::kNone);
  EXPECT_FALSE(w.doc.IsDataWindowOpen());
  EXPECT_EQ(w.doc.GetOpenDialogCount(), 0u);
  EXPECT_TRUE(w.prompter.messages.empty());
  EXPECT_FALSE(fs::exists(w.folder / "out.csv"));
  EXPECT_FALSE(fs::exists(w.folder / "out.sas"));
  EXPECT_TRUE(w.doc.CloseDatabase());
}

}  // namespace
}  // namespace qv
