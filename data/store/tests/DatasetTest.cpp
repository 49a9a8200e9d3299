#include "data/store/Dataset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <algorithm>
#include <string>
#include <vector>

#include "data/formats/FileStream.h"
#include "data/formats/SasTransportReader.h"
#include "tests/support/TestData.h"
#include "tests/support/XportFixtureWriter.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMissing = DBL_MAX;

// A dataset of one variable of each storage type (B at 0, F at 1, D at 5) with `count`
// records and `reserve` free bytes per record.
class ThreeTypes {
 public:
  explicit ThreeTypes(std::int64_t count, int reserve = 0) : data(reserve) {
    for (const auto& [name, type] : {std::pair{"B", 'B'}, {"F", 'F'}, {"D", 'D'}}) {
      auto v = std::make_unique<CVariable>();
      v->SetName(name);
      v->SetType(type);
      EXPECT_GE(data.InsertVariable(v, true), 0);
    }
    data.AllocateRecords(data.SetNewVariableReserve(reserve), count);
  }
  static int Index(char type) { return type == 'B' ? 0 : type == 'F' ? 1 : 2; }
  CDataset data;
};

struct StoreCase {
  char type;
  double stored;
  double readBack;
};

void PrintTo(const StoreCase& c, std::ostream* os) {
  *os << c.type << " <- " << c.stored << " reads " << c.readBack;
}

class DatasetSetValue : public ::testing::TestWithParam<StoreCase> {};

TEST_P(DatasetSetValue, StoresByTypeAndReadsBackAsDouble) {
  const StoreCase& c = GetParam();
  ThreeTypes t(3);
  const int i = ThreeTypes::Index(c.type);
  t.data.SetValue(1, i, c.stored);
  const double got = t.data.GetValue(1, i);
  EXPECT_EQ(got, c.readBack) << "stored " << c.stored;
  // Neighbouring records and variables are untouched (still missing).
  EXPECT_EQ(t.data.GetValue(0, i), kMissing);
  EXPECT_EQ(t.data.GetValue(2, i), kMissing);
  for (int other = 0; other < 3; ++other) {
    if (other != i) {
      EXPECT_EQ(t.data.GetValue(1, other), kMissing);
    }
  }
}

// Missing means the type's code in the record: 127, FLT_MAX, DBL_MAX; all read as DBL_MAX.
INSTANTIATE_TEST_SUITE_P(
    Conversions, DatasetSetValue,
    ::testing::Values(
        // Bytes: truncation toward zero inside -127..126, missing outside.
        StoreCase{'B', 200.7, kMissing}, StoreCase{'B', -3.9, -3}, StoreCase{'B', 3.9, 3},
        StoreCase{'B', -0.5, 0}, StoreCase{'B', 126.99, 126}, StoreCase{'B', 127, kMissing},
        StoreCase{'B', -127.9, -127}, StoreCase{'B', -128, kMissing},
        StoreCase{'B', -129, kMissing}, StoreCase{'B', -200, kMissing},
        StoreCase{'B', 256, kMissing}, StoreCase{'B', kNaN, kMissing},
        StoreCase{'B', kInf, kMissing}, StoreCase{'B', -kInf, kMissing},
        StoreCase{'B', kMissing, kMissing},
        // Floats: rounded to single inside ±FLT_MAX, missing beyond.
        StoreCase{'F', 0.1, static_cast<double>(0.1f)}, StoreCase{'F', -2.5, -2.5},
        StoreCase{'F', DBL_MAX, kMissing}, StoreCase{'F', 1e39, kMissing},
        StoreCase{'F', -1e39, kMissing}, StoreCase{'F', static_cast<double>(FLT_MAX), kMissing},
        StoreCase{'F', -static_cast<double>(FLT_MAX), -static_cast<double>(FLT_MAX)},
        StoreCase{'F', kNaN, kMissing}, StoreCase{'F', kInf, kMissing},
        StoreCase{'F', -kInf, kMissing},
        // Doubles: unchanged unless not finite.
        StoreCase{'D', 1e300, 1e300}, StoreCase{'D', -DBL_MAX, -DBL_MAX},
        StoreCase{'D', 0.1, 0.1}, StoreCase{'D', kNaN, kMissing}, StoreCase{'D', kInf, kMissing},
        StoreCase{'D', -kInf, kMissing}));

TEST(CDataset, MissingCodesAreStoredRawByType) {
  ThreeTypes t(1);
  t.data.SetValue(0, 0, -200);
  t.data.SetValue(0, 1, DBL_MAX);
  EXPECT_EQ(t.data.GetByte(0, 0), 127);
  EXPECT_EQ(t.data.GetFloat(0, 1), FLT_MAX);
  t.data.SetValue(0, 0, -3.9);
  EXPECT_EQ(t.data.GetByte(0, 0), static_cast<std::uint8_t>(-3));
}

TEST(CDataset, SetValueFromFloatAndFromByte) {
  ThreeTypes t(1);
  const struct {
    char type;
    float x;
    double readBack;
  } fromFloat[] = {
      {'B', 128.0f, kMissing}, {'B', -7.8f, -7},      {'B', -128.0f, kMissing},
      {'F', 1.5f, 1.5},        {'F', FLT_MAX, kMissing}, {'F', std::numeric_limits<float>::infinity(), kMissing},
      {'D', FLT_MAX, kMissing}, {'D', 0.1f, static_cast<double>(0.1f)},
      {'D', std::numeric_limits<float>::quiet_NaN(), kMissing}};
  for (const auto& c : fromFloat) {
    const int i = ThreeTypes::Index(c.type);
    t.data.SetValueFromFloat(0, i, c.x);
    EXPECT_EQ(t.data.GetValue(0, i), c.readBack) << c.type << " " << c.x;
  }

  const struct {
    char type;
    std::uint8_t raw;
    double readBack;
  } fromByte[] = {{'D', 127, kMissing}, {'D', static_cast<std::uint8_t>(-5), -5.0},
                  {'F', 127, kMissing}, {'F', 12, 12.0},
                  {'B', 0x80, -128},  // the raw byte goes in unchanged
                  {'B', 127, kMissing}};
  for (const auto& c : fromByte) {
    const int i = ThreeTypes::Index(c.type);
    t.data.SetValueFromByte(0, i, c.raw);
    EXPECT_EQ(t.data.GetValue(0, i), c.readBack) << c.type << " " << int{c.raw};
  }
  EXPECT_EQ(t.data.GetFloat(0, 1), 12.0f);
  EXPECT_EQ(t.data.GetByte(0, 0), 127);
}

TEST(CDataset, NewRecordsReadAsMissing) {
  ThreeTypes t(5, 16);
  for (std::int64_t r = 0; r < 5; ++r) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.data.GetValue(r, i), kMissing) << r << "," << i;
  }
  EXPECT_EQ(t.data.GetByte(4, 0), 127);
  EXPECT_EQ(t.data.GetFloat(4, 1), FLT_MAX);
}

TEST(CDataset, NoRecordsNoStore) {
  ThreeTypes t(0);
  EXPECT_EQ(t.data.GetRecordCount(), 0);
  EXPECT_EQ(t.data.GetRecordStore(), nullptr);
}

TEST(CDataset, BlocksFollowTheBudget) {
  // The budget's rule at a small scale: 40-byte records, a budget of 1000 bytes. 50
  // records (2000 bytes) make 2 blocks of 25; 20 records (800 bytes) stay in 1 block;
  // 1000 records of 8 bytes under a budget of 2000 make 4 blocks of 250.
  struct Case {
    int recordLength;
    std::int64_t count;
    std::uint64_t budget;
    std::uint64_t blocks;
    std::uint64_t perBlock;
  };
  for (const Case& c : {Case{40, 50, 1000, 2, 25}, Case{40, 20, 1000, 1, 20},
                        Case{8, 1000, 2000, 4, 250}}) {
    CDataset d;
    d.SetBlockBudget(c.budget);
    d.AllocateRecords(c.recordLength, c.count);
    ASSERT_NE(d.GetRecordStore(), nullptr);
    EXPECT_EQ(d.GetRecordStore()->GetBlockCount(), c.blocks) << c.count;
    EXPECT_EQ(d.GetRecordStore()->GetRecordsPerBlock(), c.perBlock) << c.count;
    EXPECT_EQ(d.GetRecordStore()->GetRecordLength(), static_cast<std::uint32_t>(c.recordLength));
    EXPECT_EQ(d.GetRecordCount(), c.count);
  }
}

TEST(CDataset, RecordsAreAtLeastAsLongAsTheVariables) {
  ThreeTypes t(0);
  t.data.AllocateRecords(4, 3);  // shorter than the 13 bytes the variables use
  EXPECT_EQ(t.data.GetRecordStore()->GetRecordLength(), 13u);
  t.data.SetValue(2, 2, 6.25);
  EXPECT_EQ(t.data.GetValue(2, 2), 6.25);
  // No reserve is left, and a later reserve cannot grow records that exist.
  EXPECT_EQ(t.data.SetNewVariableReserve(100), 13);
  EXPECT_EQ(t.data.AddNewVariable("X", "", 'B', 0, true), -1);
}

TEST(CDataset, DroppedDoubleIsReusedWithAFreshColumn) {
  ThreeTypes t(10);
  for (std::int64_t r = 0; r < 10; ++r) {
    t.data.SetValue(r, 0, static_cast<double>(r));
    t.data.SetValue(r, 2, 100.5 + static_cast<double>(r));
  }
  const int offset = t.data.GetVariable(2)->GetRecordOffset();
  t.data.DropVariable("D");
  EXPECT_EQ(t.data.GetVariableName(2), "~DropD");

  EXPECT_EQ(t.data.AddNewVariable("NEWD", "new", 'D', 0, true), 2);
  EXPECT_EQ(t.data.GetVariable(2)->GetRecordOffset(), offset);
  EXPECT_EQ(t.data.GetRecordLength(), 13);
  for (std::int64_t r = 0; r < 10; ++r) {
    EXPECT_EQ(t.data.GetValue(r, 2), kMissing) << r;
    EXPECT_EQ(t.data.GetValue(r, 0), static_cast<double>(r)) << r;
  }
}

TEST(CDataset, NewVariablesUseTheReserve) {
  ThreeTypes t(10, 9);
  const int d = t.data.AddNewVariable("EXTRA", "", 'D', 1, true);
  ASSERT_EQ(d, 3);
  EXPECT_EQ(t.data.GetVariable(d)->GetRecordOffset(), 13);
  for (std::int64_t r = 0; r < 10; ++r) EXPECT_EQ(t.data.GetValue(r, d), kMissing);
  t.data.SetValue(9, d, -1.25);
  EXPECT_EQ(t.data.GetValue(9, d), -1.25);

  EXPECT_EQ(t.data.AddNewVariable("MORE", "", 'D', 1, true), -1);
  EXPECT_EQ(t.data.GetLastError(),
            "Cannot add new variable.\nSave and reopen dataset. \nMaybe try increasing the New "
            "Variable Reserve \nfrom the data menu.");
  EXPECT_EQ(t.data.AddNewVariable("FLAG", "", 'B', 1, true), 4);
  for (std::int64_t r = 0; r < 10; ++r) EXPECT_EQ(t.data.GetValue(r, 4), kMissing);
}

TEST(CDataset, FillColumnMissingWritesOnlyTheVariablesOwnType) {
  ThreeTypes t(4);
  for (std::int64_t r = 0; r < 4; ++r) {
    t.data.SetValue(r, 0, 1);
    t.data.SetValue(r, 1, 2);
    t.data.SetValue(r, 2, 3);
  }
  EXPECT_EQ(t.data.FillColumnMissing('D', 0), 4);  // wrong type: nothing written
  EXPECT_EQ(t.data.GetValue(0, 1), 2);
  const std::pair<char, int> list[] = {{'B', 0}, {'F', 1}};
  EXPECT_EQ(t.data.SetVariablesMissing(list), 4);
  for (std::int64_t r = 0; r < 4; ++r) {
    EXPECT_EQ(t.data.GetValue(r, 0), kMissing);
    EXPECT_EQ(t.data.GetValue(r, 1), kMissing);
    EXPECT_EQ(t.data.GetValue(r, 2), 3);
  }
}

TEST(CDataset, StatisticsAreStableFarFromZero) {
  // 1e9 + {4, 7, 13, 16}: mean 1e9 + 10, squared deviations 36, 9, 9, 36, population
  // variance 90 / 4 = 22.5. Sums of squares near 4e18 would lose every digit of it.
  ThreeTypes t(6);
  const double values[] = {1e9 + 4, kMissing, 1e9 + 7, 1e9 + 13, kMissing, 1e9 + 16};
  for (std::int64_t r = 0; r < 6; ++r) t.data.SetValue(r, 2, values[r]);
  double min = 0, max = 0, mean = 0, deviation = 0;
  std::int64_t valid = 0, missing = 0;
  t.data.GetVariableStatistics(2, min, max, mean, deviation, valid, missing);
  EXPECT_EQ(valid, 4);
  EXPECT_EQ(missing, 2);
  EXPECT_EQ(min, 1e9 + 4);
  EXPECT_EQ(max, 1e9 + 16);
  QV_EXPECT_NEAR(mean, 1e9 + 10, test::tol::kEstimate);
  QV_EXPECT_NEAR(deviation, std::sqrt(22.5), test::tol::kEstimate);
}

TEST(CDataset, StatisticsOfBytesAndOfNothing) {
  ThreeTypes t(4);
  // Bytes 1, 2, 3, 4 (fresh records hold missing floats): mean 2.5, variance 1.25.
  for (std::int64_t r = 0; r < 4; ++r) t.data.SetValue(r, 0, static_cast<double>(r + 1));
  const VariableStatistics b = t.data.GetVariableStatistics(0);
  QV_EXPECT_NEAR(b.mean, 2.5, test::tol::kEstimate);
  QV_EXPECT_NEAR(b.deviation, std::sqrt(1.25), test::tol::kEstimate);

  const VariableStatistics none = t.data.GetVariableStatistics(1);
  EXPECT_EQ(none.valid, 0);
  EXPECT_EQ(none.missing, 4);
  EXPECT_TRUE(std::isnan(none.mean));
  EXPECT_TRUE(std::isnan(none.deviation));
  EXPECT_EQ(none.min, DBL_MAX);
  EXPECT_EQ(none.max, -DBL_MAX);
}

TEST(CDataset, ValuesSurvivePagingInAnyOrder) {
  // 20,000 records of 13 bytes under a budget of 30,000 bytes: 9 blocks, so every
  // visit below that leaves the current block goes through the temporary file.
  constexpr std::int64_t kRecords = 20000;
  std::filesystem::path file;
  {
    CDataset d;
    for (const auto& [name, type] : {std::pair{"B", 'B'}, {"F", 'F'}, {"D", 'D'}}) {
      auto v = std::make_unique<CVariable>();
      v->SetName(name);
      v->SetType(type);
      ASSERT_GE(d.InsertVariable(v, true), 0);
    }
    d.SetBlockBudget(30000);
    d.AllocateRecords(d.SetNewVariableReserve(0), kRecords);
    ASSERT_GE(d.GetRecordStore()->GetBlockCount(), 4u);
    file = d.GetRecordStore()->GetTempFilePath();
    ASSERT_TRUE(std::filesystem::exists(file));

    const auto expectedB = [](std::int64_t r) { return static_cast<double>(r % 251 - 125); };
    const auto expectedF = [](std::int64_t r) { return static_cast<double>(static_cast<float>(r) * 0.5f); };
    const auto expectedD = [](std::int64_t r) { return 1e6 + static_cast<double>(r) / 3.0; };
    std::vector<std::int64_t> order(kRecords);
    for (std::int64_t r = 0; r < kRecords; ++r) order[static_cast<std::size_t>(r)] = r;
    std::mt19937 random(12345);
    std::shuffle(order.begin(), order.end(), random);
    for (std::int64_t r : order) {
      if (r % 7 == 3) continue;  // left missing
      d.SetValue(r, 0, expectedB(r));
      d.SetValue(r, 1, expectedF(r));
      d.SetValue(r, 2, expectedD(r));
    }
    std::shuffle(order.begin(), order.end(), random);
    for (std::int64_t r : order) {
      const bool missing = r % 7 == 3;
      ASSERT_EQ(d.GetValue(r, 0), missing ? kMissing : expectedB(r)) << r;
      ASSERT_EQ(d.GetValue(r, 1), missing ? kMissing : expectedF(r)) << r;
      ASSERT_EQ(d.GetValue(r, 2), missing ? kMissing : expectedD(r)) << r;
    }
    EXPECT_THROW(d.GetValue(d.GetRecordStore()->GetRecordCapacity(), 0), RecordStoreError);
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

// --- Text fields -------------------------------------------------------------------------

struct FieldCase {
  const char* text;
  double asByte;
  double asDouble;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class DatasetField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(DatasetField, ParsesLikeTheCLibraryButNeverWraps) {
  const FieldCase& c = GetParam();
  const std::int8_t b = ParseByteField(c.text);
  EXPECT_EQ(b == 127 ? kMissing : static_cast<double>(b), c.asByte);
  EXPECT_EQ(ParseDoubleField(c.text), c.asDouble);
  const float f = ParseFloatField(c.text);
  const double fExpected = !(std::fabs(c.asDouble) <= FLT_MAX) ? kMissing
                                                               : static_cast<double>(static_cast<float>(c.asDouble));
  EXPECT_EQ(f == FLT_MAX ? kMissing : static_cast<double>(f), fExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DatasetField,
    ::testing::Values(FieldCase{"12", 12, 12}, FieldCase{" 12 ", 12, 12},
                      FieldCase{"\t-7\r\n", -7, -7}, FieldCase{"+5", 5, 5},
                      FieldCase{"007", 7, 7}, FieldCase{"12a", kMissing, kMissing},
                      FieldCase{"1 2", kMissing, kMissing}, FieldCase{"", kMissing, kMissing},
                      FieldCase{"    ", kMissing, kMissing}, FieldCase{"-", kMissing, kMissing},
                      FieldCase{"+-3", kMissing, kMissing}, FieldCase{"128", kMissing, 128},
                      FieldCase{"127", kMissing, 127}, FieldCase{"126", 126, 126},
                      FieldCase{"-127", -127, -127}, FieldCase{"-128", kMissing, -128},
                      FieldCase{"99999999999999999999", kMissing, 1e20},
                      FieldCase{"2.5", kMissing, 2.5}, FieldCase{" -.5e1 ", kMissing, -5},
                      FieldCase{"1e400", kMissing, kMissing}, FieldCase{"-1e400", kMissing, kMissing},
                      FieldCase{"1e-400", kMissing, 0}, FieldCase{"0.0000001e-320", kMissing, 0},
                      FieldCase{"3.5e38", kMissing, 3.5e38}, FieldCase{"inf", kMissing, kMissing},
                      FieldCase{"nan", kMissing, kMissing}, FieldCase{"0x1A", kMissing, kMissing},
                      FieldCase{"1,5", kMissing, kMissing}));

// A dictionary for fixed-column loading: (name, type, first column, last column), 0-based.
struct Column {
  const char* name;
  char type;
  int start;
  int end;
};

void Define(CDataset& d, std::initializer_list<Column> columns, int recordWidth) {
  for (const Column& c : columns) {
    auto v = std::make_unique<CVariable>();
    v->SetName(c.name);
    v->SetType(c.type);
    v->SetStartColumn(c.start);
    v->SetEndColumn(c.end);
    ASSERT_GE(d.InsertVariable(v, true), 0);
  }
  d.SetRecordWidth(recordWidth);
}

int LoadText(CDataset& d, const std::string& text) {
  FileStream stream;
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  EXPECT_EQ(stream.OpenMemory(bytes), 0);
  return d.LoadFixedColumnRecords(stream);
}

// Floats near the largest finite float: a double is kept when it rounds to a finite
// float, that is when |x| < 2^128 - 2^103 (the midpoint between FLT_MAX and 2^128,
// which rounds to even, to infinity); a value that rounds to FLT_MAX is the missing code.
TEST(CDataset, FloatsAreKeptWhenTheyRoundToAFiniteFloat) {
  constexpr double kLimit = 0x1.ffffffp+127;  // 2^128 - 2^103
  constexpr double kFltMax = 0x1.fffffep+127;
  const double lowest = -static_cast<double>(FLT_MAX);
  struct Case {
    double x;
    double stored;  // as read back
  } cases[] = {
      {std::nextafter(kLimit, kInf), kMissing},
      {kLimit, kMissing},
      {std::nextafter(kLimit, 0.0), kMissing},  // rounds to FLT_MAX, the missing code
      {std::nextafter(kFltMax, kInf), kMissing},
      {kFltMax, kMissing},
      {std::nextafter(kFltMax, 0.0), kMissing},  // still rounds up to FLT_MAX
      {0x1.fffffcp+127, 0x1.fffffcp+127},        // the float below FLT_MAX
      {-std::nextafter(kLimit, kInf), kMissing},
      {-kLimit, kMissing},
      {-std::nextafter(kLimit, 0.0), lowest},
      {-std::nextafter(kFltMax, kInf), lowest},
      {-kFltMax, lowest},
      {-std::nextafter(kFltMax, 0.0), lowest},
      {-0x1.fffffcp+127, -0x1.fffffcp+127},
      {kInf, kMissing},
      {-kInf, kMissing},
      {kNaN, kMissing},
      {kMissing, kMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.x);
    const float f = ToStoredFloat(c.x);
    EXPECT_EQ(f == FLT_MAX ? kMissing : static_cast<double>(f), c.stored);
  }

  // The same bound for text fields: the shortest text of the lowest float (what %.9g
  // prints), and decimals just inside and just outside the limit, of both signs.
  struct TextCase {
    const char* text;
    double stored;
  } texts[] = {
      {"-3.4028235e+38", lowest},
      {"-3.40282347e+38", lowest},
      {"-3.40282356e+38", lowest},       // below the limit, 3.4028235678e38, in magnitude
      {"-3.40282357e+38", kMissing},     // above it
      {"3.4028235e+38", kMissing},       // rounds to FLT_MAX
      {"3.40282357e+38", kMissing},
      {"3.4028233e+38", 0x1.fffffcp+127},  // the float below FLT_MAX
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(c.text);
    const float f = ParseFloatField(c.text);
    EXPECT_EQ(f == FLT_MAX ? kMissing : static_cast<double>(f), c.stored);
  }
  // A loaded F field reads the same way.
  CDataset d;
  Define(d, {{"F", 'F', 0, 13}}, -1);
  ASSERT_EQ(LoadText(d, "-3.4028235e+38\n 3.4028235e+38\n"), 0);
  EXPECT_EQ(d.GetValue(0, 0), lowest);
  EXPECT_EQ(d.GetValue(1, 0), kMissing);
}

TEST(CDatasetLoad, ReadsFieldsOfTextLines) {
  CDataset d(8);
  Define(d, {{"AGE", 'B', 0, 2}, {"SCORE", 'F', 3, 8}, {"W", 'D', 9, 16}}, -1);
  const std::string text =
      " 12 1.5   2.25   \n"
      "-3x -0.25 1e400  \n"
      "   999999 -1     \n";
  ASSERT_EQ(LoadText(d, text), 0);
  ASSERT_EQ(d.GetRecordCount(), 3);
  const double expected[3][3] = {{12, 1.5, 2.25}, {kMissing, -0.25, kMissing}, {kMissing, 999999, -1}};
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.GetValue(r, i), expected[r][i]) << r << "," << i;
  }
  // The reserve is there for variables added after the load.
  EXPECT_EQ(d.GetFreeReserve(), 8);
  EXPECT_EQ(d.AddNewVariable("NEW", "", 'D', 0, true), 3);
}

TEST(CDatasetLoad, ShortLinesLeaveTheirFieldsMissing) {
  CDataset d;
  Define(d, {{"A", 'B', 0, 1}, {"B", 'D', 2, 5}, {"C", 'F', 6, 9}}, -1);
  // Record 0 is complete; record 1 ends inside B; record 2 ends before B; record 3 is
  // empty; record 4 ends exactly after C, with a carriage return before its line feed.
  const std::string text = " 1 2.5 7.5\n 2 3\n 3\n\n 4 1.0 2.0\r\n";
  ASSERT_EQ(LoadText(d, text), 0);
  ASSERT_EQ(d.GetRecordCount(), 5);
  const double expected[5][3] = {{1, 2.5, 7.5},
                                 {2, kMissing, kMissing},
                                 {3, kMissing, kMissing},
                                 {kMissing, kMissing, kMissing},
                                 {4, 1.0, 2.0}};
  for (int r = 0; r < 5; ++r) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.GetValue(r, i), expected[r][i]) << r << "," << i;
  }
}

TEST(CDatasetLoad, WideFieldsAreReadWhole) {
  CDataset d;
  Define(d, {{"WIDE", 'D', 0, 119}, {"NEXT", 'B', 120, 122}}, -1);
  std::string line(120, ' ');
  line.replace(100, 6, "123.25");
  line += " 42\n";
  ASSERT_EQ(LoadText(d, line + line), 0);
  EXPECT_EQ(d.GetValue(0, 0), 123.25);
  EXPECT_EQ(d.GetValue(1, 1), 42);
}

TEST(CDatasetLoad, ReadsFixedLengthRecords) {
  CDataset d;
  Define(d, {{"X", 'B', 0, 1}, {"Y", 'D', 2, 5}}, 6);
  // Three records of six bytes without line breaks, then three bytes of a fourth that
  // the file lost: it is kept, all missing, and the loss is reported.
  ASSERT_EQ(LoadText(d, "1 2.5 -30.25 7  9 12 "), -1);
  EXPECT_EQ(d.GetLastError(), "Only 3 of 4 records could be read; the others are missing.");
  ASSERT_EQ(d.GetRecordCount(), 4);
  EXPECT_EQ(d.GetValue(0, 0), 1);
  EXPECT_EQ(d.GetValue(0, 1), 2.5);
  EXPECT_EQ(d.GetValue(1, 0), -3);
  EXPECT_EQ(d.GetValue(1, 1), 0.25);
  EXPECT_EQ(d.GetValue(2, 0), 7);
  EXPECT_EQ(d.GetValue(2, 1), 9);
  EXPECT_EQ(d.GetValue(3, 0), kMissing);
  EXPECT_EQ(d.GetValue(3, 1), kMissing);

  // Whole records only: no message.
  CDataset whole;
  Define(whole, {{"X", 'B', 0, 1}, {"Y", 'D', 2, 5}}, 6);
  ASSERT_EQ(LoadText(whole, "1 2.5 -30.25"), 0);
  EXPECT_FALSE(whole.HasError());
  EXPECT_EQ(whole.GetRecordCount(), 2);
}

// The text files of the reader faults. A line holding a zero byte refuses the file with
// the line's number: taken as a C string, the line would end at the zero byte and the
// line after it would be lost. A file that ends inside a fixed-length record is read
// with that record missing and says so, as the extraction of records does.
TEST(CDatasetLoad, ReaderFaultsTextRecords) {
  {
    const std::string text =
        test::ReadFileBytes(test::TestDataPath("reader-faults/dataset_load/wrongdata-nul-in-line-drops-next-line.txt"));
    CDataset d;
    Define(d, {{"X", 'B', 0, 0}}, -1);
    EXPECT_EQ(LoadText(d, text), -1);
    EXPECT_EQ(d.GetLastError(),
              "Line 2 of the data file holds a zero byte, which a text record cannot hold. No records were read.");
    EXPECT_EQ(d.GetRecordCount(), 0);
  }
  {
    // Record length 4: "1xx\n", "2xx\n", then "3x" and the end of the file.
    const std::string text = test::ReadFileBytes(
        test::TestDataPath("reader-faults/dataset_load/wrongdata-fixed-lrecl4-partial-last-record.dat"));
    CDataset d;
    Define(d, {{"X", 'B', 0, 0}}, 4);
    EXPECT_EQ(LoadText(d, text), -1);
    EXPECT_EQ(d.GetLastError(), "Only 2 of 3 records could be read; the others are missing.");
    ASSERT_EQ(d.GetRecordCount(), 3);
    EXPECT_EQ(d.GetValue(0, 0), 1);
    EXPECT_EQ(d.GetValue(1, 0), 2);
    EXPECT_EQ(d.GetValue(2, 0), kMissing);
  }
}

TEST(CDatasetLoad, ZeroBytesInTextLinesAreReportedByLine) {
  struct Case {
    const char* what;
    std::string text;
    int line;  // 0: loads
  };
  const std::vector<Case> cases = {
      {"first line", std::string("\0\n2\n", 4), 1},
      {"last line, without a line feed", std::string("1\n2\n3\0", 6), 3},
      {"inside a line", std::string("1\n2\n33\0 4\n5\n", 12), 3},
      {"none", "1\n2\n", 0},
  };
  for (const Case& c : cases) {
    CDataset d;
    Define(d, {{"X", 'B', 0, 0}}, -1);
    if (c.line == 0) {
      EXPECT_EQ(LoadText(d, c.text), 0) << c.what;
      EXPECT_EQ(d.GetRecordCount(), 2) << c.what;
      continue;
    }
    EXPECT_EQ(LoadText(d, c.text), -1) << c.what;
    EXPECT_EQ(d.GetLastError(), "Line " + std::to_string(c.line) +
                                    " of the data file holds a zero byte, which a text record cannot hold. "
                                    "No records were read.")
        << c.what;
  }
  // Fixed-length records are bytes, not text: a zero byte in one ends its field.
  CDataset fixed;
  Define(fixed, {{"X", 'B', 0, 1}}, 2);
  ASSERT_EQ(LoadText(fixed, std::string("1\0" "22", 4)), 0);
  EXPECT_EQ(fixed.GetValue(0, 0), 1);
  EXPECT_EQ(fixed.GetValue(1, 0), 22);
}

TEST(CDatasetLoad, NoRecordsKeepsTheVariables) {
  CDataset d;
  Define(d, {{"X", 'B', 0, 1}}, -1);
  EXPECT_EQ(LoadText(d, ""), 1);
  EXPECT_EQ(d.GetRecordCount(), 0);
  EXPECT_EQ(d.GetRecordStore(), nullptr);
  EXPECT_EQ(d.GetVariableCount(), 1);
}

// The reproducer the fuzzer found, a dictionary of no variables that names one data
// line: the line is a record of no values, and loading it copies no missing image.
TEST(CDatasetLoad, ALineWithNoVariablesIsARecordOfNoValues) {
  const std::string input =
      test::ReadFileBytes(test::TestDataPath("fuzz/findings/dictionary_data/no_variables_one_record"));
  const std::size_t split = input.find('\0');
  ASSERT_NE(split, std::string::npos);  // the dictionary, a NUL, then the data text
  for (int reserve : {0, 8}) {
    SCOPED_TRACE(reserve);
    CDataset d(reserve);
    d.SetRecordWidth(-1);
    ASSERT_EQ(LoadText(d, input.substr(split + 1)), 0);
    EXPECT_EQ(d.GetRecordCount(), 1);
    EXPECT_EQ(d.GetVariableCount(), 0);
  }
}

TEST(CDatasetLoad, IbmFieldsBecomeDoubles) {
  CDataset d;
  Define(d, {{"N", 'd', 0, 7}, {"SHORT", 'd', 8, 10}}, 11);
  // 1.0, then -1.0 in three bytes; then the missing code "." and 0.
  const std::uint8_t bytes[] = {0x41, 0x10, 0, 0, 0, 0, 0, 0, 0xC1, 0x10, 0,
                                '.',  0,    0, 0, 0, 0, 0, 0, 0,    0,    0};
  FileStream stream;
  ASSERT_EQ(stream.OpenMemory(bytes), 0);
  ASSERT_EQ(d.LoadFixedColumnRecords(stream), 0);
  EXPECT_EQ(d.GetVariable(0)->GetType(), 'D');
  EXPECT_EQ(d.GetVariable(1)->GetType(), 'D');
  EXPECT_EQ(d.GetValue(0, 0), 1.0);
  EXPECT_EQ(d.GetValue(0, 1), -1.0);
  EXPECT_EQ(d.GetValue(1, 0), kMissing);
  EXPECT_EQ(d.GetValue(1, 1), 0.0);
}

TEST(CDatasetLoad, LoadingAFileWithPagingMatchesTheText) {
  // A real file of 3000 lines loaded into 4 or more blocks.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qv-dataset-load-" + std::to_string(::getpid()) + ".txt");
  {
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    for (int r = 0; r < 3000; ++r) std::fprintf(out, "%3d%10d.5\n", r % 200 - 99, r * 3);
    std::fclose(out);
  }
  CDataset d;
  Define(d, {{"B", 'B', 0, 2}, {"D", 'D', 3, 14}}, -1);
  d.SetBlockBudget(9 * 3000 / 5);
  FileStream stream(path, "r");
  ASSERT_TRUE(stream.IsOpen());
  ASSERT_EQ(d.LoadFixedColumnRecords(stream), 0);
  std::filesystem::remove(path);
  ASSERT_GE(d.GetRecordStore()->GetBlockCount(), 4u);
  for (std::int64_t r = 2999; r >= 0; --r) {
    ASSERT_EQ(d.GetValue(r, 0), static_cast<double>(r % 200 - 99)) << r;
    ASSERT_EQ(d.GetValue(r, 1), static_cast<double>(r * 3) + 0.5) << r;
  }
}

TEST(CDatasetLoad, LargeFilesLoadTheSameInChunks) {
  // 50,000 lines: enough for the loader to parse in chunks on several threads, and
  // with records paged through 5 blocks. Every value follows from its line number.
  constexpr int kLines = 50000;
  std::string text;
  text.reserve(kLines * 24);
  char line[64];
  for (int r = 0; r < kLines; ++r) {
    // Every 1000th line is cut short after its first field.
    const int n = r % 1000 == 999 ? std::snprintf(line, sizeof line, "%4d\n", r % 250 - 125)
                                  : std::snprintf(line, sizeof line, "%4d%9.3f%10d\n", r % 250 - 125,
                                                  r * 0.125, r * 7);
    text.append(line, static_cast<std::size_t>(n));
  }
  CDataset d;
  Define(d, {{"B", 'B', 0, 3}, {"F", 'F', 4, 12}, {"D", 'D', 13, 22}}, -1);
  d.SetBlockBudget(13 * kLines / 5);
  ASSERT_EQ(LoadText(d, text), 0);
  ASSERT_EQ(d.GetRecordCount(), kLines);
  ASSERT_GE(d.GetRecordStore()->GetBlockCount(), 4u);
  for (std::int64_t r = 0; r < kLines; ++r) {
    const bool cut = r % 1000 == 999;
    const double b = static_cast<double>(r % 250 - 125);
    ASSERT_EQ(d.GetValue(r, 0), b) << r;
    ASSERT_EQ(d.GetValue(r, 1), cut ? kMissing : static_cast<double>(static_cast<float>(r * 0.125))) << r;
    ASSERT_EQ(d.GetValue(r, 2), cut ? kMissing : static_cast<double>(r * 7)) << r;
  }
}

// --- SAS transport import ------------------------------------------------------------------

// A transport file written by ReadStat, then imported the way the document imports one.
class CDatasetTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::path(::testing::TempDir()) /
            ("qv-dataset-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".xpt");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  std::filesystem::path path_;
};

using test::XportCell;
using test::XportVariable;

TEST_F(CDatasetTransport, ImportsNumericVariablesValuesAndMissingCodes) {
  // Dyadic values, which IBM floats of 56 (or, for W, 24) fraction bits hold exactly.
  const std::vector<XportVariable> variables = {{"AGE", "Age in years", true, 8},
                                                {"NAME", "Pupil name", false, 10},
                                                {"SCORE", "  Reading score", true, 8},
                                                {"W", "", true, 4}};
  const std::vector<std::vector<XportCell>> rows = {
      {XportCell::Number(15), XportCell::Text("Ann"), XportCell::Number(-2.25), XportCell::Number(0.5)},
      {XportCell::Missing(), XportCell::Text("Bo"), XportCell::Number(1024.125), XportCell::Number(3)},
      {XportCell::Number(1e10), XportCell::Text(""), XportCell::Missing('A'), XportCell::Missing('_')},
      {XportCell::Number(0), XportCell::Text("Cy"), XportCell::Number(-0.0625), XportCell::Number(-8)}};
  test::WriteXportWithReadStat(path_, variables, rows);

  CDataset d(16);
  SasTransportReader reader(path_, "rb");
  ASSERT_TRUE(reader.IsOpen());
  ASSERT_EQ(d.DefineTransportVariables(reader), 0);
  ASSERT_EQ(d.GetVariableCount(), 3);
  EXPECT_EQ(d.GetRecordWidth(), 30);  // 8 + 10 + 8 + 4: the character bytes count too

  const struct {
    const char* name;
    const char* label;
    int start;
    int end;
  } expected[] = {{"AGE", "Age in years", 0, 7}, {"SCORE", "Reading score", 18, 25}, {"W", "W", 26, 29}};
  for (int i = 0; i < 3; ++i) {
    const CVariable* v = d.GetVariable(i);
    EXPECT_EQ(v->GetName(), expected[i].name);
    EXPECT_EQ(v->GetLabel(), expected[i].label);
    EXPECT_EQ(v->GetStartColumn(), expected[i].start);
    EXPECT_EQ(v->GetEndColumn(), expected[i].end);
    EXPECT_EQ(v->GetType(), 'd');
    EXPECT_EQ(v->GetPrintFormat(), "%f");
  }

  ASSERT_EQ(d.LoadFixedColumnRecords(reader), 0);
  ASSERT_EQ(d.GetRecordCount(), 4);
  const double values[4][3] = {{15, -2.25, 0.5},
                               {kMissing, 1024.125, 3},
                               {1e10, kMissing, kMissing},
                               {0, -0.0625, -8}};
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.GetValue(r, i), values[r][i]) << r << "," << i;
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.GetVariable(i)->GetType(), 'D');
  // The reserve is kept for variables added after the import.
  EXPECT_EQ(d.AddNewVariable("EXTRA", "", 'D', 0, true), 3);
  EXPECT_EQ(d.GetValue(3, 3), kMissing);
}

TEST_F(CDatasetTransport, ANameThatExistsIsMadeUnique) {
  test::WriteXportWithReadStat(path_, {{"AGE", "", true, 8}, {"age0", "", true, 8}},
                               {{XportCell::Number(1), XportCell::Number(2)}});
  CDataset d;
  auto existing = std::make_unique<CVariable>();
  existing->SetName("AGE");
  ASSERT_EQ(d.InsertVariable(existing, true), 0);

  SasTransportReader reader(path_, "rb");
  ASSERT_EQ(d.DefineTransportVariables(reader), 0);
  EXPECT_FALSE(d.HasError());
  ASSERT_EQ(d.GetVariableCount(), 3);
  EXPECT_EQ(d.GetVariableName(1), "AGE0");
  // The second name, upper-cased, now clashes with the renamed first one.
  EXPECT_EQ(d.GetVariableName(2), "AGE00");
  EXPECT_EQ(d.GetVariable(2)->GetStartColumn(), 8);
}

TEST_F(CDatasetTransport, HeadersWithoutObservationsGiveMetadataOnly) {
  test::WriteXportWithReadStat(path_, {{"X", "", true, 8}}, {});
  CDataset d;
  SasTransportReader reader(path_, "rb");
  ASSERT_EQ(d.DefineTransportVariables(reader), 0);
  EXPECT_EQ(d.LoadFixedColumnRecords(reader), 1);
  EXPECT_EQ(d.GetRecordCount(), 0);
  ASSERT_EQ(d.GetVariableCount(), 1);
  EXPECT_EQ(d.GetVariable(0)->GetType(), 'D');
}

TEST_F(CDatasetTransport, AClosedReaderDefinesNothing) {
  {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a transport file", f);
    std::fclose(f);
  }
  CDataset d;
  SasTransportReader reader(path_, "rb");
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(d.DefineTransportVariables(reader), 1);
  EXPECT_EQ(d.GetVariableCount(), 0);
  // The reader's reason becomes the dataset's.
  EXPECT_EQ(d.GetLastError(), transport_messages::kNotTransportFile);
}

// The transport files of the reader faults, loaded the way the document loads one.
// Files that begin with the selector byte of the dataset-loading fuzz target are read
// from the byte after it.
std::vector<std::uint8_t> FaultBytes(const std::string& name, bool selector) {
  const std::string text = test::ReadFileBytes(test::TestDataPath("reader-faults/" + name));
  return {text.begin() + (selector ? 1 : 0), text.end()};
}

TEST(CDatasetTransportFaults, MoreVariablesThanADatasetHoldsAreRefused) {
  // 6,000 numeric variables V0 to V5999.
  const auto bytes = FaultBytes("dataset_load/wrongdata-6000-vars-5000-kept.xpt", false);
  SasTransportReader reader;
  ASSERT_EQ(reader.OpenMemory(bytes), 0);
  ASSERT_EQ(reader.GetVariableCount(), 6000u);
  CDataset d;
  EXPECT_EQ(d.DefineTransportVariables(reader), 1);
  EXPECT_EQ(d.GetLastError(), "Cannot add new variable.\nThe dataset already holds the largest number of variables.");
}

TEST(CDatasetTransportFaults, ThousandVariablesOfOneNameGetNamesOfTheirOwn) {
  // 1,000 variables named X, each 1.0 in the one observation.
  const auto bytes = FaultBytes("dataset_load/timeout-xpt-1000-same-names", true);
  SasTransportReader reader;
  ASSERT_EQ(reader.OpenMemory(bytes), 0);
  CDataset d;
  ASSERT_EQ(d.DefineTransportVariables(reader), 0);
  ASSERT_EQ(d.LoadFixedColumnRecords(reader), 0);
  ASSERT_EQ(d.GetVariableCount(), 1000);
  ASSERT_EQ(d.GetRecordCount(), 1);
  EXPECT_EQ(d.GetVariableName(0), "X");
  for (int k = 0; k < 1000; ++k) {
    if (k > 0) {
      ASSERT_EQ(d.GetVariableName(k), "X" + std::to_string(k - 1));
    }
    ASSERT_EQ(d.GetVariable(k)->GetStartColumn(), 8 * k);
    ASSERT_EQ(d.GetValue(0, k), 1.0);
  }
}

TEST(CDatasetTransportFaults, DamagedFilesDefineNothingAndSayWhy) {
  struct Case {
    const char* file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"dataset_load/wrongdata-nul-blank-names.xpt",
       "Member 1, variable 1: the name is blank or holds characters that cannot be printed. The file was not read."},
      {"sas_transport/wrongdata-cut-mid-observation.xpt",
       "Member 1 ends inside an observation or before the end of its last 80-byte record: the file is damaged or "
       "incomplete."},
  };
  for (const Case& c : cases) {
    const auto bytes = FaultBytes(c.file, false);
    SasTransportReader reader;
    EXPECT_EQ(reader.OpenMemory(bytes), -1) << c.file;
    CDataset d;
    EXPECT_EQ(d.DefineTransportVariables(reader), 1) << c.file;
    EXPECT_EQ(d.GetVariableCount(), 0) << c.file;
    EXPECT_EQ(d.GetLastError(), c.message) << c.file;
  }
}

}  // namespace
}  // namespace qv
