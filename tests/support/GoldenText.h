#pragma once

#include <filesystem>
#include <string>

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

}  // namespace qv::test
