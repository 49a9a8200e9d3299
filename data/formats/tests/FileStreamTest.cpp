#include "data/formats/FileStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TestData.h"

namespace qv {
namespace {

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every line the stream gives with a buffer of `max` bytes.
std::vector<std::string> Lines(FileStream& stream, std::size_t max) {
  std::vector<std::string> lines;
  std::vector<char> buffer(max, 'x');
  while (stream.ReadNext(buffer.data(), -1, max) == 1) {
    EXPECT_EQ(std::strlen(buffer.data()), stream.GetLastReadLength());
    lines.emplace_back(buffer.data(), stream.GetLastReadLength());
  }
  return lines;
}

TEST(FileStreamTest, ReadsOneLineAtATime) {
  struct Case {
    const char* what;
    std::string_view text;
    std::size_t max;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"line feeds are kept", "12 34\n56\n", 100, {"12 34\n", "56\n"}},
      {"carriage returns too", "a\r\nb\r\n", 100, {"a\r\n", "b\r\n"}},
      {"a last line without line feed", "a\nlast", 100, {"a\n", "last"}},
      {"empty lines", "\n\nx\n", 100, {"\n", "\n", "x\n"}},
      // A line longer than the buffer gives its first max - 1 characters, and the next
      // read starts at the next line rather than inside the long one.
      {"a long line", "abcdefghij\nxy\n", 5, {"abcd", "xy\n"}},
      {"exactly max - 1 characters before the line feed", "abcd\nxy\n", 5, {"abcd", "xy\n"}},
      {"an empty file", "", 10, {}},
  };
  for (const Case& c : cases) {
    FileStream stream;
    ASSERT_EQ(stream.OpenMemory(AsBytes(c.text)), 0) << c.what;
    EXPECT_EQ(Lines(stream, c.max), c.lines) << c.what;
  }
}

// A zero byte is a character of its line: the line keeps its real length, and the next
// read starts at the next line (the input is a file of the reader-faults fixtures).
TEST(FileStreamTest, LinesHoldingZeroBytesKeepTheirLength) {
  const std::string text = test::ReadFileBytes(
      test::TestDataPath("reader-faults/dataset_load/wrongdata-nul-in-line-drops-next-line.txt"));
  ASSERT_EQ(text, std::string("1\n2\0junk\n3\n4\n", 13));
  FileStream stream;
  ASSERT_EQ(stream.OpenMemory(AsBytes(text)), 0);
  std::vector<std::string> lines;
  char buffer[64];
  while (stream.ReadNext(buffer, -1, sizeof buffer) == 1) {
    EXPECT_EQ(buffer[stream.GetLastReadLength()], '\0');
    lines.emplace_back(buffer, stream.GetLastReadLength());
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"1\n", std::string("2\0junk\n", 7), "3\n", "4\n"}));

  // A zero byte in a line longer than the buffer: the first max - 1 characters, then
  // the next line.
  const std::string cut("ab\0defgh\nz\n", 11);
  ASSERT_EQ(stream.OpenMemory(AsBytes(cut)), 0);
  ASSERT_EQ(stream.ReadNext(buffer, -1, 5), 1);
  EXPECT_EQ(std::string(buffer, stream.GetLastReadLength()), std::string("ab\0d", 4));
  ASSERT_EQ(stream.ReadNext(buffer, -1, 5), 1);
  EXPECT_EQ(std::string(buffer, stream.GetLastReadLength()), "z\n");
  EXPECT_EQ(stream.ReadNext(buffer, -1, 5), 0);

  // Lines longer than the stream reads ahead at a time, whole and cut.
  std::string wide(150000, 'w');
  wide[100000] = '\0';
  const std::string twoLines = wide + "\nz\n";
  std::vector<char> large(200000);
  for (const std::size_t max : {large.size(), std::size_t{1000}, std::size_t{120000}}) {
    ASSERT_EQ(stream.OpenMemory(AsBytes(twoLines)), 0);
    ASSERT_EQ(stream.ReadNext(large.data(), -1, max), 1);
    const std::size_t expected = std::min(wide.size() + 1, max - 1);
    ASSERT_EQ(stream.GetLastReadLength(), expected) << max;
    EXPECT_EQ(std::string(large.data(), expected), (wide + "\n").substr(0, expected)) << max;
    ASSERT_EQ(stream.ReadNext(large.data(), -1, max), 1);
    EXPECT_EQ(std::string(large.data(), stream.GetLastReadLength()), "z\n") << max;
  }
}

// Lines are read ahead of the caller; any other read must still start where the lines
// given out so far end.
TEST(FileStreamTest, LinesBlocksAndOffsetsShareOnePlace) {
  const std::string_view text = "ab\ncdef\nghij\n";
  FileStream stream;
  ASSERT_EQ(stream.OpenMemory(AsBytes(text)), 0);
  char line[16];
  char block[8] = {};
  ASSERT_EQ(stream.ReadNext(line, -1, sizeof line), 1);
  EXPECT_STREQ(line, "ab\n");
  ASSERT_EQ(stream.ReadNext(block, 3, sizeof block), 1);
  EXPECT_EQ(std::string(block, 3), "cde");
  ASSERT_EQ(stream.ReadNext(line, -1, sizeof line), 1);
  EXPECT_STREQ(line, "f\n");
  ASSERT_EQ(stream.ReadAt(1, block, 2), 1);
  EXPECT_EQ(std::string(block, 2), "b\n");
  ASSERT_EQ(stream.ReadNext(line, -1, sizeof line), 1);
  EXPECT_STREQ(line, "cdef\n");
  EXPECT_EQ(stream.Rewind(), 0u);
  ASSERT_EQ(stream.ReadNext(line, -1, sizeof line), 1);
  EXPECT_STREQ(line, "ab\n");
  ASSERT_EQ(stream.ReadNext(line, -1, 4), 1);  // "cde", the rest of the line skipped
  EXPECT_STREQ(line, "cde");
  ASSERT_EQ(stream.ReadNext(block, 5, sizeof block), 1);
  EXPECT_EQ(std::string(block, 5), "ghij\n");
  EXPECT_EQ(stream.ReadNext(line, -1, sizeof line), 0);
}

TEST(FileStreamTest, ReadsBlocksAtTheCurrentPlaceAndAtOffsets) {
  const std::string_view text = "0123456789ABCDEF";
  FileStream stream;
  ASSERT_EQ(stream.OpenMemory(AsBytes(text)), 0);
  char block[8] = {};
  EXPECT_EQ(stream.ReadNext(block, 0, 8), 0);
  EXPECT_EQ(stream.ReadNext(block, 6, 8), 1);
  EXPECT_EQ(std::string(block, 6), "012345");
  EXPECT_EQ(stream.ReadNext(block, 6, 8), 1);
  EXPECT_EQ(std::string(block, 6), "6789AB");
  EXPECT_EQ(stream.ReadNext(block, 6, 8), 0);  // only 4 bytes left
  EXPECT_EQ(stream.GetShortBlockLength(), 4u);
  EXPECT_EQ(std::string(block, 4), "CDEF");
  EXPECT_EQ(stream.ReadNext(block, 6, 8), 0);  // nothing left: no block was cut
  EXPECT_EQ(stream.GetShortBlockLength(), 0u);

  EXPECT_EQ(stream.ReadAt(10, block, 6), 1);
  EXPECT_EQ(std::string(block, 6), "ABCDEF");
  EXPECT_EQ(stream.ReadAt(12, block, 6), 0);
  EXPECT_EQ(stream.ReadAt(std::uint64_t{1} << 63, block, 1), 0);

  EXPECT_EQ(stream.Rewind(), 0u);
  EXPECT_EQ(stream.ReadNext(block, 2, 8), 1);
  EXPECT_EQ(std::string(block, 2), "01");

  // The record read: a line (0 read, 1 at the end) or a block at an offset.
  EXPECT_EQ(stream.ReadRecord(4, block, 3, 0), 1);
  EXPECT_EQ(std::string(block, 3), "456");
  stream.Rewind();
  char line[32];
  EXPECT_EQ(stream.ReadRecord(0, line, -1, sizeof line), 0);
  EXPECT_STREQ(line, "0123456789ABCDEF");
  EXPECT_EQ(stream.ReadRecord(0, line, -1, sizeof line), 1);
}

TEST(FileStreamTest, OpensFilesAndReportsFailures) {
  FileStream missing(test::TestDataPath("sas/no-such-file.txt"), "rb");
  EXPECT_FALSE(missing.IsOpen());
  char block[4];
  EXPECT_EQ(missing.ReadNext(block, 4, 4), 0);
  EXPECT_EQ(missing.ReadAt(0, block, 4), 0);

  FileStream stream;
  EXPECT_EQ(stream.Open(test::TestDataPath("sas/no-such-file.txt"), "rb"), -1);
  ASSERT_EQ(stream.Open(test::TestDataPath("sas/two_members.xpt"), "rb"), 0);
  EXPECT_TRUE(stream.IsOpen());
  char header[14] = {};
  EXPECT_EQ(stream.ReadNext(header, 13, 0), 1);
  EXPECT_STREQ(header, "HEADER RECORD");
  stream.Close();
  EXPECT_FALSE(stream.IsOpen());
  stream.Close();
}

}  // namespace
}  // namespace qv
