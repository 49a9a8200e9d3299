#pragma once

#include <string_view>

// Every text the matrix library throws, in one place. The first group is what callers
// and users have always seen and is kept byte for byte; the second group names the
// checks this library adds where out-of-range arguments once went unnoticed.
namespace qv::matrix_messages {

// Shape mismatches reported through FatalError.
inline constexpr std::string_view kProductMismatch = "PRODUCT ... Row/Col Sizes Mismatch";
inline constexpr std::string_view kAppendRowsMismatch = "APPEND ROWS... Col Size Mismatch";
inline constexpr std::string_view kAppendColumnsMismatch = "APPEND COLS... Row Size Mismatch";
inline constexpr std::string_view kExtractTooFewRows = "Unable to Extract... Too few Rows in Matrix";

// CExceptionMatrix texts.
inline constexpr std::string_view kNoMemory = "Unable to allocate a matrix. No memory.";
inline constexpr std::string_view kGaussJordanSingular1 =
    "GaussJ-Singular Matrix-1: The data will not support estimation of this model";
inline constexpr std::string_view kGaussJordanNegative1 =
    "GaussJ-Negative Matrix-1: The data will not support estimation of this model";
inline constexpr std::string_view kGaussJordanSingular2 =
    "GaussJ-Singular Matrix-2: The data will not support estimation of this model";
inline constexpr std::string_view kCholeskyNotSquare = "Cholesky Decomposition Requires a Square Matrix";
inline constexpr std::string_view kCholeskyNotPositiveDefinite =
    "Cholesky Function encountered non positive definite matrix";
inline constexpr std::string_view kInverseNotSquare = "We cannot invert a non-square matrix";
inline constexpr std::string_view kTred2NotSquare = "tred2 Requires a Square Matrix";
inline constexpr std::string_view kTqliNoConvergence = "tqli Cannot factor matrix";
inline constexpr std::string_view kCorrelationNotSquare =
    "Matrix not square. Cannot be a covariance matrix.";

// Added checks (FatalError unless said otherwise).
inline constexpr std::string_view kAddMismatch = "ADD ... Element Count Mismatch";
inline constexpr std::string_view kSubtractMismatch = "SUBTRACT ... Element Count Mismatch";
inline constexpr std::string_view kDivideMismatch = "DIVIDE ... Element Count Mismatch";
inline constexpr std::string_view kExtractTooFewColumns =
    "Unable to Extract... Too few Columns in Matrix";
inline constexpr std::string_view kExtractBadBounds = "Unable to Extract... Bad Row/Col Bounds";
inline constexpr std::string_view kSubmatrixDoesNotFit = "SET SUBMATRIX... Does not fit in Matrix";
inline constexpr std::string_view kTriangularDiagonalTooShort =
    "TRIANGULAR INVERSE... Diagonal Size Mismatch";
inline constexpr std::string_view kResizeNegative = "RESIZE... Negative Row/Col Count";
inline constexpr std::string_view kResizeBorrowed = "RESIZE... Cannot grow borrowed storage";
// CExceptionMatrix, code 2: a variance that is zero, negative, infinite or not a number.
inline constexpr std::string_view kCorrelationBadVariance =
    "Variance not positive. Cannot be a covariance matrix.";

}  // namespace qv::matrix_messages
