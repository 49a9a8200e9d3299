#include "classicstat/xml/ResponseBankLoader.h"

#include <gtest/gtest.h>
#include <readstat.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/xml/XmlDefinitionReader.h"
#include "classicstat/xml/tests/DefinitionFixture.h"
#include "data/database/EADDatabase.h"
#include "numerics/NumberFormat.h"
#include "tests/support/Tolerance.h"
#include "tests/support/XportFixtureWriter.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kNames = {"STRATUM", "PSU", "W",  "GROUP", "M1",  "M2",   "M3",
                                         "C1",      "C2",  "M4", "M5",    "C3", "RAW1", "RAW2"};

// The instrument's records, NaN where a value is missing.
std::vector<std::vector<double>> Rows() { return test::LoadClassicReference("instrument.txt"); }

// A dictionary and its fixed-column data file: each value in 24 columns, blank when
// missing.
void WriteDictionary(const fs::path& folder) {
  std::string dictionary = "FILE = \"instrument.dat\"\nVARIABLES";
  for (std::size_t j = 0; j < kNames.size(); ++j) {
    const int first = static_cast<int>(j) * 24 + 1;
    dictionary += " " + kNames[j] + " " + std::to_string(first) + "-" + std::to_string(first + 23) + " TYPE = D\n";
  }
  test::WriteText(folder / "instrument.dct", dictionary);
  std::string data;
  for (const auto& row : Rows()) {
    for (const double x : row) data += std::isnan(x) ? std::string(24, ' ') : FormatDouble("%24.17g", x);
    data += '\n';
  }
  test::WriteText(folder / "instrument.dat", data);
}

ssize_t WriteBytes(const void* data, size_t length, void* context) {
  return static_cast<ssize_t>(std::fwrite(data, 1, length, static_cast<std::FILE*>(context)));
}

// An SPSS file written by ReadStat's own writer.
void WriteSav(const fs::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  ASSERT_NE(file, nullptr);
  std::unique_ptr<readstat_writer_t, void (*)(readstat_writer_t*)> writer(readstat_writer_init(),
                                                                           &readstat_writer_free);
  readstat_set_data_writer(writer.get(), WriteBytes);
  std::vector<readstat_variable_t*> handles;
  for (const std::string& name : kNames) {
    handles.push_back(readstat_add_variable(writer.get(), name.c_str(), READSTAT_TYPE_DOUBLE, 0));
  }
  const auto rows = Rows();
  ASSERT_EQ(readstat_begin_writing_sav(writer.get(), file.get(), static_cast<long>(rows.size())), READSTAT_OK);
  for (const auto& row : rows) {
    ASSERT_EQ(readstat_begin_row(writer.get()), READSTAT_OK);
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (std::isnan(row[j])) {
        readstat_insert_missing_value(writer.get(), handles[j]);
      } else {
        readstat_insert_double_value(writer.get(), handles[j], row[j]);
      }
    }
    ASSERT_EQ(readstat_end_row(writer.get()), READSTAT_OK);
  }
  ASSERT_EQ(readstat_end_writing(writer.get()), READSTAT_OK);
}

void WriteTransport(const fs::path& path) {
  std::vector<test::XportVariable> variables;
  for (const std::string& name : kNames) variables.push_back({name, name, true, 8});
  std::vector<std::vector<test::XportCell>> cells;
  for (const auto& row : Rows()) {
    std::vector<test::XportCell> line;
    for (const double x : row) line.push_back(std::isnan(x) ? test::XportCell::Missing() : test::XportCell::Number(x));
    cells.push_back(std::move(line));
  }
  test::WriteXportWithReadStat(path, variables, cells);
}

// The database holds the instrument's records, variable by variable.
void ExpectInstrument(CEADDatabase& db, test::Tolerance tolerance) {
  const auto rows = Rows();
  ASSERT_EQ(db.GetRecordCount(), static_cast<std::int64_t>(rows.size()));
  for (std::size_t j = 0; j < kNames.size(); ++j) {
    const int v = db.FindVariable(kNames[j]);
    ASSERT_GE(v, 0) << kNames[j];
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const double x = db.GetValue(static_cast<std::int64_t>(r), v);
      if (std::isnan(rows[r][j])) {
        EXPECT_EQ(x, DBL_MAX) << kNames[j] << " " << r;
      } else {
        QV_EXPECT_NEAR(x, rows[r][j], tolerance);
      }
    }
  }
}

TEST(ResponseBankLoader, EachSourceTypeLoadsTheInstrument) {
  test::DefinitionFolder dir;
  WriteDictionary(dir.folder.path());
  WriteSav(dir / "instrument.sav");
  WriteTransport(dir / "instrument.xpt");
  struct Case {
    const char* type;
    const char* file;
    int kind;
  };
  for (const Case& c : {Case{"qvdct", "instrument.dct", kSourceTextWithDictionary}, Case{"QV", "instrument.qv", 1},
                        Case{"spss", "instrument.sav", kSourceSpss},
                        Case{"SasTransport", "instrument.xpt", kSourceSasTransport}}) {
    SCOPED_TRACE(c.type);
    std::unique_ptr<CEADDatabase> db;
    ASSERT_EQ(LoadResponseBank(c.type, dir / c.file, db), 0);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->GetSourceKind(), c.kind);
    EXPECT_EQ(db->GetSourcePath(), dir / c.file);
    // Transport files keep doubles as IBM floating point, 14 hexadecimal digits.
    ExpectInstrument(*db, std::string(c.type) == "SasTransport" ? test::Tolerance{1e-15, 0.0} : test::tol::kExact);
  }
  std::unique_ptr<CEADDatabase> none;
  EXPECT_EQ(LoadResponseBank("SAV", dir / "instrument.sav", none), -20);
  EXPECT_EQ(none, nullptr);
}

TEST(ResponseBankLoader, AFullReadOfAnSpssBankRunsOnItsData) {
  test::DefinitionFolder dir;
  WriteSav(dir / "instrument.sav");
  std::string text = test::Replaced(test::InstrumentDefinitionText(), "findin=\"instrument.qv\" sourcetype=\"qv\"",
                                    "findin=\"instrument.sav\" sourcetype=\"spss\"");
  AnalysisSpec spec(nullptr);
  XmlDefinitionReader reader;
  ASSERT_EQ(reader.Read(&spec, dir.Write("spss.xml", text), true), 0) << reader.GetStatusText(-1);
  ASSERT_NE(spec.GetDatabase(), nullptr);
  EXPECT_EQ(spec.dataSourceType, "spss");
  EXPECT_EQ(spec.GetWeightVariable().index, spec.GetDatabase()->FindVariable("W"));
}

}  // namespace
}  // namespace qv
