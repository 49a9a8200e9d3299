#pragma once

// What the fuzz targets share: a check that stops the run and names the broken promise,
// and a private folder for the files a target writes.

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qv::fuzz {

// Stops the run, naming the broken promise and its line.
[[noreturn]] inline void Fail(const char* what, int line) {
  std::fprintf(stderr, "check failed at line %d: %s\n", line, what);
  std::abort();
}

// A private folder ("<prefix>-XXXXXX" in the temporary folder), removed with what it
// holds when the fuzzer ends; an empty path when it cannot be made.
class Folder {
 public:
  explicit Folder(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / std::string(prefix)).string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qv::fuzz

#define CHECK(condition) ((condition) ? void() : ::qv::fuzz::Fail(#condition, __LINE__))
