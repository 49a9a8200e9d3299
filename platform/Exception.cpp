#include "platform/Exception.h"

#include <algorithm>
#include <cstring>

namespace qv {

bool Exception::GetErrorMessage(char* buffer, std::size_t size, unsigned* /*helpContext*/) const {
  if (buffer == nullptr || size == 0) return true;
  std::memset(buffer, 0, size);
  const std::size_t n = std::min(size - 1, message_.size());
  std::memcpy(buffer, message_.data(), n);
  return true;
}

}  // namespace qv
