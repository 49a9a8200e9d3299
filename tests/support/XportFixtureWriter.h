#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::test {

// Writes SAS transport files with ReadStat's writer, an implementation independent of
// ours, so that the reader is tested on files it did not make itself.
struct XportVariable {
  std::string name;
  std::string label;
  bool numeric = true;
  std::size_t width = 8;  // numeric: 3 to 8 bytes; character: the text width
};

struct XportCell {
  enum Kind { kNumber, kMissing, kText } kind = kNumber;
  double number = 0.0;
  char tag = '.';  // kMissing: '.' for the plain missing value, 'A'-'Z' or '_' for the special ones
  std::string text;

  static XportCell Number(double x) { return {kNumber, x, '.', {}}; }
  static XportCell Missing(char tag = '.') { return {kMissing, 0.0, tag, {}}; }
  static XportCell Text(std::string s) { return {kText, 0.0, '.', std::move(s)}; }
};

// Writes a version 5 transport file with the variables and rows; fails the test when
// ReadStat reports an error.
void WriteXportWithReadStat(const std::filesystem::path& path, const std::vector<XportVariable>& variables,
                            const std::vector<std::vector<XportCell>>& rows);

}  // namespace qv::test
