#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace qv {

// Root of every exception the system throws. The run worker catches this one type,
// turns its message into the failed run's status text and lets the program go on;
// nothing in the engine ends the process.
//
// Exceptions are thrown by value and caught by const reference.
class Exception : public std::exception {
 public:
  explicit Exception(std::string_view message) : message_(message) {}

  // The full message text.
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // Copies the message into a caller's buffer of `size` bytes: every byte of the
  // buffer is cleared first, then at most size - 1 characters are copied, so the
  // text is always terminated. Returns true. The help context is left untouched.
  virtual bool GetErrorMessage(char* buffer, std::size_t size,
                               unsigned* helpContext = nullptr) const;

 protected:
  // Subclasses with a limited message length cut the text before it is stored.
  static std::string_view Truncate(std::string_view text, std::size_t maxLength) noexcept {
    return text.substr(0, maxLength);
  }

 private:
  std::string message_;
};

}  // namespace qv
