#pragma once

// Helpers of the language tests: inputs from text, the parse log read back, a folder of
// scratch files, and a canonical text form of parse trees that tables of cases can state
// by hand.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/language/ParseLog.h"
#include "data/language/ParseTree.h"
#include "tests/support/ScratchFolder.h"

namespace qv::test {

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// An anonymous temporary file holding the text, positioned at its start.
FilePtr TextInput(std::string_view text);

// The whole log file as written so far.
std::string LogText(const ParseLog& log);
// The lines of the log that are not listing lines ("<" number blank ...).
std::vector<std::string> LogMessages(const ParseLog& log);

// A node as text: name#id{component;component...} with the components sorted by name;
// a component as name@tag=value, the value an integer or integers (1,2), numbers in
// their shortest form (-1,0.5), a text in quotes, texts in brackets (["A","B"]) or a
// nested node.
std::string Describe(const DictNode& node);
// The list's nodes described and joined by " | ".
std::string Describe(const CSequenceList& list);

// Every "$D" of the text replaced by the folder.
std::string WithFolder(std::string text, const std::filesystem::path& folder);

}  // namespace qv::test
