#include "ui/rules/dialogs/ResultDialogTexts.h"

#include <cmath>
#include <cstring>

#include "numerics/NumberFormat.h"

namespace qv {

std::string FillNumbers(std::string_view format, std::initializer_list<double> values) {
  std::string out;
  const double* next = values.begin();
  std::size_t i = 0;
  while (i < format.size()) {
    if (format[i] != '%') {
      out += format[i++];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // The conversion runs to its letter: flags, width and precision come before it.
    std::size_t end = i + 1;
    while (end < format.size() && std::strchr("dfFeEgG", format[end]) == nullptr) ++end;
    if (end == format.size() || next == values.end()) {
      out.append(format.substr(i));
      break;
    }
    const double value = *next++;
    if (format[end] == 'd') {
      out += std::to_string(static_cast<long long>(std::llround(value)));
    } else {
      out += FormatDouble(format.substr(i, end + 1 - i), value, "%g");
    }
    i = end + 1;
  }
  return out;
}

}  // namespace qv
