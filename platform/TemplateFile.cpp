#include "platform/TemplateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/FileWriter.h"

namespace qv {
namespace {

// Closes a descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void Fail(const std::filesystem::path& path, std::string_view why) {
  throw TemplateFileError("Cannot read the template " + path.string() + ": " + std::string(why));
}

}  // namespace

CTemplateFile::CTemplateFile(const std::filesystem::path& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) Fail(path, std::strerror(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) Fail(path, std::strerror(errno));
  // Only a regular file has an end that is known in advance; a pipe or a device could
  // keep the caller waiting for ever.
  if (!S_ISREG(info.st_mode)) Fail(path, "not a regular file");

  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));
  std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(path, std::strerror(errno));
    if (n == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  text_ = std::move(text);
}

int CTemplateFile::Replace(std::string_view placeholder, std::string_view value) {
  if (placeholder.empty()) return 0;
  int count = 0;
  std::string result;
  std::size_t start = 0;
  for (std::size_t at = text_.find(placeholder); at != std::string::npos;
       at = text_.find(placeholder, start)) {
    result.append(text_, start, at - start);
    result.append(value);
    start = at + placeholder.size();
    ++count;
  }
  if (count == 0) return 0;
  result.append(text_, start, std::string::npos);
  text_ = std::move(result);
  return count;
}

int CTemplateFile::WriteTo(const std::filesystem::path& path) const {
  // Never through a link at the last step; the page is put in place whole or not at all.
  FileWriteOptions options;
  options.ownNameOnly = true;
  return WriteWholeFile(path, text_, options) ? 0 : -1;
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace qv
