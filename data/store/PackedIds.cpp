/*
 * Folds two bounded ids into one 32-bit key, throwing for a pair outside the ranges.
 */
#include "data/store/PackedIds.h"

#include <string>

namespace qv {

std::uint32_t PackId(std::int64_t major, std::int64_t minor) {
  if (!IsPackableId(major, minor)) {
    throw PackedIdError("Test id " + std::to_string(major) + " and subtest id " +
                        std::to_string(minor) +
                        " cannot be combined: test ids run from 0 to 131071, subtest ids from 0 to 32767");
  }
  // The largest pair gives 4294967295, so the sum never wraps; 2 and 5 give 65541.
  return static_cast<std::uint32_t>(major) * 32768u + static_cast<std::uint32_t>(minor);
}

}  // namespace qv
