/*
 * Orders ints and doubles, copying them out of untyped pointers with memcpy so that alignment does
 * not matter.
 */
#include "data/store/Comparators.h"

#include <cmath>
#include <cstring>

namespace qv {

int CompareInt(const void* a, const void* b) {
  int x;
  int y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  // Subtracting x - y instead could overflow, as with INT_MIN and 1.
  return (x > y) - (x < y);
}

int CompareDoubleValues(double a, double b) noexcept {
  const bool aNaN = std::isnan(a);
  const bool bNaN = std::isnan(b);
  // NaN against 2.0 gives 1 - 0 = 1.
  if (aNaN || bNaN) return static_cast<int>(aNaN) - static_cast<int>(bNaN);
  return (a > b) - (a < b);
}

int CompareDouble(const void* a, const void* b) {
  double x;
  double y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return CompareDoubleValues(x, y);
}

}  // namespace qv
