#include "classicstat/xml/SafeOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace qv {

namespace fs = std::filesystem;

namespace {

fs::path FolderOf(const fs::path& path) {
  fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// The process's file mode mask, read without changing it (umask() would change it for
// every thread for a moment); the common 022 when it cannot be read.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    try {
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    } catch (const std::exception&) {
      break;
    }
  }
  return 022;
}

}  // namespace

fs::path ResolveAgainst(const fs::path& folder, const std::string& path) {
  if (path.empty()) return {};
  fs::path p(path);
  if (p.is_absolute() || folder.empty()) return p;
  return folder / p;
}

bool SafeOutputFile::IsWritable(const fs::path& path) {
  if (path.empty() || !path.has_filename()) return false;
  const fs::path folder = FolderOf(path);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  // The new file is made in the folder and renamed there.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return false;
  const fs::file_status status = fs::status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return false;
  if (!fs::exists(status)) return true;
  if (fs::is_directory(status)) return false;
  return ::access(path.c_str(), W_OK) == 0;
}

SafeOutputFile::SafeOutputFile(fs::path target) : target_(std::move(target)) {
  if (target_.empty() || !target_.has_filename()) return;
  tempPath_ = (FolderOf(target_) / ("." + target_.filename().string() + ".XXXXXX")).string();
  fd_ = ::mkstemp(tempPath_.data());
  if (fd_ < 0) {
    tempPath_.clear();
    return;
  }
  // The file the user gets has the mode an ordinary new file would have, or the mode of
  // the file it replaces.
  struct stat old {};
  const mode_t mode = ::stat(target_.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
  if (::fchmod(fd_, mode) != 0) failed_ = true;
}

SafeOutputFile::~SafeOutputFile() { Discard(); }

void SafeOutputFile::Write(std::string_view text) {
  if (fd_ < 0 || failed_) {
    failed_ = true;
    return;
  }
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    written_ += static_cast<std::size_t>(n);
  }
}

bool SafeOutputFile::Commit() {
  if (fd_ < 0 || failed_) {
    Discard();
    return false;
  }
  const bool stored = ::fsync(fd_) == 0;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!stored || !closed || std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    Discard();
    return false;
  }
  tempPath_.clear();
  return true;
}

void SafeOutputFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
  failed_ = true;
}

}  // namespace qv
