#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// What the viewer program shows: result pages of the web output channel, or help topics.
enum class ViewerMode { kOutput, kHelp };

// The one message a connection to the viewer carries. The output channel sends a path,
// CR, LF and a zero byte; the help client sends a topic number in decimal and a line
// feed. The viewer takes nothing else: a message that is too long, malformed, or names
// anything but an existing regular file inside the viewer's root folder is refused, so
// that no message can make it show a file it was not meant to or run anything.
class ViewerProtocol {
 public:
  // The most bytes one message may hold.
  static constexpr std::size_t kMaxMessageBytes = 4096;

  // What became of one message: either the file to show (output), the topic (help), or
  // the reason it was refused, for the viewer's log.
  struct Request {
    std::optional<std::filesystem::path> file;
    std::optional<int> topic;
    std::string refusal;
    bool Accepted() const { return file.has_value() || topic.has_value(); }
  };

  // `root` is the only folder whose files an output viewer shows (the output folder).
  ViewerProtocol(ViewerMode mode, std::filesystem::path root);

  ViewerMode Mode() const { return mode_; }
  // Whether the bytes read so far make a whole message, so the viewer need not wait for
  // the sender to close.
  bool IsComplete(std::string_view bytes) const;
  // Checks one whole message.
  Request Accept(std::string_view message) const;

 private:
  Request AcceptPath(std::string_view message) const;
  Request AcceptTopic(std::string_view message) const;

  ViewerMode mode_;
  std::filesystem::path root_;
};

// The output channel appends each new table to the same file and sends the file's path
// again, so the viewer shows only what was added since that file was last shown; a file
// that got shorter (overwritten) is shown from its start again.
class ShownPages {
 public:
  // The part of `content` (the file's whole text now) not yet shown for `file`, and
  // remembers that it has been.
  std::string NewPart(const std::filesystem::path& file, const std::string& content);

 private:
  std::map<std::filesystem::path, std::size_t> shownBytes_;
};

// The file of a help topic under the help folder: topics/<id>.html, or the index page
// topics/index.html when the topic has no page of its own.
std::filesystem::path HelpTopicFile(const std::filesystem::path& helpFolder, int topic);

// Parses the viewer's command line: --mode output|help --port N --root DIR [--log FILE].
struct ViewerOptions {
  ViewerMode mode = ViewerMode::kOutput;
  std::uint16_t port = 0;
  std::filesystem::path root;
  std::filesystem::path log;
};
// Nothing, with the reason in `error`, when an option is missing, unknown or invalid.
std::optional<ViewerOptions> ParseViewerOptions(int argc, const char* const* argv, std::string& error);

}  // namespace qv
