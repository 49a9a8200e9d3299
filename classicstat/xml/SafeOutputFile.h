#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// An output file written whole or not at all: the text goes to a new file made
// exclusively beside the target, which is renamed over the target only when every byte
// was stored. A failed write leaves what stood at the target as it was, and the new
// file is removed.
class SafeOutputFile {
 public:
  // Whether a file could be written at the path: its folder exists and this user may
  // make files in it, and the path is not a folder nor a file this user may not write.
  // Nothing is created, opened for writing or truncated.
  static bool IsWritable(const std::filesystem::path& path);

  // Makes the new file beside the target; IsOpen tells whether that worked.
  explicit SafeOutputFile(std::filesystem::path target);
  ~SafeOutputFile();
  SafeOutputFile(const SafeOutputFile&) = delete;
  SafeOutputFile& operator=(const SafeOutputFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  void Write(std::string_view text);
  std::size_t GetBytesWritten() const { return written_; }
  // Stores everything written and renames the new file over the target; false (and the
  // target untouched) when any write failed or the file cannot be stored or renamed.
  bool Commit();

 private:
  void Discard();

  std::filesystem::path target_;
  std::string tempPath_;
  int fd_ = -1;
  bool failed_ = false;
  std::size_t written_ = 0;
};

// The path as the file system should see it: a relative path is taken against the
// folder (the folder of the definition that named it); an empty path stays empty.
std::filesystem::path ResolveAgainst(const std::filesystem::path& folder, const std::string& path);

}  // namespace qv
