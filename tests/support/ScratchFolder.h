#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::test {

// A folder of its own for one test, made with mkdtemp under the system's temporary
// folder ("<prefix>-XXXXXX") and removed with everything in it when the test ends.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view prefix = "qv-test");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  // Creates a file of that name in the folder, holding the text; returns its path.
  std::filesystem::path Add(const std::string& name, std::string_view text = "x") const;

 private:
  std::filesystem::path path_;
};

}  // namespace qv::test
