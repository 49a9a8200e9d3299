/*
 * Reads text lines, blocks at the current place and blocks at an offset from one C stream. Line
 * reads fetch chunks of up to 64 KiB into a private buffer, so the stream can stand ahead of the
 * place the caller has reached. Sequential block reads and the size query first seek back over the
 * unread bytes; offset reads and rewinds just drop them, since they set the position themselves.
 * Both ways of opening end in Adopt, which resets this state.
 */
#include "data/formats/FileStream.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>

namespace qv {

// During construction the virtual calls stop at this class, so a derived OnOpened does not run
// from here; a derived class that needs it opens the file in its own constructor.
FileStream::FileStream(const std::filesystem::path& path, const char* mode) { Open(path, mode); }

FileStream::~FileStream() {
  if (file_ != nullptr) std::fclose(file_);
}

int FileStream::ReadRecord(std::int64_t position, void* buffer, std::int64_t length, std::size_t max) {
  // The result is turned round for lines: 1 also comes back when no file is open or max is below
  // 2.
  if (length < 0) return ReadNext(buffer, -1, max) == 1 ? 0 : 1;
  if (position < 0) return 0;
  return ReadAt(static_cast<std::uint64_t>(position), buffer, static_cast<std::size_t>(length));
}

int FileStream::Open(const std::filesystem::path& path, const char* mode) {
  Close();
  return Adopt(std::fopen(path.c_str(), mode));
}

int FileStream::OpenMemory(std::span<const std::uint8_t> bytes) {
  Close();
  // The stream is opened for reading only, so the bytes are never written.
  return Adopt(::fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb"));
}

int FileStream::Adopt(std::FILE* file) {
  file_ = file;
  lastLength_ = 0;
  shortBlock_ = 0;
  DropReadAhead();
  if (file_ == nullptr) return -1;
  // The hook runs with file_ set, so it can read; the stream stays where it leaves it.
  if (OnOpened() != 0) {
    Close();
    return -1;
  }
  return 0;
}

void FileStream::Close() {
  DropReadAhead();
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

bool FileStream::IsOpen() const { return file_ != nullptr; }

int FileStream::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  // A larger offset would turn negative in the cast to off_t.
  if (file_ == nullptr || offset > static_cast<std::uint64_t>(INT64_MAX)) return 0;
  DropReadAhead();  // the read goes to a place of its own
  if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  if (std::fread(buffer, 1, length, file_) != length) return 0;
  lastLength_ = length;
  return 1;
}

int FileStream::ReadNext(void* buffer, std::int64_t length, std::size_t max) {
  shortBlock_ = 0;
  if (file_ == nullptr || length == 0) return 0;
  if (length > 0) {
    GiveBackReadAhead();
    const auto n = static_cast<std::size_t>(length);
    const std::size_t got = std::fread(buffer, 1, n, file_);
    if (got != n) {
      shortBlock_ = got;
      return 0;
    }
    lastLength_ = n;
    return 1;
  }
  if (max < 2) return 0;
  return ReadLine(static_cast<char*>(buffer), max);
}

int FileStream::ReadLine(char* text, std::size_t max) {
  const std::size_t limit = max - 1;
  std::size_t n = 0;
  bool ended = false;  // by its line feed
  while (n < limit && (aheadStart_ < aheadEnd_ || FillReadAhead())) {
    const char* from = ahead_.get() + aheadStart_;
    const std::size_t available = std::min(aheadEnd_ - aheadStart_, limit - n);
    const void* feed = std::memchr(from, '\n', available);
    const std::size_t taken = feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - from) + 1
                                              : available;
    std::memcpy(text + n, from, taken);
    n += taken;
    aheadStart_ += taken;
    if (feed != nullptr) {
      ended = true;
      break;
    }
  }
  if (n == 0) return 0;
  text[n] = '\0';
  // With max 4, limit is 3: "ab" and its line feed fit, but "abc" fills the buffer and its line
  // feed is skipped here, or the next call would return it as an empty line.
  if (!ended && n == limit) {
    // The line did not fit: skip what is left of it, so that the next read starts at
    // the next line.
    while (aheadStart_ < aheadEnd_ || FillReadAhead()) {
      const char* from = ahead_.get() + aheadStart_;
      const void* feed = std::memchr(from, '\n', aheadEnd_ - aheadStart_);
      if (feed != nullptr) {
        aheadStart_ += static_cast<std::size_t>(static_cast<const char*>(feed) - from) + 1;
        break;
      }
      aheadStart_ = aheadEnd_;
    }
  }
  lastLength_ = n;
  return 1;
}

bool FileStream::FillReadAhead() {
  if (!ahead_) ahead_ = std::make_unique_for_overwrite<char[]>(kReadAheadBytes);
  aheadStart_ = 0;
  aheadEnd_ = std::fread(ahead_.get(), 1, kReadAheadBytes, file_);
  return aheadEnd_ > 0;
}

void FileStream::GiveBackReadAhead() {
  // If 100 bytes were fetched and lines used 30, this seeks back 70, so the stream stands at the
  // caller's place.
  if (file_ != nullptr && aheadStart_ < aheadEnd_) {
    ::fseeko(file_, -static_cast<off_t>(aheadEnd_ - aheadStart_), SEEK_CUR);
  }
  DropReadAhead();
}

std::uint64_t FileStream::Rewind() {
  shortBlock_ = 0;
  DropReadAhead();
  if (file_ != nullptr) std::rewind(file_);
  return 0;
}

std::int64_t FileStream::FileSize() {
  if (file_ == nullptr) return -1;
  GiveBackReadAhead();
  const off_t here = ::ftello(file_);
  if (::fseeko(file_, 0, SEEK_END) != 0) return -1;
  const off_t size = ::ftello(file_);
  if (here >= 0) ::fseeko(file_, here, SEEK_SET);
  return size;
}

}  // namespace qv
