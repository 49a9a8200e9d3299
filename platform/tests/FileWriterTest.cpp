#include "platform/FileWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileFaults.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using file_faults::Step;
using test::ReadFileBytes;
using test::ScratchFolder;

// The names in the folder besides the ones given: what a writer left behind.
std::vector<std::string> Leftovers(const fs::path& folder, std::initializer_list<std::string> expected) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) left.push_back(name);
  }
  return left;
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(FileWriter, EachModePutsTheWholeFileInPlace) {
  struct Case {
    WriteMode mode;
    std::optional<std::string> old;
    bool commits;
    std::string expected;  // the target afterwards
  } cases[] = {
      {WriteMode::kReplace, std::nullopt, true, "new"},
      {WriteMode::kReplace, "old", true, "new"},
      {WriteMode::kAppend, std::nullopt, true, "new"},
      {WriteMode::kAppend, "old", true, "oldnew"},
      {WriteMode::kNewFile, std::nullopt, true, "new"},
      {WriteMode::kNewFile, "old", false, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << (c.old ? " existing" : " missing"));
    ScratchFolder folder;
    const fs::path target = folder / "out.txt";
    if (c.old) folder.Add("out.txt", *c.old);
    FileWriter writer;
    const bool done = writer.Open(target, {.mode = c.mode}) && writer.Write("ne") && writer.Write("w") && writer.Commit();
    EXPECT_EQ(done, c.commits);
    if (!c.commits) {
      EXPECT_EQ(writer.GetErrorNumber(), EEXIST);
    }
    EXPECT_EQ(ReadFileBytes(target), c.expected);
    EXPECT_TRUE(Leftovers(folder.path(), {"out.txt"}).empty());
  }
}

TEST(FileWriter, TheTargetIsUntouchedUntilTheCommit) {
  ScratchFolder folder;
  const fs::path target = folder.Add("out.txt", "old");
  FileWriter writer;
  ASSERT_TRUE(writer.Open(target));
  ASSERT_TRUE(writer.Write(std::string(200000, 'x')));
  ASSERT_TRUE(writer.Flush());
  EXPECT_EQ(ReadFileBytes(target), "old");
  // The new file lies beside the target, named for it.
  EXPECT_EQ(writer.GetTemporaryPath().parent_path(), folder.path());
  EXPECT_TRUE(writer.GetTemporaryPath().filename().string().starts_with("out.txt.tmp~"));
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(ReadFileBytes(target), std::string(200000, 'x'));
}

TEST(FileWriter, AnAbandonedFileLeavesNothingBehind) {
  ScratchFolder folder;
  const fs::path target = folder.Add("out.txt", "old");
  {
    FileWriter writer;
    ASSERT_TRUE(writer.Open(target));
    ASSERT_TRUE(writer.Write("half a table"));
    ASSERT_TRUE(writer.Flush());
  }  // destroyed without a commit, as when an exception leaves the writer's scope
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_TRUE(Leftovers(folder.path(), {"out.txt"}).empty());
}

// The fault seam, at every step of every mode: the target keeps every byte it had, the
// failure is reported with the system's error, and the new file is gone.
TEST(FileWriter, AFailedWriteFlushOrRenameLeavesTheOldFileAsItWas) {
  struct Fault {
    const char* name;
    Step step;
    int n;
    int error;
  } faults[] = {
      {"first write", Step::kWrite, 1, ENOSPC},
      {"third write", Step::kWrite, 3, ENOSPC},
      {"flush", Step::kFlush, 1, EIO},
      {"rename", Step::kRename, 1, EXDEV},
  };
  const std::string old = "the user's old results\r\n";
  // Big enough for several writes: the buffer holds 64 KiB.
  const std::string bytes(300000, 'n');
  for (const WriteMode mode : {WriteMode::kReplace, WriteMode::kAppend}) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(testing::Message() << f.name << " mode " << static_cast<int>(mode));
      ScratchFolder folder;
      const fs::path target = folder.Add("out.htm", old);
      file_faults::Scope scope;
      file_faults::FailNth(f.step, f.n, f.error);
      FileWriter writer;
      ASSERT_TRUE(writer.Open(target, {.mode = mode}));
      for (std::size_t at = 0; at < bytes.size(); at += 10000) writer.Write(bytes.substr(at, 10000));
      EXPECT_FALSE(writer.Commit());
      EXPECT_EQ(writer.GetErrorNumber(), f.error);
      EXPECT_FALSE(writer.GetErrorText().empty());
      EXPECT_EQ(ReadFileBytes(target), old);
      EXPECT_TRUE(Leftovers(folder.path(), {"out.htm"}).empty());
    }
  }
  // A new file that fails is not there at all afterwards.
  ScratchFolder folder;
  file_faults::Scope scope;
  file_faults::FailNth(Step::kFlush, 1, ENOSPC);
  EXPECT_FALSE(WriteWholeFile(folder / "new.htm", "x", {.mode = WriteMode::kNewFile}));
  EXPECT_TRUE(Leftovers(folder.path(), {}).empty());
}

TEST(FileWriter, OnlyTheArmedCallFails) {
  ScratchFolder folder;
  file_faults::Scope scope;
  file_faults::FailNth(Step::kRename, 2, ENOSPC);
  EXPECT_TRUE(WriteWholeFile(folder / "a", "1"));
  std::string error;
  EXPECT_FALSE(WriteWholeFile(folder / "b", "2", {}, &error));
  EXPECT_EQ(error, std::strerror(ENOSPC));
  EXPECT_TRUE(WriteWholeFile(folder / "c", "3"));
  EXPECT_EQ(ReadFileBytes(folder / "a"), "1");
  EXPECT_FALSE(fs::exists(folder / "b"));
}

TEST(FileWriter, TargetsThatAreNotPlainFilesOfTheirOwnAreRefused) {
  ScratchFolder folder;
  fs::create_directory(folder / "dir");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  folder.Add("victim", "keep");
  ASSERT_EQ(::symlink((folder / "victim").c_str(), (folder / "link").c_str()), 0);
  struct Case {
    const char* name;
    FileWriteOptions options;
    int error;
  } cases[] = {
      {"dir", {}, EISDIR},
      {"fifo", {}, EINVAL},  // refused at once: the open never waits for a reader
      {"link", {.ownNameOnly = true}, ELOOP},
      {"missing-folder/out", {}, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileWriter writer;
    EXPECT_FALSE(writer.Open(folder / c.name, c.options));
    EXPECT_EQ(writer.GetErrorNumber(), c.error);
    EXPECT_FALSE(writer.Commit());
  }
  EXPECT_EQ(ReadFileBytes(folder / "victim"), "keep");
  EXPECT_TRUE(Leftovers(folder.path(), {"dir", "fifo", "victim", "link"}).empty());
}

TEST(FileWriter, ALinkLeadsToTheFileItNamesAndStays) {
  ScratchFolder folder;
  fs::create_directory(folder / "real");
  folder.Add("real/results.txt", "old\n");
  ASSERT_EQ(::symlink("real/results.txt", (folder / "link.txt").c_str()), 0);
  EXPECT_TRUE(WriteWholeFile(folder / "link.txt", "more\n", {.mode = WriteMode::kAppend}));
  EXPECT_TRUE(fs::is_symlink(folder / "link.txt"));
  EXPECT_EQ(ReadFileBytes(folder / "real/results.txt"), "old\nmore\n");
}

TEST(FileWriter, AReplacedFileKeepsItsPermissionsAndANewOneGetsTheGivenOnes) {
  ScratchFolder folder;
  const fs::path old = folder.Add("old.txt", "x");
  ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
  EXPECT_TRUE(WriteWholeFile(old, "y"));
  EXPECT_EQ(ModeOf(old), 0640u);
  EXPECT_TRUE(WriteWholeFile(folder / "private.txt", "y", {.newFileMode = 0600}));
  EXPECT_EQ(ModeOf(folder / "private.txt"), 0600u);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_TRUE(WriteWholeFile(folder / "shared.txt", "y"));
  EXPECT_EQ(ModeOf(folder / "shared.txt"), 0666u & ~mask);
}

TEST(FileWriter, ATailCanBeWrittenAgain) {
  ScratchFolder folder;
  FileWriter writer;
  ASSERT_TRUE(writer.Open(folder / "log.htm"));
  ASSERT_TRUE(writer.Write("<row 1>"));
  const std::uint64_t mark = writer.Size();
  ASSERT_TRUE(writer.Write("<row 2 first try>"));
  ASSERT_TRUE(writer.Flush());
  ASSERT_TRUE(writer.Truncate(mark));
  ASSERT_TRUE(writer.Write("<row 2>"));
  EXPECT_FALSE(writer.Truncate(writer.Size() + 1));
  // A failed step fails the file: nothing of it is committed.
  EXPECT_FALSE(writer.Commit());
  ASSERT_TRUE(writer.Open(folder / "log.htm"));
  ASSERT_TRUE(writer.Write("<row 1><row 2 first try>"));
  ASSERT_TRUE(writer.Truncate(7));
  ASSERT_TRUE(writer.Write("<row 2>"));
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(ReadFileBytes(folder / "log.htm"), "<row 1><row 2>");
}

// Writers appending to one file at once, each with a descriptor of its own as another
// process would have: every record arrives whole and none is lost.
TEST(FileWriter, AppendsAtOnceAllArriveWhole) {
  ScratchFolder folder;
  const fs::path target = folder / "shared.txt";
  constexpr int kWriters = 4;
  constexpr int kRecords = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&target, w] {
      const std::string record = std::string(5000, static_cast<char>('a' + w)) + "\n";
      for (int r = 0; r < kRecords; ++r) EXPECT_TRUE(WriteWholeFile(target, record, {.mode = WriteMode::kAppend}));
    });
  }
  for (std::thread& t : writers) t.join();
  const std::string all = ReadFileBytes(target);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kWriters * kRecords * 5001));
  std::vector<int> counts(kWriters, 0);
  for (std::size_t at = 0; at < all.size(); at += 5001) {
    const char c = all[at];
    ASSERT_EQ(all.substr(at, 5001), std::string(5000, c) + "\n") << "a record is broken at " << at;
    ++counts[static_cast<std::size_t>(c - 'a')];
  }
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(counts[static_cast<std::size_t>(w)], kRecords);
  EXPECT_TRUE(Leftovers(folder.path(), {"shared.txt"}).empty());
}

TEST(FileWriter, AStreamOverTheWriterGoesBadWhenAWriteFails) {
  ScratchFolder folder;
  const fs::path target = folder.Add("out.txt", "old");
  file_faults::Scope scope;
  file_faults::FailNth(Step::kWrite, 1, ENOSPC);
  FileWriter writer;
  ASSERT_TRUE(writer.Open(target));
  FileWriterStream out(writer);
  out << "new" << std::flush;
  EXPECT_FALSE(out.good());
  EXPECT_FALSE(writer.Commit());
  EXPECT_EQ(ReadFileBytes(target), "old");
}

TEST(FileFaults, AnActionRunsAtItsCallAndTheWriteGoesOn) {
  ScratchFolder folder;
  file_faults::Scope scope;
  int calls = 0;
  file_faults::ActAtNth(Step::kRename, 1, [&calls] { ++calls; });
  EXPECT_TRUE(WriteWholeFile(folder / "a", "1"));
  EXPECT_TRUE(WriteWholeFile(folder / "b", "2"));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qv
