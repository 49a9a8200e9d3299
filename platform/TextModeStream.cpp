#include "platform/TextModeStream.h"

namespace qv {

CrLfStreamBuf::int_type CrLfStreamBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  if (c == '\n' && traits_type::eq_int_type(target_->sputc('\r'), traits_type::eof())) {
    return traits_type::eof();
  }
  return target_->sputc(c);
}

std::streamsize CrLfStreamBuf::xsputn(const char* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    // Hand over everything up to the next line break in one piece.
    std::streamsize run = 0;
    while (done + run < n && s[done + run] != '\n') ++run;
    if (run > 0) {
      const std::streamsize put = target_->sputn(s + done, run);
      done += put;
      if (put < run) return done;
    }
    if (done < n) {
      if (target_->sputn("\r\n", 2) != 2) return done;
      ++done;
    }
  }
  return done;
}

int CrLfStreamBuf::sync() { return target_->pubsync(); }

CrLfOStream::CrLfOStream(std::ostream& target)
    : std::ostream(nullptr), buffer_(target.rdbuf()) {
  rdbuf(&buffer_);
}

}  // namespace qv
