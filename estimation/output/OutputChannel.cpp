/*
 * Turns output kinds, channel numbers and menu command ids into one another, and keeps the state
 * of one output slot. The message and id helpers are pure functions, while the OutputChannel
 * methods change the fields of their slot. An empty path marks a slot as free, so Assign occupies
 * it and Clear releases it. SetPath and SelectRecent switch the path of an occupied slot and
 * record in two flags where it came from; AddRecent and RemoveRecent maintain the list that
 * SelectRecent indexes.
 */
#include "estimation/output/OutputChannel.h"

#include <algorithm>
#include <charconv>

#include "estimation/output/OutputMessages.h"

namespace qv {

std::string_view OutputTypeExtension(int kind) {
  switch (kind) {
    case kHtmlOutput:
      return "htm";
    case kSpreadsheetOutput:
      return "csv";
    default:
      return "txt";
  }
}

char OutputTypeDelimiter(int kind) {
  return (kind == kSpreadsheetOutput || kind == kCommaTextOutput) ? ',' : '\t';
}

std::string FormatOutputMessage(std::string_view format,
                                std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Inserted values are not scanned again, so a path holding "%s" comes out unchanged. Once the
    // values run out, further "%s" are copied literally.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next != values.end()) {
      out += *next++;
      ++i;
      continue;
    }
    out += format[i];
  }
  return out;
}

std::string UnnamedChannelName(int channel) {
  // "%2.2d": at least two digits, zero-padded.
  char digits[16] = {};
  const auto result = std::to_chars(digits, digits + sizeof digits, channel);
  std::string number(digits, result.ptr);
  // to_chars does not pad: 7 becomes "07" here, while 12 stays as it is.
  if (number.size() < 2) number.insert(0, 2 - number.size(), '0');
  std::string name(output_messages::kUnnamedChannel);
  // The message text must contain "%2.2d", because replace throws when find returns npos.
  return name.replace(name.find("%2.2d"), 5, number);
}

namespace channel_command {

std::optional<std::uint16_t> Base(int channel) {
  if (channel < 1 || channel > kMaxMenuChannel) return std::nullopt;
  // Channel 3 gives 3 | 0xF8 = 0xFB, so its base is 0xFB00.
  return static_cast<std::uint16_t>((channel | 0xF8) << 8);
}

// The second test rejects 0xF800 to 0xF8FF, which would decode to channel 0.
bool IsChannelCommand(std::uint16_t id) { return (id & 0xF800) == 0xF800 && ((id >> 8) & 7) != 0; }

// Does not validate the id, so IsChannelCommand must be asked first. 0xFB05 yields channel 3 and
// index 4.
Decoded Decode(std::uint16_t id) {
  Decoded d;
  d.channel = (id >> 8) & 7;
  const int low = id & 0xFF;
  if (low == kSelectFileOffset) {
    d.action = Decoded::Action::kSelectFile;
  } else if (low == kDisplayResultsOffset) {
    d.action = Decoded::Action::kDisplayResults;
  } else {
    d.action = Decoded::Action::kRememberedFile;
    d.index = low - 1;
  }
  return d;
}

}  // namespace channel_command

void OutputChannel::Assign(const std::filesystem::path& path, const std::filesystem::path& folder,
                           int kind, std::string_view name) {
  // The arguments must not refer to this slot's own fields, since Clear empties those before they
  // are copied.
  Clear();
  path_ = path;
  folder_ = folder;
  kind_ = kind;
  name_ = std::string(name);
}

void OutputChannel::Clear() {
  kind_ = 0;
  path_.clear();
  folder_.clear();
  name_.clear();
  userChosen_ = isOpen_ = fromList_ = false;
  port_ = 0;
  pageFolder_.clear();
  pageName_.clear();
  recent_.clear();
}

void OutputChannel::SetPath(const std::filesystem::path& path) {
  path_ = path;
  userChosen_ = true;
  fromList_ = false;
}

void OutputChannel::SelectRecent(int k) {
  if (k < 0 || k >= static_cast<int>(recent_.size())) return;
  // Copied first: SetPath must not read from the list entry it is given.
  const std::filesystem::path chosen = recent_[static_cast<std::size_t>(k)];
  SetPath(chosen);
  fromList_ = true;
}

namespace {

// The remembered paths are the texts of menu items: they compare as texts, byte for
// byte, so that the list and the menu always agree.
auto FindText(std::vector<std::filesystem::path>& list, const std::filesystem::path& path) {
  return std::find_if(list.begin(), list.end(),
                      [&](const std::filesystem::path& p) { return p.native() == path.native(); });
}

}  // namespace

void OutputChannel::AddRecent(const std::filesystem::path& path) {
  const auto it = FindText(recent_, path);
  if (it != recent_.end()) {
    // Moves the entry forward and keeps the order of the others: A B C with C added again becomes
    // C A B.
    std::rotate(recent_.begin(), it, it + 1);
  } else {
    recent_.insert(recent_.begin(), path);
  }
}

int OutputChannel::RemoveRecent(const std::filesystem::path& path) {
  const auto it = FindText(recent_, path);
  if (it == recent_.end()) return 1;
  recent_.erase(it);
  return 0;
}

}  // namespace qv
