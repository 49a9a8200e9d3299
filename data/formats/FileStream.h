#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

namespace qv {

// A thin record reader over a C library file: text lines, blocks at the current place,
// and blocks at a byte offset. The fixed-column text import reads its records through
// it, and the readers of binary record files derive from it. Positions are 64-bit byte
// offsets from the start of the file.
class FileStream {
 public:
  FileStream() = default;
  // Opens the file (see Open); IsOpen tells whether that worked.
  FileStream(const std::filesystem::path& path, const char* mode);
  virtual ~FileStream();

  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // The record read. A negative length reads one text line as ReadNext does and returns
  // 0 when a line was read, 1 at the end; any other length is ReadAt(position, buffer,
  // length). Derived readers read their own kind of record here.
  virtual int ReadRecord(std::int64_t position, void* buffer, std::int64_t length, std::size_t max);
  // Opens the file with a C library mode ("rb", "r", ...): 0, or -1 when it cannot be
  // opened. A file already open is closed first.
  virtual int Open(const std::filesystem::path& path, const char* mode);
  // Closes the file when one is open.
  virtual void Close();
  // Reads length bytes at offset as one block: 1 when all of them were read, 0 when
  // positioning or reading failed.
  virtual int ReadAt(std::uint64_t offset, void* buffer, std::size_t length);
  // Reads at the current place. Length 0 reads nothing and returns 0. A negative length
  // reads one text line into a buffer of max bytes: at most max - 1 characters, the line
  // feed kept, then a terminating zero; the rest of a longer line is skipped, so every
  // call reads exactly one line. A line is taken by its real length, so a zero byte in
  // it is a character like any other (GetLastReadLength counts it). A positive length
  // reads one block of that many bytes. Returns 1 when a line or a whole block was
  // read, else 0.
  virtual int ReadNext(void* buffer, std::int64_t length, std::size_t max);
  // Goes back to the start of the file; returns the position of the first record (0).
  virtual std::uint64_t Rewind();
  virtual bool IsOpen() const;

  // Reads from bytes in memory instead of a file (tests and fuzzing); the bytes must
  // outlive the stream. Returns what Open returns.
  int OpenMemory(std::span<const std::uint8_t> bytes);

  // Bytes that the last successful line or block read placed in the buffer (a line's
  // length counts its line feed, not the terminating zero).
  std::size_t GetLastReadLength() const noexcept { return lastLength_; }
  // When the last ReadNext of a block found the file ending inside it: the bytes it
  // did get (more than none, fewer than asked for). 0 otherwise.
  std::size_t GetShortBlockLength() const noexcept { return shortBlock_; }

 protected:
  // Called after the file was opened; a non-zero result closes it again and makes the
  // open fail. Readers check their headers here.
  virtual int OnOpened() { return 0; }
  // The file, positioned where the reads so far have left it (bytes read ahead for
  // lines are given back first).
  std::FILE* File() noexcept {
    GiveBackReadAhead();
    return file_;
  }
  // The size of the open file in bytes, or -1 when it cannot be told.
  std::int64_t FileSize();

 private:
  int Adopt(std::FILE* file);
  // Lines are cut from a buffer of their own rather than by fgets, whose result cannot
  // tell a zero byte in a line from the line's end. Reading any other way first gives
  // the bytes read ahead back to the file, so that every way of reading sees one place.
  int ReadLine(char* text, std::size_t max);
  bool FillReadAhead();
  void GiveBackReadAhead();
  void DropReadAhead() { aheadStart_ = aheadEnd_ = 0; }

  static constexpr std::size_t kReadAheadBytes = std::size_t{1} << 16;

  std::FILE* file_ = nullptr;
  std::size_t lastLength_ = 0;
  std::size_t shortBlock_ = 0;
  std::unique_ptr<char[]> ahead_;
  std::size_t aheadStart_ = 0;  // the first byte not yet given out
  std::size_t aheadEnd_ = 0;
};

}  // namespace qv
