#include "platform/MessageText.h"

namespace qv {

std::string FillNumbers(std::string_view pattern, std::initializer_list<std::int64_t> numbers) {
  std::string out;
  auto next = numbers.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd' && next != numbers.end()) {
      out += std::to_string(*next++);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace qv
