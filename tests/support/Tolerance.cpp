#include "tests/support/Tolerance.h"

#include <cmath>
#include <sstream>

namespace qv::test {

bool Near(double actual, double expected, Tolerance t) {
  if (std::isnan(expected) || std::isnan(actual)) return std::isnan(expected) && std::isnan(actual);
  if (std::isinf(expected) || std::isinf(actual)) return actual == expected;
  const double diff = std::fabs(actual - expected);
  return diff <= t.absolute || diff <= t.relative * std::fabs(expected);
}

::testing::AssertionResult AssertNear(const char* actualExpr, const char* expectedExpr,
                                      const char* /*tolExpr*/, double actual, double expected,
                                      Tolerance t) {
  if (Near(actual, expected, t)) return ::testing::AssertionSuccess();
  std::ostringstream s;
  s.precision(17);
  s << actualExpr << " = " << actual << " is not near " << expectedExpr << " = " << expected
    << " (relative error " << (expected != 0 ? std::fabs(actual - expected) / std::fabs(expected)
                                             : std::fabs(actual))
    << ", tolerance relative " << t.relative << ", absolute " << t.absolute << ")";
  return ::testing::AssertionFailure() << s.str();
}

}  // namespace qv::test
