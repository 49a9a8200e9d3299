#pragma once

#include <cstdint>

#include "platform/Exception.h"

namespace qv {

// A test id (major) and a subtest id (minor) packed into one unsigned 32-bit key:
// major * 32768 + minor. Only pairs inside the ranges below unpack to themselves, so
// PackId refuses every other pair instead of letting two pairs share a key.
inline constexpr std::int64_t kMaxPackedMajor = 131071;  // 17 bits
inline constexpr std::int64_t kMaxPackedMinor = 32767;   // 15 bits

// A test or subtest id outside the packable range.
class PackedIdError : public Exception {
 public:
  using Exception::Exception;
};

constexpr bool IsPackableId(std::int64_t major, std::int64_t minor) noexcept {
  return major >= 0 && major <= kMaxPackedMajor && minor >= 0 && minor <= kMaxPackedMinor;
}

// The packed key; throws PackedIdError when the pair is not packable.
std::uint32_t PackId(std::int64_t major, std::int64_t minor);

constexpr std::uint32_t PackedIdMajor(std::uint32_t packed) noexcept { return packed >> 15; }
constexpr std::uint32_t PackedIdMinor(std::uint32_t packed) noexcept { return packed & 0x7FFFu; }

}  // namespace qv
