#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/formats/FileStream.h"

namespace qv {

// Why a transport file was refused, as SasTransportReader::GetLastError gives it. "%d"
// is filled with a member's or a variable's number, counted from 1.
namespace transport_messages {
inline constexpr std::string_view kNotTransportFile =
    "The file is not a SAS transport file, or its headers are damaged.";
inline constexpr std::string_view kVersion8 =
    "The file is a SAS transport file of version 8, which is not supported. Only version 5 "
    "transport files can be read.";
inline constexpr std::string_view kBadName =
    "Member %d, variable %d: the name is blank or holds characters that cannot be printed. "
    "The file was not read.";
inline constexpr std::string_view kCutObservation =
    "Member %d ends inside an observation or before the end of its last 80-byte record: "
    "the file is damaged or incomplete.";
}  // namespace transport_messages

// The value of a SAS numeric field: an IBM hexadecimal float, big-endian. The first
// byte holds the sign (bit 7) and a power of 16 in excess-64 form; the other seven
// bytes are a fraction, byte k worth byte / 256^k. A first byte of ".", "_" or a letter
// A to Z with seven zero bytes after it is a SAS missing value and gives DBL_MAX.
double IbmTextToDouble(const void* bytes);
// The same for a field of length bytes (a numeric variable may be stored in fewer than
// eight): the missing bytes count as zeros. A length above 8 uses the first 8.
double IbmTextToDouble(const void* bytes, std::size_t length);
// The conversion without the missing-value test.
void IbmFloatToDouble(const void* bytes, double& out);

// One variable description (NAMESTR record) of a transport file.
struct SasNamestr {
  static constexpr std::int16_t kNumeric = 1;
  static constexpr std::int16_t kCharacter = 2;

  std::int16_t type = 0;        // 1 numeric, 2 character
  std::int16_t length = 0;      // bytes of the value in an observation
  std::string name;             // the 8 name characters, blank padding included
  std::string label;            // the 40 label characters, blank padding included
  std::uint32_t position = 0;   // byte offset of the value in an observation
};

// A SAS transport (XPORT) file: a library of one or more members, of which the first is
// read. Variables are described by NAMESTR records of 140 bytes (136 in files written
// on VAX/VMS, which the member header says); observations follow back to back, each
// value at the sum of the lengths before it, the last 80-byte record padded with blanks.
//
// Everything read from the file is checked against the file's size before anything is
// allocated, so a truncated or damaged file is refused instead of read in part: the
// observations must fill whole 80-byte records, with nothing but blank padding (less
// than a record) after the last one, and every variable name must be printable and not
// blank. A refused file leaves its reason in GetLastError.
class SasTransportReader : public FileStream {
 public:
  SasTransportReader() = default;
  // Opens the file and reads its headers; when they are bad the file is closed again,
  // so IsOpen() tells whether the file can be read.
  SasTransportReader(const std::filesystem::path& path, const char* mode);

  // Observation `position` into `buffer` as doubles (see ReadObservation; length is the
  // buffer's size in bytes).
  int ReadRecord(std::int64_t position, void* buffer, std::int64_t length, std::size_t max) override;
  // Positions the file at the first observation; returns its offset, or 0 when that fails.
  std::uint64_t Rewind() override;
  // A positive length reads the next observation after Rewind (length is the
  // observation length): 1 when one was read, 0 after the last observation. The blank
  // fill of the last 80-byte record and a following member are not observations.
  int ReadNext(void* buffer, std::int64_t length, std::size_t max) override;

  // Observation `index`: each numeric value, converted by IbmTextToDouble, goes to out
  // (size bytes) in variable order. Returns 0; 1 when there is no such observation; -1
  // when it cannot be read; 2 when out cannot take the next value.
  int ReadObservation(std::uint64_t index, double* out, std::size_t size);

  // The first NAMESTR record (resets the cursor), then the next one, null after the last.
  const SasNamestr* GetFirstNamestr();
  const SasNamestr* GetNextNamestr();
  const std::vector<SasNamestr>& GetNamestrs() const noexcept { return namestrs_; }

  std::size_t GetVariableCount() const noexcept { return namestrs_.size(); }
  std::uint32_t GetObservationLength() const noexcept { return observationLength_; }
  std::uint64_t GetFirstObservationOffset() const noexcept { return firstObservation_; }
  std::uint64_t GetObservationCount() const noexcept { return observationCount_; }
  // 140, or 136 for the short NAMESTR form.
  std::uint32_t GetNamestrLength() const noexcept { return namestrLength_; }

  // Why the last file opened was refused (one of transport_messages), or "".
  const std::string& GetLastError() const noexcept { return lastError_; }

 protected:
  int OnOpened() override;

 private:
  int ReadHeaders();
  // Sets the reason and returns -1.
  int Refuse(std::string message);
  bool FindDataEnd(std::uint64_t fileSize, std::uint64_t& dataEnd);
  bool IsBlank(std::uint64_t offset, std::size_t length);
  void Reset();

  std::vector<SasNamestr> namestrs_;
  std::vector<std::uint8_t> observation_;
  std::uint64_t firstObservation_ = 0;
  std::uint64_t observationCount_ = 0;
  std::uint64_t nextObservation_ = 0;
  std::size_t cursor_ = 0;
  std::uint32_t observationLength_ = 0;
  std::uint32_t namestrLength_ = 140;
  std::string lastError_;
  // The four header blocks as read: 240 bytes at 0, 80 at 240, 240 at 320, 80 at 560.
  std::uint8_t libraryHeader_[240] = {};
  std::uint8_t memberHeader_[80] = {};
  std::uint8_t descriptorHeader_[240] = {};
  std::uint8_t namestrHeader_[80] = {};
};

}  // namespace qv
