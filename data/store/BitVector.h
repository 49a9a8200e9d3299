#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv {

// One mark per record of a dataset: which records take part in a run. Every pass of
// every procedure tests it once per record, so Test and Set are a compare, a shift and
// a mask, and nothing is allocated after SetSize.
//
// Bit i lives in byte i / 8 under the mask 0x80 >> (i % 8): the most significant bit of
// a byte comes first. Bits past the size in the last byte stay 0.
class BitVector {
 public:
  BitVector() = default;
  BitVector(const BitVector& other);
  BitVector& operator=(const BitVector& other);
  virtual ~BitVector() = default;

  // Makes room for n bits, all clear, in place of what was there. Returns n, or 0 when
  // the room cannot be allocated (the vector is then empty).
  std::size_t SetSize(std::size_t n);
  // Frees the bits; the size becomes 0.
  void Clear();

  // Bit i; false for every i not below the size (a negative int passed here converts
  // to a huge index and is out of range too).
  bool Test(std::size_t i) const noexcept {
    return i < size_ && (bits_[i >> 3] & (0x80u >> (i & 7))) != 0;
  }
  // Sets bit i to value and returns value; an index not below the size changes nothing
  // and gives false.
  bool Set(std::size_t i, bool value) noexcept {
    if (i >= size_) return false;
    const auto mask = static_cast<std::uint8_t>(0x80u >> (i & 7));
    if (value) {
      bits_[i >> 3] |= mask;
    } else {
      bits_[i >> 3] &= static_cast<std::uint8_t>(~mask);
    }
    return value;
  }

  std::size_t GetSize() const noexcept { return size_; }
  // Makes this vector a copy of other (same size, same bits).
  void Assign(const BitVector& other);
  // The number of set bits.
  std::size_t Count() const noexcept;

  // The packed bytes, ceil(size / 8) of them (null when the size is 0).
  const std::uint8_t* Bytes() const noexcept { return bits_.get(); }

 private:
  static std::size_t ByteCount(std::size_t bits) noexcept { return bits / 8 + (bits % 8 != 0); }

  std::size_t size_ = 0;
  std::unique_ptr<std::uint8_t[]> bits_;
};

}  // namespace qv
