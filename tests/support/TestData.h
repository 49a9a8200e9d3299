#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv::test {

// The source tree's root (from QV_SOURCE_DIR, which CTest sets; else the working folder).
std::filesystem::path SourceDir();

// A file under testdata/.
std::filesystem::path TestDataPath(const std::string& relative);

// The whole content of a file as bytes in a string; fails the test when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

// Reads a reference-value file written by a script under tests/reference/: one record
// per line, fields separated by blanks, lines starting with '#' ignored. Numbers are
// parsed locale-independently; "NaN", "Inf" and "-Inf" are accepted.
std::vector<std::vector<double>> ReadReferenceTable(const std::filesystem::path& path);

}  // namespace qv::test
