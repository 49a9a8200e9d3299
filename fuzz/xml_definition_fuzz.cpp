// Reads arbitrary bytes as an XML analysis definition, in definition-only mode (the mode
// that loads nothing, so that no input names a file for the fuzzer to read). A document
// is either refused with a status and its text, or read into a specification that
// writes again and reads back into a specification that writes the same text. No input
// may read outside its buffer, expand without bound, hang or crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/xml/XmlDefinitionReader.h"
#include "classicstat/xml/XmlDefinitionWriter.h"

namespace {

// Relative paths of a document are taken against a folder that holds nothing.
constexpr const char* kFolder = "/nonexistent/qv-xml-fuzz";

std::string Write(const qv::AnalysisSpec& spec) {
  qv::XmlDefinitionWriter writer;
  if (writer.Attach(&spec) != 0 || writer.Build(true) != 0) std::abort();
  return writer.GetText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qv::XmlDefinitionReader reader;
  // The items and forms alone, as a check without a specification makes them.
  const int checked = reader.ReadText(nullptr, text, kFolder, false);
  if (checked == 0 || reader.GetStatusText(checked).empty()) std::abort();

  qv::AnalysisSpec spec(nullptr);
  const int status = reader.ReadText(&spec, text, kFolder, false);
  if (status != 0) {
    if (reader.GetStatusText(status).empty()) std::abort();
    return 0;
  }
  const std::string written = Write(spec);
  qv::AnalysisSpec back(nullptr);
  if (reader.ReadText(&back, written, kFolder, false) != 0) std::abort();
  if (Write(back) != written) std::abort();
  return 0;
}
