/*
 * Checks the viewer's rules without a window or a socket: what ViewerProtocol accepts in output
 * and help mode, when a message is complete, which part of a grown page is new, which file a help
 * topic maps to and which command lines parse. An output message is an absolute path ended by CR,
 * LF and a zero byte; a help message is decimal digits ended by LF. Acceptance of a path depends
 * on the disk, so OutputFolder lays out real files and a link for the protocol to resolve.
 */
#include "viewer/ViewerProtocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ScratchFolder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The zero byte goes in with push_back because appending a literal "\r\n\0" would stop at the zero
// and lose it. The returned string counts it in its size.
std::string PathMessage(const fs::path& path) {
  std::string message = path.string() + "\r\n";
  message.push_back('\0');
  return message;
}

// An output folder with a result page, a sub-folder, and beside it a file that must stay
// out of reach, also through a symbolic link inside.
struct OutputFolder {
  // Must stay ahead of root: members are initialised in declaration order, and root is built from
  // the scratch path.
  test::ScratchFolder scratch{"qv-viewer-protocol"};
  fs::path root = scratch / "out";
  fs::path page;
  fs::path outside;
  OutputFolder() {
    // The sub-folder has to exist, both for the case that sends a folder and so that "sub/.." can
    // be resolved on disk.
    fs::create_directories(root / "sub");
    page = root / "QVOut1.htm";
    Write(page, "<table><tr><td>1</td></tr></table>");
    outside = scratch / "secret.htm";
    Write(outside, "secret");
    // By its name the link lies inside root, so only resolving it shows that the file is
    // elsewhere.
    fs::create_symlink(outside, root / "link.htm");
  }
  static void Write(const fs::path& file, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next step looks at it.
    std::ofstream(file, std::ios::binary) << text;
  }
};

TEST(ViewerProtocol, AnOutputViewerAcceptsOnlyExistingFilesInsideItsFolder) {
  OutputFolder f;
  const ViewerProtocol protocol(ViewerMode::kOutput, f.root);
  struct Case {
    const char* what;
    std::string message;
    bool accepted;
  };
  std::string noNul = f.page.string() + "\r\n";
  std::string twoLines = PathMessage(f.page);
  // Offset 5 falls inside the path and the proper ending stays in place, so the inner line break
  // is the one thing wrong with this message.
  twoLines.insert(5, "\r\n");
  // Each refused row departs from a good message in its own way, and its label is printed on
  // failure. The empty path gives its length of 3 explicitly, since a plain literal would end at
  // the zero byte.
  const std::vector<Case> cases = {
      {"a page of the folder", PathMessage(f.page), true},
      {"the same page through '..'", PathMessage(f.root / "sub" / ".." / "QVOut1.htm"), true},
      {"no terminating zero byte", noNul, false},
      {"a line break inside the path", twoLines, false},
      {"an empty path", std::string("\r\n\0", 3), false},
      {"a relative path", PathMessage("QVOut1.htm"), false},
      {"a file that is not there", PathMessage(f.root / "QVOut2.htm"), false},
      {"a folder", PathMessage(f.root / "sub"), false},
      {"the folder itself", PathMessage(f.root), false},
      {"a file outside the folder", PathMessage(f.outside), false},
      {"a way out through '..'", PathMessage(f.root / ".." / "secret.htm"), false},
      {"a symbolic link leading out", PathMessage(f.root / "link.htm"), false},
      {"a topic number", "1100\n", false},
      {"a program to run", PathMessage("/bin/sh"), false},
  };
  for (const Case& c : cases) {
    const ViewerProtocol::Request request = protocol.Accept(c.message);
    EXPECT_EQ(request.Accepted(), c.accepted) << c.what << ": " << request.refusal;
    if (c.accepted) {
      // The plain path and the one through ".." must both come back as the same canonical file, so
      // the caller never sees the spelling that was sent.
      EXPECT_EQ(request.file, fs::canonical(f.page)) << c.what;
    } else {
      EXPECT_FALSE(request.refusal.empty()) << c.what;
    }
  }
}

TEST(ViewerProtocol, AMessageLongerThanFourKilobytesIsRefusedWhateverItHolds) {
  OutputFolder f;
  const ViewerProtocol protocol(ViewerMode::kOutput, f.root);
  // A path padded with "./" steps is well formed, but the message is too long.
  std::string padded = f.root.string();
  while (padded.size() < ViewerProtocol::kMaxMessageBytes) padded += "/.";
  // The loop stops at 4096 bytes or just above, so with the page name and the three end bytes the
  // message is over the limit although the path resolves to the real page.
  padded += "/QVOut1.htm";
  const ViewerProtocol::Request request = protocol.Accept(PathMessage(padded));
  EXPECT_FALSE(request.Accepted());
  EXPECT_NE(request.refusal.find("4096"), std::string::npos) << request.refusal;
  const ViewerProtocol help(ViewerMode::kHelp, f.root);
  // 4095 zeros, two digits and LF make 4098 bytes. The number would be 12 if the length were
  // ignored.
  EXPECT_FALSE(help.Accept(std::string(4095, '0') + "12\n").Accepted());
}

TEST(ViewerProtocol, AHelpViewerAcceptsOneDecimalTopicLine) {
  // The folder does not exist, so accepting a topic cannot depend on its page being there; finding
  // the page is left to HelpTopicFile.
  const ViewerProtocol protocol(ViewerMode::kHelp, "/nonexistent");
  struct Case {
    std::string message;
    int topic;  // -1: refused
  };
  // Ten digits are refused although 1234567890 still fits a 32-bit int, so the bound is tighter
  // than overflow. CR before LF, a sign, a leading space and a second line are refused too.
  const std::vector<Case> cases = {
      {"1100\n", 1100}, {"0\n", 0},       {"9999\n", 9999}, {"1100", -1},     {"1100\r\n", -1},
      {"-5\n", -1},     {"12a\n", -1},    {"\n", -1},       {" 12\n", -1},    {"1234567890\n", -1},
      {"12\n13\n", -1}, {"/etc/passwd\n", -1},
  };
  for (const Case& c : cases) {
    const ViewerProtocol::Request request = protocol.Accept(c.message);
    if (c.topic < 0) {
      EXPECT_FALSE(request.Accepted()) << c.message;
    } else {
      // Stops the test here, because reading an empty optional on the next line would be
      // undefined.
      ASSERT_TRUE(request.topic.has_value()) << c.message << ": " << request.refusal;
      EXPECT_EQ(*request.topic, c.topic);
    }
  }
}

TEST(ViewerProtocol, AMessageIsCompleteAtItsEndMark) {
  const ViewerProtocol output(ViewerMode::kOutput, "/tmp");
  EXPECT_FALSE(output.IsComplete("/tmp/a.htm\r\n"));
  // The length 13 is ten path characters plus CR, LF and the zero byte; without it the string
  // would end before the zero and look incomplete.
  EXPECT_TRUE(output.IsComplete(std::string("/tmp/a.htm\r\n\0", 13)));
  const ViewerProtocol help(ViewerMode::kHelp, "/tmp");
  EXPECT_FALSE(help.IsComplete("11"));
  EXPECT_TRUE(help.IsComplete("11\n"));
}

TEST(ShownPages, AGrownFileShowsOnlyItsNewTablesAndAShorterOneShowsWhole) {
  ShownPages pages;
  EXPECT_EQ(pages.NewPart("/o/QVOut1.htm", "<t1>"), "<t1>");
  EXPECT_EQ(pages.NewPart("/o/QVOut1.htm", "<t1><t2>"), "<t2>");
  EXPECT_EQ(pages.NewPart("/o/QVOut1.htm", "<t1><t2>"), "");
  // Another file has a count of its own.
  EXPECT_EQ(pages.NewPart("/o/QVOut2.htm", "<u1>"), "<u1>");
  // Overwritten with less than was shown: the whole file again.
  EXPECT_EQ(pages.NewPart("/o/QVOut1.htm", "<n>"), "<n>");
  // Shows that the shorter file also reset what is remembered: only "<n>" counts as shown now, so
  // "<m>" is new. Against the earlier "<t1><t2>" this text would still be shorter and come back
  // whole.
  EXPECT_EQ(pages.NewPart("/o/QVOut1.htm", "<n><m>"), "<m>");
}

TEST(HelpTopicFile, ATopicWithoutAPageGivesTheIndex) {
  test::ScratchFolder folder("qv-help-topic");
  fs::create_directories(folder / "topics");
  folder.Add("topics/1100.html", "<p>main</p>");
  EXPECT_EQ(HelpTopicFile(folder.path(), 1100), folder / "topics" / "1100.html");
  // No index.html was created in the folder, so the index path is returned without a check that it
  // exists.
  EXPECT_EQ(HelpTopicFile(folder.path(), 4242), folder / "topics" / "index.html");
  EXPECT_EQ(HelpTopicFile(folder.path(), -1), folder / "topics" / "index.html");
}

TEST(ParseViewerOptions, TakesTheModePortAndFolderAndRefusesAnythingElse) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
  };
  // The ports on either side of the valid range are covered: 0, and 65536, one more than 16 bits
  // hold. The last rows leave out the folder, add an unknown option and end on an option without
  // its value.
  const std::vector<Case> cases = {
      {{"qv-viewer", "--mode", "output", "--port", "5150", "--root", "/tmp"}, true},
      {{"qv-viewer", "--mode", "help", "--port", "4097", "--root", "/opt/qv/HelpApplet", "--log", "/tmp/l"}, true},
      {{"qv-viewer", "--mode", "browser", "--port", "5150", "--root", "/tmp"}, false},
      {{"qv-viewer", "--mode", "output", "--port", "0", "--root", "/tmp"}, false},
      {{"qv-viewer", "--mode", "output", "--port", "65536", "--root", "/tmp"}, false},
      {{"qv-viewer", "--mode", "output", "--port", "51x", "--root", "/tmp"}, false},
      {{"qv-viewer", "--mode", "output", "--port", "5150"}, false},
      {{"qv-viewer", "--mode", "output", "--port", "5150", "--root", "/tmp", "--exec", "sh"}, false},
      {{"qv-viewer", "--mode", "output", "--port"}, false},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto options = ParseViewerOptions(static_cast<int>(c.args.size()), c.args.data(), error);
    EXPECT_EQ(options.has_value(), c.ok) << c.args.size() << " " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
    }
  }
  std::string error;
  // Checks the parsed values, not just success. Nothing here creates "/h", so parsing must not
  // require the folder.
  const std::vector<const char*> help = {"qv-viewer", "--mode", "help", "--port", "4097", "--root", "/h"};
  const auto options = ParseViewerOptions(static_cast<int>(help.size()), help.data(), error);
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(options->mode, ViewerMode::kHelp);
  EXPECT_EQ(options->port, 4097);
  EXPECT_EQ(options->root, fs::path("/h"));
}

}  // namespace
}  // namespace qv
