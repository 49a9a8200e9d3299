#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// How the finished file takes the target's place.
enum class WriteMode {
  kReplace,  // it replaces the target, or becomes it when there is none
  kAppend,   // the target's bytes, then the new ones, replace the target
  kNewFile,  // it becomes the target only when there is none; an existing file stays
};

struct FileWriteOptions {
  WriteMode mode = WriteMode::kReplace;
  // A name the program made in a folder of its own: a symbolic link at the name is
  // refused rather than followed, and so is a file another user owns there.
  bool ownNameOnly = false;
  // The permissions of a new file, less the process's umask. A replaced file keeps its
  // own.
  mode_t newFileMode = 0666;
};

// The one way the program writes a file: every byte goes to a new file beside the
// target (same folder, so the last step is a rename, never a copy), every write and the
// final flush to the disk are checked, and only when all of them succeeded does the new
// file take the target's place, in one rename. Until then the target is untouched; a
// failure at any step removes the new file and leaves the target as it was. Readers and
// other writers of the target never see half a file.
//
// An append copies the target's bytes in front of the new ones when it commits, under an
// exclusive lock on the target, so that two programs appending at once both get their
// bytes in, one after the other; a replace takes the same lock, so that it never comes
// between an append's copy and its rename.
//
// The target may be a symbolic link (unless ownNameOnly): the file it leads to is the one
// replaced, and the link stays. It must be a regular file when it exists: a folder, a
// pipe or a device is refused.
//
// The steps ask the fault seam (FileFaults.h) before each write, flush and rename.
class FileWriter {
 public:
  FileWriter() = default;
  // Abandons a file not committed.
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Checks the target as above and makes the new file beside it. False, with the error,
  // when the target cannot be written (also a kNewFile target that exists: EEXIST).
  bool Open(const std::filesystem::path& target, const FileWriteOptions& options = {});
  bool IsOpen() const { return fd_ >= 0; }

  // Adds bytes; they are buffered and go to the file when the buffer fills, at Flush
  // and at Commit. After any failure every later call fails and nothing is committed.
  bool Write(std::string_view bytes);
  bool Write(const void* data, std::size_t size) {
    return Write(std::string_view(static_cast<const char*>(data), size));
  }
  // Hands the buffered bytes to the file (for a log written as it goes).
  bool Flush();
  // Bytes written so far (the ones an append copies not counted).
  std::uint64_t Size() const { return size_; }
  // Cuts what was written back to `size` bytes, for a writer that rewrites its tail.
  bool Truncate(std::uint64_t size);

  // Flushes, syncs and closes the new file and puts it in the target's place. False,
  // with the error, when any step failed; the target is then as it was.
  bool Commit();
  // Removes the new file; the target is untouched.
  void Abandon();

  bool Failed() const { return error_ != 0; }
  // The system's error number and its text, of the first failure.
  int GetErrorNumber() const { return error_; }
  std::string GetErrorText() const;
  // The file that will be replaced: the target with its links followed.
  const std::filesystem::path& GetTarget() const { return target_; }
  // The new file, while it is open.
  const std::filesystem::path& GetTemporaryPath() const { return temp_; }

 private:
  bool Fail(int error);
  bool WriteOut(const char* data, std::size_t size);
  bool CommitReplace();
  bool CommitNewFile();
  bool CommitAppend();
  void RemoveTemporary();

  FileWriteOptions options_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  int error_ = 0;
  std::uint64_t size_ = 0;
  std::vector<char> buffer_;
};

// An output stream over a FileWriter, for the writers that write to streams (tables,
// archives). The stream goes bad when the writer fails; its flush is the writer's Flush.
class FileWriterStream : public std::ostream {
 public:
  explicit FileWriterStream(FileWriter& writer);

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(FileWriter& writer) : writer_(writer) {}

   protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    FileWriter& writer_;
  };
  Buffer buffer_;
};

// Writes the bytes as the file's whole new contents (or, for kAppend, after its old
// ones). False when anything failed, with the system's text in `error` when one is given;
// the file is then as it was.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, const FileWriteOptions& options = {},
                    std::string* error = nullptr);

}  // namespace qv
