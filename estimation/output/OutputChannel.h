#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class Prompter;

// Output types of a channel.
enum OutputKind : int {
  kHtmlOutput = 1,         // HTML for the output viewer, "htm"
  kSpreadsheetOutput = 2,  // comma-delimited, "csv"
  kPlainTextOutput = 3,    // TAB-delimited, "txt"
  kCommaTextOutput = 4,    // comma-delimited, "txt"
};

// The file extension of an output type: "htm", "csv", else "txt".
std::string_view OutputTypeExtension(int kind);
// The delimiter the text writer uses for an output type: ',' for kinds 2 and 4, TAB
// for every other kind (kind 1 is written as HTML and has none).
char OutputTypeDelimiter(int kind);

// A message text with each "%s" replaced, in order, by the next value; "%%" stays
// as it is. Messages carry paths, which must never be read as formats.
std::string FormatOutputMessage(std::string_view format,
                                std::initializer_list<std::string_view> values);
// The name of a channel added without one: "Stream #01" for channel 1.
std::string UnnamedChannelName(int channel);

// Menu command ids of the channel popups. Channel n (1 to 7) has the base
// (n | 0xF8) << 8: base + 0 selects a file, base + 255 displays the results and
// base + 1 + k picks remembered file k (0 the most recent).
namespace channel_command {
inline constexpr int kMaxMenuChannel = 7;
inline constexpr std::uint16_t kSelectFileOffset = 0;
inline constexpr std::uint16_t kDisplayResultsOffset = 255;

// The base of channel n, nothing when n has no menu (outside 1 to 7).
std::optional<std::uint16_t> Base(int channel);
// True for the ids of a channel popup.
bool IsChannelCommand(std::uint16_t id);

struct Decoded {
  enum class Action { kSelectFile, kDisplayResults, kRememberedFile };
  int channel = 0;
  Action action = Action::kSelectFile;
  int index = 0;  // the remembered file, for kRememberedFile
};
Decoded Decode(std::uint16_t id);
}  // namespace channel_command

// One numbered slot of the output manager: the channel's current output file, its
// type and name, and the files it has written, most recent first. A slot without a path
// is free.
class OutputChannel {
 public:
  explicit OutputChannel(std::uint16_t id = 0) : id_(id) {}

  std::uint16_t GetId() const { return id_; }
  void SetId(std::uint16_t id) { id_ = id; }
  int GetKind() const { return kind_; }
  bool IsFree() const { return path_.empty(); }
  const std::filesystem::path& GetPath() const { return path_; }
  const std::filesystem::path& GetFolder() const { return folder_; }
  const std::string& GetName() const { return name_; }
  std::string_view GetExtension() const { return OutputTypeExtension(kind_); }

  // Set when the path was chosen by the user (dialog or remembered file), clear when it
  // was generated. A generated path is only ever opened as a file this user made.
  bool IsUserChosen() const { return userChosen_; }
  // Set once the current path has been opened.
  bool IsOpen() const { return isOpen_; }
  void SetOpen(bool open) { isOpen_ = open; }
  // Set when the path was taken from the remembered list.
  bool IsFromList() const { return fromList_; }

  // The web channel's viewer port and pages.
  std::uint16_t GetPort() const { return port_; }
  const std::filesystem::path& GetPageFolder() const { return pageFolder_; }
  const std::string& GetPageName() const { return pageName_; }

  // Takes a generated path with its folder, kind and name; clears everything else the
  // slot held (remembered files included) and the user-chosen flag.
  void Assign(const std::filesystem::path& path, const std::filesystem::path& folder, int kind,
              std::string_view name);
  // Frees the slot.
  void Clear();
  // A path the user chose: sets the user-chosen flag, clears the from-list flag.
  void SetPath(const std::filesystem::path& path);

  // The remembered files, most recent first. Paths compare exactly: on this system two
  // names that differ in case are two files.
  const std::vector<std::filesystem::path>& GetRecent() const { return recent_; }
  // Makes remembered file k the path (as SetPath) and sets the from-list flag; nothing
  // when k is out of range.
  void SelectRecent(int k);
  // Moves the path to the front of the remembered files, adding it when it is new.
  void AddRecent(const std::filesystem::path& path);
  // Removes the path from the remembered files: 0 when removed, 1 when absent.
  int RemoveRecent(const std::filesystem::path& path);

  // Makes the slot the web channel (Assign, then port and pages) and prepares the
  // viewer's pages in the user folder from the program folder `homePath`: the frame
  // and splash pages are copied, the load page is made from its template. 0, or -1
  // after telling the user what failed.
  int SetUpViewerPages(const std::filesystem::path& path, const std::filesystem::path& folder,
                       int kind, std::string_view name, std::uint16_t port,
                       const std::filesystem::path& homePath,
                       const std::filesystem::path& userFolder, std::string_view pageName,
                       Prompter& prompter);

 private:
  std::uint16_t id_ = 0;
  int kind_ = 0;
  std::filesystem::path path_;
  std::filesystem::path folder_;
  std::string name_;
  bool userChosen_ = false;
  bool isOpen_ = false;
  bool fromList_ = false;
  std::uint16_t port_ = 0;
  std::filesystem::path pageFolder_;
  std::string pageName_;
  std::vector<std::filesystem::path> recent_;
};

}  // namespace qv
