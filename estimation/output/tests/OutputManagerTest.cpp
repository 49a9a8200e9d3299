/*
 * Runs output channels against real files in scratch folders, with scripted answers for the
 * prompts, the file chooser and the desktop. A typical test adds a channel, writes a small table
 * to it, closes the stream and compares the file's bytes with an expected string. The
 * OutputChannelSet tests cover naming, slots and opening by flags without questions; the manager
 * tests add the overwrite question, the popups and the display of results. Answers must be
 * scripted before the call that asks for them, and the stream closed before the file is read back.
 * An old file is put in place after its channel is added, because a new channel skips names
 * already taken.
 */
#include "estimation/output/OutputManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>

#include "numerics/Table.h"
#include "platform/TempFolder.h"
#include "tests/support/OutputTestSupport.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFile;

// Two rows: a heading row and a body row with two numbers printed with their formats.
Table ResultTable(const std::string& label = "Group A") {
  Table t(2, 3);
  t.GetRow(0).GetCell(0)->SetText("Variable");
  t.GetRow(0).GetCell(1)->SetText("Mean");
  t.GetRow(0).GetCell(2)->SetText("SE");
  t.GetRow(1).GetCell(0)->SetText(label);
  // The formats decide the golden text: 1.5 with "%.2f" prints as 1.50, and 0.25 with "%.3f"
  // prints as 0.250.
  t.GetRow(1).GetCell(1)->SetDouble(1.5);
  t.GetRow(1).GetCell(1)->SetFormat("%.2f");
  t.GetRow(1).GetCell(2)->SetDouble(0.25);
  t.GetRow(1).GetCell(2)->SetFormat("%.3f");
  t.GetRow(0).SetKind(kHeadingRow);
  t.GetRow(1).SetKind(kBodyRow);
  return t;
}

// One cell holding "new": written as "new", TAB, CR LF by the text channels.
Table OneCell() {
  Table t(1, 1);
  t.GetRow(0).GetCell(0)->SetText("new");
  return t;
}
// Expected contents are built by joining this to what the file held before, so appending to
// "old\n" gives "old\nnew\t\r\n".
const std::string kOneCellText = "new\t\r\n";

// The result table as each channel must write it, line ends CR LF. Heading cells are
// centred, bold, white on dark red; body cells left, black on white; three cells a row
// share the width (33% each).
const std::string kTextGolden = "Variable\tMean\tSE\t\r\nGroup A\t1.50\t0.250\t\r\n";
// The separator follows the last cell too, so a row ends in a comma and then CR LF. Dropping that
// trailing comma would change the format.
const std::string kCommaGolden = "Variable,Mean,SE,\r\nGroup A,1.50,0.250,\r\n";
// The width is fixed at 33%, so this helper and BodyCell fit only tables with three equal cells in
// a row.
std::string HeadingCell(const std::string& text) {
  return "<TD BGCOLOR=\"#660000\" COLSPAN=\"1\" WIDTH=\"33%\" ALIGN=\"CENTER\" >"
         "<FONT COLOR=\"#FFFFFF\"> <B>" +
         text + "</B></FONT></TD>";
}
std::string BodyCell(const std::string& text) {
  return "<TD BGCOLOR=\"#FFFFFF\" COLSPAN=\"1\" WIDTH=\"33%\" ALIGN=\"LEFT\" >"
         "<FONT COLOR=\"#000000\"> " +
         text + "</FONT></TD>";
}
// Each row starts with its own CR LF. The first row therefore stands after an empty line, while
// </TABLE> follows the last </TR> without a break.
const std::string kHtmlGolden =
    "<BODY onLoad=\"window.focus()\"><TABLE Width=\"100%\" Border=1 Cellspacing=3>\r\n"
    "\r\n<TR>\r\n" +
    HeadingCell("Variable") + HeadingCell("Mean") + HeadingCell("SE") +
    "\r\n</TR>"
    "\r\n<TR>\r\n" +
    BodyCell("Group A") + BodyCell("1.50") + BodyCell("0.250") +
    "\r\n</TR>"
    "</TABLE>\r\n</BODY>";

// Gives a test its own scratch folder and a manager writing into it, so file numbers start from 1
// whatever other tests have left behind.
class OutputManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Desktop actions go into the prompter's log, so a single list shows the order of questions,
    // messages and desktop calls.
    desktop.log = &prompter.log;
    manager = std::make_unique<OutputManager>(prompter, chooser, desktop.Services(), folder.path());
  }

  // A missing channel records a failure and yields an empty static channel, so the caller's
  // remaining checks still run instead of dereferencing null.
  const OutputChannel& Channel(int n) {
    const OutputChannel* c = manager->FindChannel(n);
    EXPECT_NE(c, nullptr) << "channel " << n;
    static const OutputChannel none;
    return c ? *c : none;
  }
  // The remembered files as the popup shows them, after its separator, with their ids.
  std::vector<std::pair<std::uint16_t, std::string>> MenuFiles(int channel) {
    // Without a popup the result is empty, but the failed expectation above the return tells that
    // apart from a popup with no remembered files.
    std::vector<std::pair<std::uint16_t, std::string>> files;
    const ChannelMenu* menu = manager->FindChannelMenu(channel);
    EXPECT_NE(menu, nullptr);
    if (!menu) return files;
    bool afterSeparator = false;
    for (const MenuItem& item : menu->items) {
      // The flag is tested before it is updated, which keeps the separator itself out of the
      // result. With the items Select File, Display Results and a separator, collecting starts at
      // items[3].
      if (afterSeparator) files.emplace_back(item.id, item.text);
      afterSeparator = afterSeparator || item.separator;
    }
    return files;
  }

  test::ScratchFolder folder;
  test::ScriptedPrompter prompter;
  test::ScriptedChooser chooser;
  test::RecordingDesktop desktop;
  // Declared last, so it is destroyed first, while the folder, prompter, chooser and desktop it
  // was built with still exist.
  std::unique_ptr<OutputManager> manager;
};

TEST_F(OutputManagerTest, EachChannelWritesItsGoldenOutput) {
  struct Case {
    int kind;
    const char* extension;
    const std::string& expected;
  } cases[] = {
      {kHtmlOutput, ".htm", kHtmlGolden},
      {kSpreadsheetOutput, ".csv", kCommaGolden},
      {kPlainTextOutput, ".txt", kTextGolden},
      {kCommaTextOutput, ".txt", kCommaGolden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The channels share one folder and the last two share ".txt". The plain text case has already
    // left QVOut1.txt there, so the comma text case gets QVOut2.txt and the two do not mix.
    const int n = manager->AddChannel(c.kind, "Channel");
    ASSERT_GT(n, 0);
    Table table = ResultTable();
    EXPECT_EQ(manager->WriteTable(table, n, kAppendOutput), n);
    // Without the close, part of the output could still be in the stream's buffer when the file is
    // read.
    manager->CloseStream();
    EXPECT_EQ(Channel(n).GetPath().extension(), c.extension);
    EXPECT_EQ(ReadFileBytes(Channel(n).GetPath()), c.expected);
  }
  EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(OutputManagerTest, TablesOfOneRunAreAppendedToTheSameFile) {
  const int n = manager->AddChannel(kPlainTextOutput, "Plain Text Output");
  Table first = ResultTable("Group A");
  Table second = ResultTable("Group B");
  ASSERT_EQ(manager->WriteTable(first, n, kAppendOutput), n);
  EXPECT_EQ(manager->GetOpenChannel(), n);  // stays open until the next open or display
  ASSERT_EQ(manager->WriteTable(second, n, kAppendOutput), n);
  manager->CloseStream();

  // The second table brings its own heading row, and nothing is written between the two tables.
  const std::string secondText = "Variable\tMean\tSE\t\r\nGroup B\t1.50\t0.250\t\r\n";
  EXPECT_EQ(ReadFileBytes(folder / "QVOut1.txt"), kTextGolden + secondText);
  // Two writes to one path leave a single entry in the remembered list.
  EXPECT_EQ(Channel(n).GetRecent(), std::vector<fs::path>{folder / "QVOut1.txt"});
}

TEST_F(OutputManagerTest, FileNamesSkipEveryNameThatIsTaken) {
  WriteFile(folder / "QVOut1.htm", "x");
  WriteFile(folder / "QVOut2.htm", "x");
  // A dangling link is a taken name, not a free one.
  ASSERT_EQ(::symlink((folder / "nowhere").c_str(), (folder / "QVOut1.txt").c_str()), 0);

  const int web = manager->AddChannel(kHtmlOutput, "Web Browser Output");
  const int sheet = manager->AddChannel(kSpreadsheetOutput, "Spreadsheet Output");
  const int text = manager->AddChannel(kPlainTextOutput, "Plain Text Output");
  // Numbers are counted separately for each extension. With .htm 1 and 2 taken the web channel
  // gets 3, the .csv channel starts at 1, and the link occupying .txt 1 moves the text channel to
  // 2.
  EXPECT_EQ(Channel(web).GetPath(), folder / "QVOut3.htm");
  EXPECT_EQ(Channel(sheet).GetPath(), folder / "QVOut1.csv");
  EXPECT_EQ(Channel(text).GetPath(), folder / "QVOut2.txt");
  EXPECT_EQ(Channel(text).GetFolder(), folder.path());
}

TEST_F(OutputManagerTest, NoChannelWhenEveryFileNumberIsTaken) {
  // File numbers run from 1 to 9999, so this leaves no free name ending in .txt.
  for (int i = 1; i <= 9999; ++i) {
    const fs::path name = folder / ("QVOut" + std::to_string(i) + ".txt");
    // The descriptor is closed again within the same pass, since holding thousands open would run
    // into the process limit.
    const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // The failure concerns .txt names only. The spreadsheet channel below still finds QVOut1.csv
  // free and gets slot 1.
  EXPECT_EQ(manager->AddChannel(kPlainTextOutput, "Plain Text Output"), -1);
  // The slot was not used up.
  EXPECT_EQ(manager->AddChannel(kSpreadsheetOutput, "Spreadsheet Output"), 1);
}

TEST_F(OutputManagerTest, SlotsAreNumberedTakenInOrderAndFreedAgain) {
  // There are ten slots, numbered from 1, and an eleventh channel is refused with -1.
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(manager->AddFileChannel(kPlainTextOutput), i);
  EXPECT_EQ(manager->AddFileChannel(kPlainTextOutput), -1);
  EXPECT_EQ(Channel(1).GetName(), "Stream #01");
  EXPECT_EQ(Channel(10).GetName(), "Stream #10");

  // Removal answers 0 for a slot in use and 1 for one that is already free, so removing twice does
  // no harm.
  EXPECT_EQ(manager->RemoveChannel(4), 0);
  EXPECT_EQ(manager->FindChannel(4), nullptr);
  EXPECT_EQ(manager->RemoveChannel(4), 1);

  // FirstChannel(false) visits the slots in use, and true includes the free ones. NextChannel
  // takes no argument, so the position and mode of the walk are kept in the manager: finish one
  // walk before starting another.
  std::vector<int> used, all;
  for (OutputChannel* c = manager->FirstChannel(false); c; c = manager->NextChannel())
    used.push_back(c->GetId());
  for (OutputChannel* c = manager->FirstChannel(true); c; c = manager->NextChannel())
    all.push_back(c->GetId());
  EXPECT_EQ(used, (std::vector<int>{1, 2, 3, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(all, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  // The freed slot 4 is the lowest one available and is used again. A path handed over by the
  // program does not count as chosen by the user.
  EXPECT_EQ(manager->AddChannelForPath(kSpreadsheetOutput, folder / "given.csv", "Given"), 4);
  EXPECT_EQ(Channel(4).GetPath(), folder / "given.csv");
  EXPECT_FALSE(Channel(4).IsUserChosen());
}

TEST(OutputChannelSet, TheDefaultFolderIsThePrivateTemporaryFolder) {
  test::ScratchFolder base;
  test::ScopedEnv tmp("QV_TMPDIR", base.path().c_str());
  test::ScriptedPrompter prompter;
  // No folder is passed, so the set has to pick one itself, and it must agree with
  // PrivateTempFolder() under the same environment.
  OutputChannelSet set(prompter, DesktopServices{});
  EXPECT_EQ(set.GetFolder(), PrivateTempFolder());
  EXPECT_EQ(set.GetBaseName(), "QVOut");
  EXPECT_EQ(set.GetChannelCount(), 10);
}

TEST(OutputChannelSet, AFolderTooLongForItsFileNamesIsAnErrorNotCut) {
  test::ScriptedPrompter prompter;
  // The slash and PATH_MAX - 8 letters make PATH_MAX - 7 characters. The folder alone would fit,
  // but "/QVOut1.txt" adds 11 more and ends at PATH_MAX + 4, so the constructor has to throw.
  const fs::path tooLong = "/" + std::string(PATH_MAX - 8, 'd');
  EXPECT_THROW(OutputChannelSet(prompter, DesktopServices{}, tooLong), OutputError);

  // A folder far past the old 260-character limit is used whole.
  test::ScratchFolder scratch;
  // The path grows by names of 60 characters, because file systems commonly limit a single name to
  // 255 bytes while allowing a much longer path.
  fs::path deep = scratch.path();
  while (deep.native().size() < 400) deep /= std::string(60, 'f');
  fs::create_directories(deep);
  OutputChannelWriter writer(prompter, DesktopServices{}, deep);
  const int n = writer.AddFileChannel(kPlainTextOutput);
  Table table = OneCell();
  EXPECT_EQ(writer.WriteTable(table, n, kAppendOutput), n);
  writer.CloseStream();
  EXPECT_EQ(ReadFileBytes(deep / "QVOut1.txt"), kOneCellText);
}

// Opening without questions: append, overwrite, or create a file that must be new.
TEST(OutputChannelSet, OpenFlagsAppendTruncateOrCreateExclusively) {
  // Flags 0 demand that the file does not exist yet, append keeps the old bytes and overwrite
  // drops them. When both flags are given, append wins, so "old\n" is kept.
  struct Case {
    const char* old;  // null: no file
    int flags;
    bool opens;
    std::string expected;
  } cases[] = {
      {nullptr, 0, true, kOneCellText},
      {"old\n", 0, false, "old\n"},
      {"old\n", kAppendOutput, true, "old\n" + kOneCellText},
      {nullptr, kAppendOutput, true, kOneCellText},
      {"old\n", kOverwriteOutput, true, kOneCellText},
      {nullptr, kOverwriteOutput, true, kOneCellText},
      {"old\n", kAppendOutput | kOverwriteOutput, true, "old\n" + kOneCellText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.old ? "existing" : "missing") << " flags " << c.flags);
    test::ScratchFolder folder;
    test::ScriptedPrompter prompter;
    OutputChannelWriter writer(prompter, DesktopServices{}, folder.path());
    const int n = writer.AddFileChannel(kPlainTextOutput);
    const fs::path path = writer.FindChannel(n)->GetPath();
    // The old file is written after the channel has its name. Had it existed earlier, the channel
    // would have taken the next number and the test would meet no old file.
    if (c.old) WriteFile(path, c.old);
    Table table = OneCell();
    EXPECT_EQ(writer.WriteTable(table, n, c.flags), c.opens ? n : -1);
    // A refused open must also leave the channel closed.
    EXPECT_EQ(writer.FindChannel(n)->IsOpen(), c.opens);
    writer.CloseStream();
    EXPECT_EQ(ReadFileBytes(path), c.expected);
    // This writer works without questions, so even the refused open leaves the log empty.
    EXPECT_TRUE(prompter.log.empty());
  }
}

TEST(OutputChannelSet, GeneratedNamesAreNeverOpenedThroughALinkOrAsAnotherKindOfFile) {
  test::ScratchFolder folder;
  test::ScriptedPrompter prompter;
  OutputChannelWriter writer(prompter, DesktopServices{}, folder.path());
  const int n = writer.AddFileChannel(kPlainTextOutput);
  const fs::path path = writer.FindChannel(n)->GetPath();

  // The link is planted once the name is generated, because a link found earlier would have
  // counted as a taken name and been skipped.
  WriteFile(folder / "victim", "keep");
  ASSERT_EQ(::symlink((folder / "victim").c_str(), path.c_str()), 0);
  // Append and overwrite would both change the target if the link were followed, and flags 0 must
  // treat the link as an existing file.
  for (int flags : {0, kAppendOutput, kOverwriteOutput}) {
    Table table = OneCell();
    EXPECT_EQ(writer.WriteTable(table, n, flags), -1) << flags;
  }
  EXPECT_EQ(ReadFileBytes(folder / "victim"), "keep");

  // A FIFO planted under the name must not keep the open waiting for a reader.
  fs::remove(path);
  // Opening a FIFO for writing normally blocks until a reader appears, so if the guard were lost
  // this test would hang rather than fail.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  Table table = OneCell();
  EXPECT_EQ(writer.WriteTable(table, n, kAppendOutput), -1);
  // The name must be free again, since the next write uses flags 0, which accept only a new file.
  fs::remove(path);

  // A new file is private to its user.
  EXPECT_EQ(writer.WriteTable(table, n, 0), n);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask strips the file type bits from st_mode, leaving read and write for the owner and
  // nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(OutputChannelSet, AGeneratedNameIsNeverReusedWhenAnotherUserMadeTheFile) {
  // Only a superuser can hand a file to somebody else.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root";
  test::ScratchFolder folder;
  test::ScriptedPrompter prompter;
  OutputChannelWriter writer(prompter, DesktopServices{}, folder.path());
  const int n = writer.AddFileChannel(kPlainTextOutput);
  const fs::path path = writer.FindChannel(n)->GetPath();
  WriteFile(path, "theirs");
  // Root may write to a file whoever owns it, so the refusal below has to come from an ownership
  // check and not from the file's permissions.
  ASSERT_EQ(::chown(path.c_str(), 12345, 12345), 0);
  for (int flags : {kAppendOutput, kOverwriteOutput}) {
    Table table = OneCell();
    EXPECT_EQ(writer.WriteTable(table, n, flags), -1) << flags;
  }
  EXPECT_EQ(ReadFileBytes(path), "theirs");
}

TEST(OutputChannelSet, AFileTheUserChoseIsOpenedAsChosen) {
  test::ScratchFolder folder;
  test::ScriptedPrompter prompter;
  OutputChannelWriter writer(prompter, DesktopServices{}, folder.path());
  const int n = writer.AddFileChannel(kPlainTextOutput);
  WriteFile(folder / "results.txt", "old\n");
  ASSERT_EQ(::symlink((folder / "results.txt").c_str(), (folder / "link.txt").c_str()), 0);
  // SetPath marks the path as the user's choice. That is why this link is followed, while a link
  // under a generated name is refused with the same append flag.
  writer.FindChannel(n)->SetPath(folder / "link.txt");
  Table table = OneCell();
  EXPECT_EQ(writer.WriteTable(table, n, kAppendOutput), n);
  writer.CloseStream();
  EXPECT_EQ(ReadFileBytes(folder / "results.txt"), "old\n" + kOneCellText);
}

TEST(OutputChannelSet, AWriteThatCannotBeStoredIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  test::ScratchFolder folder;
  test::ScriptedPrompter prompter;
  OutputChannelWriter writer(prompter, DesktopServices{}, folder.path());
  const int n = writer.AddFileChannel(kPlainTextOutput);
  // The device can be opened, but writes to it fail as if the disk were full. The small table
  // could fit in a stream buffer, so WriteTable has to push the bytes out before it answers.
  writer.FindChannel(n)->SetPath("/dev/full");
  Table table = ResultTable();
  EXPECT_EQ(writer.WriteTable(table, n, kAppendOutput), -1);
  // A failed write also closes the channel; 0 means that none is open.
  EXPECT_EQ(writer.GetOpenChannel(), 0);
}

TEST(OutputChannelSet, WritingToAnUnknownChannelFails) {
  test::ScratchFolder folder;
  test::ScriptedPrompter prompter;
  OutputChannelWriter writer(prompter, DesktopServices{}, folder.path());
  Table table = OneCell();
  // No channel was added, so slot 3 is free, and both writing and opening answer -1.
  EXPECT_EQ(writer.WriteTable(table, 3, kAppendOutput), -1);
  EXPECT_EQ(writer.OpenChannel(3, kAppendOutput), -1);
}

// The asking open: what the user is asked, what ends up in the file.
TEST(OutputManager, AnExistingFileIsHandledAsTheUserAnswers) {
  // The question is asked when a generated file already exists and the flags are 0. A file the
  // user chose, or the append flag, leads straight to appending.
  struct Case {
    const char* name;
    bool userChosen;
    int flags;
    // Answers are handed out in order; an empty list goes with the cases that must not ask.
    std::deque<int> answers;
    bool opens;
    std::string expected;
    int asked;
  } cases[] = {
      {"append", false, 0, {Prompter::kAppend}, true, "old\n" + kOneCellText, 1},
      {"overwrite", false, 0, {Prompter::kOverwrite}, true, kOneCellText, 1},
      {"cancel", false, 0, {Prompter::kCancel}, false, "old\n", 1},
      {"chosen file is appended to", true, 0, {}, true, "old\n" + kOneCellText, 0},
      {"append flag", false, kAppendOutput, {}, true, "old\n" + kOneCellText, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchFolder folder;
    test::ScriptedPrompter prompter;
    test::ScriptedChooser chooser;
    OutputManager manager(prompter, chooser, DesktopServices{}, folder.path());
    const int n = manager.AddChannel(kPlainTextOutput, "Plain Text Output");
    fs::path path = manager.FindChannel(n)->GetPath();
    if (c.userChosen) {
      path = folder / "mine.txt";
      manager.FindChannel(n)->SetPath(path);
    }
    // Written after the channel is added, so the generated name stays as it is and the file is
    // found only when the table is written.
    WriteFile(path, "old\n");
    prompter.overwriteAnswers = c.answers;

    Table table = OneCell();
    EXPECT_EQ(manager.WriteTable(table, n, c.flags), c.opens ? n : -1);
    manager.CloseStream();
    EXPECT_EQ(ReadFileBytes(path), c.expected);
    EXPECT_EQ(prompter.overwriteAsked, c.asked);
    EXPECT_TRUE(prompter.messages.empty());
    // The caption and text are filled in by the dialog, so they can be checked only in the cases
    // that show it.
    if (c.asked) {
      EXPECT_EQ(prompter.overwriteCaption, "Warning");
      EXPECT_TRUE(prompter.overwriteText.starts_with(
          "Output already exists.  What would you like to do?\r\n\r\n1)  To Overwrite"));
      EXPECT_TRUE(prompter.overwriteText.ends_with(
          "4)  To cancel without displaying results, click on 'Cancel'."));
    }
    // Once written, the path heads the channel's popup.
    const ChannelMenu* menu = manager.FindChannelMenu(n);
    ASSERT_NE(menu, nullptr);
    if (c.opens) {
      // Three fixed items come first, so the first remembered file is items[3], and its id is the
      // channel's base plus 1.
      ASSERT_EQ(menu->items.size(), 4u);
      EXPECT_EQ(menu->items[3].text, path.native());
      EXPECT_EQ(menu->items[3].id, *channel_command::Base(n) + 1);
    } else {
      // A cancelled write leaves the popup with its fixed items alone.
      EXPECT_EQ(menu->items.size(), 3u);
    }
  }
}

TEST(OutputManager, AFileThatCannotBeOpenedIsReportedOrGivenUpAfterTwoAttempts) {
  test::ScratchFolder folder;
  test::ScriptedPrompter prompter;
  test::ScriptedChooser chooser;
  OutputManager manager(prompter, chooser, DesktopServices{}, folder.path());
  const int n = manager.AddChannel(kPlainTextOutput, "Plain Text Output");
  // A folder where the file should be: no way of opening it succeeds.
  fs::create_directory(manager.FindChannel(n)->GetPath());
  Table table = OneCell();

  // The append flag skips the question, so the failed open is reported with a message.
  EXPECT_EQ(manager.WriteTable(table, n, kAppendOutput), -1);
  EXPECT_EQ(prompter.log, std::vector<std::string>{"message: Unable to open file"});

  // Cleared so that the check below sees the second write alone.
  prompter.log.clear();
  prompter.overwriteAnswers = {Prompter::kAppend};
  // With flags 0 the folder counts as existing output and the user is asked once. When the append
  // chosen there fails as well, the write ends with -1 and no further message.
  EXPECT_EQ(manager.WriteTable(table, n, 0), -1);
  EXPECT_EQ(prompter.log, std::vector<std::string>{"overwrite dialog"});
}

TEST(OutputManager, NewLocationSendsTheResultsToTheChosenFile) {
  test::ScratchFolder folder;
  test::ScriptedPrompter prompter;
  test::ScriptedChooser chooser;
  OutputManager manager(prompter, chooser, DesktopServices{}, folder.path());
  const int n = manager.AddChannel(kSpreadsheetOutput, "Spreadsheet Output");
  const fs::path generated = manager.FindChannel(n)->GetPath();
  WriteFile(generated, "old\n");
  // Two answers work together here: the overwrite question is answered with a new location, which
  // opens the chooser, which in turn supplies the file.
  prompter.overwriteAnswers = {Prompter::kNewLocation};
  chooser.answers = {folder / "elsewhere.csv"};

  Table table = OneCell();
  EXPECT_EQ(manager.WriteTable(table, n, 0), n);
  manager.CloseStream();
  EXPECT_EQ(ReadFileBytes(folder / "elsewhere.csv"), "new,\r\n");
  // The file the question was about keeps its old content.
  EXPECT_EQ(ReadFileBytes(generated), "old\n");
  EXPECT_EQ(manager.FindChannel(n)->GetPath(), folder / "elsewhere.csv");
  EXPECT_TRUE(manager.FindChannel(n)->IsUserChosen());
  EXPECT_EQ(chooser.title, "Please Specify an Output File Name");
  // The extension is passed without its dot, while the initial name is a pattern that includes it.
  EXPECT_EQ(chooser.extension, "csv");
  EXPECT_EQ(chooser.initialName, "*.csv");
}

TEST_F(OutputManagerTest, PopupsHoldTheFixedItemsThenTheRememberedFiles) {
  const int sheet = manager->AddChannel(kSpreadsheetOutput, "Spreadsheet Output");
  const int text = manager->AddChannel(kPlainTextOutput, "Plain Text Output");
  ASSERT_EQ(sheet, 1);
  EXPECT_EQ(manager->GetResultsMenuName(), "&Results");
  ASSERT_EQ(manager->GetChannelMenus().size(), 2u);
  // Popups follow the order in which the channels were added, so index 1 belongs to slot 2.
  const ChannelMenu& menu = manager->GetChannelMenus()[1];
  EXPECT_EQ(menu.channel, text);
  EXPECT_EQ(menu.name, "Plain Text Output");
  ASSERT_EQ(menu.items.size(), 3u);
  // This popup's ids run from 0xFA00 to 0xFAFF. The two ends are the fixed commands, and the 254
  // values between them are left for remembered files.
  EXPECT_EQ(menu.items[0].id, 0xFA00);
  EXPECT_EQ(menu.items[0].text, "Select File");
  EXPECT_EQ(menu.items[1].id, 0xFAFF);
  EXPECT_EQ(menu.items[1].text, "Display Results");
  EXPECT_TRUE(menu.items[2].separator);
}

TEST_F(OutputManagerTest, ChoosingFilesKeepsThePopupAndTheRememberedListInStep) {
  const int n = manager->AddChannel(kSpreadsheetOutput, "Spreadsheet Output");
  const fs::path generated = Channel(n).GetPath();
  Table table = OneCell();
  // This write is what makes the generated file worth remembering; a file that was chosen but not
  // written is dropped when the next one is chosen.
  ASSERT_EQ(manager->WriteTable(table, n, kAppendOutput), n);

  const fs::path a = folder / "a.csv";
  const fs::path b = folder / "b.csv";
  chooser.answers = {a, b};
  ASSERT_EQ(manager->ChooseFile(n), 0);
  // `a` was never written when `b` replaced it: it is forgotten.
  ASSERT_EQ(manager->ChooseFile(n), 0);
  const std::uint16_t base = *channel_command::Base(n);
  // The newest file comes first, and the popup must list the same files in the same order as
  // GetRecent.
  EXPECT_EQ(MenuFiles(n), (std::vector<std::pair<std::uint16_t, std::string>>{
                              {base + 1, b.native()}, {base + 2, generated.native()}}));
  EXPECT_EQ(Channel(n).GetRecent(), (std::vector<fs::path>{b, generated}));

  // Remembered file 1 (id base + 2) is the generated file again, taken from the list.
  EXPECT_EQ(manager->OnChannelCommand(base + 2), 0);
  EXPECT_EQ(Channel(n).GetPath(), generated);
  EXPECT_TRUE(Channel(n).IsFromList());
  // Nothing here called CloseStream after the first write, so changing the path has closed the
  // stream itself.
  EXPECT_FALSE(Channel(n).IsOpen());
  // `b` was not written either, yet it stays: taking a file from the list moves that file to the
  // front and keeps the others.
  EXPECT_EQ(MenuFiles(n), (std::vector<std::pair<std::uint16_t, std::string>>{
                              {base + 1, generated.native()}, {base + 2, b.native()}}));
  // The file chosen from the list is appended to without a question.
  ASSERT_EQ(manager->WriteTable(table, n, 0), n);
  manager->CloseStream();
  // Both tables are in the generated file, the second appended after the path had been away and
  // come back.
  EXPECT_EQ(ReadFileBytes(generated), "new,\r\nnew,\r\n");
  EXPECT_EQ(prompter.overwriteAsked, 0);
}

TEST_F(OutputManagerTest, AFolderThatCannotTakeTheFileIsRefused) {
  const int n = manager->AddChannel(kPlainTextOutput, "Plain Text Output");
  const fs::path before = Channel(n).GetPath();
  WriteFile(folder / "plainfile", "x");
  // The first folder does not exist and the second is a regular file, so neither can hold out.txt.
  chooser.answers = {folder / "missing" / "out.txt", folder / "plainfile" / "out.txt"};
  EXPECT_EQ(manager->ChooseFile(n), -1);
  EXPECT_EQ(manager->ChooseFile(n), -1);
  EXPECT_EQ(prompter.messages, (std::vector<std::string>{"You cannot save to specified drive",
                                                         "You cannot save to specified drive"}));
  // A refused choice changes nothing: the path is the one from before and no file is remembered.
  EXPECT_EQ(Channel(n).GetPath(), before);
  EXPECT_TRUE(MenuFiles(n).empty());

  chooser.answers = {std::nullopt};  // cancelled: nothing at all
  EXPECT_EQ(manager->ChooseFile(n), -1);
  // The count is still two, so cancelling added no message.
  EXPECT_EQ(prompter.messages.size(), 2u);
}

TEST_F(OutputManagerTest, CommandIdsReachTheirChannel) {
  manager->AddChannel(kHtmlOutput, "Web Browser Output");
  const int sheet = manager->AddChannel(kSpreadsheetOutput, "Spreadsheet Output");
  // The command ids below belong to slot 2, so the test depends on the spreadsheet channel getting
  // that number.
  ASSERT_EQ(sheet, 2);
  const fs::path chosen = folder / "chosen.csv";
  chooser.answers = {chosen};
  EXPECT_EQ(manager->OnChannelCommand(0xFA00), 0);
  EXPECT_EQ(chooser.asked, 1);
  // The web channel would have asked for a different extension, so "csv" shows that the command
  // reached slot 2.
  EXPECT_EQ(chooser.extension, "csv");
  EXPECT_EQ(Channel(2).GetPath(), chosen);

  Table table = OneCell();
  ASSERT_EQ(manager->WriteTable(table, 2, kAppendOutput), 2);
  // The last id of the range displays the channel, which hands the chosen file to the desktop.
  EXPECT_EQ(manager->OnChannelCommand(0xFAFF), kDisplayed);
  EXPECT_EQ(desktop.openedFiles, std::vector<fs::path>{chosen});

  // An id outside the channels' ranges is refused with -1.
  EXPECT_EQ(manager->OnChannelCommand(0x1234), -1);
}

TEST_F(OutputManagerTest, APopupNeverGivesOutIdsBeyondItsOwn) {
  const int n = manager->AddChannel(kPlainTextOutput, "Plain Text Output");
  OutputChannel* c = manager->FindChannel(n);
  // 300 different paths are more than the 254 ids available, so the list has to drop its oldest
  // entries.
  for (int i = 0; i < 300; ++i) {
    c->SetPath(folder / ("f" + std::to_string(i) + ".txt"));
    manager->UpdateChannelMenu(n);
  }
  const auto files = MenuFiles(n);
  ASSERT_EQ(files.size(), 254u);
  ASSERT_EQ(c->GetRecent().size(), 254u);
  const std::uint16_t base = *channel_command::Base(n);
  for (std::size_t k = 0; k < files.size(); ++k) {
    // Ids are consecutive from base + 1, so the last of the 254 is base + 254, one below the
    // display command.
    EXPECT_EQ(files[k].first, base + 1 + k);
    EXPECT_EQ(files[k].second, c->GetRecent()[k].native());
  }
  // The newest file is f299, and 253 places further down is f46. Files f0 to f45 have dropped out.
  EXPECT_EQ(files.front().second, (folder / "f299.txt").native());
  EXPECT_EQ(files.back().second, (folder / "f46.txt").native());
}

TEST_F(OutputManagerTest, DisplayingClosesTheFileFirstAndReportsWhatItCouldNotShow) {
  const int n = manager->AddChannel(kPlainTextOutput, "Plain Text Output");
  // With no stream open, 0 names no channel, and slot 7 is free, so neither has anything to show.
  EXPECT_EQ(manager->DisplayChannel(0), kNothingToDisplay);
  EXPECT_EQ(manager->DisplayChannel(7), kNothingToDisplay);
  EXPECT_TRUE(desktop.openedFiles.empty());

  Table table = ResultTable();
  ASSERT_EQ(manager->WriteTable(table, n, kAppendOutput), n);
  std::string onDiskWhenShown;
  // The file is read at the moment the desktop is asked to open it, which proves that it was
  // complete by then and not just closed afterwards.
  desktop.onOpenFile = [&](const fs::path& p) { onDiskWhenShown = ReadFileBytes(p); };
  // Here 0 resolves to the channel that the write left open.
  EXPECT_EQ(manager->DisplayResults(0), kDisplayed);
  EXPECT_EQ(desktop.openedFiles, std::vector<fs::path>{Channel(n).GetPath()});
  EXPECT_EQ(onDiskWhenShown, kTextGolden);
  EXPECT_EQ(manager->GetOpenChannel(), 0);

  desktop.openFileWorks = false;
  EXPECT_EQ(manager->DisplayChannel(n), kCannotShowFile);
}

TEST_F(OutputManagerTest, TheRunListPopupOffersTheChannelsInUse) {
  manager->AddChannel(kHtmlOutput, "Web Browser Output");
  manager->AddChannel(kSpreadsheetOutput, "Spreadsheet Output");
  manager->AddChannel(kPlainTextOutput, "Plain Text Output");
  // The gap at slot 2 makes item positions differ from slot numbers, which the checks below depend
  // on.
  manager->RemoveChannel(2);
  ChannelPopupMenu popup(103);
  popup.Build(*manager);
  ASSERT_EQ(popup.GetItems().size(), 2u);
  // An item's id is the popup's own id plus the slot: 103 + 1 = 104 and 103 + 3 = 106. The removed
  // slot's 105 is left out.
  EXPECT_EQ(popup.GetItems()[0].id, 104);
  EXPECT_EQ(popup.GetItems()[0].text, "Web Browser Output");
  EXPECT_EQ(popup.GetItems()[1].id, 106);
  // The argument is the slot number. Slot 3 is the second item here, so a lookup by position would
  // find nothing.
  EXPECT_EQ(popup.CheckChannel(3), 2);
  EXPECT_FALSE(popup.GetItems()[0].checked);
  EXPECT_TRUE(popup.GetItems()[1].checked);
}

}  // namespace
}  // namespace qv
