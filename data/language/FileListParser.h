#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "data/language/ParserBase.h"

namespace qv {

class CMetadata;

// Reads a simulation file list: entries FILE [=] "path" [WEIGHT = name] [DCT = "path"],
// one DictNode (id 36, named by the data file's path) per entry, with a "WEIGHT"
// component (tag 28) when the weight variable exists in the data set and a "DCT"
// component (tag 128) when the dictionary opens. Every problem is one message in the
// log; a caller uses the list only when the log holds none.
class CFileListParser : public CParserBase {
 public:
  // The data set whose variables a WEIGHT name must belong to (not owned). Without one
  // a WEIGHT clause is reported as an error.
  explicit CFileListParser(const CMetadata* dataset = nullptr) : dataset_(dataset) {}

  // Reads the whole input; returns 1. The list is set up as CDictionaryParser::Parse
  // does.
  int Parse(std::FILE* input, CSequenceList* list);

  // One entry, with FILE current; null when the entry is dropped.
  std::unique_ptr<DictNode> ParseFileEntry();
  // Skips tokens up to the next FILE or the end of input.
  void SkipToNextFile();
  // True when the file opens for reading; otherwise writes "Checking input file: ..."
  bool CheckInputFile(const std::string& path);
  bool HasVariable(std::string_view name) const;

 private:
  const CMetadata* dataset_ = nullptr;
};

}  // namespace qv
