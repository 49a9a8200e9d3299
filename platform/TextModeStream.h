#pragma once

#include <ostream>
#include <streambuf>

namespace qv {

// The system's text files end their lines with CR LF whatever the platform. Writers emit
// '\n'; writing through a CrLfOStream turns each '\n' into CR LF on the way to the target
// stream, as a text-mode file does on the system's original platform.
class CrLfStreamBuf : public std::streambuf {
 public:
  explicit CrLfStreamBuf(std::streambuf* target) : target_(target) {}

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  std::streambuf* target_;
};

class CrLfOStream : public std::ostream {
 public:
  // Writes through to `target`, which must outlive this stream.
  explicit CrLfOStream(std::ostream& target);

 private:
  CrLfStreamBuf buffer_;
};

}  // namespace qv
