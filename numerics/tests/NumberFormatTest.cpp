#include "numerics/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace qv {
namespace {

// The C library's printf in the "C" locale is the reference for every valid format.
std::string CPrintf(const std::string& format, double value) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format.c_str(), value);
  return buffer;
}

TEST(PrintFormat, AgreesWithPrintfOnValidFormats) {
  const char* formats[] = {"%10.3f", "%.2f", "%.0f", "%12.8lf ", "%f", "%-8.2f|", "%+.3f",
                           "% .1f", "%08.2f", "%#.0f", "%e", "%.3E", "%#.0e", "%g", "%.3g",
                           "%10.4G", "%#g", "%#.3g", "%.0g", "%.10g", "p=%.4f%%", "%5.1f%%"};
  const double values[] = {0.0, -0.0, 1.5, -1.5, 2.25, 0.125, 1234567.891, -0.000123456,
                           1e-5, 1e-4, 123456.0, 1e300, -1e-300, 999.9996, 0.5, 2.5,
                           std::numeric_limits<double>::max(), 3.0e-310};
  for (const char* format : formats) {
    const auto parsed = PrintFormat::Parse(format);
    ASSERT_TRUE(parsed.has_value()) << format;
    for (double v : values) {
      // glibc drops the kept zeros when %#g rounds up to a new power of ten; that case
      // is checked by hand below.
      if (std::string(format).starts_with("%#") && v == 999.9996) continue;
      EXPECT_EQ(parsed->Format(v), CPrintf(format, v)) << format << " with " << v;
    }
  }
}

TEST(PrintFormat, AlternateGeneralFormKeepsZerosAfterRoundingUp) {
  // 999.9996 to three significant digits is 1.00e+03; the exponent 3 is not below the
  // precision 3, so the scientific style applies and '#' keeps both zeros.
  EXPECT_EQ(PrintFormat::Parse("%#.3g")->Format(999.9996), "1.00e+03");
  EXPECT_EQ(PrintFormat::Parse("%.3g")->Format(999.9996), "1e+03");
  // Six significant digits round it to 1000.00: exponent 3, so fixed with 6-1-3 decimals.
  EXPECT_EQ(PrintFormat::Parse("%#g")->Format(999.9996), "1000.00");
}

TEST(PrintFormat, NonFiniteValuesPrintLikePrintf) {
  const double values[] = {std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (const char* format : {"%10.3f", "%-6.1F|", "%08.2e", "%+g"}) {
    for (double v : values) {
      EXPECT_EQ(PrintFormat::Parse(format)->Format(v), CPrintf(format, v)) << format;
    }
  }
}

TEST(PrintFormat, RefusesAnythingButOneFloatingConversion) {
  for (const char* format : {"", "plain text", "%d", "%s", "%n", "%.2f%n", "%f %f", "%*f",
                             "%.*f", "%10", "%Lf", "%hf", "%%", "50%", "%.2f and %", "%x",
                             "%5000f", "%.500f", "%ls"}) {
    EXPECT_FALSE(PrintFormat::Parse(format).has_value()) << format;
  }
}

TEST(PrintFormat, FallbackAppliesToInvalidFormats) {
  EXPECT_EQ(FormatDouble("%s", 1.5), "     1.500");
  EXPECT_EQ(FormatDouble("%.1f", 1.5), "1.5");
  EXPECT_EQ(FormatDouble("%d", 5.0, "%.0f"), "5");
}

}  // namespace
}  // namespace qv
