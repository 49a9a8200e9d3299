#include "graphics/frame/ChartText.h"

#include <algorithm>

namespace qv::chart_text {

namespace {
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }
}  // namespace

int CharacterCount(std::string_view text) {
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A continuation byte belongs to the character before it, unless it starts the text.
    if (i == 0 || !IsContinuation(text[i])) ++n;
  }
  return n;
}

std::string Cut(std::string_view text, int most) {
  if (most <= 0) return std::string();
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 0 || !IsContinuation(text[i])) {
      if (n == most) return std::string(text.substr(0, i));
      ++n;
    }
  }
  return std::string(text);
}

int WrappedLines(int n, int w) {
  w = std::max(w, 1);
  return n <= w ? 1 : n / w + 1;
}

int LineCount(std::string_view text, int width) {
  const int breaks = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  return std::max(breaks, WrappedLines(CharacterCount(text), width));
}

}  // namespace qv::chart_text
