/*
 * Splits a path into drive, directory, name and extension, and joins the parts again by plain
 * concatenation. SetPath does the parsing, and SetFolder goes through it, while the single-part
 * setters store their text unparsed. The file-system checks all build their path through
 * GetNativePath, so they see forward slashes only.
 */
#include "data/formats/FilePath.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace qv {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string Cut(std::string_view text, std::size_t capacity) {
  // substr stops at the end of the text, so shorter text comes back whole.
  return std::string(text.substr(0, capacity));
}

}  // namespace

void FilePath::SetPath(std::string_view path) {
  std::string_view rest = path;
  drive_.clear();
  if (rest.size() >= 2 && rest[1] == ':' && IsLetter(rest[0])) {
    drive_ = Cut(rest.substr(0, 2), kDriveCapacity);
    rest.remove_prefix(2);
  }
  const auto lastSeparator = std::find_if(rest.rbegin(), rest.rend(), IsSeparator);
  // The distance from the reverse end is the last separator's index plus one, or 0 without a
  // separator. "/data/a.b.txt" gives 6: directory "/data/", name "a.b", extension ".txt".
  const std::size_t nameStart = static_cast<std::size_t>(rest.rend() - lastSeparator);
  dir_ = Cut(rest.substr(0, nameStart), kPartCapacity);
  rest.remove_prefix(nameStart);
  // Searched only after the directory is removed, so a dot in a folder name does not count.
  // ".profile" becomes an empty name with the extension ".profile".
  const std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) {
    fileName_ = Cut(rest, kPartCapacity);
    ext_.clear();
  } else {
    fileName_ = Cut(rest.substr(0, dot), kPartCapacity);
    ext_ = Cut(rest.substr(dot), kPartCapacity);
  }
}

std::string FilePath::SetPathGetFull(std::string_view path) {
  SetPath(path);
  return GetFullPath(true);
}

void FilePath::SetFolder(std::string_view folder) {
  // A folder that mixes both separators, or has none, gets '/'.
  const bool backslashes =
      folder.find('\\') != std::string_view::npos && folder.find('/') == std::string_view::npos;
  std::string text(folder);
  if (text.empty() || !IsSeparator(text.back())) text += backslashes ? '\\' : '/';
  text += "*.*";
  SetPath(text);
}

void FilePath::SetDrive(std::string_view drive) { drive_ = Cut(drive, kDriveCapacity); }
void FilePath::SetDir(std::string_view dir) { dir_ = Cut(dir, kPartCapacity); }
void FilePath::SetFileName(std::string_view name) { fileName_ = Cut(name, kPartCapacity); }
// The caller supplies the dot, because GetExtNoDot drops the first character whatever it is.
void FilePath::SetExt(std::string_view ext) { ext_ = Cut(ext, kPartCapacity); }

void FilePath::Clear() {
  drive_.clear();
  dir_.clear();
  fileName_.clear();
  ext_.clear();
}

// The empty case is handled apart because substr(1) on an empty string throws.
std::string FilePath::GetExtNoDot() const { return ext_.empty() ? std::string() : ext_.substr(1); }

std::string FilePath::GetFolder() const { return drive_ + dir_; }

std::string FilePath::GetFullPath(bool withExt) const {
  std::string out = drive_ + dir_ + fileName_;
  if (withExt) out += ext_;
  return out;
}

std::string FilePath::GetFileName(bool withExt) const {
  return withExt ? fileName_ + ext_ : fileName_;
}

std::filesystem::path FilePath::GetNativePath() const {
  std::string text = GetFullPath(true);
  std::replace(text.begin(), text.end(), '\\', '/');
  return std::filesystem::path(text);
}

bool FilePath::Exists() const {
  const std::string path = GetNativePath().string();
  return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

bool FilePath::IsReadable() const {
  const std::string path = GetNativePath().string();
  return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

bool FilePath::CanOpenForAppend() const {
  const std::string path = GetNativePath().string();
  if (path.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "a+");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace qv
