#pragma once

namespace qv::test {

// The central difference (f(x + h) - f(x - h)) / 2h, against which analytic derivatives
// are checked; its error is of order h^2 f'''.
template <typename F>
double CentralDifference(F&& f, double x, double h) {
  return (f(x + h) - f(x - h)) / (2.0 * h);
}

}  // namespace qv::test
