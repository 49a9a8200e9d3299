#include "data/store/SpssSavReader.h"

#include <gtest/gtest.h>
#include <readstat.h>
#include <unistd.h>

#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "data/store/Dataset.h"
#include "data/formats/SpssIo.h"
#include "data/store/ValueLabelFormat.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

// The fixtures are written by ReadStat's own SAV writer, independent of our reader.
struct SavVariable {
  std::string name;
  std::string label;
  // Numeric cells (nullopt = system-missing); a string variable has text cells instead.
  std::vector<std::optional<double>> numbers;
  std::vector<std::string> texts;
  bool isString = false;
  std::vector<std::pair<double, std::string>> valueLabels;
  std::vector<double> missingValues;
  std::optional<std::pair<double, double>> missingRange;
};

ssize_t WriteBytes(const void* data, size_t length, void* ctx) {
  return static_cast<ssize_t>(std::fwrite(data, 1, length, static_cast<std::FILE*>(ctx)));
}

void WriteSav(const std::filesystem::path& path, const std::vector<SavVariable>& variables, long rows,
              readstat_compress_t compression = READSTAT_COMPRESS_NONE) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  readstat_writer_t* writer = readstat_writer_init();
  readstat_set_data_writer(writer, WriteBytes);
  readstat_writer_set_compression(writer, compression);
  std::vector<readstat_variable_t*> handles;
  for (const SavVariable& v : variables) {
    std::size_t width = 0;
    if (v.isString) {
      for (const auto& t : v.texts) width = std::max(width, t.size());
    }
    readstat_variable_t* h = readstat_add_variable(
        writer, v.name.c_str(), v.isString ? READSTAT_TYPE_STRING : READSTAT_TYPE_DOUBLE, v.isString ? width : 0);
    if (!v.label.empty()) readstat_variable_set_label(h, v.label.c_str());
    if (!v.valueLabels.empty()) {
      readstat_label_set_t* set = readstat_add_label_set(writer, READSTAT_TYPE_DOUBLE, ("l" + v.name).c_str());
      for (const auto& [value, text] : v.valueLabels) readstat_label_double_value(set, value, text.c_str());
      readstat_variable_set_label_set(h, set);
    }
    if (v.missingRange) readstat_variable_add_missing_double_range(h, v.missingRange->first, v.missingRange->second);
    for (double m : v.missingValues) readstat_variable_add_missing_double_value(h, m);
    handles.push_back(h);
  }
  ASSERT_EQ(readstat_begin_writing_sav(writer, out, rows), READSTAT_OK);
  for (long r = 0; r < rows; ++r) {
    ASSERT_EQ(readstat_begin_row(writer), READSTAT_OK);
    for (std::size_t k = 0; k < variables.size(); ++k) {
      const SavVariable& v = variables[k];
      if (v.isString) {
        readstat_insert_string_value(writer, handles[k], v.texts[static_cast<std::size_t>(r)].c_str());
      } else if (const auto& cell = v.numbers[static_cast<std::size_t>(r)]) {
        readstat_insert_double_value(writer, handles[k], *cell);
      } else {
        readstat_insert_missing_value(writer, handles[k]);
      }
    }
    ASSERT_EQ(readstat_end_row(writer), READSTAT_OK);
  }
  ASSERT_EQ(readstat_end_writing(writer), READSTAT_OK);
  readstat_writer_free(writer);
  std::fclose(out);
}

class TempPath {
 public:
  explicit TempPath(const std::string& name)
      : path_(std::filesystem::path(::testing::TempDir()) / (std::to_string(::getpid()) + "-" + name)) {}
  ~TempPath() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

SavVariable Numeric(std::string name, std::vector<std::optional<double>> cells) {
  SavVariable v;
  v.name = std::move(name);
  v.numbers = std::move(cells);
  return v;
}

// Writes the fixture and imports it; the read result must be 0.
void Import(const std::filesystem::path& path, CDataset& dataset) {
  SpssSavReader reader;
  ASSERT_EQ(reader.Open(path.string(), 0), 0);
  ASSERT_TRUE(reader.IsOpen());
  ASSERT_EQ(reader.Read(dataset), 0);
}

constexpr std::optional<double> kSysmis = std::nullopt;

// Each column holds values that decide one storage type; every value must come back
// exactly as written (missing as DBL_MAX).
TEST(SpssSavReaderTest, ChoosesTheSmallestTypeThatKeepsEveryValue) {
  struct Case {
    const char* name;
    std::vector<std::optional<double>> cells;
    char type;
  };
  const std::vector<Case> cases = {
      {"small", {0, 1, 2, kSysmis}, 'B'},
      {"bounds", {-127, 126, 0, 5}, 'B'},
      {"half", {0, 1, 2.5, kSysmis}, 'F'},
      {"neghalf", {-0.5, 1, 2, 0}, 'F'},
      {"b127", {127, 0, 1, 2}, 'F'},
      {"b128", {-128, 0, 1, 2}, 'F'},
      {"pow24", {16777216, 3, 1, 0}, 'F'},
      {"pow24p1", {16777217, 3, 1, 0}, 'D'},
      // Columns whose compact form widens part way, with a missing value before it.
      {"widenf", {kSysmis, 3, 0.25, kSysmis}, 'F'},
      {"widend", {1, kSysmis, 2.5, 0.1}, 'D'},
      {"ident", {123456789, 1, 2, 3}, 'D'},
      {"tenth", {0.1, 1, 2, 3}, 'D'},
      {"huge", {1, 1e300, 2, kSysmis}, 'D'},
      {"fltmax", {static_cast<double>(FLT_MAX), 0, 0, 0}, 'D'},
      {"allmiss", {kSysmis, kSysmis, kSysmis, kSysmis}, 'B'},
  };
  for (auto compression : {READSTAT_COMPRESS_NONE, READSTAT_COMPRESS_ROWS, READSTAT_COMPRESS_BINARY}) {
    SCOPED_TRACE(static_cast<int>(compression));
    std::vector<SavVariable> variables;
    for (const Case& c : cases) variables.push_back(Numeric(c.name, c.cells));
    TempPath file("types.sav");
    WriteSav(file.path(), variables, 4, compression);
    CDataset dataset;
    Import(file.path(), dataset);
    ASSERT_EQ(dataset.GetVariableCount(), static_cast<int>(cases.size()));
    ASSERT_EQ(dataset.GetRecordCount(), 4);
    for (int i = 0; i < dataset.GetVariableCount(); ++i) {
      const Case& c = cases[static_cast<std::size_t>(i)];
      SCOPED_TRACE(c.name);
      const CVariable* v = dataset.GetVariable(i);
      std::string upper = c.name;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(v->GetName(), upper);
      EXPECT_EQ(v->GetType(), c.type);
      EXPECT_EQ(v->GetStartColumn(), i);
      for (int r = 0; r < 4; ++r) {
        const auto& cell = c.cells[static_cast<std::size_t>(r)];
        EXPECT_EQ(dataset.GetValue(r, i), cell ? *cell : DBL_MAX) << "record " << r;
      }
    }
  }
}

TEST(SpssSavReaderTest, ReadsLabelsAndValueLabels) {
  SavVariable sex = Numeric("sex", {1, 2, 1});
  sex.label = "Sex of student";
  sex.valueLabels = {{1, "Girl"}, {2, "Boy"}};
  SavVariable score = Numeric("score", {10.5, 20.25, kSysmis});
  score.label = "Score";
  TempPath file("labels.sav");
  WriteSav(file.path(), {sex, score}, 3);
  CDataset dataset;
  Import(file.path(), dataset);
  ASSERT_EQ(dataset.GetVariableCount(), 2);
  EXPECT_EQ(dataset.GetVariable(0)->GetLabel(), "Sex of student");
  EXPECT_EQ(dataset.GetVariable(1)->GetLabel(), "Score");
  const ValueLabelFormat* format = dataset.GetVariableFormat(0);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->GetName(), "SEXFmt");
  EXPECT_EQ(format->GetCount(), 2u);
  ASSERT_NE(format->Lookup(1), nullptr);
  EXPECT_EQ(*format->Lookup(1), "Girl");
  ASSERT_NE(format->Lookup(2), nullptr);
  EXPECT_EQ(*format->Lookup(2), "Boy");
  // No value labels in the file: no format.
  EXPECT_EQ(dataset.GetVariableFormat(1), nullptr);
  EXPECT_EQ(dataset.GetValue(1, 1), 20.25);
}

TEST(SpssSavReaderTest, StoresUserMissingValuesAsMissing) {
  // Each row: the values written, the specification, and which values must be missing.
  SavVariable one = Numeric("one", {9, 8, 10, 9});
  one.missingValues = {9};
  SavVariable three = Numeric("three", {7, 8, 9, 6});
  three.missingValues = {7, 8, 9};
  SavVariable range = Numeric("range", {95, 89, 100, 90});
  range.missingRange = std::make_pair(90.0, 99.0);
  SavVariable both = Numeric("both", {95, 89, -1, 100});
  both.missingRange = std::make_pair(90.0, 99.0);
  both.missingValues = {-1};
  const std::vector<std::vector<bool>> missing = {
      {true, false, false, true},
      {true, true, true, false},
      {true, false, false, true},
      {true, false, true, false},
  };
  const std::vector<SavVariable> variables = {one, three, range, both};
  TempPath file("missing.sav");
  WriteSav(file.path(), variables, 4, READSTAT_COMPRESS_ROWS);
  CDataset dataset;
  Import(file.path(), dataset);
  ASSERT_EQ(dataset.GetVariableCount(), 4);
  for (int i = 0; i < 4; ++i) {
    for (int r = 0; r < 4; ++r) {
      const double written = *variables[static_cast<std::size_t>(i)].numbers[static_cast<std::size_t>(r)];
      const double expected = missing[static_cast<std::size_t>(i)][static_cast<std::size_t>(r)] ? DBL_MAX : written;
      EXPECT_EQ(dataset.GetValue(r, i), expected) << variables[static_cast<std::size_t>(i)].name << " record " << r;
    }
  }
}

TEST(SpssSavReaderTest, LeavesOutStringVariables) {
  SavVariable a = Numeric("a", {1, 2});
  SavVariable s;
  s.name = "name";
  s.isString = true;
  s.texts = {"Ann", "Bob"};
  SavVariable c = Numeric("c", {3.5, 4.5});
  TempPath file("strings.sav");
  WriteSav(file.path(), {a, s, c}, 2);
  CDataset dataset;
  Import(file.path(), dataset);
  ASSERT_EQ(dataset.GetVariableCount(), 2);
  EXPECT_EQ(dataset.GetVariable(0)->GetName(), "A");
  EXPECT_EQ(dataset.GetVariable(0)->GetStartColumn(), 0);
  EXPECT_EQ(dataset.GetVariable(1)->GetName(), "C");
  EXPECT_EQ(dataset.GetVariable(1)->GetStartColumn(), 2);
  EXPECT_EQ(dataset.GetValue(1, 1), 4.5);
  EXPECT_EQ(dataset.GetValue(0, 0), 1);
}

TEST(SpssSavReaderTest, NamesDifferingInCaseKeepTheirOwnValuesAndMissingValues) {
  SavVariable lower = Numeric("age", {5, 6, 7});
  lower.missingValues = {5};
  SavVariable upper = Numeric("AGE", {5, 6, 7});
  upper.missingValues = {7};
  TempPath file("case.sav");
  WriteSav(file.path(), {lower, upper}, 3);
  CDataset dataset;
  Import(file.path(), dataset);
  ASSERT_EQ(dataset.GetVariableCount(), 2);
  EXPECT_EQ(dataset.GetVariable(0)->GetName(), "AGE");
  EXPECT_EQ(dataset.GetVariable(1)->GetName(), "AGE0");
  EXPECT_EQ(dataset.GetValue(0, 0), DBL_MAX);
  EXPECT_EQ(dataset.GetValue(2, 0), 7);
  EXPECT_EQ(dataset.GetValue(0, 1), 5);
  EXPECT_EQ(dataset.GetValue(2, 1), DBL_MAX);
}

// Overwrites the 32-bit case count of the file header (offset 80, little-endian).
void PatchCaseCount(const std::filesystem::path& path, std::int32_t count) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(80);
  const auto u = static_cast<std::uint32_t>(count);
  const char bytes[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                         static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
  file.write(bytes, 4);
}

// Two variables of one name: each keeps its own values, label, value labels and
// missing values, which are all looked up by the variable's position.
TEST(SpssSavReaderTest, VariablesOfOneNameKeepTheirOwnValuesAndLabels) {
  SavVariable first = Numeric("ab", {1, 2, 3});
  first.label = "First";
  first.valueLabels = {{1, "one"}};
  first.missingValues = {3};
  SavVariable second = Numeric("ab", {101, 102, 103});
  second.label = "Second";
  second.missingValues = {101};
  TempPath file("samename.sav");
  WriteSav(file.path(), {first, second}, 3);
  CDataset dataset;
  Import(file.path(), dataset);
  ASSERT_EQ(dataset.GetVariableCount(), 2);
  EXPECT_EQ(dataset.GetVariableName(0), "AB");
  EXPECT_EQ(dataset.GetVariableName(1), "AB0");
  EXPECT_EQ(dataset.GetVariable(0)->GetLabel(), "First");
  EXPECT_EQ(dataset.GetVariable(1)->GetLabel(), "Second");
  ASSERT_NE(dataset.GetVariableFormat(0), nullptr);
  EXPECT_EQ(*dataset.GetVariableFormat(0)->Lookup(1), "one");
  EXPECT_EQ(dataset.GetVariableFormat(1), nullptr);
  const double expected[3][2] = {{1, DBL_MAX}, {2, 102}, {DBL_MAX, 103}};
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(dataset.GetValue(r, 0), expected[r][0]) << r;
    EXPECT_EQ(dataset.GetValue(r, 1), expected[r][1]) << r;
  }
}

// The header's case count against the cases the data hold: a negative count means the
// file does not record it, and the cases are counted; any other count must be right,
// fewer or more, whatever the compression.
TEST(SpssSavReaderTest, HeaderCaseCountIsCheckedAgainstTheData) {
  constexpr int kCases = 5;
  struct Case {
    std::int32_t count;
    bool read;  // true: all five cases; false: the read fails with -3
  };
  const Case cases[] = {{-1, true},          {-5, true},     {std::numeric_limits<std::int32_t>::min(), true},
                        {0, false},          {1, false},     {kCases - 1, false},
                        {kCases, true},      {kCases + 1, false}};
  for (auto compression : {READSTAT_COMPRESS_NONE, READSTAT_COMPRESS_ROWS, READSTAT_COMPRESS_BINARY}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(static_cast<int>(compression)) + " count " + std::to_string(c.count));
      TempPath file("count.sav");
      WriteSav(file.path(), {Numeric("x", {1, 2, 3, 4, 5}), Numeric("y", {0.5, kSysmis, 1.5, 2.5, 3.5})}, kCases,
               compression);
      PatchCaseCount(file.path(), c.count);
      SpssSavReader reader;
      ASSERT_EQ(reader.Open(file.path().string(), 0), 0);
      CDataset dataset;
      if (!c.read) {
        EXPECT_EQ(reader.Read(dataset), -3);
        EXPECT_EQ(dataset.GetRecordCount(), 0);
        continue;
      }
      ASSERT_EQ(reader.Read(dataset), 0);
      ASSERT_EQ(dataset.GetRecordCount(), kCases);
      EXPECT_EQ(dataset.GetValue(4, 0), 5);
      EXPECT_EQ(dataset.GetValue(1, 1), DBL_MAX);
      EXPECT_EQ(dataset.GetValue(4, 1), 3.5);
    }
  }
}

// The SPSS files of the reader faults. The expected values were read from the files'
// bytes by hand (their dictionaries and uncompressed cases).
std::filesystem::path FaultFile(const std::string& name) {
  return test::TestDataPath("reader-faults/spss/" + name);
}

TEST(SpssSavReaderTest, ReaderFaultsSameNameReadByPosition) {
  // Two variables named "ab"; the second holds 100, 101, 102.
  CDataset dataset;
  Import(FaultFile("wrongdata-duplicate-name.sav"), dataset);
  ASSERT_EQ(dataset.GetVariableCount(), 2);
  ASSERT_EQ(dataset.GetRecordCount(), 3);
  EXPECT_EQ(dataset.GetVariableName(1), "AB0");
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(dataset.GetValue(r, 0), r);
    EXPECT_EQ(dataset.GetValue(r, 1), 100 + r);
  }
}

TEST(SpssSavReaderTest, ReaderFaultsCaseCounts) {
  // Four cases under a header count of 0: the data contradict the header.
  {
    SpssSavReader reader;
    ASSERT_EQ(reader.Open(FaultFile("wrongdata-count-zero-with-cases.sav").string(), 0), 0);
    CDataset dataset;
    EXPECT_EQ(reader.Read(dataset), -3);
    EXPECT_EQ(dataset.GetRecordCount(), 0);
  }
  // The same cases under a count of -5: unknown, so the four cases are counted. code
  // (missing value 9), score (missing 90 to 99 and -1), ident, a string left out, and
  // a second "CODE".
  CDataset dataset;
  Import(FaultFile("wrongdata-count-minus5-uncompressed.sav"), dataset);
  ASSERT_EQ(dataset.GetRecordCount(), 4);
  ASSERT_EQ(dataset.GetVariableCount(), 4);
  const std::vector<std::string> names = {"CODE", "SCORE", "IDENT", "CODE0"};
  const double values[4][4] = {{0, 0.5, 123456789, -127},
                               {1, DBL_MAX, 123456790, -126},
                               {DBL_MAX, DBL_MAX, 123456791, -125},
                               {0, 1e300, 123456792, -124}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dataset.GetVariableName(i), names[static_cast<std::size_t>(i)]);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(dataset.GetValue(r, i), values[r][i]) << r << ", " << i;
  }
  EXPECT_EQ(dataset.GetVariable(0)->GetLabel(), "Small code");
  ASSERT_NE(dataset.GetVariableFormat(0), nullptr);
  EXPECT_EQ(*dataset.GetVariableFormat(0)->Lookup(9), "missing");
}

TEST(SpssSavReaderTest, ReaderFaultsThousandVariablesOfOneName) {
  // 1,000 variables named "x"; variable k holds 100 k in the one case.
  CDataset dataset;
  Import(FaultFile("timeout-1000-same-names.sav"), dataset);
  ASSERT_EQ(dataset.GetVariableCount(), 1000);
  ASSERT_EQ(dataset.GetRecordCount(), 1);
  EXPECT_EQ(dataset.GetVariableName(0), "X");
  for (int k = 1; k < 1000; ++k) {
    ASSERT_EQ(dataset.GetVariableName(k), "X" + std::to_string(k - 1));
    ASSERT_EQ(dataset.GetValue(0, k), 100.0 * k);
  }
}

TEST(SpssSavReaderTest, ReaderFaultsEightyThousandValueLabels) {
  // One variable whose label set gives "x" to each of 0, 0.0001, ..., 7.9999.
  CDataset dataset;
  Import(FaultFile("timeout-80000-value-labels.sav"), dataset);
  ASSERT_EQ(dataset.GetVariableCount(), 1);
  const ValueLabelFormat* format = dataset.GetVariableFormat(0);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->GetCount(), 80000u);
  std::size_t found = 0;
  format->ForEach([&](double value, const std::string& label) {
    EXPECT_EQ(label, "x");
    found += format->Lookup(value) != nullptr ? 1 : 0;
  });
  EXPECT_EQ(found, 80000u);
  EXPECT_NE(format->Lookup(7.9999), nullptr);
}

TEST(SpssSavReaderTest, FileWithoutCasesGivesVariablesAndNoRecords) {
  TempPath file("empty.sav");
  WriteSav(file.path(), {Numeric("x", {}), Numeric("y", {})}, 0);
  CDataset dataset;
  Import(file.path(), dataset);
  EXPECT_EQ(dataset.GetVariableCount(), 2);
  EXPECT_EQ(dataset.GetRecordCount(), 0);
}

TEST(SpssSavReaderTest, ReadsManyCasesInOrder) {
  // Files many times larger than the layer's read buffer, so that the parser's reads
  // and seeks cross its refills, in each layout.
  constexpr int kVariables = 40;
  constexpr long kRows = 60000;
  std::vector<SavVariable> variables;
  for (int k = 0; k < kVariables; ++k) {
    std::string name = "v";
    name += std::to_string(k);
    SavVariable v = Numeric(name, {});
    for (long r = 0; r < kRows; ++r) v.numbers.emplace_back(static_cast<double>(r) * 1000.0 + k);
    variables.push_back(std::move(v));
  }
  for (auto compression : {READSTAT_COMPRESS_NONE, READSTAT_COMPRESS_ROWS, READSTAT_COMPRESS_BINARY}) {
    SCOPED_TRACE(static_cast<int>(compression));
    TempPath file("many.sav");
    WriteSav(file.path(), variables, kRows, compression);
    CDataset dataset;
    Import(file.path(), dataset);
    ASSERT_EQ(dataset.GetRecordCount(), kRows);
    for (long r : {0L, 1L, 6553L, 6554L, 30000L, kRows - 1}) {
      for (int k : {0, 17, kVariables - 1}) {
        EXPECT_EQ(dataset.GetValue(r, k), static_cast<double>(r) * 1000.0 + k) << r << " " << k;
      }
    }
  }
}

TEST(SpssSavReaderTest, CountsCasesWhenTheFileDoesNotSay) {
  for (auto compression : {READSTAT_COMPRESS_NONE, READSTAT_COMPRESS_ROWS, READSTAT_COMPRESS_BINARY}) {
    SCOPED_TRACE(static_cast<int>(compression));
    TempPath file("unknown.sav");
    // Strings of several segments, one of them longer than a single string variable
    // can be, make the cases longer than their numbers alone: the file is still whole.
    SavVariable text;
    text.name = "s";
    text.isString = true;
    text.texts = {"short", std::string(20, 'b'), "", "c", "d"};
    SavVariable longText = text;
    longText.name = "long";
    longText.texts[1] = std::string(300, 'L');
    WriteSav(file.path(),
             {Numeric("x", {1, 2, 3, 4, 5}), text, Numeric("y", {0.5, kSysmis, 1.5, 2.5, 3.5}), longText}, 5,
             compression);
    PatchCaseCount(file.path(), -1);
    CDataset dataset;
    Import(file.path(), dataset);
    ASSERT_EQ(dataset.GetRecordCount(), 5);
    ASSERT_EQ(dataset.GetVariableCount(), 2);
    EXPECT_EQ(dataset.GetValue(4, 0), 5);
    EXPECT_EQ(dataset.GetValue(1, 1), DBL_MAX);
    EXPECT_EQ(dataset.GetValue(4, 1), 3.5);
  }
}

// Without a case count in the header, the data must hold whole cases: a file cut short
// is a read error, never a shorter file. Each case of the fixture is one command block
// in bytecode (x a raw double, y a compressed code, the last block ending with the
// end-of-file code), two 8-byte segments uncompressed.
TEST(SpssSavReaderTest, FileWithoutACaseCountCutShortFails) {
  constexpr long kRows = 5000;
  std::vector<std::optional<double>> x;
  std::vector<std::optional<double>> y;
  for (long r = 0; r < kRows; ++r) {
    x.emplace_back(static_cast<double>(r) + 0.5);
    y.emplace_back(static_cast<double>(r % 7));
  }
  struct Case {
    readstat_compress_t compression;
    int cut;       // bytes taken off the end
    long cases;    // -1: the read fails
  };
  const Case cases[] = {
      {READSTAT_COMPRESS_NONE, 1, -1},   // part of the last case
      {READSTAT_COMPRESS_NONE, 8, -1},   // one of its two segments
      {READSTAT_COMPRESS_NONE, 16, kRows - 1},  // the whole last case: what is left is whole
      {READSTAT_COMPRESS_ROWS, 1, -1},   // a part of a block (the parser drops its whole last read)
      {READSTAT_COMPRESS_ROWS, 7, -1},
      {READSTAT_COMPRESS_ROWS, 8, -1},   // a command block whose raw value is gone
      {READSTAT_COMPRESS_ROWS, 9, -1},
      // The last case's block and its value: the file now ends after a whole case at a
      // block boundary, which is a valid end (the end-of-file code is optional).
      {READSTAT_COMPRESS_ROWS, 16, kRows - 1},
      {READSTAT_COMPRESS_ROWS, 24, -1},  // and the raw value of the case before
      {READSTAT_COMPRESS_BINARY, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.compression)) + " cut " + std::to_string(c.cut));
    TempPath file("cutunknown.sav");
    WriteSav(file.path(), {Numeric("x", x), Numeric("y", y)}, kRows, c.compression);
    PatchCaseCount(file.path(), -1);
    std::filesystem::resize_file(file.path(), std::filesystem::file_size(file.path()) - c.cut);
    SpssSavReader reader;
    const int opened = reader.Open(file.path().string(), 0);
    CDataset dataset;
    if (c.cases < 0) {
      // The zlib block index sits at the end: the open itself fails there.
      EXPECT_TRUE(opened == -2 || (opened == 0 && reader.Read(dataset) == -3)) << opened;
      EXPECT_EQ(dataset.GetRecordCount(), 0);
      continue;
    }
    ASSERT_EQ(opened, 0);
    ASSERT_EQ(reader.Read(dataset), 0);
    ASSERT_EQ(dataset.GetRecordCount(), c.cases);
    EXPECT_EQ(dataset.GetValue(c.cases - 1, 0), static_cast<double>(c.cases - 1) + 0.5);
    EXPECT_EQ(dataset.GetValue(c.cases - 1, 1), static_cast<double>((c.cases - 1) % 7));
  }
}

TEST(SpssSavReaderTest, FileShorterThanItsCaseCountFails) {
  TempPath file("truncated.sav");
  WriteSav(file.path(), {Numeric("x", {1, 2, 3, 4}), Numeric("y", {5, 6, 7, 8})}, 4);
  // The header announces two cases more than the data holds.
  PatchCaseCount(file.path(), 6);
  CDataset dataset;
  SpssSavReader reader;
  ASSERT_EQ(reader.Open(file.path().string(), 0), 0);
  EXPECT_EQ(reader.Read(dataset), -3);
}

TEST(SpssSavReaderTest, FileCutShortInItsCasesFails) {
  std::vector<std::optional<double>> cells;
  for (int r = 0; r < 200; ++r) cells.emplace_back(r * 0.5);
  for (auto compression : {READSTAT_COMPRESS_NONE, READSTAT_COMPRESS_ROWS, READSTAT_COMPRESS_BINARY}) {
    SCOPED_TRACE(static_cast<int>(compression));
    TempPath file("cut.sav");
    WriteSav(file.path(), {Numeric("x", cells), Numeric("y", cells)}, 200, compression);
    // Half the case data goes; the dictionary stays whole.
    std::filesystem::resize_file(file.path(), std::filesystem::file_size(file.path()) - 800);
    SpssSavReader reader;
    const int opened = reader.Open(file.path().string(), 0);
    if (compression == READSTAT_COMPRESS_BINARY) {
      // The index of the zlib blocks sits at the end: the open already fails.
      EXPECT_EQ(opened, -2);
      continue;
    }
    ASSERT_EQ(opened, 0);
    CDataset dataset;
    EXPECT_EQ(reader.Read(dataset), -3);
    EXPECT_EQ(dataset.GetRecordCount(), 0);
  }
}

TEST(SpssSavReaderTest, OpenCloseAndReadFailures) {
  SpssSavReader reader;
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.GetMode(), 3);
  EXPECT_EQ(reader.Close(), -1);
  CDataset dataset;
  EXPECT_EQ(reader.Read(dataset), -1);

  TempPath absent("absent.sav");
  EXPECT_EQ(reader.Open(absent.path().string(), 0), -2);
  EXPECT_FALSE(reader.IsOpen());

  TempPath garbage("garbage.sav");
  {
    std::ofstream out(garbage.path(), std::ios::binary);
    for (int k = 0; k < 40; ++k) out << "this is not an SPSS system file at all, just text\n";
  }
  EXPECT_EQ(reader.Open(garbage.path().string(), 0), -1);
  EXPECT_FALSE(reader.IsOpen());

  // Too short for the file header: cannot be read.
  TempPath shortFile("short.sav");
  {
    std::ofstream out(shortFile.path(), std::ios::binary);
    out << "$FL2";
  }
  EXPECT_EQ(reader.Open(shortFile.path().string(), 0), -2);
  EXPECT_FALSE(reader.IsOpen());

  TempPath good("good.sav");
  WriteSav(good.path(), {Numeric("x", {1, 2})}, 2);
  for (int mode : {0, 1, 2}) {
    ASSERT_EQ(reader.Open(good.path().string(), mode), 0);
    EXPECT_EQ(reader.GetMode(), mode);
    EXPECT_EQ(reader.Reopen(), 0);
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_EQ(reader.Close(), -1);
  }
  EXPECT_EQ(reader.Open(good.path().string(), 7), -1);

  // Opening again while open gives up the handle held: far more opens than the layer
  // has handles for all succeed.
  for (int k = 0; k < 200; ++k) ASSERT_EQ(reader.Open(good.path().string(), k % 3), 0) << k;
  CDataset read;
  ASSERT_EQ(reader.Read(read), 0);
  EXPECT_EQ(read.GetRecordCount(), 2);
  EXPECT_EQ(reader.Close(), 0);
}

// A file put in place of the one opened is never read under the first file's
// dictionary.
TEST(SpssSavReaderTest, AFileReplacedAfterTheOpenIsNotReadAsTheOpenedOne) {
  TempPath file("replaced.sav");
  TempPath other("replacement.sav");
  WriteSav(file.path(), {Numeric("age", {30}), Numeric("income", {50000})}, 1);
  WriteSav(other.path(), {Numeric("income", {50000}), Numeric("age", {30})}, 1);
  SpssSavReader reader;
  ASSERT_EQ(reader.Open(file.path().string(), 0), 0);
  std::filesystem::rename(other.path(), file.path());
  // The cases are read from the file opened; the reader's second open of the path
  // finds another file and says so.
  CDataset dataset;
  EXPECT_EQ(reader.Read(dataset), -3);
}

TEST(SpssSavReaderTest, ApplyUserMissingFollowsEachType) {
  const double sm = -DBL_MAX;
  struct Case {
    double value;
    int type;
    double m1, m2, m3;
    bool missing;
  };
  const std::vector<Case> cases = {
      {9, 0, 9, 9, 9, false},    {9, 1, 9, 0, 0, true},       {8, 1, 9, 8, 8, false},
      {8, 2, 9, 8, 0, true},     {0, 2, 9, 8, 0, false},      {0, 3, 9, 8, 0, true},
      {95, -2, 90, 99, 0, true}, {90, -2, 90, 99, 0, true},   {99, -2, 90, 99, 0, true},
      {89, -2, 90, 99, 0, false}, {100, -2, 90, 99, 0, false}, {-1, -3, 90, 99, -1, true},
      {95, -3, 90, 99, -1, true}, {100, -3, 90, 99, -1, false}, {9, 4, 9, 9, 9, false},
      {9, -1, 9, 9, 9, false},
  };
  for (const Case& c : cases) {
    const double out = SpssSavReader::ApplyUserMissing(c.value, c.type, c.m1, c.m2, c.m3, sm);
    EXPECT_EQ(out, c.missing ? sm : c.value) << "value " << c.value << " type " << c.type;
  }
}

TEST(SpssIoTest, ReportsSpecificationsAndHandles) {
  SavVariable v = Numeric("Mixed", {1, 2});
  v.missingRange = std::make_pair(-5.0, -1.0);
  v.missingValues = {99};
  v.valueLabels = {{1, "one"}};
  TempPath file("io.sav");
  WriteSav(file.path(), {v}, 2);
  int handle = -1;
  ASSERT_EQ(spssio::OpenRead(file.path().c_str(), &handle), spssio::kOk);
  int type = 0;
  double m1 = 0, m2 = 0, m3 = 0;
  // Found by the file's spelling and, failing that, ignoring case.
  ASSERT_EQ(spssio::GetMissingValues(handle, "MIXED", &type, &m1, &m2, &m3), spssio::kOk);
  EXPECT_EQ(type, -3);
  EXPECT_EQ(m1, -5.0);
  EXPECT_EQ(m2, -1.0);
  EXPECT_EQ(m3, 99.0);
  EXPECT_EQ(spssio::GetMissingValues(handle, "nosuch", &type, &m1, &m2, &m3), spssio::kVariableNotFound);
  std::int64_t cases = 0;
  EXPECT_EQ(spssio::GetNumberOfCases(handle, &cases), spssio::kOk);
  EXPECT_EQ(cases, 2);
  double vh = 0, value = 0;
  ASSERT_EQ(spssio::GetVariableHandle(handle, "Mixed", &vh), spssio::kOk);
  ASSERT_EQ(spssio::SeekNextCase(handle, 1), spssio::kOk);
  ASSERT_EQ(spssio::ReadNextCase(handle), spssio::kOk);
  ASSERT_EQ(spssio::GetValueNumeric(handle, vh, &value), spssio::kOk);
  EXPECT_EQ(value, 2.0);
  EXPECT_EQ(spssio::ReadNextCase(handle), spssio::kEndOfFile);
  // A handle opened in one mode is not closed by another mode's call.
  EXPECT_EQ(spssio::CloseReadAlt(handle), spssio::kInvalidHandle);
  EXPECT_EQ(spssio::CloseRead(handle), spssio::kOk);
  EXPECT_EQ(spssio::CloseRead(handle), spssio::kInvalidHandle);
  EXPECT_EQ(spssio::GetNumberOfCases(handle, &cases), spssio::kInvalidHandle);
}

TEST(SpssIoTest, ReadsWholeCasesAndRewinds) {
  TempPath file("rows.sav");
  WriteSav(file.path(), {Numeric("a", {1, kSysmis, 3}), Numeric("b", {0.5, 123456789, kSysmis})}, 3,
           READSTAT_COMPRESS_ROWS);
  int handle = -1;
  ASSERT_EQ(spssio::OpenRead(file.path().c_str(), &handle), spssio::kOk);
  const double sm = spssio::SystemMissingValue();
  const double handles[2] = {1, 0};  // in any order
  double values[2] = {0, 0};
  // Before the first case every value is system-missing.
  ASSERT_EQ(spssio::GetCaseValues(handle, handles, 2, values), spssio::kOk);
  EXPECT_EQ(values[0], sm);
  EXPECT_EQ(values[1], sm);
  const double expected[3][2] = {{0.5, 1}, {123456789, sm}, {sm, 3}};
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(spssio::SeekNextCase(handle, 0), spssio::kOk);
    for (const auto& row : expected) {
      ASSERT_EQ(spssio::ReadNextCase(handle), spssio::kOk);
      ASSERT_EQ(spssio::GetCaseValues(handle, handles, 2, values), spssio::kOk);
      EXPECT_EQ(values[0], row[0]);
      EXPECT_EQ(values[1], row[1]);
    }
    EXPECT_EQ(spssio::ReadNextCase(handle), spssio::kEndOfFile);
  }
  const double bad[2] = {0, 2};
  EXPECT_EQ(spssio::GetCaseValues(handle, bad, 2, values), spssio::kVariableNotFound);
  EXPECT_EQ(spssio::GetCaseValues(handle, nullptr, 1, values), spssio::kInvalidArgument);
  EXPECT_EQ(spssio::CloseRead(handle), spssio::kOk);
  EXPECT_EQ(spssio::GetCaseValues(handle, handles, 2, values), spssio::kInvalidHandle);
}

// A handle reads the cases of the file it opened, even when another file has been
// renamed over its path since; a file written over in place is a read error.
TEST(SpssIoTest, ReadsTheCasesOfTheFileItOpened) {
  TempPath file("opened.sav");
  TempPath other("other.sav");
  WriteSav(file.path(), {Numeric("age", {30}), Numeric("income", {50000})}, 1);
  WriteSav(other.path(), {Numeric("income", {50000}), Numeric("age", {30})}, 1);
  int handle = -1;
  ASSERT_EQ(spssio::OpenRead(file.path().c_str(), &handle), spssio::kOk);
  std::filesystem::rename(other.path(), file.path());
  double vh = -1;
  double age = 0;
  ASSERT_EQ(spssio::GetVariableHandle(handle, "age", &vh), spssio::kOk);
  ASSERT_EQ(spssio::SeekNextCase(handle, 0), spssio::kOk);
  ASSERT_EQ(spssio::ReadNextCase(handle), spssio::kOk);
  ASSERT_EQ(spssio::GetValueNumeric(handle, vh, &age), spssio::kOk);
  EXPECT_EQ(age, 30.0);
  int renamed = -1;
  ASSERT_EQ(spssio::OpenRead(file.path().c_str(), &renamed), spssio::kOk);
  EXPECT_EQ(spssio::CheckSameFile(handle, renamed), spssio::kFileReadError);
  EXPECT_EQ(spssio::CloseRead(renamed), spssio::kOk);
  EXPECT_EQ(spssio::CloseRead(handle), spssio::kOk);

  ASSERT_EQ(spssio::OpenRead(file.path().c_str(), &handle), spssio::kOk);
  int again = -1;
  ASSERT_EQ(spssio::OpenRead(file.path().c_str(), &again), spssio::kOk);
  EXPECT_EQ(spssio::CheckSameFile(handle, again), spssio::kOk);
  EXPECT_EQ(spssio::CloseRead(again), spssio::kOk);
  WriteSav(file.path(), {Numeric("income", {1, 2}), Numeric("age", {3, 4})}, 2);
  ASSERT_EQ(spssio::SeekNextCase(handle, 0), spssio::kOk);
  EXPECT_EQ(spssio::ReadNextCase(handle), spssio::kFileReadError);
  EXPECT_EQ(spssio::CloseRead(handle), spssio::kOk);
}

// A second handle on the same file takes over the cases the first decoded; a file
// written anew in the meantime is read anew.
TEST(SpssIoTest, SharesDecodedCasesOnlyWhileTheFileIsUnchanged) {
  TempPath file("shared.sav");
  WriteSav(file.path(), {Numeric("x", {1, 2, 3})}, 3);
  auto readAll = [](int handle) {
    std::vector<double> seen;
    double value = 0;
    const double vh = 0;
    EXPECT_EQ(spssio::SeekNextCase(handle, 0), spssio::kOk);
    while (spssio::ReadNextCase(handle) == spssio::kOk) {
      EXPECT_EQ(spssio::GetValueNumeric(handle, vh, &value), spssio::kOk);
      seen.push_back(value);
    }
    return seen;
  };
  int first = -1;
  ASSERT_EQ(spssio::OpenRead(file.path().c_str(), &first), spssio::kOk);
  EXPECT_EQ(readAll(first), (std::vector<double>{1, 2, 3}));
  int second = -1;
  ASSERT_EQ(spssio::OpenRead(file.path().c_str(), &second), spssio::kOk);
  EXPECT_EQ(spssio::CloseRead(first), spssio::kOk);
  EXPECT_EQ(readAll(second), (std::vector<double>{1, 2, 3}));

  WriteSav(file.path(), {Numeric("x", {7, 8, 9, 10})}, 4);
  int third = -1;
  ASSERT_EQ(spssio::OpenRead(file.path().c_str(), &third), spssio::kOk);
  EXPECT_EQ(readAll(third), (std::vector<double>{7, 8, 9, 10}));
  EXPECT_EQ(readAll(second), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(spssio::CloseRead(second), spssio::kOk);
  EXPECT_EQ(spssio::CloseRead(third), spssio::kOk);
}

}  // namespace
}  // namespace qv
