#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/rules/shell/FieldText.h"

namespace qv {

// Small helpers the transformation dialogs' rules share for reading and writing their
// fields, without the process locale.

// The text without blanks, tabs or line ends at either end.
std::string_view TrimBlanks(std::string_view text);
// The whole (trimmed) text read as a decimal integer with an optional sign; nothing for
// any other text or one past the range of a 64-bit integer.
std::optional<std::int64_t> ReadWholeInteger(std::string_view text);
// The text with its "%s" and "%d" marks filled in order from the arguments.
std::string FillMarks(std::string_view format, std::initializer_list<std::string> arguments);

}  // namespace qv
