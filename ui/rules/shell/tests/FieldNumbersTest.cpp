#include "ui/rules/shell/FieldNumbers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace qv {
namespace {

TEST(ReadDecimalNumber, ReadsTheWholeTextInDecimalNotationOnly) {
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  for (const Case& c : {
           Case{"0.5", 0.5}, Case{"+2", 2.0}, Case{"-1e3", -1000.0}, Case{".25", 0.25}, Case{"7.", 7.0},
           // Not a number of a field: the whole text must be the number, finite and decimal.
           Case{"", std::nullopt}, Case{"+", std::nullopt}, Case{"+-1", std::nullopt}, Case{"1,5", std::nullopt},
           Case{"1 ", std::nullopt}, Case{"inf", std::nullopt}, Case{"nan", std::nullopt},
           Case{"0x10", std::nullopt}, Case{"1e999", std::nullopt}, Case{"1e", std::nullopt}}) {
    EXPECT_EQ(ReadDecimalNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace qv
