/*
 * Turns the raw bytes of one message into a decision: a file to show, a topic number, or a reason
 * for refusal. Accept checks the length, then hands the bytes to the check for its mode, where the
 * first step that fails ends the check. NewPart keeps the one state that changes between messages,
 * the length last seen of each file. HelpTopicFile maps a topic to a page on disk, and
 * ParseViewerOptions reads the mode, port and folder.
 */
#include "viewer/ViewerProtocol.h"

#include <charconv>
#include <system_error>
#include <utility>

namespace qv {

namespace fs = std::filesystem;

namespace {

// The length is given because a string_view made from the literal alone would stop at the zero
// byte and hold two bytes, not three.
constexpr std::string_view kPathEnd{"\r\n\0", 3};

ViewerProtocol::Request Refuse(std::string reason) {
  ViewerProtocol::Request request;
  request.refusal = std::move(reason);
  return request;
}

// Whether `inner` is `folder` itself or lies below it; both are canonical.
bool IsInside(const fs::path& inner, const fs::path& folder) {
  // Whole path components are compared, not characters, so /srv/out2 does not count as inside
  // /srv/out: the walk fails at out2 against out.
  auto i = inner.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++i) {
    if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
    if (i == inner.end() || *i != *f) return false;
  }
  return true;
}

}  // namespace

ViewerProtocol::ViewerProtocol(ViewerMode mode, fs::path root) : mode_(mode), root_(std::move(root)) {}

// Finds the end mark anywhere, so bytes after it also make the message complete; Accept then
// refuses them.
bool ViewerProtocol::IsComplete(std::string_view bytes) const {
  if (mode_ == ViewerMode::kOutput) return bytes.find(kPathEnd) != std::string_view::npos;
  return bytes.find('\n') != std::string_view::npos;
}

ViewerProtocol::Request ViewerProtocol::Accept(std::string_view message) const {
  if (message.size() > kMaxMessageBytes) return Refuse("message longer than 4096 bytes");
  return mode_ == ViewerMode::kOutput ? AcceptPath(message) : AcceptTopic(message);
}

ViewerProtocol::Request ViewerProtocol::AcceptPath(std::string_view message) const {
  // The size test comes first, since the subtraction would wrap on a message shorter than three
  // bytes.
  if (message.size() < kPathEnd.size() || message.substr(message.size() - kPathEnd.size()) != kPathEnd) {
    return Refuse("message does not end in CR LF NUL");
  }
  const std::string_view text = message.substr(0, message.size() - kPathEnd.size());
  if (text.empty()) return Refuse("empty path");
  for (const char c : text) {
    if (c == '\0' || c == '\r' || c == '\n') return Refuse("path holds a control character");
  }
  const fs::path path{std::string(text)};
  if (!path.is_absolute()) return Refuse("path is not absolute");

  // The check is made on the canonical paths, so that neither ".." nor a symbolic link
  // can lead out of the output folder.
  std::error_code error;
  const fs::path file = fs::canonical(path, error);
  if (error) return Refuse("no such file");
  const fs::path root = fs::canonical(root_, error);
  if (error) return Refuse("the output folder is not there");
  // IsInside also accepts the folder itself, so that case needs its own test.
  if (!IsInside(file, root) || file == root) return Refuse("file outside the output folder");
  if (!fs::is_regular_file(file, error)) return Refuse("not a regular file");

  Request request;
  request.file = file;
  return request;
}

ViewerProtocol::Request ViewerProtocol::AcceptTopic(std::string_view message) const {
  if (message.empty() || message.back() != '\n') return Refuse("message does not end in a line feed");
  const std::string_view digits = message.substr(0, message.size() - 1);
  // At most nine digits keep the value at or below 999999999, which fits a 32-bit int. A sign
  // fails the loop below.
  if (digits.empty() || digits.size() > 9) return Refuse("topic is not a number");
  for (const char c : digits) {
    if (c < '0' || c > '9') return Refuse("topic is not a number");
  }
  int topic = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), topic);
  if (ec != std::errc() || end != digits.data() + digits.size()) return Refuse("topic is not a number");
  Request request;
  request.topic = topic;
  return request;
}

std::string ShownPages::NewPart(const fs::path& file, const std::string& content) {
  // A file seen for the first time starts at 0. Sizes of 100, 150 and then 80 bytes return bytes 0
  // to 99, 100 to 149, and then all 80; an unchanged size returns nothing.
  std::size_t& shown = shownBytes_[file];
  const std::size_t from = content.size() >= shown ? shown : 0;
  shown = content.size();
  return content.substr(from);
}

fs::path HelpTopicFile(const fs::path& helpFolder, int topic) {
  const fs::path topics = helpFolder / "topics";
  const fs::path page = topics / (std::to_string(topic) + ".html");
  std::error_code error;
  // A negative topic, such as the -1 that main sends, goes straight to the index. The index is
  // returned without a look at the disk, so ShowTopic checks it.
  if (topic >= 0 && fs::is_regular_file(page, error)) return page;
  return topics / "index.html";
}

std::optional<ViewerOptions> ParseViewerOptions(int argc, const char* const* argv, std::string& error) {
  ViewerOptions options;
  bool haveMode = false;
  bool havePort = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) {
      error = "option " + std::string(name) + " needs a value";
      return std::nullopt;
    }
    const std::string_view value = argv[++i];
    if (name == "--mode") {
      if (value == "output") {
        options.mode = ViewerMode::kOutput;
      } else if (value == "help") {
        options.mode = ViewerMode::kHelp;
      } else {
        error = "--mode must be output or help";
        return std::nullopt;
      }
      haveMode = true;
    } else if (name == "--port") {
      unsigned port = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      // Parsing into a wider type lets 70000 be refused; cast to 16 bits it would become 4464. The
      // end test refuses trailing text, as in 80x.
      if (ec != std::errc() || end != value.data() + value.size() || port == 0 || port > 65535) {
        error = "--port must be a number from 1 to 65535";
        return std::nullopt;
      }
      options.port = static_cast<std::uint16_t>(port);
      havePort = true;
    } else if (name == "--root") {
      options.root = fs::path(std::string(value));
    } else if (name == "--log") {
      options.log = fs::path(std::string(value));
    } else {
      error = "unknown option " + std::string(name);
      return std::nullopt;
    }
  }
  if (!haveMode || !havePort || options.root.empty()) {
    error = "usage: qv-viewer --mode output|help --port N --root DIR [--log FILE]";
    return std::nullopt;
  }
  return options;
}

}  // namespace qv
