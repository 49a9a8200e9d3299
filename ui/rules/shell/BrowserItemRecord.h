#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// What one browser item is: a row of the variable list or a test, subtest or item of the
// test tree. The same record is the unit of dragged data, so the drop lists of the
// parameter sheets and the data dialogs read what the browser drags as these records.
struct BrowserItemRecord {
  // Kind bits: exactly one of them names what the item is.
  static constexpr std::uint16_t kUserVariable = 1;
  static constexpr std::uint16_t kDesignVariable = 2;
  static constexpr std::uint16_t kSystemVariable = 4;
  static constexpr std::uint16_t kItemVariable = 8;
  static constexpr std::uint16_t kTest = 16;
  static constexpr std::uint16_t kSubtest = 32;
  // Every kind of variable.
  static constexpr std::uint16_t kAnyVariable = 0x0F;

  // The record's bytes: kind (16 bits) at 0, two unused bytes, id (32 bits) at 4,
  // subtest id (32 bits) at 8, the name at 12 in 64 bytes ending with a NUL.
  static constexpr std::size_t kSize = 76;
  static constexpr std::size_t kNameField = 64;
  static constexpr std::size_t kMaxNameLength = kNameField - 1;

  std::uint16_t kind = kUserVariable;
  // The variable's index in the database, or the packed test and subtest id.
  std::int32_t id = 0;
  // The subtest's own id for a subtest, else 0.
  std::int32_t subtestId = 0;
  // At most kMaxNameLength characters; a longer name is cut when the record is written.
  std::string name;

  bool operator==(const BrowserItemRecord&) const = default;
};

// The MIME type of dragged browser items. It stands for the clipboard format the program
// registers as CF_QVOBJECT: drag sources offer the drag block under it, and drop targets
// ask for it.
inline constexpr std::string_view kBrowserItemMimeType = "application/x-qv-object";

// The record as its 76 little-endian bytes (the unused bytes are zero).
std::vector<std::uint8_t> EncodeBrowserItem(const BrowserItemRecord& record);
// The record of 76 bytes; nothing when there are not exactly 76, the kind is not one of
// the kind bits or the name has no NUL inside its field.
std::optional<BrowserItemRecord> DecodeBrowserItem(std::span<const std::uint8_t> bytes);

// The drag block: the number of records (32 bits, at least 1), then the records
// themselves, one after the other. The block carries the records by value, so it means
// the same to every reader, whatever process or address made it.
std::vector<std::uint8_t> EncodeDragBlock(std::span<const BrowserItemRecord> records);
// The records of a drag block; nothing for a block that is empty, short, longer than
// its count says, counts no record, or holds a record that does not decode.
std::optional<std::vector<BrowserItemRecord>> DecodeDragBlock(std::span<const std::uint8_t> block);

// Whether a drop list whose accept mask this is takes a drag whose first record is of
// the kind: they must share a bit.
constexpr bool AcceptsKind(int acceptMask, std::uint16_t kind) { return (acceptMask & kind) != 0; }

// The words of the picture a drop list shows over itself while it refuses a drag, chosen
// by its accept mask; empty for a mask that accepts nothing.
std::string_view DropRefusalText(int acceptMask);

}  // namespace qv
