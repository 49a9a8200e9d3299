#include "data/formats/FileStream.h"

#include <gtest/gtest.h>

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
