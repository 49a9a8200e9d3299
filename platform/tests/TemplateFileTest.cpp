/*
 * Exercises a template's path from file to page: the constructor reads the file's bytes, Replace
 * changes the text in memory and returns how many places it changed, and WriteTo stores the result
 * and returns 0 or -1. Read failures surface as exceptions, write failures as return values. The
 * template tests each build their files in a scratch folder of their own, and HTML escaping is
 * checked apart from them.
 */
#include "platform/TemplateFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/ScratchFolder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using test::ScratchFolder;

// The stream closes as the function returns, so a reader opened afterwards finds the bytes in the
// file; binary mode keeps line breaks as given.
void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TemplateFile, ReplacesEveryOccurrenceAndWritesTheBytesBack) {
  ScratchFolder scratch;
  // A zero byte inside and no line break at the end: the text is bytes, kept whole.
  const std::string original = std::string("port=#PORTNO#\0;#PORTNO##PORTNO# home=#HOMEPATH#", 47);
  Write(scratch / "page.ht_", original);
  CTemplateFile page(scratch / "page.ht_");
  EXPECT_EQ(page.GetText(), original);

  EXPECT_EQ(page.Replace("#PORTNO#", "5150"), 3);
  EXPECT_EQ(page.Replace("#HOMEPATH#", "/opt/qv"), 1);
  EXPECT_EQ(page.Replace("#MISSING#", "x"), 0);
  // The explicit length is needed because a plain literal would end at the zero byte: 9 bytes of
  // port=5150, the zero, then 22 more make 32.
  const std::string expected = std::string("port=5150\0;51505150 home=/opt/qv", 32);
  EXPECT_EQ(page.GetText(), expected);

  EXPECT_EQ(page.WriteTo(scratch / "page.html"), 0);
  EXPECT_EQ(Read(scratch / "page.html"), expected);
  // Writing again replaces the file rather than adding to it.
  EXPECT_EQ(page.WriteTo(scratch / "page.html"), 0);
  EXPECT_EQ(Read(scratch / "page.html"), expected);
}

TEST(TemplateFile, InsertedTextIsNeverScannedAgain) {
  ScratchFolder scratch;
  Write(scratch / "t", "a#X#b#X#");
  CTemplateFile t(scratch / "t");
  // The inserted text contains the search text twice, so a search resuming inside it would count
  // more than 2 or not end.
  EXPECT_EQ(t.Replace("#X#", "#X##X#"), 2);
  EXPECT_EQ(t.GetText(), "a#X##X#b#X##X#");
  EXPECT_EQ(t.Replace("", "boom"), 0);
  EXPECT_EQ(t.GetText(), "a#X##X#b#X##X#");
}

TEST(TemplateFile, ATemplateThatCannotBeReadWholeIsAnError) {
  ScratchFolder scratch;
  EXPECT_THROW(CTemplateFile(scratch / "absent"), TemplateFileError);
  // A folder opens but cannot be read: no empty text may come of it.
  fs::create_directory(scratch / "folder");
  EXPECT_THROW(CTemplateFile(scratch / "folder"), TemplateFileError);
  ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
  // Opening a FIFO for reading would wait for a writer: give it one that never writes.
  const int writer = ::open((scratch / "fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  // The writer's descriptor stays open across this call; closed earlier, a blocking open for
  // reading could hang the test.
  EXPECT_THROW(CTemplateFile(scratch / "fifo"), TemplateFileError);
  ::close(writer);
}

TEST(TemplateFile, WritingFailsWithoutTouchingWhatALinkPointsAt) {
  ScratchFolder scratch;
  Write(scratch / "t", "text");
  const CTemplateFile t(scratch / "t");
  Write(scratch / "victim", "keep");
  ASSERT_EQ(::symlink((scratch / "victim").c_str(), (scratch / "link").c_str()), 0);
  // A write that followed the link would replace the contents of victim.
  EXPECT_EQ(t.WriteTo(scratch / "link"), -1);
  EXPECT_EQ(Read(scratch / "victim"), "keep");
  EXPECT_EQ(t.WriteTo(scratch / "no-such-folder/out"), -1);
  EXPECT_EQ(t.GetText(), "text");
}

TEST(TemplateFile, EscapingMakesAnyTextSafeInsideAPage) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/opt/qv", "/opt/qv"},       {"Q&A", "Q&amp;A"},     {"<script>", "&lt;script&gt;"},
      {"a\"b'c", "a&quot;b&#39;c"}, {"&amp;", "&amp;amp;"}, {"", ""},
  };
  // Text that looks escaped already is escaped again: its ampersand becomes an entity like any
  // other.
  for (const Case& c : cases) EXPECT_EQ(EscapeHtml(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qv
