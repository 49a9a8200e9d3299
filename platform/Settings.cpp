#include "platform/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/FileWriter.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool HoldsLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// A name survives a write and a read unchanged when it has no blanks at its ends (they
// are trimmed on reading) and none of the characters that carry the file's structure.
bool IsStorableName(std::string_view name) {
  return !name.empty() && Trim(name) == name && !HoldsLineBreak(name) &&
         name.find_first_of("=[]") == std::string_view::npos && name.front() != '#' &&
         name.front() != ';';
}

std::string ErrnoText(int error) { return std::strerror(error); }

std::string ReadWholeFile(const fs::path& path, bool& missing) {
  missing = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      missing = true;
      return {};
    }
    throw SettingsError("Cannot open the settings file " + path.string() + ": " + ErrnoText(errno));
  }
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw SettingsError("Cannot read the settings file " + path.string() + ": " +
                          ErrnoText(error));
    }
    if (n == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

fs::path Settings::DefaultPath() {
  if (const char* file = std::getenv("QV_SETTINGS_FILE"); file != nullptr && *file != '\0') {
    return file;
  }
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return fs::path(config) / "qv" / "settings";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return fs::path(home) / ".config" / "qv" / "settings";
  }
  return {};
}

Settings Settings::Load(const fs::path& path) {
  bool missing = false;
  const std::string text = ReadWholeFile(path, missing);
  if (missing) return Settings();
  return Parse(text, path.string());
}

Settings Settings::Parse(std::string_view text, std::string_view origin) {
  Settings settings;
  std::string currentKey(kMainKey);
  int lineNumber = 0;
  const auto fail = [&](std::string_view why) {
    throw SettingsError(std::string(origin) + ":" + std::to_string(lineNumber) + ": " +
                        std::string(why));
  };
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A line ends at its line feed with every carriage return before it: CR CR LF is
    // what a CR LF file becomes when it is written once more through a text-mode
    // conversion. Were one CR kept in the value, writing it would give a CR LF line
    // that reads back without it; no value can end in a CR, as none can be set so.
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';') continue;
    if (trimmed.front() == '[') {
      if (trimmed.back() != ']') fail("a key line must end with ']'");
      const std::string_view name = Trim(trimmed.substr(1, trimmed.size() - 2));
      if (!IsStorableName(name)) fail("the key name is empty or holds '[', ']' or '='");
      currentKey = std::string(name);
      settings.KeyNamed(currentKey);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) fail("expected name=value");
    const std::string_view name = Trim(line.substr(0, equals));
    if (!IsStorableName(name)) fail("the value name is empty or holds '[' or ']'");
    if (settings.Find(currentKey, name) != nullptr) {
      fail("the value " + std::string(name) + " is given twice");
    }
    settings.KeyNamed(currentKey)
        .values.push_back(Value{std::string(name), std::string(line.substr(equals + 1))});
  }
  return settings;
}

const Settings::Value* Settings::Find(std::string_view key, std::string_view name) const {
  for (const Key& k : keys_) {
    if (!EqualIgnoringCase(k.name, key)) continue;
    for (const Value& v : k.values) {
      if (EqualIgnoringCase(v.name, name)) return &v;
    }
  }
  return nullptr;
}

Settings::Key& Settings::KeyNamed(std::string_view key) {
  for (Key& k : keys_) {
    if (EqualIgnoringCase(k.name, key)) return k;
  }
  // The main key always stays first, so that its values are written before any header.
  if (key.empty()) return *keys_.insert(keys_.begin(), Key{std::string(), {}});
  return keys_.emplace_back(Key{std::string(key), {}});
}

std::optional<std::string> Settings::GetText(std::string_view key, std::string_view name) const {
  const Value* v = Find(key, name);
  if (v == nullptr) return std::nullopt;
  return v->text;
}

std::optional<std::uint32_t> Settings::GetNumber(std::string_view key,
                                                 std::string_view name) const {
  const Value* v = Find(key, name);
  if (v == nullptr) return std::nullopt;
  const std::string_view text = Trim(v->text);
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return number;
}

void Settings::SetText(std::string_view key, std::string_view name, std::string_view value) {
  if (!key.empty() && !IsStorableName(key)) {
    throw SettingsError("The settings key name '" + std::string(key) + "' cannot be stored");
  }
  if (!IsStorableName(name)) {
    throw SettingsError("The settings value name '" + std::string(name) + "' cannot be stored");
  }
  if (HoldsLineBreak(value)) {
    throw SettingsError("The settings value " + std::string(name) + " holds a line break");
  }
  Key& k = KeyNamed(key);
  for (Value& v : k.values) {
    if (EqualIgnoringCase(v.name, name)) {
      v.text = std::string(value);
      return;
    }
  }
  k.values.push_back(Value{std::string(name), std::string(value)});
}

void Settings::SetNumber(std::string_view key, std::string_view name, std::uint32_t value) {
  std::array<char, 16> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  SetText(key, name, std::string_view(buffer.data(), result.ptr));
}

std::string Settings::Format() const {
  std::string text;
  for (const Key& k : keys_) {
    if (!k.name.empty()) {
      if (!text.empty()) text += '\n';
      text += '[' + k.name + "]\n";
    }
    for (const Value& v : k.values) text += v.name + '=' + v.text + '\n';
  }
  return text;
}

void Settings::Save(const fs::path& path) const {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code error;
  if (!fs::exists(folder, error)) {
    fs::create_directories(folder, error);
    if (error) {
      throw SettingsError("Cannot make the settings folder " + folder.string() + ": " +
                          error.message());
    }
    ::chmod(folder.c_str(), 0700);
  }
  // Private, like the folder: the settings name the folders the program loads code from.
  FileWriteOptions options;
  options.newFileMode = 0600;
  std::string why;
  if (!WriteWholeFile(path, Format(), options, &why)) {
    throw SettingsError("Cannot write the settings file " + path.string() + ": " + why);
  }
}

std::optional<fs::path> UserDataFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return fs::path(data);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return fs::path(home) / ".local" / "share";
  }
  return std::nullopt;
}

}  // namespace qv
