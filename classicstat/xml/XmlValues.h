#pragma once

#include <string>
#include <string_view>

// The value forms of the definition document, read and written the same way whatever
// the process locale is.
namespace qv::xml_values {

// A number read from a value, and whether the value counts as giving it.
template <typename T>
struct Read {
  T value{};
  bool given = false;
};

std::string_view Trim(std::string_view text);
// Without the characters blank, tab, line feed, comma and point at both ends: how a
// group's variable name is cleaned.
std::string_view TrimName(std::string_view text);
std::string Upper(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// An integer: blanks at both ends removed, read as a decimal integer from the start
// (an optional sign, then digits; what follows is ignored). A text that reads as 0 counts
// as given only when it is exactly "0" or "0.0"; one that does not fit an int is not
// given (value 0).
Read<int> ReadInteger(std::string_view text);
// A real: blanks at both ends removed, read as a decimal real from the start. A text
// that reads as 0 counts as given only when nothing is left after its leading '0' and
// '.' characters (so "0", "0.00", "." and the empty text give 0.0). A value that is not
// a finite number is not given.
Read<double> ReadReal(std::string_view text);
// "Yes" in any case.
bool ReadYes(std::string_view text);

// "%f": six decimals; a value that is not a finite number is written as -99999.99.
std::string Real(double value);
// "%d".
std::string Integer(long long value);
// printf's "%0<width>d" and "%<width>d".
std::string PaddedInteger(long long value, int width, bool zeros);

}  // namespace qv::xml_values
