#include "data/formats/SasTransportReader.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "platform/MessageText.h"

namespace qv {
namespace {

constexpr std::size_t kRecord = 80;  // every header and the data are cut into 80-byte records
constexpr std::uint64_t kNamestrOffset = 640;

// The first 48 characters of each header record of a version 5 library.
constexpr std::string_view kLibraryTag = "HEADER RECORD*******LIBRARY HEADER RECORD!!!!!!!";
constexpr std::string_view kMemberTag = "HEADER RECORD*******MEMBER  HEADER RECORD!!!!!!!";
constexpr std::string_view kDescriptorTag = "HEADER RECORD*******DSCRPTR HEADER RECORD!!!!!!!";
constexpr std::string_view kNamestrTag = "HEADER RECORD*******NAMESTR HEADER RECORD!!!!!!!";
constexpr std::string_view kObservationTag = "HEADER RECORD*******OBS     HEADER RECORD!!!!!!!";
// The library header of version 8 files, whose layout this reader does not know.
constexpr std::string_view kVersion8Tag = "HEADER RECORD*******LIBV8   HEADER RECORD!!!!!!!";

namespace msg = transport_messages;

// A name field of 8 characters, blank-padded: refused when it is all blanks or holds a
// byte outside printable ASCII (a zero byte, a control character, a byte above 126).
bool IsUsableName(const std::uint8_t* p) {
  bool anyVisible = false;
  for (std::size_t k = 0; k < 8; ++k) {
    if (p[k] < 0x20 || p[k] > 0x7E) return false;
    anyVisible = anyVisible || p[k] != ' ';
  }
  return anyVisible;
}

bool HasTag(const std::uint8_t* record, std::string_view tag) {
  return std::memcmp(record, tag.data(), tag.size()) == 0;
}

std::int16_t BigEndian16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>((p[0] << 8) | p[1]));
}

// A field of decimal digits (blanks before them allowed); false for anything else.
bool ParseDigits(const std::uint8_t* p, std::size_t n, std::uint64_t& value) {
  std::size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  if (i == n) return false;
  value = 0;
  for (; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(p[i] - '0');
  }
  return true;
}

double IbmValue(const std::uint8_t* b) {
  std::uint64_t fraction = 0;
  for (int k = 1; k < 8; ++k) fraction = (fraction << 8) | b[k];
  if (fraction == 0) return 0.0;
  const int exponent = (b[0] & 0x7F) - 64;
  // fraction / 2^56 × 16^exponent; the 56-bit integer is rounded to a double once, and
  // the scaling is exact for every exponent the format can hold.
  const double magnitude = std::ldexp(static_cast<double>(fraction), 4 * exponent - 56);
  return (b[0] & 0x80) != 0 ? -magnitude : magnitude;
}

}  // namespace

double IbmTextToDouble(const void* bytes) {
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  const std::uint8_t first = b[0];
  if (first == '.' || first == '_' || (first >= 'A' && first <= 'Z')) {
    bool restZero = true;
    for (int k = 1; k < 8; ++k) restZero = restZero && b[k] == 0;
    if (restZero) return DBL_MAX;
  }
  return IbmValue(b);
}

double IbmTextToDouble(const void* bytes, std::size_t length) {
  std::uint8_t padded[8] = {};
  std::memcpy(padded, bytes, std::min<std::size_t>(length, 8));
  return IbmTextToDouble(padded);
}

void IbmFloatToDouble(const void* bytes, double& out) { out = IbmValue(static_cast<const std::uint8_t*>(bytes)); }

SasTransportReader::SasTransportReader(const std::filesystem::path& path, const char* mode) {
  // Opened here rather than by the base constructor, so that the headers are read.
  Open(path, mode);
}

void SasTransportReader::Reset() {
  namestrs_.clear();
  observation_.clear();
  firstObservation_ = 0;
  observationCount_ = 0;
  nextObservation_ = 0;
  cursor_ = 0;
  observationLength_ = 0;
  namestrLength_ = 140;
}

int SasTransportReader::OnOpened() {
  Reset();
  lastError_.clear();
  if (ReadHeaders() == 0) return 0;
  Reset();
  return -1;
}

int SasTransportReader::Refuse(std::string message) {
  lastError_ = std::move(message);
  return -1;
}

int SasTransportReader::ReadHeaders() {
  const std::int64_t size = FileSize();
  // A version 8 library is named by its first record alone.
  std::uint8_t first[kRecord];
  if (size >= static_cast<std::int64_t>(kRecord) && ReadAt(0, first, kRecord) && HasTag(first, kVersion8Tag)) {
    return Refuse(std::string(msg::kVersion8));
  }
  if (size < static_cast<std::int64_t>(kNamestrOffset)) return Refuse(std::string(msg::kNotTransportFile));
  const auto fileSize = static_cast<std::uint64_t>(size);

  if (!ReadAt(0, libraryHeader_, sizeof libraryHeader_) || !ReadAt(240, memberHeader_, sizeof memberHeader_) ||
      !ReadAt(320, descriptorHeader_, sizeof descriptorHeader_) ||
      !ReadAt(560, namestrHeader_, sizeof namestrHeader_)) {
    return Refuse(std::string(msg::kNotTransportFile));
  }
  if (!HasTag(libraryHeader_, kLibraryTag) || !HasTag(memberHeader_, kMemberTag) ||
      !HasTag(descriptorHeader_, kDescriptorTag) || !HasTag(namestrHeader_, kNamestrTag)) {
    return Refuse(std::string(msg::kNotTransportFile));
  }
  // The member header names the size of a NAMESTR record in its characters 74 to 77.
  std::uint64_t namestrLength = 0;
  if (!ParseDigits(memberHeader_ + 74, 4, namestrLength) || (namestrLength != 140 && namestrLength != 136)) {
    return Refuse(std::string(msg::kNotTransportFile));
  }
  namestrLength_ = static_cast<std::uint32_t>(namestrLength);

  std::uint64_t count = 0;
  if (!ParseDigits(namestrHeader_ + 48, 10, count) || count == 0 ||
      count > static_cast<std::uint64_t>(std::numeric_limits<std::int16_t>::max())) {
    return Refuse(std::string(msg::kNotTransportFile));
  }
  const std::uint64_t namestrBytes = count * namestrLength_;
  const std::uint64_t namestrRecords = (namestrBytes + kRecord - 1) / kRecord;
  // Eight header records, the padded NAMESTR records and the observation header.
  firstObservation_ = (namestrRecords + 9) * kRecord;
  if (firstObservation_ > fileSize) return Refuse(std::string(msg::kNotTransportFile));

  std::uint8_t observationHeader[kRecord];
  if (!ReadAt(firstObservation_ - kRecord, observationHeader, kRecord) ||
      !HasTag(observationHeader, kObservationTag)) {
    return Refuse(std::string(msg::kNotTransportFile));
  }

  std::vector<std::uint8_t> raw(static_cast<std::size_t>(namestrBytes));
  if (!ReadAt(kNamestrOffset, raw.data(), raw.size())) return Refuse(std::string(msg::kNotTransportFile));
  namestrs_.resize(static_cast<std::size_t>(count));
  std::uint64_t position = 0;
  for (std::size_t i = 0; i < namestrs_.size(); ++i) {
    const std::uint8_t* record = raw.data() + i * namestrLength_;
    SasNamestr& n = namestrs_[i];
    n.type = BigEndian16(record);
    n.length = BigEndian16(record + 4);
    n.name.assign(reinterpret_cast<const char*>(record + 8), 8);
    n.label.assign(reinterpret_cast<const char*>(record + 16), 40);
    n.position = static_cast<std::uint32_t>(position);
    if (n.type != SasNamestr::kNumeric && n.type != SasNamestr::kCharacter) {
      return Refuse(std::string(msg::kNotTransportFile));
    }
    if (n.length <= 0 || (n.type == SasNamestr::kNumeric && n.length > 8)) {
      return Refuse(std::string(msg::kNotTransportFile));
    }
    // Only the first member is read, so the member is always the first.
    if (!IsUsableName(record + 8)) return Refuse(FillNumbers(msg::kBadName, {1, static_cast<std::int64_t>(i + 1)}));
    position += static_cast<std::uint64_t>(n.length);
  }
  // At most 32767 variables of at most 32767 bytes: the sum fits in 31 bits.
  observationLength_ = static_cast<std::uint32_t>(position);
  observation_.assign(observationLength_, 0);

  std::uint64_t dataEnd = 0;
  if (!FindDataEnd(fileSize, dataEnd)) return Refuse(std::string(msg::kNotTransportFile));
  // The observations lie back to back and their last 80-byte record is filled with
  // blanks: the data fill whole records, and after the last whole observation there is
  // nothing but that fill. Anything else is an observation cut short.
  const std::uint64_t dataBytes = dataEnd - firstObservation_;
  std::uint64_t observations = dataBytes / observationLength_;
  const std::uint64_t rest = dataBytes - observations * observationLength_;
  if (dataBytes % kRecord != 0 || rest >= kRecord ||
      !IsBlank(firstObservation_ + observations * observationLength_, static_cast<std::size_t>(rest))) {
    return Refuse(FillNumbers(msg::kCutObservation, {1}));
  }
  // The blank fill of the last 80-byte record is no observation, however many
  // observations' worth of it there are; it lies within the last 79 bytes.
  while (observations > 0) {
    const std::uint64_t start = firstObservation_ + (observations - 1) * observationLength_;
    if (start + (kRecord - 1) < dataEnd || !IsBlank(start, observationLength_)) break;
    --observations;
  }
  observationCount_ = observations;
  nextObservation_ = 0;
  return 0;
}

// The observations end where the file ends or where the next member's header record
// begins (on an 80-byte boundary), whichever comes first.
bool SasTransportReader::FindDataEnd(std::uint64_t fileSize, std::uint64_t& dataEnd) {
  constexpr std::size_t kChunk = kRecord * 8192;
  std::vector<std::uint8_t> chunk;
  for (std::uint64_t start = firstObservation_; start < fileSize; start += kChunk) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, fileSize - start));
    chunk.resize(n);
    if (!ReadAt(start, chunk.data(), n)) return false;
    for (std::size_t r = 0; r + kMemberTag.size() <= n; r += kRecord) {
      if (HasTag(chunk.data() + r, kMemberTag)) {
        dataEnd = start + r;
        return true;
      }
    }
  }
  dataEnd = fileSize;
  return true;
}

bool SasTransportReader::IsBlank(std::uint64_t offset, std::size_t length) {
  if (!ReadAt(offset, observation_.data(), length)) return false;
  return std::all_of(observation_.begin(), observation_.begin() + static_cast<std::ptrdiff_t>(length),
                     [](std::uint8_t c) { return c == ' '; });
}

int SasTransportReader::ReadRecord(std::int64_t position, void* buffer, std::int64_t length, std::size_t) {
  if (position < 0 || length < 0) return -1;
  return ReadObservation(static_cast<std::uint64_t>(position), static_cast<double*>(buffer),
                         static_cast<std::size_t>(length));
}

std::uint64_t SasTransportReader::Rewind() {
  nextObservation_ = 0;
  if (!IsOpen() || ::fseeko(File(), static_cast<off_t>(firstObservation_), SEEK_SET) != 0) return 0;
  return firstObservation_;
}

int SasTransportReader::ReadNext(void* buffer, std::int64_t length, std::size_t max) {
  if (length <= 0) return FileStream::ReadNext(buffer, length, max);
  if (!IsOpen() || nextObservation_ >= observationCount_) return 0;
  const std::uint64_t offset = firstObservation_ + nextObservation_ * observationLength_;
  // Read where the observation lies, whatever was read in between.
  if (!ReadAt(offset, buffer, static_cast<std::size_t>(length))) return 0;
  ++nextObservation_;
  return 1;
}

int SasTransportReader::ReadObservation(std::uint64_t index, double* out, std::size_t size) {
  if (!IsOpen() || index >= observationCount_) return 1;
  if (!ReadAt(firstObservation_ + index * observationLength_, observation_.data(), observationLength_)) {
    return -1;
  }
  std::size_t written = 0;
  for (const SasNamestr& n : namestrs_) {
    if (n.type != SasNamestr::kNumeric) continue;
    if ((written + 1) * sizeof(double) > size) return 2;
    const double value = IbmTextToDouble(observation_.data() + n.position, static_cast<std::size_t>(n.length));
    std::memcpy(reinterpret_cast<std::uint8_t*>(out) + written * sizeof(double), &value, sizeof value);
    ++written;
  }
  return 0;
}

const SasNamestr* SasTransportReader::GetFirstNamestr() {
  cursor_ = 0;
  return namestrs_.empty() ? nullptr : &namestrs_[0];
}

const SasNamestr* SasTransportReader::GetNextNamestr() {
  if (cursor_ + 1 >= namestrs_.size()) {
    cursor_ = namestrs_.size();
    return nullptr;
  }
  return &namestrs_[++cursor_];
}

}  // namespace qv
