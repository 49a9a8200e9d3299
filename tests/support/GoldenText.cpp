/*
 * Renders a table to text that stays the same between runs and compares text with a stored file.
 * The table form of GoldenFiles replaces completion times first; the text form compares its input
 * as given, so callers must pass stable text. Both end in ExpectMatchesGolden, where the
 * environment chooses between comparing and rewriting.
 */
#include "tests/support/GoldenText.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include <gtest/gtest.h>

#include "numerics/TableWriter.h"
#include "tests/support/TestData.h"

namespace qv::test {

std::string GoldenTableText(Table& table) {
  std::ostringstream out;
  TableWriter writer;
  writer.SetTable(&table);
  writer.WriteAll(out);
  std::string text = out.str();
  const std::string lead = "Run completed on ";
  for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
    const std::size_t from = at + lead.size();
    const std::size_t end = text.find('\n', from);
    // The newline stays in place; a last line without one is replaced up to the end of the text.
    text.replace(from, (end == std::string::npos ? text.size() : end) - from, kCompletionTimePlaceholder);
  }
  return text;
}

void ExpectMatchesGolden(const std::string& text, const std::filesystem::path& path) {
  const char* update = std::getenv("QV_UPDATE_GOLDEN");
  // Any other value, even "true", still compares.
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(static_cast<bool>(out)) << "cannot write " << path;
    std::cerr << "rewrote " << path.string() << '\n';
    return;
  }
  EXPECT_EQ(text, ReadFileBytes(path)) << "written:\n" << text << "\n(QV_UPDATE_GOLDEN=1 rewrites " << path << ")";
}

void ExpectGoldenTable(Table& table, const std::filesystem::path& path) {
  ExpectMatchesGolden(GoldenTableText(table), path);
}

std::filesystem::path GoldenFiles::Path(std::string_view name) const {
  // The parts join without a separator, so a folder prefix needs its trailing slash: "a/" and "b"
  // give "a/b.txt".
  std::string relative = prefix_;
  relative.append(name).append(suffix_);
  return TestDataPath(relative);
}

void GoldenFiles::operator()(Table& table, std::string_view name) const { ExpectGoldenTable(table, Path(name)); }

void GoldenFiles::operator()(const std::string& text, std::string_view name) const {
  ExpectMatchesGolden(text, Path(name));
}

}  // namespace qv::test
