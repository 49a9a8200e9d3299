#pragma once

// Small helpers shared by the matrix tests: building matrices from literals and from
// reference tables, comparing them, and checking what an operation throws.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "numerics/Exceptions.h"
#include "numerics/Matrix.h"
#include "tests/support/Tolerance.h"

namespace qv::test {

// A rows x cols matrix with the given elements in row-major order.
inline Matrix MakeMatrix(int rows, int cols, std::initializer_list<double> values) {
  Matrix m(rows, cols);
  EXPECT_EQ(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), values.size());
  std::size_t k = 0;
  for (double v : values) m.Data()[k++] = v;
  return m;
}

// `count` lines of a reference table, from line `first`, as a matrix.
inline Matrix MatrixFromTable(const std::vector<std::vector<double>>& table, std::size_t first,
                              std::size_t count) {
  if (first + count > table.size() || count == 0) {
    ADD_FAILURE() << "reference table has " << table.size() << " lines, wanted " << first
                  << ".." << first + count - 1;
    return Matrix();
  }
  const int cols = static_cast<int>(table[first].size());
  Matrix m(static_cast<int>(count), cols);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& line = table[first + i];
    EXPECT_EQ(line.size(), static_cast<std::size_t>(cols)) << "line " << first + i;
    for (int j = 0; j < cols && j < static_cast<int>(line.size()); ++j) {
      m.At(static_cast<int>(i), j) = line[static_cast<std::size_t>(j)];
    }
  }
  return m;
}

// Shapes equal and every element within the tolerance.
inline ::testing::AssertionResult MatricesNear(const Matrix& actual, const Matrix& expected,
                                               Tolerance t) {
  if (actual.GetRowCount() != expected.GetRowCount() ||
      actual.GetColumnCount() != expected.GetColumnCount()) {
    return ::testing::AssertionFailure()
           << "shape " << actual.GetRowCount() << " x " << actual.GetColumnCount()
           << ", expected " << expected.GetRowCount() << " x " << expected.GetColumnCount();
  }
  int failures = 0;
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  for (int i = 0; i < actual.GetRowCount(); ++i) {
    for (int j = 0; j < actual.GetColumnCount(); ++j) {
      if (Near(actual.At(i, j), expected.At(i, j), t)) continue;
      if (failures++ == 0) result = ::testing::AssertionFailure();
      if (failures <= 5) {
        result << "\n(" << i << ", " << j << "): " << actual.At(i, j) << " != "
               << expected.At(i, j) << " (difference "
               << actual.At(i, j) - expected.At(i, j) << ")";
      }
    }
  }
  if (failures > 5) result << "\n... " << failures << " elements differ";
  return result;
}

// Largest |a(i, j) - b(i, j)| over two matrices of the same shape.
inline double MaxAbsDifference(const Matrix& a, const Matrix& b) {
  EXPECT_EQ(a.GetRowCount(), b.GetRowCount());
  EXPECT_EQ(a.GetColumnCount(), b.GetColumnCount());
  double largest = 0.0;
  for (int i = 0; i < a.GetRowCount() && i < b.GetRowCount(); ++i) {
    for (int j = 0; j < a.GetColumnCount() && j < b.GetColumnCount(); ++j) {
      const double d = std::fabs(a.At(i, j) - b.At(i, j));
      if (!(d <= largest)) largest = d;  // NaN sticks
    }
  }
  return largest;
}

// The n x n identity.
inline Matrix Identity(int n) {
  Matrix m(n, n);
  m.SetDiagonal(1.0);
  return m;
}

// Success when `action` throws FatalErrorException with exactly `text`.
template <class Action>
::testing::AssertionResult ThrowsFatal(Action&& action, std::string_view text) {
  try {
    action();
  } catch (const FatalErrorException& e) {
    if (e.Message() == text) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "FatalError \"" << e.Message() << "\", expected \""
                                         << text << "\"";
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "another exception: " << e.what();
  }
  return ::testing::AssertionFailure() << "nothing thrown, expected FatalError \"" << text << "\"";
}

// Success when `action` throws CExceptionMatrix with exactly `text` and `code`.
template <class Action>
::testing::AssertionResult ThrowsMatrixError(Action&& action, std::string_view text, int code) {
  try {
    action();
  } catch (const CExceptionMatrix& e) {
    if (e.Message() == text && e.GetCode() == code) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "CExceptionMatrix \"" << e.Message() << "\" code "
                                         << e.GetCode() << ", expected \"" << text << "\" code "
                                         << code;
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "another exception: " << e.what();
  }
  return ::testing::AssertionFailure() << "nothing thrown, expected \"" << text << "\"";
}

}  // namespace qv::test
