#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// A printf-style format for one double: literal text (with %% for a percent sign) around
// exactly one floating conversion %f %F %e %E %g %G, with the flags - + blank 0 #, a
// width, a precision and an optional 'l' length ("%12.8lf"). Anything else, integer
// conversions, '*', several conversions or none, is refused by Parse, so a format that
// came from data can never reach a real printf.
//
// Output is independent of the process locale: the decimal point is always '.', which
// matters because the GUI toolkit switches the process locale at start-up.
class PrintFormat {
 public:
  static constexpr int kMaxWidth = 1000;
  static constexpr int kMaxPrecision = 100;

  // The parsed format, or nothing when the text is not one floating conversion.
  static std::optional<PrintFormat> Parse(std::string_view format);

  // The text printf would give for the value.
  std::string Format(double value) const;
  void AppendTo(std::string& out, double value) const;

 private:
  std::string prefix_;
  std::string suffix_;
  bool leftAlign_ = false;
  bool plusSign_ = false;
  bool blankSign_ = false;
  bool zeroPad_ = false;
  bool alternate_ = false;
  int width_ = 0;
  int precision_ = 6;
  char conversion_ = 'f';
};

// Formats with `format` when it is a valid PrintFormat, otherwise with `fallback`
// (which must itself be valid).
std::string FormatDouble(std::string_view format, double value,
                         std::string_view fallback = "%10.3f");

}  // namespace qv
