// Parses arbitrary bytes as a simulation file list, once against a data set and once
// without one: no input may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "data/language/FileListParser.h"
#include "data/store/Metadata.h"

namespace {

const qv::CMetadata& Dataset() {
  static const qv::CMetadata* dataset = [] {
    auto* metadata = new qv::CMetadata();
    auto weight = std::make_unique<qv::CVariable>();
    weight->SetName("W");
    weight->SetType('F');
    metadata->InsertVariable(weight, true);
    return metadata;
  }();
  return *dataset;
}

void ParseWith(const std::uint8_t* data, std::size_t size, const qv::CMetadata* dataset) {
  std::FILE* input = std::tmpfile();
  if (input == nullptr) return;
  std::fwrite(data, 1, size, input);
  std::rewind(input);
  qv::CFileListParser parser(dataset);
  parser.SetBaseFolder(std::filesystem::temp_directory_path());
  parser.Parse(input, nullptr);
  std::fclose(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ParseWith(data, size, &Dataset());
  ParseWith(data, size, nullptr);
  return 0;
}
