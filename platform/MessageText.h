#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qv {

// A message with its "%d" conversions filled, in order, by the numbers; a "%d" with no
// number left and every other character stay as written. The numbers are written in
// decimal whatever the process locale.
std::string FillNumbers(std::string_view pattern, std::initializer_list<std::int64_t> numbers);

}  // namespace qv
