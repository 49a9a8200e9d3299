/*
 * Exports small in-memory databases to a data file and, by kind, to SAS, SPSS or codebook control
 * text, then compares the written files byte for byte with literals or golden copies. A test
 * builds its database column by column, exports into the fixture's scratch folder and reads the
 * files back through shared helpers that split lines and fields. The later tests turn to refusals:
 * they clear the database's last error first, expect -1, and then check both the message and which
 * files exist. The database itself is not changed by an export, so one instance serves several
 * calls within a test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "data/database/EADDatabase.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/GoldenText.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The database reads a missing value back as this number whatever the variable's type. Only the
// positive extreme has that meaning: -DBL_MAX is an ordinary number and must survive an export.
constexpr double kMissing = DBL_MAX;

// One column of a test database. All columns given to MakeDatabase need as many values as the
// first one, because its length sets the number of records.
struct ExportVariable {
  std::string name;
  std::string label;
  char type;
  std::vector<double> values;  // kMissing: missing
  int format = -1;             // index into the database's formats
};

// A database of the given variables, with value-label formats of the given names that the
// variables' format indexes point into.
std::unique_ptr<CEADDatabase> MakeDatabase(
    const std::vector<ExportVariable>& variables,
    const std::vector<std::vector<std::pair<double, std::string>>>& formats = {},
    const std::vector<std::string>& formatNames = {}) {
  // The two lists run in parallel: formats[k] gets formatNames[k], and position k is what a
  // variable's format index refers to. A names list shorter than the formats would be read past
  // its end.
  std::vector<test::FixtureFormat> labelled;
  for (std::size_t k = 0; k < formats.size(); ++k) labelled.push_back({formatNames[k], formats[k]});
  std::vector<test::FixtureVariable> shapes;
  for (const ExportVariable& fv : variables) shapes.push_back({fv.name, fv.label, fv.type, fv.format});
  // The values are given by variable but the fixture takes them by record, so they are transposed
  // here. Without variables there are no records either.
  std::vector<std::vector<double>> rows(variables.empty() ? 0 : variables[0].values.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (const ExportVariable& fv : variables) rows[r].push_back(fv.values[r]);
  }
  // The 0 is the room kept for variables added later; an export adds none.
  return test::MakeFixtureDatabase("Export", shapes, rows, 0, labelled);
}

// A fresh folder for one test's files.
class ExportTest : public ::testing::Test {
 protected:
  // Declared before dir_ on purpose: members are initialised in declaration order, and dir_ takes
  // its value from this one.
  test::ScratchFolder scratch_{"qv-export-test"};
  fs::path dir_ = scratch_.path();
};

std::string Read(const fs::path& path) { return test::ReadFileBytes(path); }

// A final line feed does not produce an extra empty entry, while blank lines in between count:
// "a\n\nb\n" gives three. A carriage return would stay at the end of its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Compares a written file with its golden copy, the temporary folder replaced by "@DIR@";
// with QV_UPDATE_GOLDEN=1 set the golden copy is rewritten instead.
void ExpectGolden(const fs::path& written, const fs::path& folder, const std::string& golden) {
  std::string text = Read(written);
  const std::string dir = folder.string();
  // Each search resumes where the last replacement was made. This ends because "@DIR@" does not
  // itself contain the folder's path; an empty folder name would match for ever.
  for (std::size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) {
    text.replace(at, dir.size(), "@DIR@");
  }
  test::ExpectMatchesGolden(text, test::TestDataPath("export/" + golden));
}

// One database with every kind of variable, formats shared and not, labels with the
// characters that matter to SAS and SPSS, and missing values of each type.
std::unique_ptr<CEADDatabase> MakeGoldenDatabase() {
  // Q1 and Q2 share format 0, SCORE alone uses format 1, and ID and WT have none. ID also has an
  // empty label, and Q2's value 0 has no value label, so the golden files cover those cases too.
  return MakeDatabase(
      {
          {"ID", "", 'D', {123456789, 12345678901234567.0, 0.1, kMissing}},
          {"Q1", "Pupil's answer & \"comment\"", 'B', {1, 2, -5, kMissing}, 0},
          {"Q2", "Second answer", 'B', {8, 126, -127, 0}, 0},
          {"SCORE", "Scale score", 'F', {0.1, 250.5, kMissing, -3.25}, 1},
          {"WT", "Weight", 'D', {1.0 / 3.0, 5, 1e300, kMissing}},
      },
      {{{1, "Yes"}, {2, "No, it's \"never\" & always"}, {8, "Omitted"}},
       {{-99.5, "Not reached"}, {0.25, "Low"}}},
      {"ANSWER", "SCOREFMT"});
}

// The data file is written again by each export and compared with the same golden copy each time,
// which shows that the kind of control file has no influence on the data.
TEST_F(ExportTest, GoldenFilesOfEachKind) {
  auto db = MakeGoldenDatabase();
  const fs::path data = dir_ / "golden.csv";
  ASSERT_EQ(db->ExportWithControlStatements({}, data, dir_ / "golden.sas", CEADDatabase::kExportSas), 0);
  ExpectGolden(data, dir_, "golden.csv");
  ExpectGolden(dir_ / "golden.sas", dir_, "golden.sas");
  ASSERT_EQ(db->ExportWithControlStatements({}, data, dir_ / "golden.sps", CEADDatabase::kExportSpss), 0);
  ExpectGolden(data, dir_, "golden.csv");
  ExpectGolden(dir_ / "golden.sps", dir_, "golden.sps");
  ASSERT_EQ(db->ExportWithControlStatements({}, data, dir_ / "golden.txt", CEADDatabase::kExportCodebook),
            0);
  ExpectGolden(data, dir_, "golden.csv");
  ExpectGolden(dir_ / "golden.txt", dir_, "golden.txt");
}

TEST_F(ExportTest, DataFieldsKeepTheirFixedForms) {
  // A byte is right-aligned in 3, a missing byte " . ", a missing float or double the
  // 12-character field; ", " separates values and each record ends with a line feed.
  auto db = MakeDatabase({{"B", "", 'B', {-5, kMissing}}, {"D", "", 'D', {kMissing, 2.5}}});
  // Kind 0 asks for no control file, so the path "c" is only a filler argument.
  ASSERT_EQ(db->ExportWithControlStatements({}, dir_ / "d.csv", dir_ / "c", 0), 0);
  // In record 0, -5 fills three characters as " -5", then come the separator and the missing
  // double as six blanks, a point and five blanks. In record 1, 2.5 is padded with nine blanks to
  // reach twelve characters.
  EXPECT_EQ(Read(dir_ / "d.csv"), " -5,       .     \n . ,          2.5\n");
}

// Reads a data line's fields back: each field must parse completely after its blanks.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    // Splitting on comma plus blank takes the separator's own blank away with it; what is left
    // around a number is padding. " -5,          2.5" gives "-5" and "2.5".
    const std::size_t comma = line.find(", ", start);
    std::string field = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t first = field.find_first_not_of(' ');
    const std::size_t last = field.find_last_not_of(' ');
    // A field of blanks alone becomes an empty string, which then fails to parse instead of
    // passing as zero.
    out.push_back(first == std::string::npos ? "" : field.substr(first, last - first + 1));
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  return out;
}

template <class T>
bool ParseExactly(const std::string& text, T& value) {
  // from_chars ignores the locale and skips no leading blanks, so the text must be trimmed first.
  // Requiring the end pointer to reach the end rejects a number followed by other characters, and
  // an empty text is an error.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

TEST_F(ExportTest, NumbersReadBackToTheStoredValues) {
  // Besides the limits of the type, the list has values that need all 17 digits or lie beyond
  // 2^53, where 9007199254740993 is stored as 9007199254740992. The three lists must stay equally
  // long, as each index is one record.
  const std::vector<double> doubles = {123456789,  12345678901234567.0, 0.1,     1.0 / 3.0, -DBL_MAX,
                                       DBL_MIN,    4.9e-324,            1e300,   -0.0,      9007199254740993.0,
                                       kMissing,   5,                   -1e-7,   1e21};
  // FLT_MAX itself stands for a missing float, hence the largest number is taken slightly below
  // it. 16777217 is 2^24 + 1, which a float stores as 16777216.
  const std::vector<double> floats = {0.1,      16777217.0, FLT_MAX * 0.999, -FLT_MAX, FLT_MIN, 1e-45,
                                      kMissing, 3.25,       123456.789,      -0.5,     7,       1e10,
                                      2.0 / 3,  100};
  // -127 and 126 are the ends of what a byte variable can hold, since 127 is its missing code.
  const std::vector<double> bytes = {-127, -5, 0, 126, kMissing, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto db = MakeDatabase({{"D", "", 'D', doubles}, {"F", "", 'F', floats}, {"B", "", 'B', bytes}});
  ASSERT_EQ(db->ExportWithControlStatements({}, dir_ / "n.csv", dir_ / "n.sas", CEADDatabase::kExportSas), 0);
  const std::vector<std::string> lines = Lines(Read(dir_ / "n.csv"));
  // An assertion, not an expectation, because the loop below uses the line number to index the
  // three value lists.
  ASSERT_EQ(lines.size(), doubles.size());
  for (std::size_t r = 0; r < lines.size(); ++r) {
    SCOPED_TRACE("record " + std::to_string(r) + ": " + lines[r]);
    const std::vector<std::string> f = Fields(lines[r]);
    ASSERT_EQ(f.size(), 3u);
    const auto row = static_cast<std::int64_t>(r);
    if (doubles[r] == kMissing) {
      EXPECT_EQ(f[0], ".");
    } else {
      double d = 0;
      ASSERT_TRUE(ParseExactly(f[0], d));
      const double stored = db->GetValue(row, 0);
      // Comparing the bits rather than the numbers tells -0.0 from 0.0, which == would treat as
      // equal.
      EXPECT_EQ(std::memcmp(&d, &stored, sizeof d), 0) << f[0];
      // Whole numbers such as 5 must be written with a decimal point as well.
      EXPECT_NE(f[0].find('.'), std::string::npos) << "no decimal point";
    }
    if (floats[r] == kMissing) {
      EXPECT_EQ(f[1], ".");
    } else {
      // Parsed as a float, since the text needs only enough digits to identify the float. Read as
      // a double, "0.1" would differ from the stored 0.1f.
      float x = 0;
      ASSERT_TRUE(ParseExactly(f[1], x));
      // The expected value comes from the database and not from the list, because 0.1 and others
      // were already rounded to single precision when they were stored.
      const float stored = db->GetFloat(row, 1);
      EXPECT_EQ(std::memcmp(&x, &stored, sizeof x), 0) << f[1];
    }
    if (bytes[r] == kMissing) {
      EXPECT_EQ(f[2], ".");
    } else {
      // Reading an int to the end of the field also proves that a byte is written without a
      // decimal point.
      int b = 0;
      ASSERT_TRUE(ParseExactly(f[2], b));
      EXPECT_EQ(b, static_cast<int>(bytes[r]));
    }
  }
}

// The empty list and the full list 0 to 4 are exported under different file names, so the texts
// can be compared once the names have been made equal.
TEST_F(ExportTest, EmptyListExportsEveryVariableInIndexOrder) {
  auto db = MakeGoldenDatabase();
  const std::vector<int> all = {0, 1, 2, 3, 4};
  for (int kind : {CEADDatabase::kExportSas, CEADDatabase::kExportSpss, CEADDatabase::kExportCodebook}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(db->ExportWithControlStatements({}, dir_ / "a.csv", dir_ / "a.ctl", kind), 0);
    ASSERT_EQ(db->ExportWithControlStatements(all, dir_ / "b.csv", dir_ / "b.ctl", kind), 0);
    EXPECT_EQ(Read(dir_ / "a.csv"), Read(dir_ / "b.csv"));
    std::string a = Read(dir_ / "a.ctl");
    const std::string b = Read(dir_ / "b.ctl");
    // The control files differ only in the data file's name.
    for (std::size_t at = a.find("a.csv"); at != std::string::npos; at = a.find("a.csv", at)) a[at] = 'b';
    // The SAS member name is built from the file name without its extension, so the loop above,
    // looking for "a.csv", does not reach it. Offset 6 skips "INPUT." to land on the letter. The
    // other kinds have no such text and are left alone.
    std::size_t member = a.find("INPUT.a;");
    if (member != std::string::npos) a[member + 6] = 'b';
    EXPECT_EQ(a, b);
  }
}

// Index 4 is WT and index 1 is Q1, so the list reverses their database order. Both the data
// columns and the SPSS variable list have to follow it, or the syntax would read the wrong
// columns.
TEST_F(ExportTest, ListedVariablesComeInListOrder) {
  auto db = MakeGoldenDatabase();
  const std::vector<int> list = {4, 1};
  ASSERT_EQ(db->ExportWithControlStatements(list, dir_ / "l.csv", dir_ / "l.sps", CEADDatabase::kExportSpss), 0);
  const std::vector<std::string> lines = Lines(Read(dir_ / "l.csv"));
  ASSERT_EQ(lines.size(), 4u);
  // One third needs 18 characters. The 12-character field is a minimum width, so the number is
  // written in full and pushes the next field to the right.
  EXPECT_EQ(lines[0], "0.3333333333333333,   1");
  EXPECT_EQ(lines[3], "      .     ,  . ");
  const std::string sps = Read(dir_ / "l.sps");
  EXPECT_TRUE(Contains(sps, "/VARIABLES=\n\tWT F12.6\n\tQ1 F3.0\n.\n\n"));
  EXPECT_FALSE(Contains(sps, "SCORE"));
}

// A kind outside the three constants counts as success, not as an error: the data is exported and
// no control file is created.
TEST_F(ExportTest, OtherKindWritesOnlyTheDataFile) {
  auto db = MakeGoldenDatabase();
  for (int kind : {0, 4, -1}) {
    ASSERT_EQ(db->ExportWithControlStatements({}, dir_ / "o.csv", dir_ / "o.ctl", kind), 0);
    EXPECT_TRUE(fs::exists(dir_ / "o.csv"));
    EXPECT_FALSE(fs::exists(dir_ / "o.ctl"));
  }
}

// SAS defines a format once and refers to it by name, whereas the SPSS syntax repeats the labels
// for each variable. With ANSWER shared by Q1 and Q2, that makes one definition and two references
// in SAS.
TEST_F(ExportTest, SharedFormatGivesOneSasBlockAndOneSpssBlockPerVariable) {
  auto db = MakeGoldenDatabase();
  ASSERT_EQ(db->ExportWithControlStatements({}, dir_ / "s.csv", dir_ / "s.sas", CEADDatabase::kExportSas), 0);
  ASSERT_EQ(db->ExportSpssSyntax({}, dir_ / "s.csv", dir_ / "s.sps"), 0);
  const std::string sas = Read(dir_ / "s.sas");
  auto count = [](const std::string& text, std::string_view part) {
    int n = 0;
    // Resuming one character after the last match keeps the loop from finding the same place
    // again.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(sas, "Value ANSWER \n"), 1);
  EXPECT_EQ(count(sas, "Format = ANSWER. \n"), 2);
  const std::string sps = Read(dir_ / "s.sps");
  EXPECT_EQ(count(sps, "VALUE LABELS Q1 \n"), 1);
  EXPECT_EQ(count(sps, "VALUE LABELS Q2 \n"), 1);
  // The three blocks belong to Q1, Q2 and SCORE; variables without a format get none.
  EXPECT_EQ(count(sps, "VALUE LABELS"), 3);
}

// For SAS and SPSS both kinds of quote become ~ and the ampersand becomes +. The codebook changes
// only the double quote, as its text is not run as a program.
TEST_F(ExportTest, ValueLabelsAreCleanedPerKind) {
  auto db = MakeGoldenDatabase();
  ASSERT_EQ(db->ExportSasControl({}, dir_ / "x.csv", dir_ / "x.sas"), 0);
  ASSERT_EQ(db->ExportSpssSyntax({}, dir_ / "x.csv", dir_ / "x.sps"), 0);
  ASSERT_EQ(db->ExportCodebook({}, dir_ / "x.csv", dir_ / "x.txt"), 0);
  EXPECT_TRUE(Contains(Read(dir_ / "x.sas"), "         2.0 = 'No, it~s ~never~ + always' \n"));
  EXPECT_TRUE(Contains(Read(dir_ / "x.sps"), "\t         2.0  'No, it~s ~never~ + always' \n"));
  EXPECT_TRUE(Contains(Read(dir_ / "x.txt"), "\t         2.0  'No, it's ~never~ & always' \n"));
}

// True when every single-quoted string of every line closes on that line, reading two
// apostrophes inside a string as one: what keeps a label from running into a statement.
bool QuotesCloseOnEachLine(const std::string& text) {
  for (const std::string& line : Lines(text)) {
    bool inside = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\'') continue;
      // A doubled apostrophe is an escape only inside a string. Outside, the first of two opens a
      // string and the second closes it, so an empty string is counted correctly.
      if (inside && i + 1 < line.size() && line[i + 1] == '\'') {
        ++i;
      } else {
        inside = !inside;
      }
    }
    // The state starts afresh on each line, so a string that opens on one line and closes on the
    // next fails even though its quotes pair up over the whole text.
    if (inside) return false;
  }
  return true;
}

TEST_F(ExportTest, LabelsCannotInjectStatements) {
  // A label and the exact statement expected to carry it in each language; comparing whole
  // statements also pins the text that follows the closing quote.
  struct Case {
    std::string label;
    std::string sasAttrib;
    std::string spssLabel;
  };
  // An apostrophe in a label is doubled, so a label ending in *' closes with three of them: two
  // for the character and one for the string. Carriage returns and line feeds each become one
  // blank, which is why "\r\n" at the end leaves two.
  const std::vector<Case> cases = {
      {"a'; run; proc delete data=INPUT._all_; run; *'",
       "\tV Label = 'a''; run; proc delete data=INPUT._all_; run; *''' Format = F. \n",
       "VARIABLE LABELS V 'a''; run; proc delete data=INPUT._all_; run; *''' .\n "},
      {"first\n. DELETE VARIABLES ALL.\r\n",
       "\tV Label = 'first . DELETE VARIABLES ALL.  ' Format = F. \n",
       "VARIABLE LABELS V 'first . DELETE VARIABLES ALL.  ' .\n "},
      {"it's & \"ok\"", "\tV Label = 'it''s & \"ok\"' Format = F. \n", "VARIABLE LABELS V 'it''s & \"ok\"' .\n "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The same text, with a further apostrophe and line feed, also serves as a value label, so the
    // format block is put to the test together with the variable's label.
    auto db = MakeDatabase({{"V", c.label, 'D', {1}, 0}}, {{{1, c.label + "'\n"}}}, {"F"});
    ASSERT_EQ(db->ExportWithControlStatements({}, dir_ / "i.csv", dir_ / "i.sas", CEADDatabase::kExportSas), 0);
    ASSERT_EQ(db->ExportSpssSyntax({}, dir_ / "i.csv", dir_ / "i.sps"), 0);
    ASSERT_EQ(db->ExportCodebook({}, dir_ / "i.csv", dir_ / "i.txt"), 0);
    const std::string sas = Read(dir_ / "i.sas");
    const std::string sps = Read(dir_ / "i.sps");
    EXPECT_TRUE(Contains(sas, c.sasAttrib));
    EXPECT_TRUE(Contains(sps, c.spssLabel));
    EXPECT_TRUE(QuotesCloseOnEachLine(sas));
    EXPECT_TRUE(QuotesCloseOnEachLine(sps));
    // Every statement line the writer makes is still there, in its place.
    EXPECT_EQ(Lines(sas).size(), 19u);
    // A line break copied through from a label would raise these counts, and a statement swallowed
    // by an open string would lower them.
    EXPECT_EQ(Lines(sps).size(), 16u);
    EXPECT_EQ(Lines(Read(dir_ / "i.txt")).size(), 5u);
  }
}

// The apostrophe sits in a folder name, so it reaches the SAS library path, the SAS input file and
// the SPSS file name, and must be doubled in each of them.
TEST_F(ExportTest, QuotesInPathsAreDoubled) {
  const fs::path folder = dir_ / "it's";
  fs::create_directory(folder);
  auto db = MakeDatabase({{"V", "", 'D', {1}}});
  ASSERT_EQ(db->ExportWithControlStatements({}, folder / "d.csv", folder / "d.sas", CEADDatabase::kExportSas), 0);
  ASSERT_EQ(db->ExportSpssSyntax({}, folder / "d.csv", folder / "d.sps"), 0);
  const std::string quoted = dir_.string() + "/it''s/";
  EXPECT_TRUE(Contains(Read(folder / "d.sas"), "Libname INPUT '" + quoted + "';\n\n"));
  EXPECT_TRUE(Contains(Read(folder / "d.sas"), "Infile '" + quoted + "d.csv' recfm=v missover dsd; \n"));
  EXPECT_TRUE(Contains(Read(folder / "d.sps"), " /File='" + quoted + "d.csv'\n"));
}

TEST_F(ExportTest, RelativePathsAreWrittenAbsolute) {
  auto db = MakeDatabase({{"V", "", 'D', {1}}});
  // The current folder belongs to the whole process. It is put back before the result is asserted,
  // because a failing assertion leaves the test at once.
  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  const int result = db->ExportWithControlStatements({}, "rel.csv", "rel.txt", CEADDatabase::kExportCodebook);
  fs::current_path(old);
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(Contains(Read(dir_ / "rel.txt"), "Data Written to: " + (dir_ / "rel.csv").string() + " \n\n"));
}

TEST_F(ExportTest, NamesSasOrSpssWouldRejectAreAltered) {
  // Accepted names stay; the others become a letter followed by letters, digits and
  // underscores, at most 32 characters, no SPSS keyword, distinct ignoring case.
  struct Case {
    std::string name;
    std::string portable;
  };
  // "~1Pnt0" first becomes "_1Pnt0" and then gets a V in front, as a name must start with a
  // letter. "score" matches SCORE when case is ignored and receives _1. The 40 X are cut to 32,
  // and the empty name becomes V alone.
  const std::vector<Case> cases = {
      {"SCORE", "SCORE"},
      {"~1Pnt0", "V_1Pnt0"},
      {"A.B", "A_B_1"},  // "A_B" below is accepted and keeps its name
      {"BY", "BY_"},
      {"_N_", "V_N_"},
      {"9LIVES", "V9LIVES"},
      {"A_B", "A_B"},
      {"score", "score_1"},
      {std::string(40, 'X'), std::string(32, 'X')},
      {"", "V"},
  };
  // All names go into one database because whether a name needs a suffix depends on the other
  // names exported with it.
  std::vector<ExportVariable> variables;
  for (const Case& c : cases) variables.push_back({c.name, "L", 'D', {1}});
  auto db = MakeDatabase(variables);
  ASSERT_EQ(db->ExportSpssSyntax({}, dir_ / "n.csv", dir_ / "n.sps"), 0);
  ASSERT_EQ(db->ExportSasControl({}, dir_ / "n.csv", dir_ / "n.sas"), 0);
  ASSERT_EQ(db->ExportCodebook({}, dir_ / "n.csv", dir_ / "n.txt"), 0);
  const std::string sps = Read(dir_ / "n.sps");
  const std::string sas = Read(dir_ / "n.sas");
  const std::string book = Read(dir_ / "n.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Contains(sps, "\t" + c.portable + " F12.6\n"));
    EXPECT_TRUE(Contains(sps, "VARIABLE LABELS " + c.portable + " 'L' .\n "));
    EXPECT_TRUE(Contains(sas, "\t" + c.portable + "\n"));
    EXPECT_TRUE(Contains(sas, "\t" + c.portable + " Label = 'L' \n"));
  }
  // The codebook is read by people and keeps the database's names.
  EXPECT_TRUE(Contains(book, "~1Pnt0       \"L\"\n"));
  // The codebook pads a name to 13 characters before the label: "A.B" is followed by ten blanks,
  // "~1Pnt0" by seven.
  EXPECT_TRUE(Contains(book, "A.B          \"L\"\n"));
}

TEST_F(ExportTest, SasFormatAndMemberNamesAreMadeValid) {
  // The blank in "age group" is dropped, and "2ND" gets an F because a SAS format name cannot
  // begin with a digit. It cannot end with one either, so CODE1 gains an underscore, and the
  // second "age group" first becomes agegroup_1 and then agegroup_1_.
  auto db = MakeDatabase({{"A", "", 'B', {1}, 0}, {"B", "", 'B', {1}, 1}, {"C", "", 'B', {1}, 2},
                          {"D", "", 'B', {1}, 3}},
                         {{{1, "a"}}, {{1, "b"}}, {{1, "c"}}, {{1, "d"}}},
                         {"age group", "2ND", "CODE1", "age group"});
  ASSERT_EQ(db->ExportSasControl({}, dir_ / "my-data.v2.csv", dir_ / "f.sas"), 0);
  const std::string sas = Read(dir_ / "f.sas");
  EXPECT_TRUE(Contains(sas, "Value agegroup \n         1.0 = 'a' \n;\n\n"));
  EXPECT_TRUE(Contains(sas, "Value F2ND \n         1.0 = 'b' \n;\n\n"));
  EXPECT_TRUE(Contains(sas, "Value CODE1_ \n         1.0 = 'c' \n;\n\n"));
  // A second format of the same name keeps its own labels under a name of its own.
  EXPECT_TRUE(Contains(sas, "Value agegroup_1_ \n         1.0 = 'd' \n;\n\n"));
  // The variable has no label, so its own name stands in as the label.
  EXPECT_TRUE(Contains(sas, "\tA Label = 'A' Format = agegroup. \n"));
  EXPECT_TRUE(Contains(sas, "\tD Label = 'D' Format = agegroup_1_. \n"));
  // Only the last extension is removed from "my-data.v2.csv"; the hyphen and the remaining point
  // turn into underscores.
  EXPECT_TRUE(Contains(sas, "Data INPUT.my_data_v2;\n\n"));
}

TEST_F(ExportTest, FailuresAreReported) {
  auto db = MakeGoldenDatabase();
  const fs::path missingFolder = dir_ / "no" / "such";
  struct Case {
    std::string what;
    fs::path data;
    fs::path control;
    std::string message;
    bool dataWritten;
  };
  // The data file is written before the control file is opened. A bad data path therefore leaves
  // neither file, while a bad control path leaves the finished data file behind.
  const std::vector<Case> cases = {
      {"data file in a missing folder", missingFolder / "d.csv", dir_ / "c.sas",
       "Cannot open the file " + (missingFolder / "d.csv").string() + " for writing.", false},
      {"control file in a missing folder", dir_ / "d.csv", missingFolder / "c.sas",
       "Cannot open the file " + (missingFolder / "c.sas").string() + " for writing.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int kind : {CEADDatabase::kExportSas, CEADDatabase::kExportSpss, CEADDatabase::kExportCodebook}) {
      // Removed before each call, so that its existence afterwards tells what this call did and
      // not an earlier one.
      fs::remove(dir_ / "d.csv");
      db->ClearLastError();
      EXPECT_EQ(db->ExportWithControlStatements({}, c.data, c.control, kind), -1);
      EXPECT_EQ(db->GetLastError(), c.message);
      EXPECT_EQ(fs::exists(dir_ / "d.csv"), c.dataWritten);
      EXPECT_FALSE(fs::exists(dir_ / "c.sas"));
    }
  }
}

// On Linux /dev/full can be opened but refuses what is written to it. With output this small the
// error may show only when the buffer is flushed, so the export has to check the stream at the end
// and not just after opening it.
TEST_F(ExportTest, FullDeviceIsReportedAsAWriteFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto db = MakeGoldenDatabase();
  db->ClearLastError();
  EXPECT_EQ(db->ExportWithControlStatements({}, "/dev/full", dir_ / "c.sas", CEADDatabase::kExportSas), -1);
  EXPECT_EQ(db->GetLastError(), "Writing the file /dev/full failed; the file is incomplete.");
  // A failed data file ends the export before the control file is begun.
  EXPECT_FALSE(fs::exists(dir_ / "c.sas"));
  for (int kind : {CEADDatabase::kExportSas, CEADDatabase::kExportSpss, CEADDatabase::kExportCodebook}) {
    db->ClearLastError();
    EXPECT_EQ(db->ExportWithControlStatements({}, dir_ / "d.csv", "/dev/full", kind), -1);
    EXPECT_EQ(db->GetLastError(), "Writing the file /dev/full failed; the file is incomplete.");
  }
}

TEST_F(ExportTest, IndexThatIsNoVariableIsRefusedBeforeAnyFile) {
  auto db = MakeGoldenDatabase();
  // The golden database has five variables, so 5 is the first index past the end.
  for (int bad : {5, -1, 1000}) {
    SCOPED_TRACE(bad);
    // The valid index 0 comes first, so the whole list has to be checked before any output file is
    // opened.
    const std::vector<int> list = {0, bad};
    db->ClearLastError();
    EXPECT_EQ(db->ExportWithControlStatements(list, dir_ / "d.csv", dir_ / "c", CEADDatabase::kExportSas), -1);
    EXPECT_EQ(db->GetLastError(), "Cannot export: " + std::to_string(bad) + " is not the index of a variable.");
    EXPECT_FALSE(fs::exists(dir_ / "d.csv"));
    EXPECT_FALSE(fs::exists(dir_ / "c"));
    EXPECT_EQ(db->ExportSpssSyntax(list, dir_ / "d.csv", dir_ / "c"), -1);
    EXPECT_EQ(db->ExportCodebook(list, dir_ / "d.csv", dir_ / "c"), -1);
    EXPECT_FALSE(fs::exists(dir_ / "c"));
  }
}

TEST_F(ExportTest, ControlFileNeverOverwritesTheDataFile) {
  auto db = MakeGoldenDatabase();
  const fs::path data = dir_ / "same.csv";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // link is made.
  std::ofstream(data) << "earlier export\n";
  // A hard link has another name but is the same file. Comparing path texts, even tidied ones,
  // would miss it.
  fs::create_hard_link(data, dir_ / "link.csv");
  const std::vector<fs::path> controls = {data, dir_ / "sub" / ".." / "same.csv", dir_ / "link.csv"};
  // The folder has to exist for the system to resolve "sub/../same.csv" to the data file.
  fs::create_directory(dir_ / "sub");
  for (const fs::path& control : controls) {
    SCOPED_TRACE(control.string());
    for (int kind : {CEADDatabase::kExportSas, CEADDatabase::kExportSpss, CEADDatabase::kExportCodebook}) {
      db->ClearLastError();
      EXPECT_EQ(db->ExportWithControlStatements({}, data, control, kind), -1);
      EXPECT_EQ(db->GetLastError(),
                "Cannot export: the data file and the control file are both " + data.string() + ".");
      // The earlier content is still there, so the conflict is found before the data file is
      // opened for writing, which would have emptied it.
      EXPECT_EQ(Read(data), "earlier export\n");
    }
    // The writers of control statements called on their own refuse it just the same.
    using Writer = int (CEADDatabase::*)(std::span<const int>, const fs::path&, const fs::path&);
    for (Writer writer : {&CEADDatabase::ExportSasControl, &CEADDatabase::ExportSpssSyntax,
                          &CEADDatabase::ExportCodebook}) {
      db->ClearLastError();
      EXPECT_EQ((*db.*writer)({}, data, control), -1);
      EXPECT_EQ(db->GetLastError(),
                "Cannot export: the data file and the control file are both " + data.string() + ".");
      EXPECT_EQ(Read(data), "earlier export\n");
    }
  }
  // Without a control file the same path is no conflict.
  EXPECT_EQ(db->ExportWithControlStatements({}, data, data, 0), 0);
  // The export really took place and replaced the earlier text. The golden data file holds no
  // folder name, so it can be compared directly.
  EXPECT_EQ(Read(data), Read(test::TestDataPath("export/golden.csv")));
}

TEST_F(ExportTest, DatabaseWithoutRecordsWritesAnEmptyDataFile) {
  // A variable with an empty value list gives a database of one variable and no records. Its
  // export succeeds with an empty data file, while the codebook still describes the variable.
  auto db = MakeDatabase({{"V", "Label", 'D', {}}});
  ASSERT_EQ(db->ExportWithControlStatements({}, dir_ / "e.csv", dir_ / "e.txt", CEADDatabase::kExportCodebook), 0);
  EXPECT_EQ(Read(dir_ / "e.csv"), "");
  EXPECT_EQ(Read(dir_ / "e.txt"), "Data Written to: " + (dir_ / "e.csv").string() + " \n\nV            \"Label\"\n\n");
}

}  // namespace
}  // namespace qv
