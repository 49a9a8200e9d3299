#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace qv {
class Table;
}

namespace qv::test {

// The placeholder golden files hold where a run report says when the run completed.
inline constexpr char kCompletionTimePlaceholder[] = "<completion time>";

// A result table as the tab-delimited writer writes it, with the time of every "Run
// completed on ..." line replaced by the placeholder, so that the text is the same on
// every run.
std::string GoldenTableText(Table& table);

// Compares text with the golden file at `path`. With the environment variable
// QV_UPDATE_GOLDEN=1 the file is written instead (review the change before committing
// it), and the test says so.
void ExpectMatchesGolden(const std::string& text, const std::filesystem::path& path);

// GoldenTableText(table) compared with the golden file at `path`.
void ExpectGoldenTable(Table& table, const std::filesystem::path& path);

// The golden files of one test: those under testdata/ whose paths begin with `prefix` (a
// folder, or a folder and the start of the names) and end with `suffix`. A test names one
// for its folder and calls it as it would a function: golden(table, name) compares the
// table as ExpectGoldenTable does, golden(text, name) the text as ExpectMatchesGolden
// does, each with the file <prefix><name><suffix>.
class GoldenFiles {
 public:
  explicit GoldenFiles(std::string prefix, std::string suffix = ".txt")
      : prefix_(std::move(prefix)), suffix_(std::move(suffix)) {}

  std::filesystem::path Path(std::string_view name) const;
  void operator()(Table& table, std::string_view name) const;
  void operator()(const std::string& text, std::string_view name) const;

 private:
  std::string prefix_;
  std::string suffix_;
};

}  // namespace qv::test
