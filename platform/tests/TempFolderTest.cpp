/*
 * Checks that the private temporary folder is made under the configured base with owner-only
 * rights, that twenty files made in it get different names, and that a folder with open rights or
 * a symbolic link in its place is refused.
 */
#include "platform/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "tests/support/ScratchFolder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Points the temporary folder at a fresh base for the length of a test.
class TempBase {
 public:
  // The member scratch_ is built before this body runs and destroyed after the destructor's body,
  // so the variable is set only while scratch_ is alive.
  TempBase() { ::setenv("QV_TMPDIR", scratch_.path().c_str(), 1); }
  ~TempBase() { ::unsetenv("QV_TMPDIR"); }
  const fs::path& path() const { return scratch_.path(); }

 private:
  test::ScratchFolder scratch_{"qv-temp-test"};
};

TEST(TempFolder, IsMadePrivateAndFilesAreUnique) {
  TempBase base;
  const fs::path folder = PrivateTempFolder();
  EXPECT_EQ(folder.parent_path(), base.path());
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  std::set<fs::path> names;
  for (int i = 0; i < 20; ++i) {
    TempFile f = CreateTempFile("~VArray", ".tmp");
    ASSERT_GE(f.descriptor, 0);
    EXPECT_EQ(f.path.parent_path(), folder);
    EXPECT_TRUE(f.path.filename().string().starts_with("~VArray"));
    EXPECT_EQ(f.path.extension(), ".tmp");
    names.insert(f.path);
    ::close(f.descriptor);
  }
  // A set drops duplicates, so 20 entries mean no name came twice.
  EXPECT_EQ(names.size(), 20u);
}

TEST(TempFolder, RefusesAFolderOthersCanReach) {
  TempBase base;
  const fs::path folder = base.path() / ("qv-" + std::to_string(::geteuid()));
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ::chmod(folder.c_str(), 0777);
  EXPECT_THROW(PrivateTempFolder(), TempFileError);

  // The name must be free before a link can take it.
  fs::remove(folder);
  const fs::path elsewhere = base.path() / "elsewhere";
  fs::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  fs::create_directory_symlink(elsewhere, folder);
  EXPECT_THROW(PrivateTempFolder(), TempFileError);
}

}  // namespace
}  // namespace qv
