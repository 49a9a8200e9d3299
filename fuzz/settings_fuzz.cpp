// Parses arbitrary bytes as a settings file. Text is either refused with an error that
// names the file and a line, or read into settings that write out as text which reads
// back to the same settings: every value found again under its key and name, and the
// written form a fixed point of writing and reading.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Settings.h"
#include "fuzz/support/FuzzSupport.h"

namespace {


// The (key, name, text) triples of the written form, read line by line the simple way:
// the form Format writes has no comments and no line feed inside a value.
template <typename Visit>
void ForEachValue(std::string_view text, Visit visit) {
  std::string key;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    CHECK(end != std::string_view::npos);  // every written line ends with a line feed
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line.empty()) continue;
    if (line.front() == '[') {
      CHECK(line.back() == ']');
      key = std::string(line.substr(1, line.size() - 2));
      continue;
    }
    const std::size_t equals = line.find('=');
    CHECK(equals != std::string_view::npos);
    visit(key, line.substr(0, equals), line.substr(equals + 1));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qv::Settings settings;
  try {
    settings = qv::Settings::Parse(text, "fuzz.ini");
  } catch (const qv::SettingsError& e) {
    CHECK(e.Message().starts_with("fuzz.ini:"));
    return 0;
  }
  const std::string written = settings.Format();
  qv::Settings again;
  try {
    again = qv::Settings::Parse(written, "written");
  } catch (const qv::SettingsError&) {
    std::abort();  // what was read must write as readable text
  }
  CHECK(again.Format() == written);
  ForEachValue(written, [&](const std::string& key, std::string_view name, std::string_view value) {
    CHECK(settings.GetText(key, name) == std::string(value));
    CHECK(again.GetText(key, name) == std::string(value));
    (void)settings.GetNumber(key, name);
  });
  return 0;
}
