#include "platform/Archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <typename Fn>
Bytes Written(Fn&& write) {
  Bytes bytes;
  {
    ArchiveWriter w(bytes);
    write(w);
  }
  return bytes;
}

// Every prefix form of counts and strings, with the bytes each must produce.
struct LengthCase {
  std::uint32_t length;
  Bytes countBytes;
  Bytes stringPrefix;
};

class ArchiveLengthForms : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ArchiveLengthForms, CountAndStringPrefixesMatchTheirByteForms) {
  const LengthCase& c = GetParam();
  EXPECT_EQ(Written([&](ArchiveWriter& w) { w.WriteCount(c.length); }), c.countBytes);

  const std::string text(c.length, 'x');
  Bytes expected = c.stringPrefix;
  expected.insert(expected.end(), text.begin(), text.end());
  const Bytes written = Written([&](ArchiveWriter& w) { w.WriteString(text); });
  EXPECT_EQ(written, expected);

  ArchiveReader r(written);
  EXPECT_EQ(r.ReadString(), text);
  EXPECT_TRUE(r.AtEnd());
  ArchiveReader rc(c.countBytes);
  EXPECT_EQ(rc.ReadCount(), c.length);
}

// Names the case in test names by its length; the default would print the bytes of the
// struct, heap addresses and padding included.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << "length " << c.length; }

INSTANTIATE_TEST_SUITE_P(
    Forms, ArchiveLengthForms,
    ::testing::Values(LengthCase{0, {0x00, 0x00}, {0x00}},
                      LengthCase{254, {0xFE, 0x00}, {0xFE}},
                      LengthCase{255, {0xFF, 0x00}, {0xFF, 0xFF, 0x00}},
                      LengthCase{300, {0x2C, 0x01}, {0xFF, 0x2C, 0x01}},
                      LengthCase{65533, {0xFD, 0xFF}, {0xFF, 0xFD, 0xFF}},
                      LengthCase{65534, {0xFE, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
                      LengthCase{65535, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00},
                                 {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
                      LengthCase{70000, {0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00},
                                 {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}}));

TEST(Archive, ScalarsAreLittleEndianFixedWidth) {
  const Bytes bytes = Written([](ArchiveWriter& w) {
    w.WriteInt8(-2);
    w.WriteInt16(-3);
    w.WriteInt32(-1);
    w.WriteUInt32(0x01020304u);
    w.WriteFloat32(1.0f);
    w.WriteFloat64(-2.0);
    w.WriteInt64(-5);
  });
  const Bytes expected = {0xFE,                                            // int8 -2
                          0xFD, 0xFF,                                      // int16 -3
                          0xFF, 0xFF, 0xFF, 0xFF,                          // int32 -1
                          0x04, 0x03, 0x02, 0x01,                          // uint32
                          0x00, 0x00, 0x80, 0x3F,                          // float 1.0
                          0, 0, 0, 0, 0, 0, 0x00, 0xC0,                    // double -2.0
                          0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; // int64 -5
  ASSERT_EQ(bytes, expected);

  ArchiveReader r(bytes);
  EXPECT_EQ(r.ReadInt8(), -2);
  EXPECT_EQ(r.ReadInt16(), -3);
  EXPECT_EQ(r.ReadInt32(), -1);
  EXPECT_EQ(r.ReadUInt32(), 0x01020304u);
  EXPECT_EQ(r.ReadFloat32(), 1.0f);
  EXPECT_EQ(r.ReadFloat64(), -2.0);
  EXPECT_EQ(r.ReadInt64(), -5);
  EXPECT_EQ(r.Position(), bytes.size());
  EXPECT_TRUE(r.AtEnd());
}

TEST(Archive, SpecialFloatingValuesKeepTheirBits) {
  const double values[] = {std::numeric_limits<double>::max(), -0.0,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::infinity()};
  const Bytes bytes = Written([&](ArchiveWriter& w) {
    for (double v : values) w.WriteFloat64(v);
    w.WriteFloat32(std::numeric_limits<float>::max());
  });
  ArchiveReader r(bytes);
  for (double v : values) {
    const double back = r.ReadFloat64();
    EXPECT_EQ(std::signbit(back), std::signbit(v));
    EXPECT_EQ(back, v);
  }
  EXPECT_EQ(r.ReadFloat32(), std::numeric_limits<float>::max());
}

TEST(Archive, WideStringFormIsReadAsEightBitText) {
  // 0xFF, 0xFFFE marks 2-byte characters; the length follows in the usual form.
  const Bytes bytes = {0xFF, 0xFE, 0xFF, 0x03, 'Q', 0x00, 'V', 0x00, 0x3A, 0x04};
  ArchiveReader r(bytes);
  EXPECT_EQ(r.ReadString(), "QV?");
  EXPECT_TRUE(r.AtEnd());
}

TEST(Archive, TruncatedInputRaisesWithTheOffset) {
  const Bytes cases[] = {
      {0x01, 0x02, 0x03},              // int32 cut short
      {0x05, 'a', 'b'},                // string shorter than its length
      {0xFF, 0x2C},                    // length prefix cut short
      {0xFF, 0xFF, 0xFF, 0x10, 0x00},  // 32-bit length cut short
  };
  for (const Bytes& bytes : cases) {
    ArchiveReader r(bytes);
    try {
      if (bytes[0] == 0x01) {
        r.ReadInt32();
      } else {
        r.ReadString();
      }
      ADD_FAILURE() << "no error for a truncated archive";
    } catch (const ArchiveError& e) {
      EXPECT_NE(std::string(e.what()).find("at byte"), std::string::npos) << e.what();
      EXPECT_LE(e.GetOffset(), bytes.size());
    }
  }
}

TEST(Archive, HugeAnnouncedLengthIsRefusedBeforeAllocating) {
  // A string claiming four billion characters in a seven-byte archive.
  const Bytes bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ArchiveReader r(bytes);
  EXPECT_THROW(r.ReadString(), ArchiveError);

  ArchiveReader counts(bytes);
  EXPECT_THROW(counts.RequireElements(1000, 8, "values"), ArchiveError);
  EXPECT_NO_THROW(counts.RequireElements(7, 1, "bytes"));
  EXPECT_THROW(counts.RequireElements(std::numeric_limits<std::uint64_t>::max(), 2, "pairs"),
               ArchiveError);
}

TEST(Archive, StreamReaderMatchesMemoryReaderAcrossItsWindow) {
  // More than one 64 KiB window, with reads straddling window ends.
  std::ostringstream out;
  {
    ArchiveWriter w(out);
    for (int i = 0; i < 30000; ++i) {
      w.WriteInt32(i);
      w.WriteString(std::string(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26)));
    }
    const std::string big(100000, 'z');
    w.WriteBytes(big.data(), big.size());
    w.WriteFloat64(3.5);
    w.Flush();
  }
  std::istringstream in(out.str());
  ArchiveReader r(in);
  ASSERT_TRUE(r.Remaining().has_value());
  EXPECT_EQ(*r.Remaining(), out.str().size());
  for (int i = 0; i < 30000; ++i) {
    ASSERT_EQ(r.ReadInt32(), i);
    ASSERT_EQ(r.ReadString(),
              std::string(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26)));
  }
  std::string big(100000, '\0');
  r.ReadBytes(big.data(), big.size());
  EXPECT_EQ(big, std::string(100000, 'z'));
  EXPECT_EQ(r.ReadFloat64(), 3.5);
  EXPECT_EQ(r.Position(), out.str().size());
  EXPECT_TRUE(r.AtEnd());
  EXPECT_THROW(r.ReadUInt8(), ArchiveError);
}

TEST(Archive, WriterReportsAFailingStream) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  ArchiveWriter w(out);
  w.WriteInt32(1);
  EXPECT_THROW(w.Flush(), ArchiveError);
}

}  // namespace
}  // namespace qv
