// Import through the bridge: files written by R's haven read value by value and label by
// label against what haven itself reads back from them, and the storage each variable
// takes, worked out by hand from its values.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "data/store/Variable.h"
#include "dataferry/KitImportReader.h"
#include "dataferry/tests/DataFerryTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

using test::ImportFile;

struct FixtureCase {
  const char* format;
  // Whether the format keeps value labels and variable labels.
  bool valueLabels;
  bool variableLabels;
};

class HavenFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

// The storage each variable of the fixture must take, from its values: whole numbers in
// -127..126 are bytes (GRADE, NEG; EMPTY has no value at all); 127 is the byte's missing
// code, so COUNT127 is a float; halves and tenths are floats; whole numbers past 2^24 and
// numbers past the float range are doubles.
char ExpectedStorage(const std::string& name) {
  if (name == "GRADE" || name == "NEG" || name == "EMPTY") return 'B';
  if (name == "BIGINT" || name == "HUGE") return 'D';
  return 'F';
}

TEST_P(HavenFixtureTest, ReadsWhatHavenReads) {
  const FixtureCase c = GetParam();
  const auto outcome = ImportFile(test::TestDataPath(std::string("dataferry/fixture.") + c.format));
  ASSERT_EQ(outcome.code, 0) << outcome.lastError;
  ASSERT_NE(outcome.database, nullptr);
  CEADDatabase& db = *outcome.database;
  const auto expected = test::ReadExpected(test::TestDataPath(std::string("dataferry/expected_") + c.format + ".txt"));

  // The text variable is left out; the numeric ones keep the file's order.
  std::vector<const test::ExpectedVariable*> numeric;
  for (const auto& e : expected) {
    if (e.numeric) numeric.push_back(&e);
  }
  ASSERT_EQ(db.GetVariableCount(), static_cast<int>(numeric.size()));
  ASSERT_EQ(db.GetRecordCount(), static_cast<std::int64_t>(numeric.front()->values.size()));
  for (int i = 0; i < db.GetVariableCount(); ++i) {
    const test::ExpectedVariable& e = *numeric[static_cast<std::size_t>(i)];
    const CVariable* v = db.GetVariable(i);
    SCOPED_TRACE(e.name);
    EXPECT_EQ(v->GetName(), e.name);
    EXPECT_EQ(v->GetType(), ExpectedStorage(e.name));
    EXPECT_EQ(v->GetKind(), kKindUser);
    if (c.variableLabels) {
      EXPECT_EQ(v->GetLabel(), e.label);
    }
    for (std::size_t r = 0; r < e.values.size(); ++r) {
      const double got = db.GetValue(static_cast<std::int64_t>(r), i);
      if (!e.values[r]) {
        EXPECT_EQ(got, DBL_MAX) << "record " << r;
      } else if (v->GetType() == 'F') {
        // A float keeps the value rounded to the nearest float.
        EXPECT_EQ(got, static_cast<double>(static_cast<float>(*e.values[r]))) << "record " << r;
      } else {
        EXPECT_EQ(got, *e.values[r]) << "record " << r;
      }
    }
    if (c.valueLabels) {
      EXPECT_EQ(test::LabelsOf(db, i), e.labels);
    }
  }
  // The labels of GRADE, under the format named after it.
  if (c.valueLabels) {
    const CVariable* grade = db.GetVariable(0);
    ASSERT_GE(grade->GetFormatIndex(), 0);
    EXPECT_EQ(db.GetFormat(grade->GetFormatIndex())->GetName(), "GRADEFmt");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryReadableFormat, HavenFixtureTest,
                         ::testing::Values(FixtureCase{"sav", true, true}, FixtureCase{"zsav", true, true},
                                           FixtureCase{"dta", true, true}, FixtureCase{"xpt", false, true},
                                           FixtureCase{"sas7bdat", false, true}, FixtureCase{"csv", false, false},
                                           FixtureCase{"tsv", false, false}),
                         [](const auto& info) { return std::string(info.param.format); });

struct ScanCase {
  std::vector<double> values;
  char storage;
};

TEST(KitImportReaderScan, ChoosesTheNarrowestStorageThatKeepsEveryValue) {
  const double missing = kKitMissingValue;
  const std::vector<ScanCase> cases = {
      {{0, 1, 5, missing}, 'B'},
      {{-127, 126}, 'B'},
      {{missing, missing}, 'B'},
      {{}, 'B'},
      {{-3, 2.5}, 'F'},
      {{-3, -0.5}, 'F'},
      {{127}, 'F'},
      {{-128}, 'F'},
      {{16777216}, 'F'},
      {{16777217}, 'D'},
      {{-16777219}, 'D'},
      {{1.5, 1e39}, 'D'},
      {{-1e39}, 'D'},
      {{static_cast<double>(FLT_MAX)}, 'D'},
      {{0.1, 1.0 / 3}, 'F'},
  };
  for (const ScanCase& c : cases) {
    bool mayBeByte = true;
    bool needsDouble = false;
    for (double x : c.values) {
      if (!needsDouble) KitImportReader::ScanValue(x, mayBeByte, needsDouble);
    }
    const char storage = needsDouble ? 'D' : (mayBeByte ? 'B' : 'F');
    EXPECT_EQ(storage, c.storage) << "first value " << (c.values.empty() ? 0.0 : c.values.front());
  }
}

TEST(ImportNames, NamesThatDifferInCaseStayApartAndTextIsLeftOut) {
  test::ScratchFolder folder("dataferry");
  const auto path = folder.Add("names.csv", "age,who,AGE,Age\n1,ann,2,3\n4,bob,5,6\n");
  const auto outcome = ImportFile(path);
  ASSERT_EQ(outcome.code, 0) << outcome.lastError;
  CEADDatabase& db = *outcome.database;
  ASSERT_EQ(db.GetVariableCount(), 3);
  EXPECT_EQ(db.GetVariable(0)->GetName(), "AGE");
  EXPECT_EQ(db.GetVariable(1)->GetName(), "AGE0");
  EXPECT_EQ(db.GetVariable(2)->GetName(), "AGE1");
  // Each keeps its column of the file, the text column counted.
  EXPECT_EQ(db.GetVariable(0)->GetStartColumn(), 0);
  EXPECT_EQ(db.GetVariable(1)->GetStartColumn(), 2);
  EXPECT_EQ(db.GetVariable(2)->GetStartColumn(), 3);
  EXPECT_EQ(db.GetValue(1, 0), 4);
  EXPECT_EQ(db.GetValue(1, 1), 5);
  EXPECT_EQ(db.GetValue(1, 2), 6);
}

TEST(ImportNames, QuotedFieldsKeepTheirDelimitersAndQuotes) {
  test::ScratchFolder folder("dataferry");
  const auto path = folder.Add("quoted.csv", "\"x,1\",note,y\n1,\"a, \"\"b\"\"\",-2.5\nNA,\"line\nbreak\",\n");
  const auto outcome = ImportFile(path);
  ASSERT_EQ(outcome.code, 0) << outcome.lastError;
  CEADDatabase& db = *outcome.database;
  ASSERT_EQ(db.GetVariableCount(), 2);
  EXPECT_EQ(db.GetVariable(0)->GetName(), "X,1");
  ASSERT_EQ(db.GetRecordCount(), 2);
  EXPECT_EQ(db.GetValue(0, 0), 1);
  EXPECT_EQ(db.GetValue(1, 0), DBL_MAX);
  EXPECT_EQ(db.GetValue(0, 1), -2.5);
  EXPECT_EQ(db.GetValue(1, 1), DBL_MAX);
}

}  // namespace
}  // namespace qv
