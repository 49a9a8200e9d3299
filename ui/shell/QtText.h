#pragma once

#include <QString>
#include <string_view>

namespace qv {

// The engine's texts are UTF-8 strings; the windows show QStrings.
inline QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace qv
