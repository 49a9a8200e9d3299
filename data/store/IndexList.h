#pragma once

#include <array>
#include <cstdint>

namespace qv {

// A list of at most 1000 variable indices in a fixed array, used by model
// specifications, quadrature records and procedures. Slots at or beyond the count hold
// -1.
class IndexList {
 public:
  static constexpr int kCapacity = 1000;

  // Count 0, every slot -1.
  IndexList();
  virtual ~IndexList() = default;

  // Appends the value and returns its position; -1 (nothing changes) when full.
  int Add(std::int32_t value);
  // Stores the value when position < count; returns position in every case.
  int Set(int position, std::int32_t value);
  // Removes the first entry equal to value, closing the gap; returns the position it
  // had, or -1 when there is none.
  int Remove(std::int32_t value);
  // Sets the used slots to -1 and the count to 0; returns the old count.
  int Clear();
  // Lowers the count to n (0 .. count), dropping the last entries; a larger n changes
  // nothing. Returns the count.
  int Truncate(int n);

  int GetCount() const { return count_; }
  // Entry i, for 0 <= i < kCapacity (-1 at or beyond the count).
  std::int32_t operator[](int i) const { return slots_[static_cast<std::size_t>(i)]; }
  std::int32_t GetAt(int i) const { return slots_[static_cast<std::size_t>(i)]; }
  const std::int32_t* Data() const { return slots_.data(); }

  bool operator==(const IndexList& other) const = default;

 private:
  std::int32_t count_ = 0;
  std::array<std::int32_t, kCapacity> slots_;
};

}  // namespace qv
