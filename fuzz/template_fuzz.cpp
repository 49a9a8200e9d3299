// Reads arbitrary bytes as a page template, replaces a placeholder in it and writes the
// page out. The input is the template text, a NUL, the placeholder, a NUL and the value.
// The template is read from an anonymous memory file, so that no run leaves a file
// behind. Every replacement must be counted and leave the text its length says, a value
// equal to its placeholder must leave the text as it was, the page written must be the
// text held, and the text escaped for a page must read back to itself.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/TemplateFile.h"
#include "fuzz/support/FuzzSupport.h"

namespace {


// A private folder for the written pages, removed when the fuzzer ends.
class PageFolder {
 public:
  PageFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-template-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  ~PageFolder() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path Page() const { return folder_.empty() ? folder_ : folder_ / "page.htm"; }

 private:
  std::filesystem::path folder_;
};

std::size_t CountOccurrences(std::string_view text, std::string_view placeholder) {
  if (placeholder.empty()) return 0;
  std::size_t count = 0;
  for (std::size_t at = text.find(placeholder); at != std::string_view::npos;
       at = text.find(placeholder, at + placeholder.size())) {
    ++count;
  }
  return count;
}

// The text EscapeHtml was given, from its output; false when the output holds a
// character that should have been escaped or a reference it does not write.
bool Unescape(std::string_view escaped, std::string& out) {
  static constexpr std::pair<std::string_view, char> kReferences[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  out.clear();
  for (std::size_t i = 0; i < escaped.size();) {
    const char c = escaped[i];
    if (c == '<' || c == '>' || c == '"' || c == '\'') return false;
    if (c != '&') {
      out += c;
      ++i;
      continue;
    }
    bool known = false;
    for (const auto& [reference, character] : kReferences) {
      if (escaped.substr(i, reference.size()) == reference) {
        out += character;
        i += reference.size();
        known = true;
        break;
      }
    }
    if (!known) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PageFolder pages;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\0');
  const std::string_view text = input.substr(0, first);
  std::string_view placeholder;
  std::string_view value;
  if (first != std::string_view::npos) {
    const std::string_view rest = input.substr(first + 1);
    const std::size_t second = rest.find('\0');
    placeholder = rest.substr(0, second);
    if (second != std::string_view::npos) value = rest.substr(second + 1);
  }

  const int fd = ::memfd_create("qv-template-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (!written) {
    ::close(fd);
    return 0;
  }
  std::optional<qv::CTemplateFile> read;
  try {
    read.emplace(std::filesystem::path("/proc/self/fd") / std::to_string(fd));
  } catch (const qv::TemplateFileError&) {
  }
  ::close(fd);
  CHECK(read.has_value());  // a memory file always reads whole
  qv::CTemplateFile& page = *read;
  CHECK(page.GetText() == text);

  const std::size_t expected = CountOccurrences(text, placeholder);
  CHECK(page.Replace(placeholder, placeholder) == static_cast<int>(expected));
  CHECK(page.GetText() == text);
  CHECK(page.Replace(placeholder, value) == static_cast<int>(expected));
  CHECK(page.GetText().size() == text.size() + expected * value.size() - expected * placeholder.size());

  std::string unescaped;
  CHECK(Unescape(qv::EscapeHtml(page.GetText()), unescaped) && unescaped == page.GetText());

  const std::filesystem::path out = pages.Page();
  if (!out.empty() && page.WriteTo(out) == 0) {
    std::ifstream in(out, std::ios::binary);
    CHECK(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == page.GetText());
  }
  return 0;
}
