#include "data/formats/SasTransportReader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/XportFixtureWriter.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::XportCell;
using test::XportVariable;

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

std::vector<std::uint8_t> Fixture(const char* name) {
  const std::string text = test::ReadFileBytes(test::TestDataPath(std::string("sas/") + name));
  return {text.begin(), text.end()};
}

// A file name in the test's temporary folder, removed at the end of the test.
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

// Values worked out from the format by hand: fraction bytes / 256^k times a power of 16.
TEST(IbmFloatTest, ConvertsHandWorkedValues) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    double expected;
  };
  const std::vector<Case> cases = {
      {Bytes({0x41, 0x10, 0, 0, 0, 0, 0, 0}), 1.0},
      {Bytes({0xC1, 0x10, 0, 0, 0, 0, 0, 0}), -1.0},
      {Bytes({0, 0, 0, 0, 0, 0, 0, 0}), 0.0},
      {Bytes({0x42, 0x64, 0, 0, 0, 0, 0, 0}), 100.0},
      {Bytes({0xC2, 0x76, 0xA0, 0, 0, 0, 0, 0}), -118.625},
      {Bytes({0x40, 0x80, 0, 0, 0, 0, 0, 0}), 0.5},
      // A fraction of 0 is 0 whatever the exponent says.
      {Bytes({0x7F, 0, 0, 0, 0, 0, 0, 0}), 0.0},
      // "." followed by a nonzero byte is no missing code: 1/16 × 16^(46 - 64) = 2^-76.
      {Bytes({0x2E, 0x10, 0, 0, 0, 0, 0, 0}), std::ldexp(1.0, -76)},
      // The largest and the smallest normalised magnitudes of the format.
      {Bytes({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), std::ldexp(1.0 - std::ldexp(1.0, -56), 252)},
      {Bytes({0x00, 0x10, 0, 0, 0, 0, 0, 0}), std::ldexp(1.0, -260)},
      // All seven fraction bytes count: 1 + 2^-52 needs the last of them.
      {Bytes({0x41, 0x10, 0, 0, 0, 0, 0, 0x01}), 1.0 + std::ldexp(1.0, -52)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IbmTextToDouble(c.bytes.data()), c.expected) << "first byte " << int(c.bytes[0]);
    double out = -7.0;
    IbmFloatToDouble(c.bytes.data(), out);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(IbmFloatTest, RecognisesMissingCodesOnlyWithZeroBytesAfterThem) {
  for (int code : {'.', 'A', 'Q', 'Z', '_'}) {
    const auto bytes = Bytes({code, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(IbmTextToDouble(bytes.data()), DBL_MAX) << char(code);
    double out = 0.0;
    IbmFloatToDouble(bytes.data(), out);  // no missing test: a fraction of 0
    EXPECT_EQ(out, 0.0);
  }
  // Neither a lower-case letter nor "." with anything after it is a missing code.
  EXPECT_NE(IbmTextToDouble(Bytes({'a', 0, 0, 0, 0, 0, 0, 0}).data()), DBL_MAX);
  EXPECT_NE(IbmTextToDouble(Bytes({'.', 0, 0, 0, 0, 0, 0, 1}).data()), DBL_MAX);
}

TEST(IbmFloatTest, ShortFieldsAreFilledWithZeroBytes) {
  const auto one = Bytes({0x41, 0x10, 0x00, 0xFF});
  EXPECT_EQ(IbmTextToDouble(one.data(), 3), 1.0);  // the fourth byte lies outside the field
  EXPECT_EQ(IbmTextToDouble(Bytes({'.'}).data(), 1), DBL_MAX);
  EXPECT_EQ(IbmTextToDouble(Bytes({0xC2, 0x76, 0xA0}).data(), 3), -118.625);
}

// Numbers that a double holds exactly are held exactly by the 56-bit IBM fraction, so
// ReadStat's file must give back the very doubles that went in.
TEST(SasTransportReaderTest, ReadsFileWrittenByReadStat) {
  const std::vector<XportVariable> variables = {
      {"WEIGHT", "Sampling weight", true, 8},
      {"REGION", "Region name", false, 10},
      {"SCORE", "", true, 3},
      {"THETA", "A label of exactly forty characters here", true, 8},
  };
  const double third = 1.0 / 3.0;
  const std::vector<std::vector<XportCell>> rows = {
      {XportCell::Number(1.0), XportCell::Text("north"), XportCell::Number(2.0), XportCell::Number(third)},
      {XportCell::Number(-118.625), XportCell::Text(""), XportCell::Number(-3.25), XportCell::Number(std::numbers::pi)},
      {XportCell::Missing(), XportCell::Text("south"), XportCell::Missing('A'), XportCell::Number(1e70)},
      {XportCell::Number(0.1), XportCell::Text("x"), XportCell::Number(1000.0), XportCell::Missing('Z')},
      {XportCell::Number(-2.5e-70), XportCell::Text("east"), XportCell::Number(0.5), XportCell::Missing('_')},
  };
  const std::vector<std::vector<double>> expected = {
      {1.0, 2.0, third},
      {-118.625, -3.25, std::numbers::pi},
      {DBL_MAX, DBL_MAX, 1e70},
      {0.1, 1000.0, DBL_MAX},
      {-2.5e-70, 0.5, DBL_MAX},
  };
  TempPath file("readstat.xpt");
  test::WriteXportWithReadStat(file.path(), variables, rows);

  SasTransportReader reader(file.path(), "rb");
  ASSERT_TRUE(reader.IsOpen());
  EXPECT_EQ(reader.GetNamestrLength(), 140u);
  ASSERT_EQ(reader.GetVariableCount(), 4u);
  EXPECT_EQ(reader.GetObservationLength(), 8u + 10u + 3u + 8u);
  // Eight header records, 560 bytes of NAMESTR records padded to 7 records, the
  // observation header.
  EXPECT_EQ(reader.GetFirstObservationOffset(), 1280u);
  EXPECT_EQ(reader.GetObservationCount(), rows.size());

  const SasNamestr* n = reader.GetFirstNamestr();
  std::vector<const SasNamestr*> all;
  for (; n != nullptr; n = reader.GetNextNamestr()) all.push_back(n);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]->name, "WEIGHT  ");
  EXPECT_EQ(all[0]->label, std::string("Sampling weight").append(25, ' '));
  EXPECT_EQ(all[1]->type, SasNamestr::kCharacter);
  EXPECT_EQ(all[1]->length, 10);
  // The character variable counts in the layout: SCORE starts at byte 18.
  EXPECT_EQ(all[2]->type, SasNamestr::kNumeric);
  EXPECT_EQ(all[2]->length, 3);
  EXPECT_EQ(all[2]->position, 18u);
  EXPECT_EQ(all[3]->label, "A label of exactly forty characters here");

  for (std::size_t i = 0; i < rows.size(); ++i) {
    double values[3] = {};
    ASSERT_EQ(reader.ReadObservation(i, values, sizeof values), 0);
    for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(values[j], expected[i][j]) << "row " << i << " value " << j;
  }
  double values[3];
  EXPECT_EQ(reader.ReadObservation(rows.size(), values, sizeof values), 1);
  EXPECT_EQ(reader.ReadObservation(0, values, 2 * sizeof(double)), 2);
}

// The loader's way: rewind, then one observation per ReadNext until it says no more.
TEST(SasTransportReaderTest, SequentialReadingStopsBeforeTheBlankFill) {
  // Observations of 11 bytes: five fill 55 bytes, and the blank fill to 80 bytes holds
  // two more observations' worth of blanks.
  const std::vector<XportVariable> variables = {{"A", "", true, 8}, {"B", "", true, 3}};
  std::vector<std::vector<XportCell>> rows;
  for (int i = 0; i < 5; ++i) rows.push_back({XportCell::Number(i + 1.0), XportCell::Number(-i - 0.5)});
  TempPath file("padding.xpt");
  test::WriteXportWithReadStat(file.path(), variables, rows);

  SasTransportReader reader(file.path(), "rb");
  ASSERT_TRUE(reader.IsOpen());
  EXPECT_EQ(reader.Rewind(), reader.GetFirstObservationOffset());
  std::vector<std::uint8_t> buffer(reader.GetObservationLength());
  std::vector<double> first;
  int count = 0;
  while (reader.ReadNext(buffer.data(), reader.GetObservationLength(), 0) == 1) {
    first.push_back(IbmTextToDouble(buffer.data()));
    EXPECT_EQ(IbmTextToDouble(buffer.data() + 8, 3), -count - 0.5);
    ++count;
  }
  EXPECT_EQ(count, 5);
  EXPECT_EQ(first, (std::vector<double>{1, 2, 3, 4, 5}));
  // A second pass reads the same observations again.
  reader.Rewind();
  EXPECT_EQ(reader.ReadNext(buffer.data(), reader.GetObservationLength(), 0), 1);
  EXPECT_EQ(IbmTextToDouble(buffer.data()), 1.0);
}

TEST(SasTransportReaderTest, ReadsShortNamestrFormAndDropsBlankFill) {
  const auto bytes = Fixture("short_namestr_padding.xpt");
  SasTransportReader reader;
  ASSERT_EQ(reader.OpenMemory(bytes), 0);
  EXPECT_EQ(reader.GetNamestrLength(), 136u);
  ASSERT_EQ(reader.GetVariableCount(), 3u);
  EXPECT_EQ(reader.GetNamestrs()[0].name, "ALPHA   ");
  EXPECT_EQ(reader.GetNamestrs()[1].type, SasNamestr::kCharacter);
  EXPECT_EQ(reader.GetNamestrs()[2].name, "BETA    ");
  EXPECT_EQ(reader.GetNamestrs()[2].label.substr(0, 12), "Second value");
  EXPECT_EQ(reader.GetNamestrs()[2].position, 12u);
  // 3 × 136 bytes take 6 records: (6 + 9) × 80.
  EXPECT_EQ(reader.GetFirstObservationOffset(), 1200u);
  // Three observations of 16 bytes; the 32 blank bytes after them are fill.
  ASSERT_EQ(reader.GetObservationCount(), 3u);
  const double expected[3][2] = {{1.0, -118.625}, {DBL_MAX, 100.0}, {DBL_MAX, 0.5}};
  for (std::uint64_t i = 0; i < 3; ++i) {
    double values[2];
    ASSERT_EQ(reader.ReadObservation(i, values, sizeof values), 0);
    EXPECT_EQ(values[0], expected[i][0]);
    EXPECT_EQ(values[1], expected[i][1]);
  }
}

TEST(SasTransportReaderTest, StopsAtTheNextMember) {
  const auto bytes = Fixture("two_members.xpt");
  SasTransportReader reader;
  ASSERT_EQ(reader.OpenMemory(bytes), 0);
  ASSERT_EQ(reader.GetVariableCount(), 1u);
  EXPECT_EQ(reader.GetNamestrs()[0].name, "X       ");
  ASSERT_EQ(reader.GetObservationCount(), 2u);
  std::uint8_t buffer[8];
  reader.Rewind();
  std::vector<double> values;
  while (reader.ReadNext(buffer, 8, 0) == 1) values.push_back(IbmTextToDouble(buffer));
  EXPECT_EQ(values, (std::vector<double>{1.0, 100.0}));
}

TEST(SasTransportReaderTest, HeadersWithoutObservationsGiveNone) {
  // The padding fixture cut right after its observation header record.
  auto bytes = Fixture("short_namestr_padding.xpt");
  bytes.resize(1200);
  SasTransportReader reader;
  ASSERT_EQ(reader.OpenMemory(bytes), 0);
  EXPECT_EQ(reader.GetVariableCount(), 3u);
  EXPECT_EQ(reader.GetObservationCount(), 0u);
  std::uint8_t buffer[16];
  reader.Rewind();
  EXPECT_EQ(reader.ReadNext(buffer, 16, 0), 0);
}

// Every damaged file is refused as a whole: the reader ends up with no open file and
// says why.
TEST(SasTransportReaderTest, RefusesDamagedHeaders) {
  const auto good = Fixture("short_namestr_padding.xpt");
  struct Case {
    const char* what;
    std::size_t offset;  // where the damage goes
    std::string bytes;   // what is written there
    std::size_t keep;    // bytes of the file kept (0: all)
    std::string_view message;
  };
  const std::string two(1, '\0');
  const std::string_view damaged = transport_messages::kNotTransportFile;
  const std::vector<Case> cases = {
      {"shorter than the headers", 0, "", 600, damaged},
      {"cut inside the NAMESTR records", 0, "", 900, damaged},
      {"cut before the observation header", 0, "", 1150, damaged},
      {"a version 8 library", 20, "LIBV8  ", 0, transport_messages::kVersion8},
      {"a version 8 library shorter than version 5 headers", 20, "LIBV8  ", 200, transport_messages::kVersion8},
      {"no member header", 240 + 20, "MEMBEX  ", 0, damaged},
      {"NAMESTR size neither 136 nor 140", 240 + 74, "0150", 0, damaged},
      {"NAMESTR size not a number", 240 + 74, "01x6", 0, damaged},
      {"variable count not a number", 560 + 48, "00000000x3", 0, damaged},
      {"no variables", 560 + 48, "0000000000", 0, damaged},
      {"more variables than the file holds", 560 + 48, "0000000400", 0, damaged},
      {"more variables than a dataset takes", 560 + 48, "9999999999", 0, damaged},
      {"unknown variable type", 640 + 1, std::string(1, '\3'), 0, damaged},
      {"numeric value longer than 8 bytes", 640 + 5, std::string(1, '\x09'), 0, damaged},
      {"value of length 0", 640 + 136 + 4, two + two, 0, damaged},
      {"negative length", 640 + 136 + 4, "\xFF\xFF", 0, damaged},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    if (c.keep != 0) bytes.resize(c.keep);
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
    SasTransportReader reader;
    EXPECT_EQ(reader.OpenMemory(bytes), -1) << c.what;
    EXPECT_FALSE(reader.IsOpen()) << c.what;
    EXPECT_EQ(reader.GetVariableCount(), 0u) << c.what;
    EXPECT_EQ(reader.GetFirstNamestr(), nullptr) << c.what;
    EXPECT_EQ(reader.GetLastError(), c.message) << c.what;
  }
  // A good file opened after a refused one leaves no reason behind.
  SasTransportReader reader;
  auto v8 = good;
  std::copy_n("LIBV8  ", 7, v8.begin() + 20);
  ASSERT_EQ(reader.OpenMemory(v8), -1);
  ASSERT_EQ(reader.OpenMemory(good), 0);
  EXPECT_EQ(reader.GetLastError(), "");
}

// A name must show: blanks only, or a byte that cannot be printed, refuses the file,
// naming the member and the variable (counted from 1). The fixture of the reader
// faults has one variable of each kind, the first a name of zero bytes.
TEST(SasTransportReaderTest, RefusesNamesThatCannotBeShown) {
  {
    const std::string text =
        test::ReadFileBytes(test::TestDataPath("reader-faults/dataset_load/wrongdata-nul-blank-names.xpt"));
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    SasTransportReader reader;
    EXPECT_EQ(reader.OpenMemory(bytes), -1);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.GetLastError(),
              "Member 1, variable 1: the name is blank or holds characters that cannot be printed. "
              "The file was not read.");
  }
  const auto good = Fixture("short_namestr_padding.xpt");
  struct Case {
    const char* what;
    int variable;      // 1 to 3; its NAMESTR record of 136 bytes holds the name at byte 8
    std::string name;  // 8 bytes
    bool refused;
  };
  const std::vector<Case> cases = {
      {"zero bytes", 1, std::string(8, '\0'), true},
      {"blanks (a character variable's name)", 2, std::string(8, ' '), true},
      {"a zero byte inside", 3, std::string("A\0B     ", 8), true},
      {"bytes above 126", 3, "\x80\xFF\xFE     ", true},
      {"a tab", 1, "A\tB     ", true},
      {"a delete character", 2, "AB\x7F     ", true},
      {"letters, digits and an underscore", 3, "_X1     ", false},
      {"leading blanks", 1, "   Q    ", false},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    std::copy(c.name.begin(), c.name.end(), bytes.begin() + 640 + 136 * (c.variable - 1) + 8);
    SasTransportReader reader;
    if (!c.refused) {
      ASSERT_EQ(reader.OpenMemory(bytes), 0) << c.what;
      EXPECT_EQ(reader.GetNamestrs()[static_cast<std::size_t>(c.variable - 1)].name, c.name) << c.what;
      continue;
    }
    EXPECT_EQ(reader.OpenMemory(bytes), -1) << c.what;
    EXPECT_EQ(reader.GetLastError(), "Member 1, variable " + std::to_string(c.variable) +
                                         ": the name is blank or holds characters that cannot be printed. "
                                         "The file was not read.")
        << c.what;
  }
}

TEST(SasTransportReaderTest, MissingFileLeavesTheReaderClosed) {
  SasTransportReader reader(test::TestDataPath("sas/no-such-file.xpt"), "rb");
  EXPECT_FALSE(reader.IsOpen());
  double value;
  EXPECT_EQ(reader.ReadObservation(0, &value, sizeof value), 1);
}

// The observations fill whole 80-byte records, the last one padded with fewer than 80
// blanks: a file cut anywhere else, inside an observation or inside the padding, is
// refused rather than read without its last observations.
TEST(SasTransportReaderTest, RefusesAFileCutInsideAnObservation) {
  const std::string cutMessage =
      "Member 1 ends inside an observation or before the end of its last 80-byte record: "
      "the file is damaged or incomplete.";
  {
    // Two whole observations of 16 bytes and 6 bytes of the third.
    const std::string text =
        test::ReadFileBytes(test::TestDataPath("reader-faults/sas_transport/wrongdata-cut-mid-observation.xpt"));
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    SasTransportReader reader;
    EXPECT_EQ(reader.OpenMemory(bytes), -1);
    EXPECT_EQ(reader.GetLastError(), cutMessage);
  }
  // Three observations of 16 bytes from byte 1200, then 32 blanks.
  const auto good = Fixture("short_namestr_padding.xpt");
  ASSERT_EQ(good.size(), 1280u);
  // Observations of 100 bytes (one text variable): two take 200 bytes, padded to 240.
  TempPath file("wide.xpt");
  test::WriteXportWithReadStat(file.path(), {{"T", "", false, 100}},
                               {{XportCell::Text(std::string(100, 'a'))}, {XportCell::Text(std::string(100, 'b'))}});
  const std::string wideText = test::ReadFileBytes(file.path());
  const std::vector<std::uint8_t> wide(wideText.begin(), wideText.end());
  ASSERT_EQ(wide.size() % 80, 0u);
  const std::size_t wideData = wide.size() - 240;  // where its observations begin
  struct Case {
    const char* what;
    const std::vector<std::uint8_t>* file;
    std::size_t keep;
    std::int64_t observations;  // -1: refused
  };
  const std::vector<Case> cases = {
      {"whole", &good, 1280, 3},
      {"inside the third observation", &good, 1200 + 2 * 16 + 5, -1},
      {"after the third observation, without its padding", &good, 1200 + 3 * 16, -1},
      {"inside the padding", &good, 1200 + 3 * 16 + 10, -1},
      {"one byte short", &good, 1279, -1},
      {"wide: whole", &wide, wide.size(), 2},
      // A cut on a record boundary inside an observation: 60 bytes of the second one.
      {"wide: cut at a record boundary inside an observation", &wide, wideData + 160, -1},
      // 80 bytes of the first one, which no padding can be.
      {"wide: the first record of the first observation", &wide, wideData + 80, -1},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(c.file->begin(), c.file->begin() + static_cast<std::ptrdiff_t>(c.keep));
    SasTransportReader reader;
    if (c.observations < 0) {
      EXPECT_EQ(reader.OpenMemory(bytes), -1) << c.what;
      EXPECT_EQ(reader.GetLastError(), cutMessage) << c.what;
      continue;
    }
    ASSERT_EQ(reader.OpenMemory(bytes), 0) << c.what;
    EXPECT_EQ(reader.GetObservationCount(), static_cast<std::uint64_t>(c.observations)) << c.what;
  }
}

}  // namespace
}  // namespace qv
