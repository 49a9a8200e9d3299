// One table of datasets, each written in every form the system reads and read back
// through that form's reader: the dataset file (written by our own writer), SPSS .sav
// uncompressed, bytecode-compressed and zlib-compressed, and SAS transport (written by
// ReadStat's writers, independent of our readers), and fixed-column text as lines and as
// fixed-length records under a dictionary. Every form must give back the names, the
// storage types, the labels, the value labels and every value, missing values as missing.
#include <gtest/gtest.h>
#include <readstat.h>

#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/formats/SasTransportReader.h"
#include "data/language/ParseLog.h"
#include "data/store/Dataset.h"
#include "data/store/SpssSavReader.h"
#include "data/store/ValueLabelFormat.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/XportFixtureWriter.h"

namespace qv {
namespace {

constexpr double kMissing = DBL_MAX;  // a cell with no value, in every form

struct Column {
  std::string name;
  char type = 'D';  // the storage type the values need: B, F or D
  std::string label;
  std::vector<std::pair<double, std::string>> valueLabels;
  // Codes the .sav file declares missing; other forms have no such declaration and keep
  // them as values.
  std::vector<double> userMissing;
};

struct Case {
  std::string title;
  std::vector<Column> columns;
  std::vector<std::vector<double>> rows;
  // Names longer than the 8 characters of a transport file keep the case out of it.
  bool transport = true;
};

enum class Form { kQv, kSav, kSavRows, kZsav, kTransport, kTextLines, kFixedRecords };

const char* FormName(Form form) {
  switch (form) {
    case Form::kQv: return "qv";
    case Form::kSav: return "sav";
    case Form::kSavRows: return "sav-bytecode";
    case Form::kZsav: return "zsav";
    case Form::kTransport: return "transport";
    case Form::kTextLines: return "text-lines";
    case Form::kFixedRecords: return "fixed-records";
  }
  return "";
}

bool IsSav(Form form) { return form == Form::kSav || form == Form::kSavRows || form == Form::kZsav; }

// --- The table ---------------------------------------------------------------------------

std::vector<Case> Cases() {
  std::vector<Case> cases;

  // One column of each type, with values near the ends of what each type holds (and
  // what a transport file's floating form holds).
  cases.push_back({"types",
                   {{"BYTE", 'B', "small codes", {}, {}},
                    {"FLOAT", 'F', "float-exact values", {}, {}},
                    {"DOUBLE", 'D', "values a float cannot hold", {}, {}}},
                   {{-127, 0.5, 0.1},
                    {126, -FLT_MAX, 1e70},
                    {0, 16777216.0, -1e-70},
                    {5, 0.125, 123456789.125}}});

  // Values beyond the range of a transport file's floating form.
  cases.push_back({"extreme values",
                   {{"TINY", 'F', "", {}, {}}, {"WIDE", 'D', "", {}, {}}},
                   {{1.401298464324817e-45, 1e300},
                    {1.1754943508222875e-38, -2.2250738585072014e-308},
                    {-0.0, 4.9406564584124654e-324},
                    {0.5, -1.7e308}},
                   false});

  // Missing cells in every type and position, and codes a .sav file declares missing.
  cases.push_back({"missing values",
                   {{"BM", 'B', "", {}, {9}},
                    {"FM", 'F', "", {}, {-1.5}},
                    {"DM", 'D', "", {}, {999999.001, 1e10}}},
                   {{kMissing, 2.5, 0.1},
                    {9, kMissing, 999999.001},
                    {1, -1.5, kMissing},
                    {kMissing, kMissing, 1e10},
                    {2, 3.25, 0.2}}});

  // Value labels, on whole and fractional codes and on a code no cell holds.
  cases.push_back({"value labels",
                   {{"SEX", 'B', "Sex of the student", {{1, "Male"}, {2, "Female"}, {9, "Not stated"}}, {}},
                    {"SCORE", 'F', "Score", {{0.5, "Half"}, {-3, "Below"}}, {}}},
                   {{1, 0.5}, {2, -3}, {1, 7.75}}});

  // Names at the transport limit of 8 characters and a label at its 40.
  cases.push_back({"short names at the limit",
                   {{"ABCDEFGH", 'B', std::string(40, 'L'), {}, {}}, {"Z", 'D', "", {}, {}}},
                   {{1, 0.1}, {2, 0.3}}});

  // A name at the .sav limit of 64 bytes, and a long label.
  cases.push_back({"long names at the limit",
                   {{"V" + std::string(62, 'X') + "9", 'F', std::string(200, 'a'), {}, {}},
                    {"W_2", 'B', "", {}, {}}},
                   {{1.5, 1}, {kMissing, 2}},
                   false});

  // Variables and no records.
  cases.push_back({"no records", {{"NA", 'B', "", {}, {}}, {"NB", 'D', "", {}, {}}}, {}});

  // Enough records to fill several load chunks and compressed blocks.
  Case large{"large", {{"RECNO", 'D', "", {}, {}}, {"CODE", 'B', "", {}, {99}}, {"WT", 'F', "", {}, {}}}, {}};
  for (int r = 0; r < 40'000; ++r) {
    large.rows.push_back({100000.1 + r, static_cast<double>(r % 200 - 99),
                          r % 97 == 0 ? kMissing : 0.25 * (r % 1000)});
  }
  cases.push_back(std::move(large));
  return cases;
}

// --- Writers -----------------------------------------------------------------------------

std::vector<std::uint8_t> WriteQv(const Case& c) {
  CEADDatabase db(0, "RoundTrip");
  for (std::size_t i = 0; i < c.columns.size(); ++i) {
    const Column& col = c.columns[i];
    auto v = std::make_unique<CVariable>();
    v->SetName(col.name);
    v->SetType(col.type);
    v->SetLabel(col.label);
    const int index = db.InsertVariable(v, true);
    EXPECT_EQ(index, static_cast<int>(i));
    if (!col.valueLabels.empty()) {
      auto format = std::make_unique<ValueLabelFormat>();
      format->SetName("L" + col.name);
      for (const auto& [value, text] : col.valueLabels) format->SetLabel(value, text, true);
      db.SetVariableFormat(index, db.AppendFormat(std::move(format)));
    }
  }
  db.AllocateRecords(db.SetNewVariableReserve(0), static_cast<std::int64_t>(c.rows.size()));
  for (std::size_t r = 0; r < c.rows.size(); ++r) {
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
      db.SetValue(static_cast<std::int64_t>(r), static_cast<int>(i), c.rows[r][i]);
    }
  }
  std::vector<std::uint8_t> bytes;
  SaveDataset(db, bytes);
  return bytes;
}

ssize_t WriteToFile(const void* data, size_t length, void* context) {
  auto* file = static_cast<std::FILE*>(context);
  return std::fwrite(data, 1, length, file) == length ? static_cast<ssize_t>(length) : -1;
}

void WriteSav(const Case& c, const std::filesystem::path& path, readstat_compress_t compression) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  ASSERT_NE(file, nullptr);
  std::unique_ptr<readstat_writer_t, void (*)(readstat_writer_t*)> writer(readstat_writer_init(),
                                                                           &readstat_writer_free);
  ASSERT_EQ(readstat_set_data_writer(writer.get(), &WriteToFile), READSTAT_OK);
  ASSERT_EQ(readstat_writer_set_compression(writer.get(), compression), READSTAT_OK);
  std::vector<readstat_variable_t*> handles;
  for (const Column& col : c.columns) {
    readstat_variable_t* h = readstat_add_variable(writer.get(), col.name.c_str(), READSTAT_TYPE_DOUBLE, 0);
    ASSERT_NE(h, nullptr);
    if (!col.label.empty()) readstat_variable_set_label(h, col.label.c_str());
    if (!col.valueLabels.empty()) {
      readstat_label_set_t* set =
          readstat_add_label_set(writer.get(), READSTAT_TYPE_DOUBLE, ("L" + col.name).c_str());
      for (const auto& [value, text] : col.valueLabels) readstat_label_double_value(set, value, text.c_str());
      readstat_variable_set_label_set(h, set);
    }
    for (const double m : col.userMissing) readstat_variable_add_missing_double_value(h, m);
    handles.push_back(h);
  }
  ASSERT_EQ(readstat_begin_writing_sav(writer.get(), file.get(), static_cast<long>(c.rows.size())), READSTAT_OK);
  for (const auto& row : c.rows) {
    ASSERT_EQ(readstat_begin_row(writer.get()), READSTAT_OK);
    for (std::size_t i = 0; i < row.size(); ++i) {
      const readstat_error_t error = row[i] == kMissing
                                         ? readstat_insert_missing_value(writer.get(), handles[i])
                                         : readstat_insert_double_value(writer.get(), handles[i], row[i]);
      ASSERT_EQ(error, READSTAT_OK) << readstat_error_message(error);
    }
    ASSERT_EQ(readstat_end_row(writer.get()), READSTAT_OK);
  }
  ASSERT_EQ(readstat_end_writing(writer.get()), READSTAT_OK);
}

void WriteTransport(const Case& c, const std::filesystem::path& path) {
  std::vector<test::XportVariable> variables;
  for (const Column& col : c.columns) variables.push_back({col.name, col.label, true, 8});
  std::vector<std::vector<test::XportCell>> rows;
  for (const auto& row : c.rows) {
    auto& cells = rows.emplace_back();
    for (const double x : row) cells.push_back(x == kMissing ? test::XportCell::Missing() : test::XportCell::Number(x));
  }
  test::WriteXportWithReadStat(path, variables, rows);
}

// Each field is this wide; a value's shortest exact text always fits.
constexpr int kFieldWidth = 26;

// The shortest text that reads back as the same double; a blank field for a missing
// value. (A float's own shortest text can lie just outside the float range as a real
// number: "-3.4028235e+38" for the lowest float, which the reader takes for missing.)
std::string FieldText(double x) {
  if (x == kMissing) return std::string();
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  return std::string(buffer, result.ptr);
}

// The data file and its dictionary (columns counted from 1).
void WriteText(const Case& c, const std::filesystem::path& folder, bool fixed) {
  const int width = kFieldWidth * static_cast<int>(c.columns.size());
  {
    std::ofstream data(folder / "data.txt", std::ios::binary);
    for (const auto& row : c.rows) {
      std::string record;
      for (std::size_t i = 0; i < row.size(); ++i) {
        const std::string text = FieldText(row[i]);
        ASSERT_LE(text.size(), static_cast<std::size_t>(kFieldWidth));
        record += std::string(kFieldWidth - text.size(), ' ') + text;  // right-aligned
      }
      data << record << (fixed ? "" : "\n");
    }
  }
  std::ofstream dictionary(folder / "layout.dct", std::ios::binary);
  dictionary << "FILE = \"data.txt\"";
  if (fixed) dictionary << " LRECL = " << width;
  dictionary << "\n";
  for (const Column& col : c.columns) {
    if (col.valueLabels.empty()) continue;
    dictionary << "FORMAT L" << col.name;
    for (const auto& [value, text] : col.valueLabels) dictionary << " " << FieldText(value) << " = \"" << text << "\"";
    dictionary << "\n";
  }
  dictionary << "VARIABLES";
  for (std::size_t i = 0; i < c.columns.size(); ++i) {
    const Column& col = c.columns[i];
    const int first = static_cast<int>(i) * kFieldWidth + 1;
    // The dictionary names the float type R ("real"); F is its print-format keyword.
    dictionary << "\n" << col.name << " " << first << "-" << first + kFieldWidth - 1
               << " TYPE = " << (col.type == 'F' ? 'R' : col.type);
    if (!col.label.empty()) dictionary << " LABEL = \"" << col.label << "\"";
    if (!col.valueLabels.empty()) dictionary << " FORMAT = L" << col.name;
  }
  dictionary << "\n";
}

// --- Reading back ------------------------------------------------------------------------

std::string LogText(const ParseLog* log) {
  if (log == nullptr || log->GetPath().empty()) return "";
  if (log->GetFile() != nullptr) std::fflush(log->GetFile());
  std::ifstream in(log->GetPath());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The storage type a .sav import gives a column: the narrowest that keeps every value
// it reads (the declared missing codes read as missing).
char SavType(const Case& c, std::size_t column) {
  bool byte = true;
  bool single = true;
  for (const auto& row : c.rows) {
    const double x = row[column];
    const auto& missing = c.columns[column].userMissing;
    if (x == kMissing || std::find(missing.begin(), missing.end(), x) != missing.end()) continue;
    byte = byte && x >= -127 && x <= 126 && x == static_cast<int>(x);
    single = single && static_cast<double>(static_cast<float>(x)) == x;
  }
  return byte ? 'B' : single ? 'F' : 'D';
}

void ExpectSame(const Case& c, Form form, CDataset& d) {
  ASSERT_EQ(d.GetVariableCount(), static_cast<int>(c.columns.size()));
  ASSERT_EQ(d.GetRecordCount(), static_cast<std::int64_t>(c.rows.size()));
  for (std::size_t i = 0; i < c.columns.size(); ++i) {
    const Column& col = c.columns[i];
    const int index = static_cast<int>(i);
    SCOPED_TRACE(col.name);
    EXPECT_EQ(d.GetVariableName(index), col.name);
    const char type = form == Form::kTransport ? 'D' : IsSav(form) ? SavType(c, i) : col.type;
    EXPECT_EQ(d.GetVariable(index)->GetType(), type);
    // A transport file's reader gives an unlabelled variable its name as its label.
    const std::string label = form == Form::kTransport && col.label.empty() ? col.name : col.label;
    EXPECT_EQ(d.GetVariable(index)->GetLabel(), label);
    if (form != Form::kTransport) {
      const ValueLabelFormat* format = d.GetVariableFormat(index);
      if (col.valueLabels.empty()) {
        EXPECT_TRUE(format == nullptr || format->GetCount() == 0);
      } else {
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->GetCount(), col.valueLabels.size());
        for (const auto& [value, text] : col.valueLabels) {
          const std::string* found = format->Lookup(value);
          ASSERT_NE(found, nullptr) << value;
          EXPECT_EQ(*found, text);
        }
      }
    }
  }
  for (std::size_t r = 0; r < c.rows.size(); ++r) {
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
      const auto& missing = c.columns[i].userMissing;
      double expected = c.rows[r][i];
      if (IsSav(form) && std::find(missing.begin(), missing.end(), expected) != missing.end()) expected = kMissing;
      const double got = d.GetValue(static_cast<std::int64_t>(r), static_cast<int>(i));
      // Stop at the first wrong cell: a large case would otherwise report thousands.
      ASSERT_EQ(got, expected) << "record " << r << ", " << c.columns[i].name;
    }
  }
}

void RoundTrip(const Case& c, Form form, const test::ScratchFolder& folder) {
  SCOPED_TRACE(std::string(FormName(form)) + ": " + c.title);
  switch (form) {
    case Form::kQv: {
      const std::vector<std::uint8_t> bytes = WriteQv(c);
      DatasetOpenResult opened = OpenDataset(bytes, 0);
      ASSERT_NE(opened.database, nullptr) << opened.message;
      ExpectSame(c, form, *opened.database);
      break;
    }
    case Form::kSav:
    case Form::kSavRows:
    case Form::kZsav: {
      const auto path = folder / "case.sav";
      WriteSav(c, path,
               form == Form::kSav       ? READSTAT_COMPRESS_NONE
               : form == Form::kSavRows ? READSTAT_COMPRESS_ROWS
                                        : READSTAT_COMPRESS_BINARY);
      if (::testing::Test::HasFatalFailure()) return;
      SpssSavReader reader;
      ASSERT_EQ(reader.Open(path.string(), 0), 0);
      CDataset d;
      ASSERT_EQ(reader.Read(d), 0) << d.GetLastError();
      ExpectSame(c, form, d);
      break;
    }
    case Form::kTransport: {
      const auto path = folder / "case.xpt";
      WriteTransport(c, path);
      if (::testing::Test::HasFatalFailure()) return;
      SasTransportReader reader(path, "rb");
      ASSERT_TRUE(reader.IsOpen());
      CDataset d;
      ASSERT_EQ(d.DefineTransportVariables(reader), 0);
      ASSERT_EQ(d.LoadFixedColumnRecords(reader), c.rows.empty() ? 1 : 0);
      ExpectSame(c, form, d);
      break;
    }
    case Form::kTextLines:
    case Form::kFixedRecords: {
      WriteText(c, folder.path(), form == Form::kFixedRecords);
      if (::testing::Test::HasFatalFailure()) return;
      CEADDatabase db(0, "RoundTrip");
      std::unique_ptr<ParseLog> log;
      ASSERT_EQ(db.ReadDictionary(folder / "layout.dct", log), 1) << LogText(log.get());
      ASSERT_TRUE(db.ReadDataFile()) << db.GetLastError();
      ExpectSame(c, form, db);
      break;
    }
  }
}

TEST(RoundTrip, EveryCaseThroughEveryForm) {
  const Form forms[] = {Form::kQv,        Form::kSav,       Form::kSavRows,     Form::kZsav,
                        Form::kTransport, Form::kTextLines, Form::kFixedRecords};
  for (const Case& c : Cases()) {
    for (const Form form : forms) {
      if (form == Form::kTransport && !c.transport) continue;
      test::ScratchFolder folder("qv-roundtrip");
      RoundTrip(c, form, folder);
    }
  }
}

}  // namespace
}  // namespace qv
