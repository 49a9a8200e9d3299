// Parses arbitrary text as a print format for one double (the input's first eight bytes
// are a value to print, the rest the format). A format is refused, or it is one floating
// conversion that prints every value as the C library's printf prints it under the C
// locale: so a format that came from data may safely reach printf here, and nowhere
// else needs to.
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/NumberFormat.h"
#include "fuzz/support/FuzzSupport.h"

namespace {


std::string CPrintf(const std::string& format, double value) {
  const int n = std::snprintf(nullptr, 0, format.c_str(), value);
  CHECK(n >= 0);
  std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
  std::snprintf(buffer.data(), buffer.size(), format.c_str(), value);
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  double fuzzed = 0.5;
  if (size >= sizeof fuzzed) {
    std::memcpy(&fuzzed, data, sizeof fuzzed);
    data += sizeof fuzzed;
    size -= sizeof fuzzed;
  }
  const std::string format(reinterpret_cast<const char*>(data), size);
  const auto parsed = qv::PrintFormat::Parse(format);
  // The fallback is used for every refused format.
  (void)qv::FormatDouble(format, fuzzed);
  if (!parsed) return 0;
  // A format the parser accepted holds no '*' and exactly one conversion, so it is safe
  // to hand to the real printf as the oracle; a NUL would end printf's text early.
  const bool holdsNul = format.find('\0') != std::string::npos;
  // glibc drops the zeros '#' keeps when %#g rounds up to a new power of ten; the
  // general form with '#' is left to the unit tests.
  const bool alternateGeneral =
      format.find('#') != std::string::npos && format.find_first_of("gG") != std::string::npos;
  const double values[] = {fuzzed, 0.0, -0.0, 1.5, -2.5, 0.125, 999.9996, 1e-5, 123456789.0,
                           1e300, -1e-300, DBL_MAX, DBL_MIN, 4.9e-324};
  for (const double v : values) {
    const std::string ours = parsed->Format(v);
    if (!std::isfinite(v)) continue;  // the sign of a NaN is not printf's to settle
    if (alternateGeneral || holdsNul) continue;
    CHECK(ours == CPrintf(format, v));
  }
  return 0;
}
