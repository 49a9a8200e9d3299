/*
 * Keeps the used values packed at the front of a fixed array and refills each slot given up with
 * -1. The defaulted comparison covers the whole array, so a stale value behind the count would
 * make two equal lists differ.
 */
#include "data/store/IndexList.h"

#include <algorithm>

namespace qv {

IndexList::IndexList() { slots_.fill(-1); }

int IndexList::Add(std::int32_t value) {
  if (count_ >= kCapacity) return -1;
  slots_[static_cast<std::size_t>(count_)] = value;
  return count_++;
}

int IndexList::Set(int position, std::int32_t value) {
  if (position >= 0 && position < count_) slots_[static_cast<std::size_t>(position)] = value;
  return position;
}

int IndexList::Remove(std::int32_t value) {
  const auto begin = slots_.begin();
  const auto end = begin + count_;
  const auto it = std::find(begin, end, value);
  if (it == end) return -1;
  const int position = static_cast<int>(it - begin);
  // Removing 7 from 4, 7, 9 copies 9 down, giving 4, 9, 9; the last slot then becomes -1.
  std::copy(it + 1, end, it);
  --count_;
  slots_[static_cast<std::size_t>(count_)] = -1;
  return position;
}

int IndexList::Clear() {
  const int old = count_;
  std::fill_n(slots_.begin(), count_, -1);
  count_ = 0;
  return old;
}

int IndexList::Truncate(int n) {
  if (n < 0) n = 0;
  if (n < count_) {
    std::fill(slots_.begin() + n, slots_.begin() + count_, -1);
    count_ = n;
  }
  return count_;
}

}  // namespace qv
