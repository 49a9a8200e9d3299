#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/Archive.h"

namespace qv {

// Reads the int32 count of a list whose elements take at least `elementBytes` bytes
// each, and checks that the bytes left can hold them before the caller makes a single
// element: a negative count or one beyond what is left throws ArchiveError.
inline std::int32_t ReadListCount(ArchiveReader& in, std::uint64_t elementBytes, std::string_view what) {
  const std::int32_t n = in.ReadInt32();
  in.RequireElements(n < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(n),
                     elementBytes, what);
  return n;
}

}  // namespace qv
