/*
 * Turns browser items into fixed-size byte records and back, and packs several of them into one
 * drag block behind a count. Single records and blocks share WriteRecord for writing and
 * DecodeBrowserItem for reading, so both have the same layout. Bytes are placed by shifts rather
 * than by copying the struct, which keeps the format independent of the machine's byte order and
 * padding. Decoding gives either a complete result or nothing.
 */
#include "ui/rules/shell/BrowserItemRecord.h"

#include <algorithm>
#include <cstring>

namespace qv {
namespace {

constexpr std::size_t kKindAt = 0;
constexpr std::size_t kIdAt = 4;
constexpr std::size_t kSubtestAt = 8;
constexpr std::size_t kNameAt = 12;
constexpr std::size_t kCountSize = 4;

void PutUInt16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v & 0xFF);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

// Lowest byte first: 0x01020304 is stored as 04 03 02 01.
void PutUInt32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

std::uint16_t GetUInt16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// Starts at the highest byte, at[3], and shifts it up as the lower ones come in, undoing
// PutUInt32.
std::uint32_t GetUInt32(const std::uint8_t* at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

// A switch on the single values, not a mask test, so that 0 and combinations such as 48 (test and
// subtest together) are refused.
bool IsKindBit(std::uint16_t kind) {
  switch (kind) {
    case BrowserItemRecord::kUserVariable:
    case BrowserItemRecord::kDesignVariable:
    case BrowserItemRecord::kSystemVariable:
    case BrowserItemRecord::kItemVariable:
    case BrowserItemRecord::kTest:
    case BrowserItemRecord::kSubtest:
      return true;
    default:
      return false;
  }
}

// The caller must provide kSize writable bytes at the pointer.
void WriteRecord(const BrowserItemRecord& record, std::uint8_t* at) {
  // Clearing first supplies the unused bytes and the NUL after the name, neither of which is
  // written below.
  std::fill(at, at + BrowserItemRecord::kSize, std::uint8_t{0});
  PutUInt16(at + kKindAt, record.kind);
  PutUInt32(at + kIdAt, static_cast<std::uint32_t>(record.id));
  PutUInt32(at + kSubtestAt, static_cast<std::uint32_t>(record.subtestId));
  // At most 63 of the field's 64 bytes are copied, so the last one stays zero and the decoder
  // finds an end even for a cut name.
  const std::size_t length = std::min(record.name.size(), BrowserItemRecord::kMaxNameLength);
  std::memcpy(at + kNameAt, record.name.data(), length);
}

}  // namespace

std::vector<std::uint8_t> EncodeBrowserItem(const BrowserItemRecord& record) {
  std::vector<std::uint8_t> bytes(BrowserItemRecord::kSize);
  WriteRecord(record, bytes.data());
  return bytes;
}

std::optional<BrowserItemRecord> DecodeBrowserItem(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != BrowserItemRecord::kSize) return std::nullopt;
  const std::uint8_t* at = bytes.data();
  BrowserItemRecord record;
  record.kind = GetUInt16(at + kKindAt);
  if (!IsKindBit(record.kind)) return std::nullopt;
  record.id = static_cast<std::int32_t>(GetUInt32(at + kIdAt));
  record.subtestId = static_cast<std::int32_t>(GetUInt32(at + kSubtestAt));
  const auto* name = reinterpret_cast<const char*>(at + kNameAt);
  // The search stops at the end of the field, so a name without a NUL is refused instead of being
  // read on into the next record.
  const void* end = std::memchr(name, '\0', BrowserItemRecord::kNameField);
  if (end == nullptr) return std::nullopt;
  record.name.assign(name, static_cast<const char*>(end));
  return record;
}

std::vector<std::uint8_t> EncodeDragBlock(std::span<const BrowserItemRecord> records) {
  std::vector<std::uint8_t> block(kCountSize + records.size() * BrowserItemRecord::kSize);
  PutUInt32(block.data(), static_cast<std::uint32_t>(records.size()));
  std::uint8_t* at = block.data() + kCountSize;
  for (const BrowserItemRecord& record : records) {
    WriteRecord(record, at);
    at += BrowserItemRecord::kSize;
  }
  return block;
}

std::optional<std::vector<BrowserItemRecord>> DecodeDragBlock(std::span<const std::uint8_t> block) {
  if (block.size() < kCountSize) return std::nullopt;
  // Held in 64 bits so that the product below cannot wrap: even the largest 32-bit count times 76
  // fits. For two records the block must be 4 + 2 * 76 = 156 bytes.
  const std::uint64_t count = GetUInt32(block.data());
  // The count is checked against the bytes there before anything is allocated for it.
  if (count == 0 || (block.size() - kCountSize) != count * BrowserItemRecord::kSize) return std::nullopt;
  std::vector<BrowserItemRecord> records;
  records.reserve(static_cast<std::size_t>(count));
  for (std::size_t k = 0; k < count; ++k) {
    const std::optional<BrowserItemRecord> record =
        DecodeBrowserItem(block.subspan(kCountSize + k * BrowserItemRecord::kSize, BrowserItemRecord::kSize));
    // One bad record refuses the whole block; the records already decoded are discarded.
    if (!record) return std::nullopt;
    records.push_back(*record);
  }
  return records;
}

// The widest wording is tried first, so a mask of 48, which has both the test and the subtest bit,
// gets the text naming both.
std::string_view DropRefusalText(int acceptMask) {
  if ((acceptMask & BrowserItemRecord::kTest) != 0) return "Drop A Test or Sub-test";
  if ((acceptMask & BrowserItemRecord::kSubtest) != 0) return "Drop A Subtest Only";
  if ((acceptMask & BrowserItemRecord::kAnyVariable) != 0) return "Drop A Variable (not test)";
  return {};
}

}  // namespace qv
