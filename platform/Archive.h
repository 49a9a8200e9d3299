#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

namespace qv {

// A read or write of an archive failed: the stream ended early, a count or length does
// not fit what the stream can still hold, or the file could not be written. The message
// names the byte offset where it happened.
class ArchiveError : public Exception {
 public:
  ArchiveError(std::string_view message, std::uint64_t offset);
  std::uint64_t GetOffset() const noexcept { return offset_; }

 private:
  std::uint64_t offset_;
};

// Little-endian binary archive, the form in which the system's files are written.
//
//   integers      int8/uint8, int16/uint16, int32/uint32, int64 little-endian two's complement
//   floats        IEEE 754 float32 and float64, little-endian
//   count         below 0xFFFF: uint16; otherwise uint16 0xFFFF then uint32
//   string        length L then L 8-bit characters, no terminator:
//                   L < 255: uint8 L;  255 <= L < 65534: uint8 0xFF, uint16 L;
//                   otherwise uint8 0xFF, uint16 0xFFFF, uint32 L.
//                 On reading, uint8 0xFF, uint16 0xFFFE marks a string of 2-byte
//                 characters whose length follows in the same three forms; it is never
//                 written.
class ArchiveWriter {
 public:
  // Writes into a stream; the stream must outlive the writer.
  explicit ArchiveWriter(std::ostream& out);
  // Appends to a byte vector.
  explicit ArchiveWriter(std::vector<std::uint8_t>& bytes);
  ~ArchiveWriter();  // flushes what is buffered; call Flush() to see errors

  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  void WriteInt8(std::int8_t v) { WriteUInt8(static_cast<std::uint8_t>(v)); }
  void WriteUInt8(std::uint8_t v);
  void WriteInt16(std::int16_t v) { WriteUInt16(static_cast<std::uint16_t>(v)); }
  void WriteUInt16(std::uint16_t v);
  void WriteInt32(std::int32_t v) { WriteUInt32(static_cast<std::uint32_t>(v)); }
  void WriteUInt32(std::uint32_t v);
  void WriteInt64(std::int64_t v) { WriteUInt64(static_cast<std::uint64_t>(v)); }
  void WriteUInt64(std::uint64_t v);
  void WriteFloat32(float v);
  void WriteFloat64(double v);
  void WriteCount(std::uint32_t n);
  void WriteString(std::string_view s);
  // Raw bytes, written as they are (text stamps, whole records already in file order).
  void WriteBytes(const void* data, std::size_t n);

  // Bytes written so far.
  std::uint64_t Position() const noexcept { return flushed_ + buffer_.size(); }

  // Hands the buffered bytes to the stream; throws ArchiveError when the stream fails.
  void Flush();

 private:
  void Reserve(std::size_t n);

  std::ostream* out_ = nullptr;
  std::vector<std::uint8_t>* bytes_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t flushed_ = 0;
};

class ArchiveReader {
 public:
  // Reads from memory; the bytes must outlive the reader.
  explicit ArchiveReader(std::span<const std::uint8_t> bytes);
  explicit ArchiveReader(std::string_view bytes);
  explicit ArchiveReader(const std::vector<std::uint8_t>& bytes)
      : ArchiveReader(std::span<const std::uint8_t>(bytes)) {}
  // Reads from a stream. When the stream can seek, the bytes it still holds are known and
  // counts are checked against them before anything is allocated.
  explicit ArchiveReader(std::istream& in);

  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  std::int8_t ReadInt8() { return static_cast<std::int8_t>(ReadUInt8()); }
  std::uint8_t ReadUInt8();
  std::int16_t ReadInt16() { return static_cast<std::int16_t>(ReadUInt16()); }
  std::uint16_t ReadUInt16();
  std::int32_t ReadInt32() { return static_cast<std::int32_t>(ReadUInt32()); }
  std::uint32_t ReadUInt32();
  std::int64_t ReadInt64() { return static_cast<std::int64_t>(ReadUInt64()); }
  std::uint64_t ReadUInt64();
  float ReadFloat32();
  double ReadFloat64();
  std::uint32_t ReadCount();
  // A string in any of its forms. Characters of the 2-byte form above 255 become '?',
  // since the system's texts are 8-bit.
  std::string ReadString();
  void ReadBytes(void* data, std::size_t n);

  // Checks that `count` elements of `elementSize` bytes can still be read, before the
  // caller allocates room for them. Throws ArchiveError naming `what` when they cannot.
  void RequireElements(std::uint64_t count, std::uint64_t elementSize, std::string_view what);

  // Bytes read so far.
  std::uint64_t Position() const noexcept { return consumed_ + pos_; }
  // Bytes still to be read, when known.
  std::optional<std::uint64_t> Remaining() const;
  // True when nothing is left to read.
  bool AtEnd();

 private:
  // Makes at least n bytes available in the window, or throws.
  void Need(std::size_t n);
  bool Fill(std::size_t n);
  [[noreturn]] void Truncated(std::uint64_t needed) const;
  std::uint64_t ReadLength(std::uint8_t first);

  std::istream* in_ = nullptr;
  std::vector<std::uint8_t> buffer_;   // owned window for stream reading
  const std::uint8_t* data_ = nullptr; // the current window
  std::size_t pos_ = 0;                // read position in the window
  std::size_t end_ = 0;                // bytes in the window
  std::uint64_t consumed_ = 0;         // bytes before the window
  std::optional<std::uint64_t> total_; // total bytes, when known
};

}  // namespace qv
