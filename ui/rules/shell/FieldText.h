#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The blanks a field's text may carry around its value: blanks, tabs, line ends, vertical
// tabs and form feeds (what isspace takes in the C locale).
inline constexpr std::string_view kFieldBlanks = " \t\r\n\v\f";

// The text without the given blanks at either end.
std::string_view TrimmedField(std::string_view text, std::string_view blanks = kFieldBlanks);

// The whole number as printf's "%<width>d" writes it, without the process locale.
std::string PaddedInteger(std::int64_t value, int width);

}  // namespace qv
