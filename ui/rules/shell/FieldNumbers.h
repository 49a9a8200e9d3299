#pragma once

#include <optional>
#include <string_view>

namespace qv {

// The finite number that the whole of `text` writes in decimal notation (an optional
// sign, digits with an optional point, an optional exponent); nothing for any other text,
// including infinities, NaN and hexadecimal forms. Read without the process locale, which
// the windows change: a field's "0.5" is one half whatever the user's locale is.
std::optional<double> ReadDecimalNumber(std::string_view text);

}  // namespace qv
