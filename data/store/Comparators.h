#pragma once

namespace qv {

// Comparators in the form std::qsort and std::bsearch take: negative, zero or positive
// as the first pointed-to value is below, equal to or above the second.

// Two ints: -1, 0 or 1.
int CompareInt(const void* a, const void* b);

// Two doubles: -1, 0 or 1, in a total order so that sorting and bisection stay
// consistent on any data: numbers in ascending order (-0.0 and 0.0 equal), then NaN,
// every NaN equal to every other.
int CompareDouble(const void* a, const void* b);

// The same order on values.
int CompareDoubleValues(double a, double b) noexcept;

}  // namespace qv
