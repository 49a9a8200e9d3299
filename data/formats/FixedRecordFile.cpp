/*
 * Turns a record number into a byte offset and reads that record, or its beginning, through
 * FileStream::ReadAt.
 */
#include "data/formats/FixedRecordFile.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace qv {

FixedRecordFile::FixedRecordFile(const std::filesystem::path& path, const char* mode,
                                 std::int64_t headerLength, std::int64_t recordLength)
    : headerLength_(headerLength), recordLength_(recordLength) {
  Open(path, mode);
}

int FixedRecordFile::ReadRecord(std::int64_t n, void* buffer, std::int64_t bufferLength,
                                std::size_t) {
  if (!IsOpen() || buffer == nullptr) return -1;
  if (n < 0 || headerLength_ < 0 || recordLength_ <= 0 || bufferLength <= 0) return -1;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Divides so that the check itself cannot overflow; past it, headerLength_ + n * recordLength_
  // fits in 64 bits.
  if (n > (kMax - headerLength_) / recordLength_) return -1;
  const std::int64_t offset = headerLength_ + n * recordLength_;
  const std::int64_t length = std::min(recordLength_, bufferLength);
  // Clears an end-of-file flag left by an earlier read, so that feof below tells only about this
  // one.
  std::clearerr(File());
  if (ReadAt(static_cast<std::uint64_t>(offset), buffer, static_cast<std::size_t>(length)) == 1) {
    return 0;
  }
  return std::feof(File()) ? 1 : -1;
}

}  // namespace qv
