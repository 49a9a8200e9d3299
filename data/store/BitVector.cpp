/*
 * Allocates, copies and counts packed bits. Assign and both copy operations go through SetSize,
 * which discards the old bits first, so a failed allocation leaves an empty vector.
 */
#include "data/store/BitVector.h"

#include <bit>
#include <cstring>
#include <new>

namespace qv {

BitVector::BitVector(const BitVector& other) : BitVector() { Assign(other); }

BitVector& BitVector::operator=(const BitVector& other) {
  if (this != &other) Assign(other);
  return *this;
}

std::size_t BitVector::SetSize(std::size_t n) {
  Clear();
  if (n == 0) return 0;
  // The trailing parentheses zero the bytes, including the unused bits of the last one.
  std::unique_ptr<std::uint8_t[]> bits(new (std::nothrow) std::uint8_t[ByteCount(n)]());
  if (!bits) return 0;
  bits_ = std::move(bits);
  size_ = n;
  return n;
}

void BitVector::Clear() {
  bits_.reset();
  size_ = 0;
}

void BitVector::Assign(const BitVector& other) {
  if (this == &other) return;
  // Both keep the bits past the size clear, so the bytes can be copied whole.
  if (SetSize(other.size_) == other.size_ && size_ != 0) {
    std::memcpy(bits_.get(), other.bits_.get(), ByteCount(size_));
  }
}

std::size_t BitVector::Count() const noexcept {
  std::size_t count = 0;
  const std::size_t bytes = ByteCount(size_);
  // Whole bytes can be counted because padding is zero: 10 bits take 2 bytes, whose last 6 bits
  // add nothing.
  for (std::size_t i = 0; i < bytes; ++i) count += static_cast<std::size_t>(std::popcount(bits_[i]));
  return count;
}

}  // namespace qv
