#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "data/formats/FileStream.h"

namespace qv {

// A file of fixed-length records after a header, read by record number: record n
// (from 0) begins at byte headerLength + n * recordLength. The data-set extraction reads
// the records of a dataset file through it without loading the file. Offsets are 64-bit,
// so records beyond 2 GB are reached. Failures are reported by return value only.
class FixedRecordFile : public FileStream {
 public:
  // Not open; both lengths -1.
  FixedRecordFile() = default;
  // Stores the lengths and opens the file (IsOpen tells whether that worked).
  FixedRecordFile(const std::filesystem::path& path, const char* mode, std::int64_t headerLength,
                  std::int64_t recordLength);
  ~FixedRecordFile() override = default;

  void SetHeaderLength(std::int64_t length) { headerLength_ = length; }
  void SetRecordLength(std::int64_t length) { recordLength_ = length; }
  std::int64_t GetHeaderLength() const { return headerLength_; }
  std::int64_t GetRecordLength() const { return recordLength_; }

  // Reads min(recordLength, bufferLength) bytes of record n into the buffer: 0 when
  // they were read, 1 when the file ended first, -1 on any other failure (file not
  // open, lengths not set, a negative record number, an offset beyond 64 bits). The
  // fourth argument is not used.
  int ReadRecord(std::int64_t n, void* buffer, std::int64_t bufferLength,
                 std::size_t max) override;

 private:
  std::int64_t headerLength_ = -1;
  std::int64_t recordLength_ = -1;
};

}  // namespace qv
