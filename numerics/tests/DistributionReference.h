#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv::test {

// One of the tables that tests/reference/distributions_reference.R writes under
// testdata/reference/distributions/.
inline std::vector<std::vector<double>> LoadDistributionReference(const std::string& name) {
  auto rows = ReadReferenceTable(TestDataPath("reference/distributions/" + name));
  EXPECT_FALSE(rows.empty()) << name;
  return rows;
}

// A probability is held to 1e-12 relative in the body of the distribution and to 1e-10
// relative in the tails (below 1e-3, down to 1e-300).
inline Tolerance ProbabilityTolerance(double expected) {
  return expected >= 1e-3 ? tol::kProbability : tol::kTailProbability;
}

}  // namespace qv::test
