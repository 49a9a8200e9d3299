// Parses arbitrary bytes as a batch command file: no input may crash, hang or read out
// of bounds, and a failed parse must say so.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "data/language/BatchParser.h"
#include "data/language/Keywords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* input = std::tmpfile();
  if (input == nullptr) return 0;
  std::fwrite(data, 1, size, input);
  std::rewind(input);

  qv::CBatchFileParser parser;
  parser.SetBaseFolder(std::filesystem::temp_directory_path());
  const int result = parser.Parse(input, nullptr);
  std::fclose(input);
  // A parse that failed has always said why.
  if (result == 0 && parser.IsClean()) std::abort();

  std::ostringstream dump;
  parser.GetSequenceList()->Dump(dump, qv::BatchKeywordText);
  return 0;
}
