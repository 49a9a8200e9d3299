#include "data/formats/FileStream.h"

#include <sys/types.h>

#include <cstring>

namespace qv {

FileStream::FileStream(const std::filesystem::path& path, const char* mode) { Open(path, mode); }

FileStream::~FileStream() {
  if (file_ != nullptr) std::fclose(file_);
}

int FileStream::ReadRecord(std::int64_t position, void* buffer, std::int64_t length, std::size_t max) {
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
  if (file_ == nullptr) return -1;
  if (OnOpened() != 0) {
    Close();
    return -1;
  }
  return 0;
}

void FileStream::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

bool FileStream::IsOpen() const { return file_ != nullptr; }

int FileStream::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  if (file_ == nullptr || offset > static_cast<std::uint64_t>(INT64_MAX)) return 0;
  if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  if (std::fread(buffer, 1, length, file_) != length) return 0;
  lastLength_ = length;
  return 1;
}

int FileStream::ReadNext(void* buffer, std::int64_t length, std::size_t max) {
  if (file_ == nullptr || length == 0) return 0;
  if (length > 0) {
    const auto n = static_cast<std::size_t>(length);
    if (std::fread(buffer, 1, n, file_) != n) return 0;
    lastLength_ = n;
    return 1;
  }
  if (max < 2) return 0;
  auto* text = static_cast<char*>(buffer);
  const int capacity = max > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(max);
  if (std::fgets(text, capacity, file_) == nullptr) return 0;
  const std::size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] != '\n') {
    // The line did not fit (or the file ends without a line feed): skip what is left of
    // it, so that the next read starts at the next line.
    int c;
    while ((c = std::getc(file_)) != EOF && c != '\n') {
    }
  }
  lastLength_ = n;
  return 1;
}

std::uint64_t FileStream::Rewind() {
  if (file_ != nullptr) std::rewind(file_);
  return 0;
}

std::int64_t FileStream::FileSize() {
  if (file_ == nullptr) return -1;
  const off_t here = ::ftello(file_);
  if (::fseeko(file_, 0, SEEK_END) != 0) return -1;
  const off_t size = ::ftello(file_);
  if (here >= 0) ::fseeko(file_, here, SEEK_SET);
  return size;
}

}  // namespace qv
