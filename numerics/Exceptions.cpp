#include "numerics/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace qv {

bool QvException::GetErrorMessage(char* buffer, std::size_t size, unsigned* /*helpContext*/) const {
  if (buffer == nullptr || size == 0) return true;
  const std::size_t n = std::min({size - 1, kMaxLength, Message().size()});
  std::memcpy(buffer, Message().data(), n);
  buffer[n] = '\0';
  return true;
}

void FatalError(std::string_view message) { throw FatalErrorException(message); }

}  // namespace qv
