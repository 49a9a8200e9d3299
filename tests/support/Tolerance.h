#pragma once

#include <gtest/gtest.h>

namespace qv::test {

// A tolerance for comparing a computed number with a reference value: relative, with
// an absolute floor that only matters near zero. NaN matches only NaN, and an infinity
// only the same infinity.
struct Tolerance {
  double relative;
  double absolute;
};

// Named tolerances, one per kind of quantity; tests pick one of these rather than
// scattering literals.
namespace tol {
inline constexpr Tolerance kExact{0.0, 0.0};
inline constexpr Tolerance kLinearAlgebra{1e-12, 1e-12};  // solves and products of small well-conditioned matrices
inline constexpr Tolerance kDecomposition{1e-9, 1e-12};   // inverses, factors, eigenvalues of moderately conditioned matrices against another package
inline constexpr Tolerance kEstimate{1e-8, 1e-10};
inline constexpr Tolerance kStandardError{1e-7, 1e-10};
inline constexpr Tolerance kProbability{1e-12, 0.0};      // p values: relative only, never absolute
inline constexpr Tolerance kDerivative{1e-6, 1e-8};       // against central differences
inline constexpr Tolerance kTailProbability{1e-10, 0.0};  // p values below 1e-3, down to 1e-300
inline constexpr Tolerance kSpecialFunction{1e-13, 0.0};  // log-gamma, digamma and the like
inline constexpr Tolerance kQuantile{1e-12, 0.0};         // quantiles of distributions
inline constexpr Tolerance kDerivedProbability{1e-6, 0.0};  // p values of statistics formed from estimates and SEs
inline constexpr Tolerance kSinglePrecisionEstimate{1e-7, 1e-9};  // estimates of models evaluated at a float argument (item response models)
}  // namespace tol

// True when `actual` agrees with `expected` within the tolerance.
bool Near(double actual, double expected, Tolerance t);

// For EXPECT_PRED_FORMAT3(AssertNear, actual, expected, tolerance): a failure message
// naming both values and the relative error.
::testing::AssertionResult AssertNear(const char* actualExpr, const char* expectedExpr,
                                      const char* tolExpr, double actual, double expected,
                                      Tolerance t);

}  // namespace qv::test

#define QV_EXPECT_NEAR(actual, expected, tolerance) \
  EXPECT_PRED_FORMAT3(::qv::test::AssertNear, actual, expected, tolerance)
#define QV_ASSERT_NEAR(actual, expected, tolerance) \
  ASSERT_PRED_FORMAT3(::qv::test::AssertNear, actual, expected, tolerance)
