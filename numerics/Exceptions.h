#pragma once

#include <string_view>

#include "platform/Exception.h"

namespace qv {

// Failure of the matrix library. The code tells the failure class.
class CExceptionMatrix : public Exception {
 public:
  enum Code : int {
    kSingular = 0,             // second pivot test of Gauss-Jordan
    kNotSquare = 1,            // operation needs a square matrix
    kNotPositiveDefinite = 2,  // no pivot found, or not positive definite
    kNoMemory = 4,             // no memory, singular in the first pivot test, no convergence
  };

  CExceptionMatrix(std::string_view message, int code) : Exception(message), code_(code) {}
  int GetCode() const noexcept { return code_; }

 private:
  int code_;
};

// Misuse of a distribution object or a failed numerical step. The message holds at
// most 255 characters.
class QvException : public Exception {
 public:
  static constexpr std::size_t kMaxLength = 255;
  explicit QvException(std::string_view message) : Exception(Truncate(message, kMaxLength)) {}

  // Copies at most min(size - 1, 255) characters, terminated.
  bool GetErrorMessage(char* buffer, std::size_t size,
                       unsigned* helpContext = nullptr) const override;
};

// Allocation failure of a keyed set. The message holds at most 198 characters.
// It belongs to the same family as the others, so a run that hits it fails with its
// text like any other failed run.
class ZOKAException : public Exception {
 public:
  static constexpr std::size_t kMaxLength = 198;
  explicit ZOKAException(std::string_view message) : Exception(Truncate(message, kMaxLength)) {}
  const char* GetMessage() const noexcept { return what(); }
};

// Raised by FatalError. It carries the fatal text unchanged, so the run that met it
// fails with that text while the program, and the user's work, go on.
class FatalErrorException : public Exception {
 public:
  using Exception::Exception;
};

// A condition the caller cannot recover from (shape mismatches of the matrix library,
// broken invariants in procedures). Throws FatalErrorException with the message.
[[noreturn]] void FatalError(std::string_view message);

}  // namespace qv
