#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class Prompter;

// The range checks of the data dialogs' fields. Each reads the whole text of a field
// (blanks around it allowed) and returns its value, or shows the field's message and
// returns nothing, so that the dialog stays open on the field. Numbers are read without
// the process locale.

// A whole number from low to high: "Please enter an integer between <low> and <high>.".
std::optional<int> CheckIntegerField(std::string_view text, long long low, long long high, Prompter& prompter);
// A number from low to high: "Please enter a number between <low> and <high>.", the
// bounds written with up to 15 significant digits.
std::optional<double> CheckNumberField(std::string_view text, double low, double high, Prompter& prompter);
// An unsigned 32-bit whole number: "Please enter a positive integer.".
std::optional<std::uint32_t> CheckUnsignedField(std::string_view text, Prompter& prompter);

// The first `limit` characters of the text: a field holds no more than its limit, and
// a longer text handed in is cut as the field would cut it when it is typed.
std::string LimitedText(std::string_view text, std::size_t limit);

// The text without the blanks and tabs at its two ends.
std::string Trimmed(std::string_view text);

// A number as a field shows it: up to 15 significant digits, the shortest form.
std::string FieldNumberText(double value);

}  // namespace qv
