#include "platform/TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace qv {
namespace {

std::filesystem::path BaseFolder() {
  for (const char* name : {"QV_TMPDIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "/tmp";
}

std::string ErrnoText() { return std::strerror(errno); }

void CheckPrivate(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    throw TempFileError("Cannot use the temporary folder " + folder.string() + ": " + ErrnoText());
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    throw TempFileError("The temporary folder " + folder.string() +
                        " is not a private folder of this user");
  }
}

}  // namespace

std::filesystem::path PrivateTempFolder() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const std::filesystem::path folder = BaseFolder() / ("qv-" + std::to_string(::geteuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw TempFileError("Cannot make the temporary folder " + folder.string() + ": " + ErrnoText());
  }
  CheckPrivate(folder);
  return folder;
}

TempFile CreateTempFile(std::string_view prefix, std::string_view suffix) {
  const std::string pattern =
      (PrivateTempFolder() / (std::string(prefix) + "XXXXXX" + std::string(suffix))).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    throw TempFileError("Cannot create a temporary file in " + PrivateTempFolder().string() +
                        ": " + ErrnoText());
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return TempFile{std::filesystem::path(name.data()), fd};
}

}  // namespace qv
