#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// A file path split into drive, directory, file name and extension, and composed again.
//
// Both separators are understood: '/' of POSIX paths and '\' of the paths that older
// files hold. The split: the drive is the first two characters when the second is a
// colon after a letter ("C:"); the directory runs up to and including the last
// separator; the extension starts at the last '.' after that; the file name is what
// lies between. Missing parts are empty. Each part keeps at most its capacity (2
// characters for the drive, 255 for the others); longer text is cut.
//
// The file-system tests work on the composed path with every '\' read as '/'.
class FilePath {
 public:
  static constexpr std::size_t kDriveCapacity = 2;
  static constexpr std::size_t kPartCapacity = 255;

  FilePath() = default;
  explicit FilePath(std::string_view path) { SetPath(path); }
  virtual ~FilePath() = default;

  void SetPath(std::string_view path);
  // SetPath, then the full path with extension.
  std::string SetPathGetFull(std::string_view path);
  // The folder as a directory to look into: the directory ends with the folder's last
  // name and a separator (the folder's own kind), the file name is "*", the
  // extension ".*".
  void SetFolder(std::string_view folder);
  void SetDrive(std::string_view drive);
  void SetDir(std::string_view dir);
  void SetFileName(std::string_view name);
  void SetExt(std::string_view ext);
  void Clear();

  const std::string& GetDrive() const { return drive_; }
  const std::string& GetDir() const { return dir_; }
  const std::string& GetExt() const { return ext_; }
  // The extension without its first character (the dot).
  std::string GetExtNoDot() const;
  // Drive and directory.
  std::string GetFolder() const;
  // Drive, directory and file name, and the extension when withExt.
  std::string GetFullPath(bool withExt = true) const;
  // The file name, and the extension when withExt.
  std::string GetFileName(bool withExt) const;

  // The full path with extension as the file system sees it ('\' read as '/').
  std::filesystem::path GetNativePath() const;
  // Whether that file exists, may be read, and can be opened for appending (mode "a+",
  // which creates an absent file; it is closed at once).
  bool Exists() const;
  bool IsReadable() const;
  bool CanOpenForAppend() const;

 private:
  std::string drive_;
  std::string dir_;
  std::string fileName_;
  std::string ext_;
};

}  // namespace qv
