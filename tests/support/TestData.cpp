#include "tests/support/TestData.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace qv::test {

std::filesystem::path SourceDir() {
  if (const char* dir = std::getenv("QV_SOURCE_DIR")) return dir;
  return std::filesystem::current_path();
}

std::filesystem::path TestDataPath(const std::string& relative) {
  return SourceDir() / "testdata" / relative;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::vector<double>> ReadReferenceTable(const std::filesystem::path& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<double> row;
    std::istringstream fields(line);
    std::string field;
    while (fields >> field) {
      double value = 0;
      if (field == "NaN" || field == "NA") value = std::numeric_limits<double>::quiet_NaN();
      else if (field == "Inf") value = std::numeric_limits<double>::infinity();
      else if (field == "-Inf") value = -std::numeric_limits<double>::infinity();
      else {
        const auto r = std::from_chars(field.data(), field.data() + field.size(), value);
        EXPECT_EQ(r.ec, std::errc()) << "bad number '" << field << "' in " << path;
      }
      row.push_back(value);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qv::test
