#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

namespace qv {

// The settings file could not be read, parsed or written. Parse errors name the file
// and the line ("path:3: ...").
class SettingsError : public Exception {
 public:
  using Exception::Exception;
};

// The program's configuration: named values grouped under keys, the way the system keeps
// them under SOFTWARE\Quorvane\QV. Values of the main key come first in the file, each
// subkey's values follow a "[Name]" line:
//
//   # comment
//   HomePath=/opt/qv
//   dataferryPath=/opt/qv/lib
//
//   [OutApplet]
//   Port=5150
//   HomePath=/opt/qv/viewer
//   URL=OutputAppletLoad.html
//
// Key and value names compare without regard to ASCII case; the value is everything after
// the first '=' (carriage returns before the line feed are dropped), so paths keep their
// blanks.
// Numbers are decimal and parsed without the process locale. Lines that are blank or
// start with '#' or ';' are comments.
class Settings {
 public:
  // The main key: values written before any "[Name]" line.
  static constexpr std::string_view kMainKey = "";
  static constexpr std::string_view kOutputViewerKey = "OutApplet";
  static constexpr std::string_view kHelpViewerKey = "HelpApplet";

  // Where the settings live: $QV_SETTINGS_FILE when set (tests), else
  // $XDG_CONFIG_HOME/qv/settings, else $HOME/.config/qv/settings. Empty when none of
  // these variables is set.
  static std::filesystem::path DefaultPath();

  // Reads a settings file; a file that does not exist gives empty settings (every value
  // missing). Throws SettingsError when the file cannot be read or a line is malformed.
  static Settings Load(const std::filesystem::path& path);
  // Parses settings text; `origin` names the source in error messages.
  static Settings Parse(std::string_view text, std::string_view origin);

  std::optional<std::string> GetText(std::string_view key, std::string_view name) const;
  // A value that is an unsigned decimal number of at most 32 bits; nothing when the
  // value is missing or is not such a number.
  std::optional<std::uint32_t> GetNumber(std::string_view key, std::string_view name) const;

  // Sets a value, adding the key and the value when they are new. A key or value name
  // that is empty (for names), holds '=', '[', ']' or a line break, or a value holding a
  // line break, cannot be stored and throws SettingsError.
  void SetText(std::string_view key, std::string_view name, std::string_view value);
  void SetNumber(std::string_view key, std::string_view name, std::uint32_t value);

  // The file text: main-key values first, then each key in the order it was added.
  std::string Format() const;
  // Writes the file in one step (a new file in the same folder renamed over the old
  // one), making the folder with mode 0700 when it is missing. Throws SettingsError.
  void Save(const std::filesystem::path& path) const;

 private:
  struct Value {
    std::string name;
    std::string text;
  };
  struct Key {
    std::string name;
    std::vector<Value> values;
  };

  const Value* Find(std::string_view key, std::string_view name) const;
  Key& KeyNamed(std::string_view key);

  std::vector<Key> keys_;
};

// The user's folder for the program's own files (the stand-in for the local
// application-data folder): $XDG_DATA_HOME, else $HOME/.local/share. Nothing when
// neither variable names an absolute folder.
std::optional<std::filesystem::path> UserDataFolder();

}  // namespace qv
