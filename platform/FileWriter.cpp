#include "platform/FileWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "platform/FileFaults.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using file_faults::Step;

constexpr std::size_t kBufferSize = 1 << 16;
constexpr int kMaxLinks = 40;

// Six characters that make the new file's name unique in its folder.
std::string UniqueSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 engine(std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()) ^
                                      static_cast<std::uint64_t>(std::time(nullptr)));
  std::string suffix(6, 'x');
  for (char& c : suffix) c = kLetters[engine() % (sizeof kLetters - 1)];
  return suffix;
}

// The new file is named for its target, so that one left by a program that was killed
// says what it was for: "results.htm.tmp~Ab3xQz". A name too long for that gets a
// short one.
fs::path NewFileName(const fs::path& target) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string name = target.filename().string() + ".tmp~" + UniqueSuffix();
  if (name.size() > NAME_MAX) name = ".qv.tmp~" + UniqueSuffix();
  return folder / name;
}

// Creates a new file beside the target, exclusively and never through a link. The
// descriptor, or -1 with errno.
int CreateBeside(const fs::path& target, mode_t mode, fs::path& made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path name = NewFileName(target);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      made = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Follows symbolic links at the end of the path, as opening it would. The path of the
// file (which need not exist), or empty with errno ELOOP.
fs::path FollowLinks(const fs::path& path) {
  fs::path p = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat info {};
    if (::lstat(p.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return p;
    std::error_code ec;
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) return p;
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  errno = ELOOP;
  return {};
}

// Writes all the bytes of the file for `target`, asking the seam before each write. 0, or
// the error number.
int WriteAll(int fd, const char* data, std::size_t size, const fs::path& target) {
  while (size > 0) {
    if (const int fault = file_faults::Check(Step::kWrite, target)) return fault;
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Copies `from`'s first `length` bytes (all of them when length is -1) to `to`. 0, or
// the error number.
int CopyFile(int from, int to, const fs::path& target, std::int64_t length = -1) {
  std::vector<char> buffer(kBufferSize);
  off_t offset = 0;
  while (length < 0 || offset < length) {
    std::size_t want = buffer.size();
    if (length >= 0) want = std::min<std::size_t>(want, static_cast<std::size_t>(length - offset));
    const ssize_t n = ::pread(from, buffer.data(), want, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return length < 0 ? 0 : EIO;
    if (const int error = WriteAll(to, buffer.data(), static_cast<std::size_t>(n), target)) return error;
    offset += n;
  }
  return 0;
}

int Sync(int fd, const fs::path& target) {
  if (const int fault = file_faults::Check(Step::kFlush, target)) return fault;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Closes the descriptor; 0, or the error number (a full disk on a network file system
// often shows only here).
int CloseChecked(int& fd) {
  const int result = ::close(fd);
  fd = -1;
  return result == 0 || errno == EINTR ? 0 : errno;
}

int PutInPlace(const fs::path& from, const fs::path& to) {
  if (const int fault = file_faults::Check(Step::kRename, to)) return fault;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Puts the file in place only when nothing is at the target: EEXIST when something is.
int PutInPlaceIfFree(const fs::path& from, const fs::path& to) {
  if (const int fault = file_faults::Check(Step::kRename, to)) return fault;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // A file system without the exclusive rename: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  // Nor hard links (a memory stick's file system): look, then rename. Only a file made
  // in the instant between the two could be replaced.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The folder's entry for the renamed file reaches the disk too. Not every file system
// can sync a folder, so this one is not a failure.
void SyncFolderOf(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Takes the exclusive lock on the file at the target, making sure that the file locked
// is the one the name still names (a writer that held the lock may have replaced it).
// 1 with the descriptor, 0 when there is no file, -1 with errno.
int LockTarget(const fs::path& target, bool noFollow, int& locked) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      // A file system without locks: the copy and the rename still make a whole file.
      if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) break;
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    if (::stat(target.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      if (!S_ISREG(held.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
      }
      locked = fd;
      return 1;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

class LockHolder {
 public:
  ~LockHolder() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
};

}  // namespace

FileWriter::~FileWriter() { Abandon(); }

bool FileWriter::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  return false;
}

std::string FileWriter::GetErrorText() const { return error_ == 0 ? std::string() : std::strerror(error_); }

bool FileWriter::Open(const fs::path& target, const FileWriteOptions& options) {
  Abandon();
  options_ = options;
  error_ = 0;
  size_ = 0;
  buffer_.clear();
  target_.clear();
  if (target.empty()) return Fail(ENOENT);

  fs::path resolved = target;
  if (!options.ownNameOnly) {
    resolved = FollowLinks(target);
    if (resolved.empty()) return Fail(errno);
  }
  struct stat info {};
  bool exists = false;
  if (::lstat(resolved.c_str(), &info) == 0) {
    exists = true;
    if (S_ISLNK(info.st_mode)) return Fail(ELOOP);
    if (S_ISDIR(info.st_mode)) return Fail(EISDIR);
    if (!S_ISREG(info.st_mode)) return Fail(EINVAL);
    if (options.ownNameOnly && info.st_uid != ::geteuid()) return Fail(EPERM);
    if (options.mode == WriteMode::kNewFile) return Fail(EEXIST);
  } else if (errno != ENOENT) {
    return Fail(errno);
  }
  target_ = resolved;

  fd_ = CreateBeside(resolved, exists ? 0600 : options.newFileMode, temp_);
  if (fd_ < 0) {
    temp_.clear();
    return Fail(errno);
  }
  if (exists) {
    // The file that replaces another keeps its permissions and, where this user may give
    // it, its owner.
    ::fchmod(fd_, info.st_mode & 07777);
    if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) {
      if (::fchown(fd_, info.st_uid, info.st_gid) != 0) {
        // Not the superuser: the new file stays this user's, as any editor's save leaves it.
      }
    }
  }
  buffer_.reserve(kBufferSize);
  return true;
}

bool FileWriter::WriteOut(const char* data, std::size_t size) {
  if (const int error = WriteAll(fd_, data, size, target_)) return Fail(error);
  return true;
}

bool FileWriter::Write(std::string_view bytes) {
  if (error_ != 0) return false;
  if (fd_ < 0) return Fail(EBADF);
  if (buffer_.size() + bytes.size() > kBufferSize && !Flush()) return false;
  size_ += bytes.size();
  if (bytes.size() >= kBufferSize) return WriteOut(bytes.data(), bytes.size());
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool FileWriter::Flush() {
  if (error_ != 0) return false;
  if (fd_ < 0) return Fail(EBADF);
  if (buffer_.empty()) return true;
  const bool written = WriteOut(buffer_.data(), buffer_.size());
  buffer_.clear();
  return written;
}

bool FileWriter::Truncate(std::uint64_t size) {
  if (!Flush()) return false;
  if (size > size_) return Fail(EINVAL);
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return Fail(errno);
  if (::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) return Fail(errno);
  size_ = size;
  return true;
}

bool FileWriter::Commit() {
  if (fd_ < 0) {
    if (error_ == 0) Fail(EBADF);
    RemoveTemporary();
    return false;
  }
  bool done = Flush();
  if (done) {
    switch (options_.mode) {
      case WriteMode::kReplace: done = CommitReplace(); break;
      case WriteMode::kNewFile: done = CommitNewFile(); break;
      case WriteMode::kAppend: done = CommitAppend(); break;
    }
  }
  if (!done) {
    RemoveTemporary();
    return false;
  }
  if (fd_ >= 0) {
    // Everything is in place; a close that fails now has nothing left to lose.
    ::close(fd_);
    fd_ = -1;
  }
  temp_.clear();
  SyncFolderOf(target_);
  return true;
}

bool FileWriter::CommitReplace() {
  if (const int error = Sync(fd_, target_)) return Fail(error);
  if (const int error = CloseChecked(fd_)) return Fail(error);
  LockHolder lock;
  // Held across the rename, so that an append never copies a file this replace is
  // replacing. A target this user cannot read cannot be locked; it is replaced all the same.
  if (LockTarget(target_, options_.ownNameOnly, lock.fd) < 0 && errno != EACCES) return Fail(errno);
  if (const int error = PutInPlace(temp_, target_)) return Fail(error);
  return true;
}

bool FileWriter::CommitNewFile() {
  if (const int error = Sync(fd_, target_)) return Fail(error);
  if (const int error = CloseChecked(fd_)) return Fail(error);
  if (const int error = PutInPlaceIfFree(temp_, target_)) return Fail(error);
  return true;
}

bool FileWriter::CommitAppend() {
  for (;;) {
    LockHolder lock;
    const int found = LockTarget(target_, options_.ownNameOnly, lock.fd);
    if (found < 0) return Fail(errno);
    if (found == 0) {
      // No file yet: the new bytes are the whole file, unless another writer made one
      // meanwhile; then they go after its bytes after all.
      if (const int error = Sync(fd_, target_)) return Fail(error);
      const int error = PutInPlaceIfFree(temp_, target_);
      if (error == EEXIST) continue;
      if (error != 0) return Fail(error);
      if (const int closeError = CloseChecked(fd_)) return Fail(closeError);
      return true;
    }
    struct stat info {};
    if (::fstat(lock.fd, &info) != 0) return Fail(errno);
    fs::path whole;
    int out = CreateBeside(target_, 0600, whole);
    if (out < 0) return Fail(errno);
    ::fchmod(out, info.st_mode & 07777);
    int error = CopyFile(lock.fd, out, target_);
    if (error == 0) error = CopyFile(fd_, out, target_, static_cast<std::int64_t>(size_));
    if (error == 0) error = Sync(out, target_);
    const int closeError = CloseChecked(out);
    if (error == 0) error = closeError;
    if (error == 0) error = PutInPlace(whole, target_);
    if (error != 0) {
      ::unlink(whole.c_str());
      return Fail(error);
    }
    if (const int ownError = CloseChecked(fd_)) {
      // The target is already whole; only the first new file is left to remove.
      (void)ownError;
    }
    ::unlink(temp_.c_str());
    return true;
  }
}

void FileWriter::Abandon() { RemoveTemporary(); }

void FileWriter::RemoveTemporary() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  buffer_.clear();
}

// ---------------------------------------------------------------------------------------
// FileWriterStream

FileWriterStream::FileWriterStream(FileWriter& writer) : std::ostream(nullptr), buffer_(writer) { rdbuf(&buffer_); }

FileWriterStream::Buffer::int_type FileWriterStream::Buffer::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  return writer_.Write(&c, 1) ? ch : traits_type::eof();
}

std::streamsize FileWriterStream::Buffer::xsputn(const char* s, std::streamsize n) {
  return writer_.Write(s, static_cast<std::size_t>(n)) ? n : 0;
}

int FileWriterStream::Buffer::sync() { return writer_.Flush() ? 0 : -1; }

bool WriteWholeFile(const fs::path& path, std::string_view bytes, const FileWriteOptions& options, std::string* error) {
  FileWriter writer;
  const bool done = writer.Open(path, options) && writer.Write(bytes) && writer.Commit();
  if (!done && error != nullptr) *error = writer.GetErrorText();
  return done;
}

}  // namespace qv
