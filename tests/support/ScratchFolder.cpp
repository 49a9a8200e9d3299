/*
 * Makes a uniquely named temporary folder on construction, keeps its path for adding files, and
 * deletes the tree on destruction, so the object must outlive any use of its files.
 */
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <system_error>

namespace qv::test {

ScratchFolder::ScratchFolder(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / std::string(prefix)).string() + "-XXXXXX";
  // mkdtemp overwrites the trailing X characters in place, so it needs the string's own writable
  // buffer.
  const char* made = ::mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr) << "cannot make a scratch folder from " << pattern;
  path_ = made ? std::filesystem::path(made) : base;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  if (path_ != std::filesystem::temp_directory_path(ignored)) std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchFolder::Add(const std::string& name, std::string_view text) const {
  const std::filesystem::path file = path_ / name;
  std::ofstream out(file, std::ios::binary);
  out << text;
  return file;
}

}  // namespace qv::test
