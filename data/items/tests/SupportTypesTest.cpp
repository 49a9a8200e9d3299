// Paths, index lists, matrix column views and fixed-length record files.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "data/formats/FilePath.h"
#include "data/formats/FixedRecordFile.h"
#include "data/store/IndexList.h"
#include "data/items/MatrixColumnView.h"
#include "numerics/Exceptions.h"
#include "platform/TempFolder.h"

namespace qv {
namespace {

// ---- FilePath ----------------------------------------------------------------------------

struct SplitCase {
  // Joined as drive, dir, name and ext, the parts must give the path back unchanged. So dir keeps
  // its final separator, ext keeps its dot, and a part the path lacks is an empty string.
  const char* path;
  const char* drive;
  const char* dir;
  const char* name;
  const char* ext;
};

class FilePathSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(FilePathSplit, SplitsAndRecomposes) {
  const SplitCase& c = GetParam();
  FilePath p(c.path);
  EXPECT_EQ(p.GetDrive(), c.drive);
  EXPECT_EQ(p.GetDir(), c.dir);
  EXPECT_EQ(p.GetFileName(false), c.name);
  EXPECT_EQ(p.GetExt(), c.ext);
  EXPECT_EQ(p.GetFullPath(true), c.path);
  EXPECT_EQ(p.GetFullPath(false), std::string(c.drive) + c.dir + c.name);
  EXPECT_EQ(p.GetFileName(true), std::string(c.name) + c.ext);
  EXPECT_EQ(p.GetFolder(), std::string(c.drive) + c.dir);
}

// Names the case in test names by the path it splits; the default would print the
// addresses of the strings.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

// The last separator of either kind ends the directory, and the last dot after it starts the
// extension: mixed.tar.gz gives mixed.tar and .gz, while the dot in /data.d/file belongs to the
// directory. A name whose only dot comes first, such as .profile, is all extension. The digit
// before the colon in 1:odd.name makes no drive, so it stays in the name.
INSTANTIATE_TEST_SUITE_P(
    Forms, FilePathSplit,
    ::testing::Values(SplitCase{"C:\\data\\survey.qv", "C:", "\\data\\", "survey", ".qv"},
                      SplitCase{"/home/ann/data/survey.qv", "", "/home/ann/data/", "survey", ".qv"},
                      SplitCase{"relative/dir\\mixed.tar.gz", "", "relative/dir\\", "mixed.tar", ".gz"},
                      SplitCase{"C:noslash.txt", "C:", "", "noslash", ".txt"},
                      SplitCase{"survey", "", "", "survey", ""},
                      SplitCase{"/data.d/file", "", "/data.d/", "file", ""},
                      SplitCase{"/home/.profile", "", "/home/", "", ".profile"},
                      SplitCase{"dir/", "", "dir/", "", ""},
                      SplitCase{"", "", "", "", ""},
                      SplitCase{"1:odd.name", "", "", "1:odd", ".name"}));

// A path without an extension and one ending in a bare dot both give an empty string. Each setter
// leaves the other parts alone, which is why .htm survives the new name, drive and directory.
TEST(FilePath, ExtensionWithoutItsDot) {
  EXPECT_EQ(FilePath("C:\\data\\survey.qv").GetExtNoDot(), "qv");
  EXPECT_EQ(FilePath("C:\\data\\survey").GetExtNoDot(), "");
  EXPECT_EQ(FilePath("survey.").GetExtNoDot(), "");
  FilePath p;
  EXPECT_EQ(p.SetPathGetFull("/out/table.csv"), "/out/table.csv");
  p.SetExt(".htm");
  EXPECT_EQ(p.GetFullPath(true), "/out/table.htm");
  p.SetFileName("QVOut1");
  p.SetDrive("D:");
  p.SetDir("\\tmp\\");
  EXPECT_EQ(p.GetFullPath(true), "D:\\tmp\\QVOut1.htm");
  p.Clear();
  EXPECT_EQ(p.GetFullPath(true), "");
}

// SetFolder takes its whole argument as a folder, even without a final separator, and sets name
// and extension to the wildcards * and .*. The separator it adds follows the style of the path: a
// backslash after C:\out, a slash after /var/qv/plugins.
TEST(FilePath, FolderAsADirectoryToLookInto) {
  FilePath p;
  p.SetFolder("C:\\out");
  EXPECT_EQ(p.GetDrive(), "C:");
  EXPECT_EQ(p.GetDir(), "\\out\\");
  EXPECT_EQ(p.GetFileName(false), "*");
  EXPECT_EQ(p.GetExt(), ".*");
  EXPECT_EQ(p.GetFolder(), "C:\\out\\");
  p.SetFolder("/var/qv/plugins");
  EXPECT_EQ(p.GetFolder(), "/var/qv/plugins/");
  EXPECT_EQ(p.GetFullPath(true), "/var/qv/plugins/*.*");
  p.SetFolder("/var/qv/");
  EXPECT_EQ(p.GetFolder(), "/var/qv/") << "no doubled separator";
}

// The drive holds 2 characters, the other parts 255 each, and longer input is cut without an
// error. The cut is made per part, so the .ext behind a 300-character name is still found.
TEST(FilePath, PartsKeepAtMostTheirCapacity) {
  const std::string longName(300, 'n');
  FilePath p("/d/" + longName + ".ext");
  EXPECT_EQ(p.GetFileName(false), std::string(255, 'n'));
  EXPECT_EQ(p.GetExt(), ".ext");
  p.SetExt("." + std::string(400, 'e'));
  EXPECT_EQ(p.GetExt().size(), 255u);
  p.SetDrive("XYZ:");
  EXPECT_EQ(p.GetDrive(), "XY");
  p.SetDir(std::string(256, '/'));
  EXPECT_EQ(p.GetDir().size(), 255u);
}

TEST(FilePath, FileSystemTestsReadBackslashesAsSeparators) {
  const std::filesystem::path folder = PrivateTempFolder() / "filepath-test";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "present.qv";
  std::ofstream(file) << "x";
  const std::filesystem::path absent = folder / "absent.csv";
  std::filesystem::remove(absent);

  EXPECT_TRUE(FilePath(file.string()).Exists());
  EXPECT_TRUE(FilePath(file.string()).IsReadable());
  std::string windowsForm = file.string();
  // On a POSIX system a backslash is an ordinary file name character, so this form would name no
  // existing file if GetNativePath did not turn the separators back into slashes.
  for (char& c : windowsForm) {
    if (c == '/') c = '\\';
  }
  FilePath old(windowsForm);
  EXPECT_EQ(old.GetFileName(true), "present.qv");
  EXPECT_EQ(old.GetNativePath(), file);
  EXPECT_TRUE(old.Exists());

  FilePath missing(absent.string());
  EXPECT_FALSE(missing.Exists());
  EXPECT_FALSE(missing.IsReadable());
  // Must come after the two checks for absence, since the probe itself creates the file. It
  // creates no folders, so the path below no-such-dir fails.
  EXPECT_TRUE(missing.CanOpenForAppend());
  EXPECT_TRUE(missing.Exists()) << "opening for appending creates the file";
  EXPECT_FALSE(FilePath((folder / "no-such-dir" / "x.csv").string()).CanOpenForAppend());
  EXPECT_FALSE(FilePath().Exists());
  std::filesystem::remove_all(folder);
}

// ---- IndexList ------------------------------------------------------------------------------

std::vector<int> Entries(const IndexList& list) {
  std::vector<int> out;
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list[i]);
  return out;
}

// Unused slots can be read and hold -1, even in an empty list. Add returns the index it stored at,
// or -1 once 1000 entries are in.
TEST(IndexList, AddsUpToItsCapacity) {
  IndexList list;
  EXPECT_EQ(list.GetCount(), 0);
  for (int i = 0; i < IndexList::kCapacity; ++i) EXPECT_EQ(list[i], -1);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(list.Add(i * 2), i);
  EXPECT_EQ(list.Add(7), -1);
  EXPECT_EQ(list.GetCount(), 1000);
  EXPECT_EQ(list[999], 1998);
}

TEST(IndexList, RemoveSetClearTruncate) {
  IndexList list;
  for (const int v : {5, 7, 9}) list.Add(v);
  // Remove looks for a value, not an index, and returns where it stood. Later entries move down by
  // one, and the freed slot at the end reads -1 again. With duplicates, as in the next list, only
  // the first match goes.
  EXPECT_EQ(list.Remove(7), 1);
  EXPECT_EQ(Entries(list), (std::vector<int>{5, 9}));
  EXPECT_EQ(list[2], -1);
  EXPECT_EQ(list.Remove(42), -1);

  IndexList twice;
  for (const int v : {5, 7, 5, 9}) twice.Add(v);
  EXPECT_EQ(twice.Remove(5), 0);
  EXPECT_EQ(Entries(twice), (std::vector<int>{7, 5, 9}));
  EXPECT_EQ(twice[3], -1);

  // Set returns the index it was given whether or not it stored the value, so the result does not
  // tell the two cases apart.
  EXPECT_EQ(twice.Set(1, 11), 1);
  EXPECT_EQ(twice.Set(3, 12), 3);  // beyond the count: nothing stored
  EXPECT_EQ(Entries(twice), (std::vector<int>{7, 11, 9}));
  EXPECT_EQ(twice[3], -1);

  // Truncate returns the count that results, whereas Clear returns the count from before; both
  // reset the dropped slots to -1.
  EXPECT_EQ(twice.Truncate(1), 1);
  EXPECT_EQ(Entries(twice), (std::vector<int>{7}));
  EXPECT_EQ(twice[1], -1);
  EXPECT_EQ(twice.Truncate(5), 1) << "raising the count is not possible";

  EXPECT_EQ(list.Clear(), 2);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list[0], -1);
  EXPECT_EQ(list[1], -1);
  IndexList three;
  for (const int v : {1, 2, 3}) three.Add(v);
  EXPECT_EQ(three.Clear(), 3);
}

// ---- MatrixColumnView ------------------------------------------------------------------------

TEST(MatrixColumnView, ViewsAndChangesTheElementsItCovers) {
  Matrix m(5, 1);
  for (int i = 0; i < 5; ++i) m.At(i, 0) = i;
  {
    // Start and length count elements in storage order, so this covers elements 2 to 4. The block
    // ends the view before the matrix is read: the filled values live in the matrix and outlast
    // the view.
    MatrixColumnView view(m, 2, 3);
    EXPECT_EQ(view.GetRowCount(), 3);
    EXPECT_EQ(view.GetColumnCount(), 1);
    EXPECT_FALSE(view.OwnsData());
    EXPECT_EQ(view.At(0, 0), 2.0);
    view.Fill(0.5);
  }
  EXPECT_EQ(m.At(0, 0), 0.0);
  EXPECT_EQ(m.At(1, 0), 1.0);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(m.At(i, 0), 0.5) << i;

  // Every matrix operation works on the viewed elements.
  Matrix grid(3, 4);
  // Storage runs row by row, so element (r, c) sits at r * 4 + c and holds that number. Elements 4
  // to 7 become a 4 x 1 column, and a row of ones times that column is their sum, 22.
  for (int i = 0; i < 12; ++i) grid.Data()[i] = i;
  MatrixColumnView row1(grid, 4, 4);  // row 1 in storage order
  Matrix ones(1, 4);
  ones.SetAll(1.0);
  EXPECT_EQ(ones.Multiply(row1).At(0, 0), 4 + 5 + 6 + 7);
  row1.MultiplyScalarInPlace(2.0);
  EXPECT_EQ(grid.At(1, 3), 14.0);
  EXPECT_EQ(grid.At(2, 0), 8.0);
}

TEST(MatrixColumnView, AssignCopiesIntoTheViewedElements) {
  Matrix target(6, 1);
  // Covers elements 1 to 4. Assign takes over the shape of its source, here 1 x 3, and writes from
  // the start of the view, so element 4 is covered but stays 0.
  MatrixColumnView view(target, 1, 4);
  Matrix small(1, 3);
  for (int i = 0; i < 3; ++i) small.Data()[i] = 10 + i;
  EXPECT_EQ(view.Assign(small), 0);
  EXPECT_EQ(view.GetRowCount(), 1);
  EXPECT_EQ(view.GetColumnCount(), 3);
  const double expected[] = {0, 10, 11, 12, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(target.At(i, 0), expected[i]) << i;

  // Up to the elements it was attached to, never beyond them.
  Matrix four(4, 1);
  four.SetAll(3.0);
  // Four elements still fit after the view shrank to three: the limit is the length given when
  // attaching, not the current shape.
  EXPECT_EQ(view.Assign(four), 0);
  EXPECT_EQ(target.At(4, 0), 3.0);
  Matrix five(5, 1);
  five.SetAll(9.0);
  EXPECT_EQ(view.Assign(five), -1);
  EXPECT_EQ(target.At(5, 0), 0.0);
  EXPECT_EQ(target.At(1, 0), 3.0);
  // Assignment copies the values through to target; it does not make the view refer to small.
  view = small;
  EXPECT_EQ(target.At(1, 0), 10.0);

  // Re-targeted, and an empty view.
  Matrix other(2, 2);
  view.Attach(other, 1, 2);
  view.Fill(-1.0);
  EXPECT_EQ(other.At(0, 0), 0.0);
  EXPECT_EQ(other.At(0, 1), -1.0);
  EXPECT_EQ(other.At(1, 0), -1.0);
  const MatrixColumnView empty;
  EXPECT_EQ(empty.GetSize(), 0);
  EXPECT_THROW(MatrixColumnView(other, 3, 2), FatalErrorException);
  EXPECT_THROW(MatrixColumnView(other, -1, 1), FatalErrorException);
}

// ---- FixedRecordFile --------------------------------------------------------------------------

class RecordFile : public ::testing::Test {
 protected:
  // Builds a 300-byte file in which record r starts at 100 + 40 * r. The header byte 0xEE matches
  // no record number, so a read that strays into the header shows in the data.
  void SetUp() override {
    const TempFile f = CreateTempFile("records", ".bin");
    path = f.path;
    // 100 header bytes, then records of 40 bytes whose every byte is the record number.
    std::vector<std::uint8_t> bytes(100, 0xEE);
    for (int r = 0; r < 5; ++r) bytes.insert(bytes.end(), 40, static_cast<std::uint8_t>(r));
    EXPECT_EQ(::write(f.descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(f.descriptor);
  }
  void TearDown() override { std::filesystem::remove(path); }
  std::filesystem::path path;
};

TEST_F(RecordFile, ReadsRecordsByNumber) {
  FixedRecordFile file(path, "rb", 100, 40);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.GetHeaderLength(), 100);
  EXPECT_EQ(file.GetRecordLength(), 40);
  std::vector<std::uint8_t> buffer(64, 0xAA);
  EXPECT_EQ(file.ReadRecord(3, buffer.data(), 64, 0), 0);  // bytes 220 .. 259
  for (int i = 0; i < 40; ++i) EXPECT_EQ(buffer[static_cast<std::size_t>(i)], 3) << i;
  EXPECT_EQ(buffer[40], 0xAA) << "no more than a record";
  EXPECT_EQ(file.ReadRecord(0, buffer.data(), 64, 0), 0);
  EXPECT_EQ(buffer[0], 0);
  std::vector<std::uint8_t> small(10, 0xAA);
  EXPECT_EQ(file.ReadRecord(4, small.data(), 10, 0), 0);
  EXPECT_EQ(small, std::vector<std::uint8_t>(10, 4));
  // Record 5 would start at byte 300, the end of the file. That gives 1, kept apart from -1 for
  // errors, and does not block later reads.
  EXPECT_EQ(file.ReadRecord(5, buffer.data(), 64, 0), 1) << "past the end";
  EXPECT_EQ(file.ReadRecord(2, buffer.data(), 64, 0), 0) << "readable again after the end";
  EXPECT_EQ(buffer[39], 2);
  EXPECT_EQ(file.ReadRecord(-1, buffer.data(), 64, 0), -1);
  // About 4.6e18 times 40 overflows a signed 64-bit offset, so the result is the error value -1
  // and not 1 for past the end.
  EXPECT_EQ(file.ReadRecord(std::numeric_limits<std::int64_t>::max() / 2, buffer.data(), 64, 0), -1)
      << "an offset beyond 64 bits";
}

TEST_F(RecordFile, FailuresAreReportedByValue) {
  // Without both lengths no record offset can be formed. Open succeeds on its own but leaves them
  // unset, so reads fail until both setters have run.
  FixedRecordFile unset;
  std::uint8_t buffer[40];
  EXPECT_FALSE(unset.IsOpen());
  EXPECT_EQ(unset.GetHeaderLength(), -1);
  EXPECT_EQ(unset.GetRecordLength(), -1);
  EXPECT_EQ(unset.ReadRecord(0, buffer, 40, 0), -1);
  EXPECT_EQ(unset.Open(path, "rb"), 0);
  EXPECT_EQ(unset.ReadRecord(0, buffer, 40, 0), -1) << "lengths not set";
  unset.SetHeaderLength(100);
  unset.SetRecordLength(40);
  EXPECT_EQ(unset.ReadRecord(1, buffer, 40, 0), 0);
  EXPECT_EQ(buffer[0], 1);
  FixedRecordFile missing(path.string() + ".absent", "rb", 0, 40);
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.ReadRecord(0, buffer, 40, 0), -1);
}

// Records beyond 4 GB: the offset is formed in 64 bits. The file is sparse, so it takes
// no room on disk.
TEST_F(RecordFile, RecordsBeyondFourGigabytes) {
  // The offset 4,400,000,100 exceeds the 32-bit limit of 4,294,967,296. Cut to 32 bits it would be
  // 105,032,804, which lies in the hole of the file and reads as zeros, so the non-zero marker
  // tells the two apart.
  const std::int64_t record = 110'000'000;  // 100 + 110e6 * 40 = 4.4e9
  const std::int64_t offset = 100 + record * 40;
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::uint8_t marker[40] = {0x5A, 1, 2, 3};
  const bool written = ::pwrite(fd, marker, sizeof marker, static_cast<off_t>(offset)) ==
                       static_cast<ssize_t>(sizeof marker);
  ::close(fd);
  if (!written) GTEST_SKIP() << "the temporary folder holds no file this large";
  FixedRecordFile file(path, "rb", 100, 40);
  std::uint8_t buffer[40] = {};
  EXPECT_EQ(file.ReadRecord(record, buffer, 40, 0), 0);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(buffer[3], 3);
  EXPECT_EQ(file.ReadRecord(record + 1, buffer, 40, 0), 1);
}

}  // namespace
}  // namespace qv
