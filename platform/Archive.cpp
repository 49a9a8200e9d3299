/*
 * Writes and reads little-endian binary data through a window of bytes. The writer gathers values
 * in buffer_ and passes them on in blocks, to a stream or a vector, when the window would overflow
 * or Flush() is called. The reader takes values from data_ between pos_ and end_; over a stream,
 * Need() and Fill() refill that window, while over memory the window is the whole input. Both
 * sides keep a running count of the bytes that left the window, so Position() and the offsets in
 * errors refer to the archive and not to the buffer.
 */
#include "platform/Archive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace qv {
namespace {

constexpr std::size_t kWindow = 64 * 1024;
constexpr std::uint16_t kCountEscape = 0xFFFF;
constexpr std::uint8_t kStringEscape = 0xFF;
// Lengths from this value up cannot use the 16-bit form, because 0xFFFE and 0xFFFF are read there
// as marks.
constexpr std::uint16_t kWideStringMark = 0xFFFE;
constexpr std::uint16_t kLongStringMark = 0xFFFF;

std::string OffsetText(std::uint64_t offset) { return " at byte " + std::to_string(offset); }

}  // namespace

ArchiveError::ArchiveError(std::string_view message, std::uint64_t offset)
    : Exception(std::string(message) + OffsetText(offset)), offset_(offset) {}

// ---------------------------------------------------------------- writer

ArchiveWriter::ArchiveWriter(std::ostream& out) : out_(&out) { buffer_.reserve(kWindow); }

ArchiveWriter::ArchiveWriter(std::vector<std::uint8_t>& bytes) : bytes_(&bytes) {
  buffer_.reserve(kWindow);
}

ArchiveWriter::~ArchiveWriter() {
  try {
    Flush();
  } catch (const ArchiveError&) {
    // A destructor cannot report; callers that care call Flush() themselves.
  }
}

// Makes room for n more bytes, with n at most kWindow, so the buffer never outgrows the capacity
// reserved at construction. With 65530 bytes held, 6 more still fit, but 8 more flush first.
void ArchiveWriter::Reserve(std::size_t n) {
  if (buffer_.size() + n > kWindow) Flush();
}

void ArchiveWriter::Flush() {
  if (buffer_.empty()) return;
  if (bytes_ != nullptr) {
    bytes_->insert(bytes_->end(), buffer_.begin(), buffer_.end());
  } else {
    out_->write(reinterpret_cast<const char*>(buffer_.data()),
                static_cast<std::streamsize>(buffer_.size()));
    // flushed_ has not advanced yet, so the error names the offset of the first byte of the failed
    // block.
    if (!*out_) throw ArchiveError("Unable to write the archive", flushed_);
  }
  flushed_ += buffer_.size();
  buffer_.clear();
}

void ArchiveWriter::WriteUInt8(std::uint8_t v) {
  Reserve(1);
  buffer_.push_back(v);
}

void ArchiveWriter::WriteUInt16(std::uint16_t v) {
  Reserve(2);
  buffer_.push_back(static_cast<std::uint8_t>(v));
  buffer_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ArchiveWriter::WriteUInt32(std::uint32_t v) {
  Reserve(4);
  for (int shift = 0; shift < 32; shift += 8) buffer_.push_back(static_cast<std::uint8_t>(v >> shift));
}

void ArchiveWriter::WriteUInt64(std::uint64_t v) {
  Reserve(8);
  for (int shift = 0; shift < 64; shift += 8) buffer_.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The bit pattern is stored, not a converted number, so infinities and negative zero survive the
// round trip.
void ArchiveWriter::WriteFloat32(float v) { WriteUInt32(std::bit_cast<std::uint32_t>(v)); }

void ArchiveWriter::WriteFloat64(double v) { WriteUInt64(std::bit_cast<std::uint64_t>(v)); }

void ArchiveWriter::WriteCount(std::uint32_t n) {
  // 0xFFFF itself must take the long form, since the reader treats it as the escape: 65534 is
  // written in 2 bytes, 65535 in 6.
  if (n < kCountEscape) {
    WriteUInt16(static_cast<std::uint16_t>(n));
  } else {
    WriteUInt16(kCountEscape);
    WriteUInt32(n);
  }
}

void ArchiveWriter::WriteString(std::string_view s) {
  const std::size_t length = s.size();
  // A length of 254 takes one byte, and 300 becomes FF 2C 01.
  if (length < kStringEscape) {
    WriteUInt8(static_cast<std::uint8_t>(length));
  } else if (length < kWideStringMark) {
    WriteUInt8(kStringEscape);
    WriteUInt16(static_cast<std::uint16_t>(length));
  } else {
    if (length > std::numeric_limits<std::uint32_t>::max()) {
      throw ArchiveError("String too long for the archive", Position());
    }
    WriteUInt8(kStringEscape);
    WriteUInt16(kLongStringMark);
    WriteUInt32(static_cast<std::uint32_t>(length));
  }
  WriteBytes(s.data(), s.size());
}

void ArchiveWriter::WriteBytes(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (n >= kWindow) {
    // Bytes buffered earlier must go out before this block, which bypasses the buffer, or the
    // archive would be out of order.
    Flush();
    if (bytes_ != nullptr) {
      bytes_->insert(bytes_->end(), p, p + n);
    } else {
      out_->write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
      if (!*out_) throw ArchiveError("Unable to write the archive", flushed_);
    }
    flushed_ += n;
    return;
  }
  Reserve(n);
  buffer_.insert(buffer_.end(), p, p + n);
}

// ---------------------------------------------------------------- reader

ArchiveReader::ArchiveReader(std::span<const std::uint8_t> bytes)
    : data_(bytes.data()), end_(bytes.size()), total_(bytes.size()) {}

ArchiveReader::ArchiveReader(std::string_view bytes)
    : ArchiveReader(std::span<const std::uint8_t>(
          reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) {}

ArchiveReader::ArchiveReader(std::istream& in) : in_(&in), buffer_(kWindow) {
  data_ = buffer_.data();
  // The total counts from the stream's current position, so an archive may start in the middle of
  // a stream. The position is restored after the end has been measured.
  const auto here = in.tellg();
  if (here != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
    const auto last = in.tellg();
    in.seekg(here);
    if (last != std::istream::pos_type(-1) && last >= here) {
      total_ = static_cast<std::uint64_t>(last - here);
    }
  }
  // A failed seek leaves an error state that would stop the read loops at once; clearing it lets a
  // stream that cannot seek still be read, with total_ unknown.
  in.clear();
}

std::optional<std::uint64_t> ArchiveReader::Remaining() const {
  if (!total_) return std::nullopt;
  return *total_ - Position();
}

void ArchiveReader::Truncated(std::uint64_t needed) const {
  throw ArchiveError("Unexpected end of archive (" + std::to_string(needed) +
                         " more bytes needed)",
                     Position());
}

bool ArchiveReader::Fill(std::size_t n) {
  if (in_ == nullptr) return end_ - pos_ >= n;
  // Move what is left to the front, then read until n bytes are there or the stream ends.
  const std::size_t left = end_ - pos_;
  if (pos_ > 0) {
    // The ranges may overlap, hence memmove. With pos_ 65533 and end_ 65536, 3 bytes move to the
    // front and consumed_ grows by 65533, so Position() stays the same.
    std::memmove(buffer_.data(), buffer_.data() + pos_, left);
    consumed_ += pos_;
    pos_ = 0;
    end_ = left;
  }
  if (buffer_.size() < n) buffer_.resize(n);
  data_ = buffer_.data();
  while (end_ < n && *in_) {
    // Asks for all the free room in the window, not just n bytes, so the stream is usually
    // positioned ahead of Position().
    in_->read(reinterpret_cast<char*>(buffer_.data() + end_),
              static_cast<std::streamsize>(buffer_.size() - end_));
    end_ += static_cast<std::size_t>(in_->gcount());
  }
  return end_ >= n;
}

void ArchiveReader::Need(std::size_t n) {
  if (end_ - pos_ >= n) return;
  // Fill() may have moved the window and added some bytes, so the shortage is worked out afresh
  // from pos_ and end_.
  if (!Fill(n)) Truncated(n - (end_ - pos_));
}

bool ArchiveReader::AtEnd() {
  if (end_ > pos_) return false;
  // An empty window does not mean the end of a stream; only a failed attempt to get one more byte
  // does.
  return !Fill(1);
}

std::uint8_t ArchiveReader::ReadUInt8() {
  Need(1);
  return data_[pos_++];
}

std::uint16_t ArchiveReader::ReadUInt16() {
  Need(2);
  const std::uint8_t* p = data_ + pos_;
  pos_ += 2;
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ArchiveReader::ReadUInt32() {
  Need(4);
  const std::uint8_t* p = data_ + pos_;
  pos_ += 4;
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t ArchiveReader::ReadUInt64() {
  // Two separate statements fix the order of the reads: the low half comes first in the archive.
  const std::uint64_t low = ReadUInt32();
  const std::uint64_t high = ReadUInt32();
  return low | (high << 32);
}

float ArchiveReader::ReadFloat32() { return std::bit_cast<float>(ReadUInt32()); }

double ArchiveReader::ReadFloat64() { return std::bit_cast<double>(ReadUInt64()); }

std::uint32_t ArchiveReader::ReadCount() {
  const std::uint16_t n = ReadUInt16();
  return n == kCountEscape ? ReadUInt32() : n;
}

// Decodes a length whose first byte has already been read. The largest 64-bit value stands for the
// wide mark and cannot clash with a real length, which has at most 32 bits.
std::uint64_t ArchiveReader::ReadLength(std::uint8_t first) {
  if (first < kStringEscape) return first;
  const std::uint16_t n = ReadUInt16();
  if (n < kWideStringMark) return n;
  if (n == kLongStringMark) return ReadUInt32();
  return std::numeric_limits<std::uint64_t>::max();  // the 2-byte-character mark
}

std::string ArchiveReader::ReadString() {
  std::uint64_t length = ReadLength(ReadUInt8());
  if (length != std::numeric_limits<std::uint64_t>::max()) {
    // Checked before the string is allocated, so a corrupt length raises an error instead of a
    // huge allocation.
    RequireElements(length, 1, "characters of a string");
    std::string s(static_cast<std::size_t>(length), '\0');
    ReadBytes(s.data(), s.size());
    return s;
  }
  // After the wide mark the real length follows in the same encoding; a second mark here is
  // malformed.
  length = ReadLength(ReadUInt8());
  if (length == std::numeric_limits<std::uint64_t>::max()) {
    throw ArchiveError("Malformed string length", Position());
  }
  RequireElements(length, 2, "characters of a string");
  std::string s;
  s.reserve(static_cast<std::size_t>(length));
  for (std::uint64_t i = 0; i < length; ++i) {
    const std::uint16_t c = ReadUInt16();
    s += c < 256 ? static_cast<char>(c) : '?';
  }
  return s;
}

void ArchiveReader::ReadBytes(void* data, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(data);
  const std::size_t available = end_ - pos_;
  if (n <= available) {
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return;
  }
  // Memory has no further source, so this throws before anything is copied or the position moves.
  if (in_ == nullptr) Truncated(n - available);
  // Large reads go straight from the stream into the destination.
  std::memcpy(out, data_ + pos_, available);
  // The rest of the window has now been handed out, so all of it counts as consumed and the window
  // becomes empty. The loop below adds the bytes that bypass it.
  consumed_ += end_;
  pos_ = end_ = 0;
  std::size_t got = available;
  while (got < n && *in_) {
    in_->read(reinterpret_cast<char*>(out + got), static_cast<std::streamsize>(n - got));
    const auto read = static_cast<std::size_t>(in_->gcount());
    got += read;
    consumed_ += read;
  }
  if (got < n) Truncated(n - got);
}

void ArchiveReader::RequireElements(std::uint64_t count, std::uint64_t elementSize,
                                    std::string_view what) {
  // Without a known size a stream is still protected by a generous cap, so a garbage
  // count cannot ask for an absurd allocation.
  constexpr std::uint64_t kUnknownSizeCap = std::uint64_t{1} << 36;
  const std::uint64_t limit = total_ ? *total_ - Position() : kUnknownSizeCap;
  // Dividing the limit avoids overflow in count * elementSize. With 10 bytes left and 4-byte
  // elements, 10 / 4 gives 2, so a count of 3 is refused.
  if (elementSize != 0 && count > limit / elementSize) {
    throw ArchiveError("Archive announces " + std::to_string(count) + " " + std::string(what) +
                           " but holds only " + std::to_string(limit) + " more bytes",
                       Position());
  }
}

}  // namespace qv
